#pragma once

// What the sound benches share: a load on the machine of busy processes of their own, the
// process's resident memory, and the steady tone whose breaks the sink's monitor is searched for.

#include <QFile>
#include <QString>

#include <sndfile.h>

#include <cmath>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace SoundBench {

// Busy child processes, for a load on the machine that ends with the measurement (and with the
// bench, should it die).
class BusyLoad {
public:
    explicit BusyLoad(int processes) {
        for (int i = 0; i < processes; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0)
                pids_.push_back(pid);
        }
    }
    ~BusyLoad() {
        for (pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

private:
    std::vector<pid_t> pids_;
};

// VmRSS of this process, in KiB; -1 when it cannot be read.
inline long rssKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// 440 Hz at half scale, stereo, second by second. 48 kHz float WAV by default: nothing on the
// way resamples or rounds it, so each sample follows from the two before it. False when the
// file cannot be written (libsndfile without an MP3 encoder, say).
inline bool writeTone(const QString& path, int seconds, int rate = 48000,
                      int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    std::vector<float> frames(size_t(rate) * 2);
    for (int s = 0; s < seconds; ++s) {
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] =
                float(0.5 * std::sin(2 * M_PI * 440.0 * double(size_t(s) * rate + i / 2) / rate));
        sf_writef_float(file, frames.data(), rate);
    }
    sf_close(file);
    return true;
}

}  // namespace SoundBench
