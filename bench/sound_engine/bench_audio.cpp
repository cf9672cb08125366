// Figures for the sound path: soundfont load time, press-to-sound through the engine alone and
// through the real output device, at the original key and tempo and away from them, with the
// device open and opened by the press, how soon a key change is heard in the song that plays,
// memory, the wake-ups and the sound server's CPU while idle, and underruns at the sink.
//
//   bench_audio engine                    engine alone, no device
//   bench_audio device [presses] [changes] [long presses] [long pause ms] [buffer frames]
//                                         through the program's output to the default sink,
//                                         as the program opens it (buffer frames 0: the
//                                         driver table's); run.sh starts a null sink
//                                         (PulseAudio or PipeWire) and this records its
//                                         monitor with parec
//   bench_audio floor [presses] [buffer frames]
//                                         a bare SDL tone on the same route and recorder
//   bench_audio floor-pipewire [presses] [buffer frames] [inactive ms]
//                                         a bare tone on the program's own PipeWire stream;
//                                         with inactive ms, made inactive that long before
//                                         each press and active again by it
//   bench_audio idle [seconds] [buffer frames]
//                                         wake-ups a second of this process and the servers'
//                                         CPU (their pids in $LIROVANE_SERVER_PIDS) while idle
//   bench_audio underruns [seconds] [busy processes] [buffer frames]
//                                         breaks in a steady tone at the monitor, idle,
//                                         playing, and with the machine loaded
//   bench_audio underruns-bare [seconds] [busy processes] [buffer frames]
//                                         the same, a tone computed on the program's own
//                                         PipeWire stream, without the engine

#include "sound_bench.h"
#include "sound_engine/audio_engine.h"
#include "sound_engine/audio_system.h"
#include "sound_engine/audio_track.h"
#include "sound_engine/device_keeper.h"
#include "sound_engine/output_drivers.h"
#include "sound_engine/pipewire_output.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <SDL.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

QString writeMidi(const QString& dir) {
    const unsigned char track[] = {0x00, 0xC0, 0x00, 0x00, 0x90, 60,   0x64, 0x86,
                                   0x00, 0x80, 60,   0x40, 0x00, 0xFF, 0x2F, 0x00};
    QByteArray data("MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk\0\0\0\x10", 22);
    data += QByteArray(reinterpret_cast<const char*>(track), sizeof(track));
    QFile file(dir + QStringLiteral("/bench.mid"));
    file.open(QIODevice::WriteOnly);
    file.write(data);
    return file.fileName();
}

// Notes of A4 (440 Hz) on an ocarina, close to a sine, 40 ms sounding and 10 ms apart, for 4 s:
// at 1000 ticks a quarter and a quarter a second, a tick is a millisecond. A new key releases
// the note that sounds, so the change is heard with the next one, at most 50 ms later.
QString writeRepeatedNotes(const QString& dir) {
    QByteArray track;
    const auto add = [&](std::initializer_list<int> bytes) {
        for (int b : bytes) track += char(b);
    };
    add({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40});  // 1 000 000 us a quarter
    add({0x00, 0xC0, 79});                            // ocarina
    for (int i = 0; i < 80; ++i) {
        add({i == 0 ? 0 : 10, 0x90, 69, 100});
        add({40, 0x80, 69, 64});
    }
    add({0x00, 0xFF, 0x2F, 0x00});
    QByteArray data("MThd\0\0\0\x06\0\0\0\x01\x03\xE8MTrk", 18);
    const int size = int(track.size());
    data += char(size >> 24);
    data += char(size >> 16);
    data += char(size >> 8);
    data += char(size);
    data += track;
    QFile file(dir + QStringLiteral("/notes.mid"));
    file.open(QIODevice::WriteOnly);
    file.write(data);
    return file.fileName();
}

// A steady sine of 440 Hz, 10 s long.
QString writeSine(const QString& dir) {
    const QString path = dir + QStringLiteral("/sine440.wav");
    const int rate = 44100;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    std::vector<float> samples(size_t(rate) * 2 * 10);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.5 * std::sin(2 * M_PI * 440.0 * double(i / 2) / rate));
    sf_writef_float(file, samples.data(), rate * 10);
    sf_close(file);
    return path;
}

// The amplitude of frequency hz in samples (Hann window, Goertzel).
double amplitudeAt(const float* samples, int n, double hz, double rate) {
    const double w = 2 * M_PI * hz / rate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1));
        const double s0 = samples[i] * hann + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return 4 * std::sqrt(std::max(0.0, power)) / n;
}

QString writeWav(const QString& dir, int rate) {
    const QString path = dir + QStringLiteral("/bench%1.wav").arg(rate);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    std::vector<float> samples(size_t(rate) * 2 * 3);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.5 * std::sin(double(i / 2) * 0.05));
    sf_writef_float(file, samples.data(), rate * 3);
    sf_close(file);
    return path;
}

void summary(const char* what, std::vector<double> values) {
    if (values.empty()) {
        std::printf("%-44s not heard\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        return values[std::min(values.size() - 1, size_t(q * values.size()))];
    };
    std::printf("%-44s median %7.2f ms  p99 %7.2f ms  max %7.2f ms  (n=%zu)\n", what, at(0.5),
                at(0.99), values.back(), values.size());
}

// A wait of 0 to 12 ms, different before every press. A press follows the sound heard before
// it by a fixed pause, so without it every press would fall at the same point of the server's
// cycle (5.3 ms at 256 frames), and a run's figure would be that one point's, a few ms apart
// from the next run's.
std::chrono::microseconds pressPhase() {
    static std::mt19937 random(20261226);
    return std::chrono::microseconds(std::uniform_int_distribution<int>(0, 12000)(random));
}

int firstLoudFrame(const float* samples, int frames) {
    for (int i = 0; i < frames * 2; ++i)
        if (std::fabs(samples[i]) > 1e-3f)
            return i / 2;
    return -1;
}

void benchSoundFonts() {
    for (const char* path :
         {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"}) {
        if (!QFile::exists(QString::fromLatin1(path)))
            continue;
        std::vector<double> times;
        for (int i = 0; i < 5; ++i) {
            AudioEngine engine;
            const auto start = Clock::now();
            engine.loadSoundFont(48000, QString::fromLatin1(path));
            times.push_back(ms(Clock::now() - start));
        }
        summary(qPrintable(QStringLiteral("soundfont load %1")
                               .arg(QString::fromLatin1(path).section(u'/', -1))),
                times);
    }
}

// Press to first sound in the engine alone: the wall time of opening the file and handing it
// over, plus the audio time until the first loud sample of the rendered output.
void benchEngine(const QString& dir) {
    AudioEngine engine;
    engine.setOutputState(AudioEngine::Output::Offline);
    engine.loadSoundFont(48000, QStringLiteral("/usr/share/sounds/sf2/default-GM.sf2"));
    const long idle = SoundBench::rssKiB();
    const struct {
        const char* name;
        QString path;
    } files[] = {{"MIDI", writeMidi(dir)},
                 {"WAV 44.1 kHz", writeWav(dir, 44100)},
                 {"WAV 48 kHz", writeWav(dir, 48000)}};
    std::vector<float> block(512);
    long playing = 0;
    for (const auto& file : files) {
        std::vector<double> latencies;
        for (int i = 0; i < 200; ++i) {
            const auto start = Clock::now();
            QString error;
            engine.play(AudioTrack::open(file.path, &error));
            const double handOver = ms(Clock::now() - start);
            int frames = 0;
            for (int b = 0; b < 200; ++b) {
                engine.render(block.data(), 256);
                const int loud = firstLoudFrame(block.data(), 256);
                if (loud >= 0) {
                    frames += loud;
                    break;
                }
                frames += 256;
            }
            latencies.push_back(handOver + frames * 1000.0 / 48000);
        }
        playing = std::max(playing, SoundBench::rssKiB());
        summary(qPrintable(
                    QStringLiteral("engine press-to-sound %1").arg(QString::fromLatin1(file.name))),
                latencies);
    }
    std::printf("RSS idle (FluidR3 loaded) %ld KiB, while playing %ld KiB\n", idle, playing);
}

// A tone for the underrun count, at the sinks' rate.
QString writeTone(const QString& dir, int seconds) {
    const QString path = dir + QStringLiteral("/tone440.wav");
    SoundBench::writeTone(path, seconds);
    return path;
}

// The null sink's monitor, recorded by a parec child of our own (ended by its pid) and handed,
// as the samples come, to consume() on a thread of its own.
class Monitor {
public:
    using Consumer = std::function<void(const float* frames, int count)>;
    Monitor(int latencyMs, Consumer consume) {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        const std::string latency = "--latency-msec=" + std::to_string(latencyMs);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
            ::execlp("parec", "parec", "--raw", "--format=float32le", "--channels=2",
                     "--rate=48000", latency.c_str(), "--device=lirovane_bench.monitor", nullptr);
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            return;
        }
        file_ = ::fdopen(fds[0], "r");
        reader_ = std::thread([this, consume = std::move(consume)] {
            constexpr int chunkFrames = 64;
            float chunk[2 * chunkFrames];
            while (!done_) {
                const size_t got = std::fread(chunk, sizeof(float) * 2, chunkFrames, file_);
                if (got == 0)
                    break;
                consume(chunk, int(got));
            }
        });
    }
    ~Monitor() {
        done_ = true;
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable())
            reader_.join();
        if (file_)
            std::fclose(file_);
    }
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;
    bool ok() const { return file_ != nullptr; }

private:
    pid_t pid_ = -1;
    FILE* file_ = nullptr;
    std::atomic<bool> done_{false};
    std::thread reader_;
};

// The streams playing into the sink now, by the sound server's own account (pactl answers for
// PulseAudio and pipewire-pulse alike, and the latter lists PipeWire's own clients too); -1 when
// it cannot be asked. Outside the timed steps: it costs a few milliseconds.
int streamsAtSink() {
    FILE* pactl = ::popen("pactl list short sink-inputs 2>/dev/null", "r");
    if (!pactl)
        return -1;
    int lines = 0;
    char line[512];
    while (std::fgets(line, sizeof line, pactl)) ++lines;
    return ::pclose(pactl) == 0 ? lines : -1;
}

// Brings the sound up as the program does and waits until it is ready: the output's rate known,
// then a second more for the soundfont.
bool startAudio(AudioSystem& audio) {
    audio.startInBackground();
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        if (audio.engine().sampleRate() > 0) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("no output device\n");
    return false;
}

const char* sdlDriver() {
    const char* name = SDL_GetCurrentAudioDriver();
    return name ? name : "(none open)";
}

// The driver the program's output opened its device through: its own PipeWire stream or SDL's.
QByteArray outputDriver(const AudioSystem& audio) {
    const QString name = audio.output().driver();
    return name.isEmpty() ? QByteArrayLiteral("(none open)") : name.toUtf8();
}

// Each thread's name, context switches (voluntary and not: each is a wake-up or a preemption)
// and time on a CPU, of the process whose /proc folder is given.
struct TaskSample {
    QByteArray name;
    long switches = 0;
    qint64 cpuNs = 0;
};
std::map<int, TaskSample> sampleTasks(const QString& proc) {
    std::map<int, TaskSample> tasks;
    const QDir dir(proc + QStringLiteral("/task"));
    for (const QString& tid : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(dir.filePath(tid + QStringLiteral("/status")));
        QFile schedstat(dir.filePath(tid + QStringLiteral("/schedstat")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        TaskSample sample;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                sample.name = line.mid(5).trimmed();
            else if (line.startsWith("voluntary_ctxt_switches:") ||
                     line.startsWith("nonvoluntary_ctxt_switches:"))
                sample.switches += line.mid(line.indexOf(':') + 1).trimmed().toLong();
        }
        if (schedstat.open(QIODevice::ReadOnly))
            sample.cpuNs = schedstat.readAll().split(' ').first().toLongLong();
        tasks[tid.toInt()] = sample;
    }
    return tasks;
}

// What changed between two samples, summed by thread name; a thread born in between counts
// from nothing, one that ended in between is lost.
std::map<QByteArray, TaskSample> taskDelta(const std::map<int, TaskSample>& before,
                                           const std::map<int, TaskSample>& after) {
    std::map<QByteArray, TaskSample> byName;
    for (const auto& [tid, now] : after) {
        const auto then = before.find(tid);
        TaskSample& sum = byName[now.name];
        sum.name = now.name;
        sum.switches += now.switches - (then != before.end() ? then->second.switches : 0);
        sum.cpuNs += now.cpuNs - (then != before.end() ? then->second.cpuNs : 0);
    }
    return byName;
}

long processSwitches() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);  // every thread's, those that ended too
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

std::vector<int> serverPids() {
    std::vector<int> pids;
    for (const QString& pid :
         qEnvironmentVariable("LIROVANE_SERVER_PIDS").split(u' ', Qt::SkipEmptyParts))
        pids.push_back(pid.toInt());
    return pids;
}

QByteArray processName(int pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    comm.open(QIODevice::ReadOnly);
    return comm.readAll().trimmed();
}

// The process's wake-ups a second over the next seconds, its busiest threads, and each sound
// server's share of a core and wake-ups a second meanwhile; the streams at the sink before and
// after.
void idleWindow(const char* what, double seconds) {
    const int streamsBefore = streamsAtSink();
    const std::vector<int> servers = serverPids();
    std::vector<std::map<int, TaskSample>> serversBefore;
    for (int pid : servers)
        serversBefore.push_back(sampleTasks(QStringLiteral("/proc/%1").arg(pid)));
    const auto selfBefore = sampleTasks(QStringLiteral("/proc/self"));
    const long switchesBefore = processSwitches();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const long switches = processSwitches() - switchesBefore;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const auto selfDelta = taskDelta(selfBefore, sampleTasks(QStringLiteral("/proc/self")));
    std::vector<std::map<QByteArray, TaskSample>> serverDelta;
    for (size_t i = 0; i < servers.size(); ++i)
        serverDelta.push_back(
            taskDelta(serversBefore[i], sampleTasks(QStringLiteral("/proc/%1").arg(servers[i]))));
    const int streamsAfter = streamsAtSink();

    std::vector<TaskSample> threads;
    for (const auto& [name, sample] : selfDelta) threads.push_back(sample);
    std::sort(threads.begin(), threads.end(),
              [](const TaskSample& a, const TaskSample& b) { return a.switches > b.switches; });
    QString busiest;
    for (size_t i = 0; i < std::min<size_t>(3, threads.size()); ++i)
        if (threads[i].switches > 0)
            busiest += QStringLiteral(" %1 %2/s")
                           .arg(QString::fromUtf8(threads[i].name))
                           .arg(threads[i].switches / elapsed, 0, 'f', 0);
    std::printf("%-52s %7.1f wake-ups/s  (threads:%s)  streams at the sink %d -> %d\n", what,
                switches / elapsed, qPrintable(busiest), streamsBefore, streamsAfter);
    for (size_t i = 0; i < servers.size(); ++i) {
        long serverSwitches = 0;
        qint64 cpuNs = 0;
        for (const auto& [name, sample] : serverDelta[i]) {
            serverSwitches += sample.switches;
            cpuNs += sample.cpuNs;
        }
        std::printf("    server %-16s %6.2f %% of a core  %7.1f wake-ups/s\n",
                    processName(servers[i]).constData(), 100.0 * cpuNs / 1e9 / elapsed,
                    serverSwitches / elapsed);
    }
}

// The idle cost: nothing recorded, so that the server's figures are the program's alone.
int benchIdle(const QString& dir, double seconds, int bufferFrames) {
    idleWindow("no sound of ours yet (the server alone)", seconds);
    AudioSystem audio(bufferFrames);
    if (!startAudio(audio))
        return 1;
    AudioEngine& engine = audio.engine();
    idleWindow("idle after the start, nothing played yet", seconds);
    QString error;
    engine.play(AudioTrack::open(writeSine(dir), &error));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("audio driver while playing: %s\n", outputDriver(audio).constData());
    idleWindow("playing a WAV (for comparison)", std::min(seconds, 5.0));
    engine.stop();
    const auto stopped = Clock::now();
    idleWindow("idle 0-1 s after a song (within the idle time)", 1.0);
    std::this_thread::sleep_until(stopped + std::chrono::seconds(3));
    idleWindow("idle from 3 s after a song", seconds);
    return 0;
}

// Underruns at the sink: a steady 440 Hz tone plays, and every break in it, silence or a jump,
// found in the monitor by predicting each sample from the two before it, counts once (breaks
// within 20 ms of each other are one). Idle, the monitor can only show noise where silence
// belongs.
int benchUnderruns(const QString& dir, int seconds, int loadProcesses, int bufferFrames,
                   bool bare) {
    const double c = 2 * std::cos(2 * M_PI * 440.0 / 48000);
    std::atomic<bool> counting{false};
    std::atomic<long> breaks{0}, silentFrames{0}, noisyChunks{0}, frames{0};
    float before1 = 0, before2 = 0;  // the left channel's last two samples
    long frame = 0, lastBreak = 0;
    bool wasOn = false;
    Monitor monitor(20, [&](const float* chunk, int count) {
        const bool on = counting;
        if (on && !wasOn)
            lastBreak = frame - 100000;
        wasOn = on;
        bool noisy = false;
        for (int i = 0; i < count; ++i, ++frame) {
            const float x = chunk[2 * i];
            if (on) {
                if (std::fabs(x - float(c * before1 - before2)) > 0.02f) {
                    if (frame - lastBreak > 960)
                        ++breaks;
                    lastBreak = frame;
                }
                if (std::fabs(x) < 1e-4f && std::fabs(before1) < 1e-4f)
                    ++silentFrames;
                noisy = noisy || std::fabs(x) > 1e-3f;
            }
            before2 = before1;
            before1 = x;
        }
        if (on) {
            frames += count;
            if (noisy)
                ++noisyChunks;
        }
    });
    if (!monitor.ok()) {
        std::printf("parec did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The song, its stop and its pause: through the program's output and engine, or, bare, a
    // tone computed on the program's own PipeWire stream with nothing else on its thread.
    std::function<void()> play, stop;
    std::function<void(bool)> pause;
    std::function<QByteArray()> driverName;
    std::unique_ptr<AudioSystem> audio;
    PipeWireOutput stream;
    std::atomic<bool> toneOn{false}, tonePaused{false};
    if (bare) {
        long phase = 0;
        const auto render = [&, phase](float* out, int count) mutable {
            for (int i = 0; i < count; ++i) {
                const bool on = toneOn && !tonePaused;
                const float x =
                    on ? float(0.5 * std::sin(2 * M_PI * 440.0 * double(phase) / 48000)) : 0.0f;
                if (on)
                    ++phase;
                out[2 * i] = out[2 * i + 1] = x;
            }
        };
        QString error;
        if (!stream.open(48000, bufferFrames > 0 ? bufferFrames : 128, render, {}, &error)) {
            std::printf("no PipeWire stream: %s\n", qPrintable(error));
            return 1;
        }
        play = [&] { toneOn = true; };
        stop = [&] { toneOn = false; };
        pause = [&](bool paused) { tonePaused = paused; };
        driverName = [&] {
            return QByteArrayLiteral("bare tone on the program's stream, ") +
                   QByteArray::number(stream.latency()) + " frames";
        };
    } else {
        audio = std::make_unique<AudioSystem>(bufferFrames);
        if (!startAudio(*audio))
            return 1;
        const QString tone = writeTone(dir, seconds + 4);
        AudioEngine& engine = audio->engine();
        play = [&engine, tone] {
            QString error;
            engine.play(AudioTrack::open(tone, &error));
        };
        stop = [&engine] { engine.stop(); };
        pause = [&engine](bool paused) { engine.setPaused(paused); };
        driverName = [&] {
            return outputDriver(*audio) + ", " +
                   QByteArray::number(audio->output().bufferFrames()) + " frames";
        };
    }
    const auto count = [&](const char* what, bool playing) {
        if (playing) {
            play();
            std::this_thread::sleep_for(std::chrono::seconds(1));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last song's tail
        }
        const int streams = streamsAtSink();
        const QByteArray driver = driverName();
        breaks = 0;
        silentFrames = 0;
        noisyChunks = 0;
        frames = 0;
        counting = true;
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        counting = false;
        const int streamsAfter = streamsAtSink();
        const double minutes = std::chrono::duration<double>(Clock::now() - start).count() / 60;
        if (playing)
            std::printf(
                "%-40s %6.1f underruns/min  silence %.1f ms  monitor %.3f of real time  "
                "(streams at the sink %d -> %d, %s)\n",
                what, breaks / minutes, silentFrames / 48.0, frames / (minutes * 60 * 48000),
                streams, streamsAfter, driver.constData());
        else
            std::printf(
                "%-40s %6.1f noisy 64-frame chunks/min where silence belongs  monitor "
                "%.3f of real time  (streams at the sink %d -> %d)\n",
                what, noisyChunks / minutes, frames / (minutes * 60 * 48000), streams,
                streamsAfter);
        stop();
    };
    // The detector's own check: three pauses of about a period, each one break.
    {
        play();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        breaks = 0;
        counting = true;
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            pause(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
            pause(false);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        counting = false;
        std::printf("detector check: 3 short pauses made, %ld breaks found\n", breaks.load());
    }
    stop();
    count("idle (device as the engine leaves it)", false);
    count("playing a 440 Hz tone", true);
    {
        SoundBench::BusyLoad load(loadProcesses);
        count(qPrintable(QStringLiteral("playing, %1 busy processes").arg(loadProcesses)), true);
    }
    return 0;
}

// Through the program's output to the default device as the program opens it; a parec process
// records the null sink's monitor, and the time from each press to the first loud chunk it
// delivers is taken. Presses follow a stop by 150 ms (the device still playing) or by
// longPauseMs (beyond the idle time: the device closed, or kept inactive where the driver
// table keeps it); the keeper counts the devices it opened for them.
int benchDevice(const QString& dir, int presses, int changes, int longPresses, int longPauseMs,
                int bufferFrames) {
    // What the reader waits for: the first loud sample (and then, in heardHalf, the first at
    // half the sound files' level of 0.5, so that a faint lead-in is not taken for the song),
    // or a pitch that dominates the last 10 ms (480 frames at 48 kHz) by three times the
    // other's amplitude.
    enum class Wait { Nothing, Loud, Half, Pitch };
    std::atomic<Wait> waitFor{Wait::Nothing};
    std::atomic<double> wantedHz{880}, otherHz{440};
    std::atomic<Clock::time_point> heard{}, heardHalf{};
    std::atomic<bool> thenHalf{false};
    constexpr int window = 480;
    std::vector<float> mono(window, 0.0f);
    // parec starts first and is given two seconds: a new recording stream delivers its first
    // seconds about 0.4 s late, which would be taken for the program's delay.
    Monitor monitor(2, [&](const float* chunk, int got) {
        mono.erase(mono.begin(), mono.begin() + std::ptrdiff_t(got));
        for (int i = 0; i < got; ++i) mono.push_back(0.5f * (chunk[2 * i] + chunk[2 * i + 1]));
        const Wait wait = waitFor.load();
        bool found = false;
        if (wait == Wait::Loud && firstLoudFrame(chunk, got) >= 0) {
            heard = Clock::now();
            waitFor = thenHalf ? Wait::Half : Wait::Nothing;
        }
        if (waitFor == Wait::Half) {
            found =
                std::any_of(chunk, chunk + 2 * got, [](float v) { return std::fabs(v) > 0.25f; });
            if (found)
                heardHalf = Clock::now();
        } else if (wait == Wait::Pitch) {
            const double wanted = amplitudeAt(mono.data(), window, wantedHz, 48000);
            const double other = amplitudeAt(mono.data(), window, otherHz, 48000);
            found = wanted > 0.02 && wanted > 3 * other;
        }
        if (found) {
            if (wait == Wait::Pitch)
                heard = Clock::now();
            waitFor = Wait::Nothing;
        }
    });
    if (!monitor.ok()) {
        std::printf("parec did not start\n");
        return 1;
    }
    // Waits up to a second for what the reader was told to wait for; false if not heard.
    const auto waitHeard = [&](Clock::time_point from) {
        const auto deadline = from + std::chrono::seconds(1);
        while (waitFor != Wait::Nothing && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const bool wasHeard = waitFor == Wait::Nothing;
        waitFor = Wait::Nothing;
        return wasHeard;
    };
    std::this_thread::sleep_for(std::chrono::seconds(2));

    AudioSystem audio(bufferFrames);
    if (!startAudio(audio))
        return 1;
    AudioEngine& engine = audio.engine();
    std::printf("output at %d Hz, %s frames asked\n", engine.sampleRate(),
                bufferFrames > 0 ? qPrintable(QString::number(bufferFrames)) : "the driver's");

    const QString files[] = {writeMidi(dir), writeWav(dir, 44100)};
    // Stops what plays, waits pause, presses; the press-to-sound time (and to half the level for
    // WAV) in ms, -1 when not heard. *streamOpen says whether a stream was at the sink just
    // before. readyAhead > 0: the output is asked for that long before the press, as the
    // player does when the pointer reaches a play button.
    const auto press = [&](int file, const SongAdjust& adjust, std::chrono::milliseconds pause,
                           bool* streamOpen, double* toHalf,
                           std::chrono::milliseconds readyAhead = {}) {
        engine.stop();
        const auto stopped = Clock::now();
        std::this_thread::sleep_for(pause * 2 / 3);
        *streamOpen = streamsAtSink() > 0;
        if (readyAhead.count() > 0) {
            std::this_thread::sleep_until(stopped + pause - readyAhead);
            engine.requestOutput();
        }
        std::this_thread::sleep_until(stopped + pause + pressPhase());
        thenHalf = file == 1;
        waitFor = Wait::Loud;
        const auto pressed = Clock::now();
        QString openError;
        // As the player presses: a fresh stream where the driver wants one, asked for while the
        // file opens.
        engine.renewOutput();
        engine.requestOutput();
        engine.play(AudioTrack::open(files[file], &openError), adjust);
        waitHeard(pressed);
        if (file == 1) {
            // the half level comes a little after the first sound
            const auto deadline = pressed + std::chrono::seconds(1);
            while (heardHalf.load() < pressed && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        *toHalf = heardHalf.load() > pressed ? ms(heardHalf.load() - pressed) : -1;
        return heard.load() > pressed ? ms(heard.load() - pressed) : -1.0;
    };

    // Presses of each kind in turn, so that whatever else the machine does falls on all alike.
    SongAdjust changed;
    changed.setSemitones(2);
    changed.setTempoPercent(90);
    const struct {
        const char* name;
        int file;
        SongAdjust adjust;
    } kinds[] = {{"device already open: press to sound, MIDI", 0, {}},
                 {"device already open: press to sound, WAV", 1, {}},
                 {"  the same at key +2, tempo 90 %, MIDI", 0, changed},
                 {"  the same at key +2, tempo 90 %, WAV", 1, changed}};
    constexpr int kindCount = int(sizeof(kinds) / sizeof(kinds[0]));
    std::vector<double> latencies[kindCount], toHalf[kindCount];
    int openBefore = 0, pressed = 0;
    // The first presses after the start, reported on their own, show how soon after the start
    // a song is heard.
    for (int i = 0; i < presses; ++i) {
        const int kind = i % kindCount;
        bool open = false;
        double half = -1;
        const double latency = press(kinds[kind].file, kinds[kind].adjust,
                                     std::chrono::milliseconds(150), &open, &half);
        if (i < 2) {
            std::printf("first press %d after the start: %s\n", i,
                        latency < 0
                            ? "not heard within 1 s"
                            : qPrintable(QString::number(latency, 'f', 2) + QStringLiteral(" ms")));
            continue;
        }
        if (i == 2)
            std::printf("audio driver: %s, %d frames\n", outputDriver(audio).constData(),
                        audio.output().bufferFrames());
        openBefore += open;
        ++pressed;
        if (latency >= 0)
            latencies[kind].push_back(latency);
        if (half >= 0)
            toHalf[kind].push_back(half);
    }
    for (int kind = 0; kind < kindCount; ++kind) summary(kinds[kind].name, latencies[kind]);
    summary("  WAV press to half its level, original", toHalf[1]);
    summary("  WAV press to half its level, +2, 90 %", toHalf[3]);
    std::printf("  a stream was at the sink 100 ms before %d of these %d presses\n", openBefore,
                pressed);

    std::vector<double> longLatencies[2], longHalf;
    openBefore = 0;
    const int opensBefore = audio.output().opens();
    for (int i = 0; i < longPresses; ++i) {
        bool open = false;
        double half = -1;
        const double latency =
            press(i % 2, {}, std::chrono::milliseconds(longPauseMs), &open, &half);
        openBefore += open;
        if (latency >= 0)
            longLatencies[i % 2].push_back(latency);
        if (half >= 0)
            longHalf.push_back(half);
    }
    // The same presses after a pause, the pointer on the button 150 ms before (a quick hand:
    // from reaching a button to clicking it takes a person longer).
    const int longOpens = audio.output().opens() - opensBefore;
    std::vector<double> readiedLatencies[2];
    for (int i = 0; i < longPresses; ++i) {
        bool open = false;
        double half = -1;
        const double latency = press(i % 2, {}, std::chrono::milliseconds(longPauseMs), &open,
                                     &half, std::chrono::milliseconds(150));
        if (latency >= 0)
            readiedLatencies[i % 2].push_back(latency);
    }
    if (longPresses > 0) {
        summary("first press after a pause (idle device): MIDI", longLatencies[0]);
        summary("first press after a pause (idle device): WAV", longLatencies[1]);
        summary("  WAV press to half its level", longHalf);
        std::printf(
            "  presses %d ms after a stop; a stream was at the sink before %d of these "
            "%d presses; %d devices opened for them\n",
            longPauseMs, openBefore, longPresses, longOpens);
        summary("device readied 150 ms before the press: MIDI", readiedLatencies[0]);
        summary("device readied 150 ms before the press: WAV", readiedLatencies[1]);
    }

    // A key change in the song that plays, an octave up and back: from setAdjust() to the sink's
    // last 10 ms dominated by the new pitch. The sine file and the repeated ocarina notes take
    // turns; a MIDI change releases the note that sounds, so it is heard with the next note.
    const QString changeFiles[] = {writeSine(dir), writeRepeatedNotes(dir)};
    std::vector<double> up[2], down[2], songWait;
    SongAdjust octave;
    octave.setSemitones(12);
    for (int i = 0; i < 2 * changes; ++i) {
        const int kind = i % 2;
        engine.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        QString openError;
        engine.play(AudioTrack::open(changeFiles[kind], &openError));
        // Changes fall anywhere between two notes of the MIDI file.
        std::this_thread::sleep_for(std::chrono::milliseconds(400 + (i / 2) * 7 % 50));
        wantedHz = 880;
        otherHz = 440;
        waitFor = Wait::Pitch;
        auto change = Clock::now();
        engine.setAdjust(octave);
        const AudioEngine::Position at = engine.position();
        if (waitHeard(change)) {
            up[kind].push_back(ms(heard.load() - change));
            if (kind == 1) {
                // The song's own wait for its next note, in ticks (milliseconds) from the tick
                // the last render reached plus the time since.
                const double tick = double(at.midiTick) +
                                    (double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                change.time_since_epoch())
                                                .count()) -
                                     double(at.renderedAtNs)) /
                                        1e6;
                songWait.push_back(50 - std::fmod(tick, 50.0));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        wantedHz = 440;
        otherHz = 880;
        waitFor = Wait::Pitch;
        change = Clock::now();
        engine.setAdjust({});
        if (waitHeard(change))
            down[kind].push_back(ms(heard.load() - change));
    }
    engine.stop();
    if (changes > 0) {
        summary("key +12 heard at the sink, WAV sine 440 Hz", up[0]);
        summary("back to the original key heard, WAV", down[0]);
        summary("key +12 heard at the sink, MIDI ocarina notes", up[1]);
        summary("back to the original key heard, MIDI", down[1]);
        summary("  of which the MIDI file's wait for a note", songWait);
    }
    return 0;
}

// A bare tone for the floors: silence until a press turns a full-scale square wave on.
void fillTone(float* out, int samples, bool on) {
    for (int i = 0; i < samples; ++i) out[i] = on ? ((i / 2 / 24) % 2 ? 0.5f : -0.5f) : 0.0f;
}

// The monitor recorded from before a floor's device opens; press() turns the tone on and
// returns how soon the monitor heard it, -1 when not within a second.
class FloorPresses {
public:
    FloorPresses()
        : monitor_(2, [this](const float* chunk, int got) {
              if (listening_ && firstLoudFrame(chunk, got) >= 0) {
                  heard_ = Clock::now();
                  listening_ = false;
              }
          }) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    bool ok() const { return monitor_.ok(); }
    std::atomic<bool> sounding{false};

    // pause, when given, runs before each press, and wake at the press, before the tone.
    std::vector<double> press(int presses, const std::function<void()>& pause = {},
                              const std::function<void()>& wake = {}) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::vector<double> latencies;
        for (int i = 0; i < presses; ++i) {
            sounding = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (pause)
                pause();
            std::this_thread::sleep_for(pressPhase());
            listening_ = true;
            const auto pressed = Clock::now();
            if (wake)
                wake();
            sounding = true;
            const auto deadline = pressed + std::chrono::seconds(1);
            while (listening_ && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            listening_ = false;
            if (heard_.load() > pressed)
                latencies.push_back(ms(heard_.load() - pressed));
        }
        return latencies;
    }

private:
    std::atomic<Clock::time_point> heard_{};
    std::atomic<bool> listening_{false};
    Monitor monitor_;
};

// The floor under press to sound: a bare SDL device opened as the program opens it (same
// driver order, rate, format and buffer), whose callback writes silence until a press turns a
// full-scale square wave on. What the program adds to a press is its figure less this one;
// the rest is the route, the server and the recorder.
int benchFloor(int presses, int bufferFrames) {
    FloorPresses floor;
    if (!floor.ok()) {
        std::printf("parec did not start\n");
        return 1;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const auto callback = [](void* user, Uint8* stream, int len) {
        fillTone(reinterpret_cast<float*>(stream), len / int(sizeof(float)),
                 *static_cast<std::atomic<bool>*>(user));
    };
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = Uint16(bufferFrames);
    want.callback = callback;
    want.userdata = &floor.sounding;
    SDL_AudioDeviceID device = 0;
    for (const QString& entry :
         OutputDrivers::order(QProcessEnvironment::systemEnvironment(), &OutputDrivers::isSocket)) {
        // SDL's entries alone: "sdl/<driver>", or "sdl" for SDL's own order.
        if (!entry.startsWith(QLatin1String(OutputDrivers::sdlOwnOrder)))
            continue;
        const QString driver = entry.section(u'/', 1);
        if (driver.isEmpty())
            SDL_ResetHint(SDL_HINT_AUDIODRIVER);
        else
            SDL_SetHint(SDL_HINT_AUDIODRIVER, driver.toUtf8().constData());
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            continue;
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        if (device)
            break;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    if (!device) {
        std::printf("no output device: %s\n", SDL_GetError());
        return 1;
    }
    SDL_PauseAudioDevice(device, 0);
    const std::vector<double> latencies = floor.press(presses);
    std::printf("a bare SDL tone (%s, %d frames):\n", sdlDriver(), have.samples);
    summary("  floor: press to sound", latencies);
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
}

// The same floor on the program's own PipeWire stream (pipewire_output.h), fed a bare tone: on
// PipeWire, what SDL's floor has over this one is the cycle SDL's driver fills ahead. With
// inactiveMs, the stream is made inactive that long before each press and active again by it,
// as the device keeper keeps it while idle.
int benchPipeWireFloor(int presses, int bufferFrames, int inactiveMs) {
    FloorPresses floor;
    if (!floor.ok()) {
        std::printf("parec did not start\n");
        return 1;
    }
    PipeWireOutput stream;
    QString error;
    const auto render = [&floor](float* out, int frames) {
        fillTone(out, 2 * frames, floor.sounding);
    };
    if (!stream.open(48000, bufferFrames, render, {}, &error)) {
        std::printf("no PipeWire stream: %s\n", qPrintable(error));
        return 1;
    }
    if (inactiveMs > 0) {
        const std::vector<double> latencies = floor.press(
            presses,
            [&] {
                stream.setActive(false);
                std::this_thread::sleep_for(std::chrono::milliseconds(inactiveMs));
            },
            [&] { stream.setActive(true); });
        std::printf("the program's PipeWire stream, a bare tone (%d frames), inactive %d ms:\n",
                    bufferFrames, inactiveMs);
        summary("  floor: press to sound, active again by the press", latencies);
        return 0;
    }
    const std::vector<double> latencies = floor.press(presses);
    std::printf("the program's PipeWire stream, a bare tone (%d frames):\n", bufferFrames);
    summary("  floor: press to sound", latencies);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("engine");
    QTemporaryDir dir;
    const auto arg = [&](int i, int otherwise) {
        return argc > i ? std::atoi(argv[i]) : otherwise;
    };
    if (mode == u"device")
        return benchDevice(dir.path(), arg(2, 120), arg(3, 20), arg(4, 24), arg(5, 2500),
                           arg(6, 0));
    if (mode == u"floor-pipewire")
        return benchPipeWireFloor(arg(2, 60), arg(3, 256), arg(4, 0));
    if (mode == u"floor")
        return benchFloor(arg(2, 60), arg(3, 256));
    if (mode == u"idle")
        return benchIdle(dir.path(), arg(2, 5), arg(3, 0));
    if (mode == u"underruns")
        return benchUnderruns(dir.path(), arg(2, 60), arg(3, 6), arg(4, 0), false);
    if (mode == u"underruns-bare")
        return benchUnderruns(dir.path(), arg(2, 60), arg(3, 6), arg(4, 0), true);
    benchSoundFonts();
    benchEngine(dir.path());
    return 0;
}
