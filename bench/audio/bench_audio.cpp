// Figures for the sound path: soundfont load time, press-to-sound through the engine alone and
// through the real output device, at the original key and tempo and away from them, how soon a
// key change is heard in the song that plays, and memory while idle and while playing.
//
//   bench_audio engine                      engine alone, no device
//   bench_audio device [presses] [changes]  through SDL to the default output (run.sh starts a
//                                           PulseAudio null sink and records its monitor with
//                                           parec)

#include "audio/audio_engine.h"
#include "audio/audio_output.h"
#include "audio/audio_track.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <initializer_list>
#include <thread>
#include <vector>

#include <sys/prctl.h>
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

long rssKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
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
            engine.prepare(48000, QString::fromLatin1(path));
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
    engine.setOutput(AudioEngine::Output::Offline);
    engine.prepare(48000, QStringLiteral("/usr/share/sounds/sf2/default-GM.sf2"));
    const long idle = rssKiB();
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
        playing = std::max(playing, rssKiB());
        summary(qPrintable(
                    QStringLiteral("engine press-to-sound %1").arg(QString::fromLatin1(file.name))),
                latencies);
    }
    std::printf("RSS idle (FluidR3 loaded) %ld KiB, while playing %ld KiB\n", idle, playing);
}

// Through SDL to the default device; a parec process records the null sink's monitor, and
// the time from each press to the first loud chunk it delivers is taken.
int benchDevice(const QString& dir, int presses, int changes) {
    // A plain pipe, read by a thread of its own: parec writes the monitor's samples as they come.
    // It starts first and is given two seconds: a new recording stream delivers its first
    // seconds about 0.4 s late, which would be taken for the program's delay. It is a child
    // of our own, ended by its process id.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        std::printf("parec did not start\n");
        return 1;
    }
    const pid_t recorder = ::fork();
    if (recorder == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::execlp("parec", "parec", "--raw", "--format=float32le", "--channels=2", "--rate=48000",
                 "--latency-msec=2", "--device=lirovane_bench.monitor", nullptr);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    FILE* parec = recorder > 0 ? ::fdopen(pipeFds[0], "r") : nullptr;
    if (!parec) {
        std::printf("parec did not start\n");
        return 1;
    }
    // What the reader waits for: the first loud sample (and then, in heardHalf, the first at
    // half the sound files' level of 0.5, so that a faint lead-in is not taken for the song),
    // or a pitch that dominates the last 10 ms (480 frames at 48 kHz) by three times the
    // other's amplitude.
    enum class Wait { Nothing, Loud, Half, Pitch };
    std::atomic<Wait> waitFor{Wait::Nothing};
    std::atomic<double> wantedHz{880}, otherHz{440};
    std::atomic<Clock::time_point> heard{}, heardHalf{};
    std::atomic<bool> thenHalf{false};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        constexpr int window = 480;
        constexpr int chunkFrames = 64;
        float chunk[2 * chunkFrames];
        std::vector<float> mono(window, 0.0f);
        while (!done) {
            const size_t got = std::fread(chunk, sizeof(float) * 2, chunkFrames, parec);
            if (got == 0)
                break;
            mono.erase(mono.begin(), mono.begin() + std::ptrdiff_t(got));
            for (size_t i = 0; i < got; ++i)
                mono.push_back(0.5f * (chunk[2 * i] + chunk[2 * i + 1]));
            const Wait wait = waitFor.load();
            bool found = false;
            if (wait == Wait::Loud && firstLoudFrame(chunk, int(got)) >= 0) {
                heard = Clock::now();
                waitFor = thenHalf ? Wait::Half : Wait::Nothing;
            }
            if (waitFor == Wait::Half) {
                found = std::any_of(chunk, chunk + 2 * got,
                                    [](float v) { return std::fabs(v) > 0.25f; });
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
        }
    });
    // Waits up to a second for what the reader was told to wait for; false if not heard.
    const auto waitHeard = [&](Clock::time_point from) {
        const auto deadline = from + std::chrono::seconds(1);
        while (waitFor != Wait::Nothing && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const bool wasHeard = waitFor == Wait::Nothing;
        waitFor = Wait::Nothing;
        return wasHeard;
    };
    const auto stopRecorder = [&] {
        done = true;
        ::kill(recorder, SIGTERM);
        ::waitpid(recorder, nullptr, 0);
        reader.join();
        std::fclose(parec);
    };
    std::this_thread::sleep_for(std::chrono::seconds(2));

    AudioEngine engine;
    AudioOutput output(engine);
    QString error;
    if (!output.open(&error, 256)) {
        std::printf("no output device: %s\n", qPrintable(error));
        stopRecorder();
        return 1;
    }
    engine.setOutput(AudioEngine::Output::Device);
    engine.prepare(output.sampleRate(), QStringLiteral("/usr/share/sounds/sf2/default-GM.sf2"));
    std::printf("device: %d Hz, %d-frame buffers\n", output.sampleRate(), output.bufferFrames());

    // Presses of each kind in turn, so that whatever else the machine does falls on all alike.
    const QString files[] = {writeMidi(dir), writeWav(dir, 44100)};
    SongAdjust changed;
    changed.semitones = 2;
    changed.tempoPercent = 90;
    const struct {
        const char* name;
        int file;
        SongAdjust adjust;
    } kinds[] = {{"device press-to-sound at the sink, MIDI", 0, {}},
                 {"device press-to-sound at the sink, WAV", 1, {}},
                 {"the same at key +2, tempo 90 %, MIDI", 0, changed},
                 {"the same at key +2, tempo 90 %, WAV", 1, changed}};
    constexpr int kindCount = int(sizeof(kinds) / sizeof(kinds[0]));
    std::vector<double> latencies[kindCount], toHalf[kindCount];
    // The output opened a moment ago, as it does when the program starts: the first presses,
    // reported on their own, show how soon after the start a song is heard.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < presses; ++i) {
        const int kind = i % kindCount;
        engine.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the sink is silent again
        thenHalf = kinds[kind].file == 1;
        waitFor = Wait::Loud;
        const auto press = Clock::now();
        QString openError;
        engine.play(AudioTrack::open(files[kinds[kind].file], &openError), kinds[kind].adjust);
        waitHeard(press);
        const bool wasHeard = heard.load() > press;
        if (i < 2)
            std::printf("first press %d after the output opened: %s\n", i,
                        !wasHeard ? "not heard within 1 s"
                                  : qPrintable(QString::number(ms(heard.load() - press), 'f', 2) +
                                               QStringLiteral(" ms")));
        else if (wasHeard)
            latencies[kind].push_back(ms(heard.load() - press));
        if (i >= 2 && heardHalf.load() > press)
            toHalf[kind].push_back(ms(heardHalf.load() - press));
    }
    for (int kind = 0; kind < kindCount; ++kind) summary(kinds[kind].name, latencies[kind]);
    summary("WAV press to half its level, original", toHalf[1]);
    summary("WAV press to half its level, +2, 90 %", toHalf[3]);

    // A key change in the song that plays, an octave up and back: from setAdjust() to the sink's
    // last 10 ms dominated by the new pitch. The sine file and the repeated ocarina notes take
    // turns; a MIDI change releases the note that sounds, so it is heard with the next note.
    const QString changeFiles[] = {writeSine(dir), writeRepeatedNotes(dir)};
    std::vector<double> up[2], down[2], songWait;
    SongAdjust octave;
    octave.semitones = 12;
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
    stopRecorder();
    summary("key +12 heard at the sink, WAV sine 440 Hz", up[0]);
    summary("back to the original key heard, WAV", down[0]);
    summary("key +12 heard at the sink, MIDI ocarina notes", up[1]);
    summary("back to the original key heard, MIDI", down[1]);
    summary("  of which the MIDI file's wait for a note", songWait);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("engine");
    QTemporaryDir dir;
    if (mode == u"device")
        return benchDevice(dir.path(), argc > 2 ? std::atoi(argv[2]) : 120,
                           argc > 3 ? std::atoi(argv[3]) : 20);
    benchSoundFonts();
    benchEngine(dir.path());
    return 0;
}
