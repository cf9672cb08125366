// What the key and tempo stretch costs: CPU as a share of one core for a 44.1 kHz stereo song.
//
//   bench_stretch [seconds]
//   bench_stretch load [seconds] [busy processes] [ring ms ...]
//
// First SoundTouch alone, as fast as it goes, at a few settings; then the whole path as the
// device drives it: a reader taking 512 frames every 11.6 ms from a StretchedSource at +2
// semitones, the process's CPU time over the wall time, and how often the ring ran dry.
//
// "load": a SampledSong of an MP3 file (44.1 kHz, resampled to 48 kHz) read 128 frames at a
// time on a reader thread paced like PipeWire's (SCHED_FIFO when the system allows it), with
// every core busy (as many spinning child processes as cores, unless told), for each ring
// depth at the original settings and at +2 semitones and 90 %: the worker's CPU (the process's
// less the reader's) and the short reads a minute.
#include "sound_bench.h"
#include "sound_engine/audio_track.h"
#include "sound_engine/sampled_song.h"
#include "sound_engine/time_stretch.h"

#include <QFile>
#include <QTemporaryDir>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int rate = 44100;
constexpr int block = 512;

double cpuSeconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

// Something like a song: a chord, a sung line with vibrato and its harmonics, a little noise.
std::vector<float> song(int frames) {
    std::vector<float> out(size_t(frames) * 2);
    quint32 state = 1;
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        phase += 2 * M_PI * 220 * (1 + 0.02 * std::sin(2 * M_PI * 5 * t)) / rate;
        double v = 0.08 * (std::sin(2 * M_PI * 130.81 * t) + std::sin(2 * M_PI * 196.0 * t) +
                           std::sin(2 * M_PI * 261.63 * t));
        for (int h = 1; h <= 8; ++h) v += 0.15 / h * std::sin(h * phase);
        state = state * 1664525u + 1013904223u;
        v += 0.02 * ((state >> 8) / 16777216.0 - 0.5);
        out[2 * size_t(i)] = float(v);
        out[2 * size_t(i) + 1] = float(0.9 * v);
    }
    return out;
}

void alone(const std::vector<float>& samples, int semitones, int tempo) {
    TimeStretch stretch(rate);
    stretch.setPitchSemitones(semitones);
    stretch.setTempoPercent(tempo);
    std::vector<float> out(size_t(block) * 4);
    const int frames = int(samples.size() / 2);
    const double start = cpuSeconds();
    for (int at = 0; at < frames; at += block) {
        stretch.put(samples.data() + 2 * size_t(at), std::min(block, frames - at));
        while (stretch.receive(out.data(), block * 2) > 0) {
        }
    }
    const double used = cpuSeconds() - start;
    std::printf("SoundTouch alone, %+3d semitones, %3d %%: %5.2f %% of a core\n", semitones, tempo,
                100 * used / (double(frames) / rate));
}

void asTheDeviceDrives(const std::vector<float>& samples, double seconds) {
    qint64 at = 0;
    const qint64 frames = qint64(samples.size() / 2);
    StretchedSource stretched(
        rate,
        [&](float* out, int count) {
            for (int i = 0; i < count; ++i, ++at) {
                out[2 * i] = samples[2 * size_t(at % frames)];
                out[2 * i + 1] = samples[2 * size_t(at % frames) + 1];
            }
            return count;
        },
        2, 100);
    std::vector<float> out(size_t(block) * 2);
    const auto period = std::chrono::microseconds(1000000LL * block / rate);
    const int callbacks = int(seconds * rate / block);
    int short_ = 0;
    const double cpuStart = cpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    stretched.start();
    auto next = wallStart;
    for (int i = 0; i < callbacks; ++i) {
        next += period;
        std::this_thread::sleep_until(next);
        if (stretched.read(out.data(), block) < block)
            ++short_;
    }
    stretched.stop();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::printf(
        "StretchedSource at +2 semitones, driven like a device for %.1f s: %5.2f %% of a "
        "core (worker and reader), %d of %d reads short\n",
        wall, 100 * (cpuSeconds() - cpuStart) / wall, short_, callbacks);
}

QString writeMp3(const QString& dir, double seconds) {
    const QString path = dir + QStringLiteral("/song.mp3");
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return {};
    const std::vector<float> samples = song(int(seconds * rate));
    sf_writef_float(file, samples.data(), sf_count_t(samples.size() / 2));
    sf_close(file);
    return path;
}

struct Loaded {
    double workerCpu = 0;  // share of a core
    double shortPerMinute = 0;
    quint64 shortReads = 0;
    int breaks = 0;        // runs of short reads one after another
    double longestMs = 0;  // the longest of them
    bool realtime = false;
};

Loaded playLoaded(const QString& path, const SongAdjust& adjust, int ringMs, double seconds,
                  int processes) {
    constexpr int outputRate = 48000;
    constexpr int period = 128;
    QString error;
    SampledSong sampled(AudioTrack::open(path, &error), outputRate, adjust,
                        SampledSong::Threading::Worker, ringMs);
    sampled.start();
    Loaded result;
    SoundBench::BusyLoad load(processes);
    const double cpuStart = cpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    double readerCpu = 0;
    std::thread reader([&] {
        sched_param param{};
        param.sched_priority = 20;
        result.realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        std::vector<float> out(size_t(period) * 2);
        const auto step = std::chrono::nanoseconds(1000000000LL * period / outputRate);
        const int reads = int(seconds * outputRate / period);
        auto next = std::chrono::steady_clock::now();
        int run = 0;
        for (int i = 0; i < reads && !sampled.finished(); ++i) {
            next += step;
            std::this_thread::sleep_until(next);
            if (sampled.read(out.data(), period) < period) {
                if (run++ == 0)
                    ++result.breaks;
                result.longestMs = std::max(result.longestMs, run * 1000.0 * period / outputRate);
            } else {
                run = 0;
            }
        }
        readerCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
    });
    reader.join();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    result.workerCpu = (cpuSeconds() - cpuStart - readerCpu) / wall;
    result.shortReads = sampled.shortReads();
    result.shortPerMinute = double(result.shortReads) * 60 / wall;
    return result;
}

int benchLoaded(double seconds, int processes, const std::vector<int>& rings) {
    QTemporaryDir dir;
    const QString path = writeMp3(dir.path(), seconds + 5);
    if (path.isEmpty()) {
        std::fprintf(stderr, "cannot write an MP3 file\n");
        return 1;
    }
    std::printf(
        "SampledSong of an MP3 (44.1 kHz to 48 kHz), 128-frame reads, %d busy "
        "processes, %.0f s each\n",
        processes, seconds);
    for (const int ringMs : rings) {
        for (const SongAdjust& adjust : {SongAdjust{}, SongAdjust{2, 90, false}}) {
            const Loaded loaded = playLoaded(path, adjust, ringMs, seconds, processes);
            std::printf(
                "ring %3d ms, %-10s: worker %5.2f %% of a core, %4llu short reads (%.1f a "
                "minute) in %d breaks, the longest %.1f ms%s\n",
                ringMs, adjust.isOriginal() ? "original" : "+2 at 90 %", 100 * loaded.workerCpu,
                static_cast<unsigned long long>(loaded.shortReads), loaded.shortPerMinute,
                loaded.breaks, loaded.longestMs, loaded.realtime ? "" : ", reader not realtime");
            std::fflush(stdout);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "load") == 0) {
        const double seconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 60.0;
        const int processes =
            argc > 3 ? std::atoi(argv[3]) : int(std::max(1u, std::thread::hardware_concurrency()));
        std::vector<int> rings;
        for (int i = 4; i < argc; ++i) rings.push_back(std::max(1, std::atoi(argv[i])));
        if (rings.empty())
            rings = {SampledSong::ringMs};
        return benchLoaded(seconds, processes, rings);
    }
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;
    const std::vector<float> samples = song(int(seconds * rate));
    alone(samples, 2, 100);
    alone(samples, -12, 100);
    alone(samples, 12, 150);
    alone(samples, -5, 50);
    asTheDeviceDrives(samples, seconds);
    return 0;
}
