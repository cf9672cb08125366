// Figures for the sound path: soundfont load time, press-to-sound through the engine alone and
// through the real output device, and memory while idle and while playing.
//
//   bench_audio engine            engine alone, no device
//   bench_audio device [presses]  through SDL to the default output (run.sh starts a PulseAudio
//                                 null sink and records its monitor with parec)

#include "app/audio_engine.h"
#include "app/audio_output.h"
#include "app/audio_track.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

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
    if (values.empty())
        return;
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
int benchDevice(const QString& dir, int presses) {
    // A plain pipe, read by a thread of its own: parec writes the monitor's samples as they come.
    // It starts first and is given two seconds: a new recording stream delivers its first
    // seconds about 0.4 s late, which would be taken for the program's delay.
    FILE* parec = popen(
        "exec parec --raw --format=float32le --channels=2 --rate=48000 "
        "--latency-msec=2 --device=lirovane_bench.monitor",
        "r");
    if (!parec) {
        std::printf("parec did not start\n");
        return 1;
    }
    std::atomic<Clock::time_point> heard{};
    std::atomic<bool> listening{false};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        float chunk[2 * 64];
        while (!done) {
            const size_t got = std::fread(chunk, sizeof(float) * 2, 64, parec);
            if (got == 0)
                break;
            if (listening && firstLoudFrame(chunk, int(got)) >= 0) {
                heard = Clock::now();
                listening = false;
            }
        }
    });
    const auto stopRecorder = [&] {
        done = true;
        std::system("pkill -P $PPID -x parec >/dev/null 2>&1");  // our own child only
        pclose(parec);
        reader.join();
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

    const QString files[] = {writeMidi(dir), writeWav(dir, 44100)};
    std::vector<double> latencies[2];
    // The output opened a moment ago, as it does when the program starts: the first presses,
    // reported on their own, show how soon after the start a song is heard.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < presses; ++i) {
        const int kind = i % 2;
        engine.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the sink is silent again
        listening = true;
        const auto press = Clock::now();
        QString openError;
        engine.play(AudioTrack::open(files[kind], &openError));
        const auto deadline = press + std::chrono::seconds(1);
        while (listening && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (!listening && i >= 2)
            latencies[kind].push_back(ms(heard.load() - press));
        else if (i < 2)
            std::printf("first press %d after the output opened: %s\n", i,
                        listening ? "not heard within 1 s"
                                  : qPrintable(QString::number(ms(heard.load() - press), 'f', 2) +
                                               QStringLiteral(" ms")));
        listening = false;
    }
    stopRecorder();
    summary("device press-to-sound at the sink, MIDI", latencies[0]);
    summary("device press-to-sound at the sink, WAV", latencies[1]);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("engine");
    QTemporaryDir dir;
    if (mode == u"device")
        return benchDevice(dir.path(), argc > 2 ? std::atoi(argv[2]) : 60);
    benchSoundFonts();
    benchEngine(dir.path());
    return 0;
}
