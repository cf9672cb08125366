// The engine's own figures, with no device: a thread calls render() every 128 frames of wall
// time, as a realtime callback would.
//   press   the time from play() on this thread to the first block of the song's sound
//   large   play() and stop() call times while a 3-million-event MIDI file is being prepared
//   rss     VmRSS with FluidR3 loaded, idle, playing an MP3, then a MIDI song
//
//   bench_engine [soundfont]   (default /usr/share/sounds/sf2/default-GM.sf2)

#include "sound_bench.h"
#include "sound_engine/audio_engine.h"
#include "sound_engine/audio_track.h"
#include "sound_engine/sound_output.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int rate = 48000;
constexpr int block = 128;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

QByteArray number(quint32 value) {
    QByteArray bytes;
    bytes += char(value & 0x7F);
    while (value >>= 7) bytes.prepend(char(0x80 | (value & 0x7F)));
    return bytes;
}

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out += char(v);
    return out;
}

QByteArray be32(quint32 v) {
    return bytes({int(v >> 24), int(v >> 16) & 0xFF, int(v >> 8) & 0xFF, int(v & 0xFF)});
}

// A piano note from tick 0 for 2 s; with events, as many short notes beside it a tick apart at
// a quick tempo (192 ticks a millisecond), the note then lasting until they end.
QByteArray midiSong(int events) {
    QByteArray track;
    if (events > 0)
        track += number(0) + bytes({0xFF, 0x51, 0x03, 0x00, 0x01, 0xF4});
    track += number(0) + bytes({0xC0, 0x00});
    track += number(0) + bytes({0x90, 0x45, 0x64});
    for (int i = 0; i < events / 2; ++i) {
        track += number(1) + bytes({0x91, 40 + i % 30, 1});
        track += number(0) + bytes({0x81, 40 + i % 30, 0});
    }
    track += number(384) + bytes({0x80, 0x45, 0x00});
    track += number(0) + QByteArray("\xFF\x2F\x00", 3);
    return QByteArray("MThd\0\0\0\x06\0\0\0\x01\0\x60", 14) + "MTrk" + be32(quint32(track.size())) +
           track;
}

QString writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

QString writeMp3(const QString& path, double seconds) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "cannot write an MP3: %s\n", sf_strerror(nullptr));
        return {};
    }
    const int frames = int(seconds * info.samplerate);
    std::vector<float> samples(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i)
        samples[size_t(2 * i)] = samples[size_t(2 * i + 1)] = float(0.5 * std::sin(i * 0.0627));
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return path;
}

std::unique_ptr<AudioTrack> open(const QString& path) {
    QString error;
    auto track = AudioTrack::open(path, &error);
    if (!track)
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(error));
    return track;
}

// Calls render() every 128 frames of wall time and notes when a block first has sound.
class Renderer {
public:
    explicit Renderer(AudioEngine& engine) : engine_(engine), thread_([this] { run(); }) {}
    ~Renderer() {
        quit_ = true;
        thread_.join();
    }
    void arm() {
        soundAt_.store(Clock::time_point::min().time_since_epoch().count());
        armed_ = true;
    }
    // The time of the first block with sound since arm(), waiting up to 5 s for it.
    Clock::time_point waitSound() {
        for (int i = 0; i < 5000 && armed_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Clock::time_point(Clock::duration(soundAt_.load()));
    }

private:
    void run() {
        std::vector<float> out(block * 2);
        auto next = Clock::now();
        while (!quit_) {
            engine_.render(out.data(), block);
            if (armed_ &&
                std::any_of(out.begin(), out.end(), [](float s) { return std::fabs(s) > 1e-4f; })) {
                soundAt_.store(Clock::now().time_since_epoch().count());
                armed_ = false;
            }
            next += std::chrono::microseconds(block * 1'000'000LL / rate);
            std::this_thread::sleep_until(next);
        }
    }
    AudioEngine& engine_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> armed_{false};
    std::atomic<Clock::rep> soundAt_{0};
    std::thread thread_;
};

// Stands for a device that this benchmark renders itself.
class RenderedHere : public SoundOutput {
public:
    void request() override {}
    void renew() override {}
};

void report(const char* what, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    if (values.empty())
        return;
    std::printf("%-44s median %7.3f ms  max %7.3f ms  (%zu)\n", what, values[values.size() / 2],
                values.back(), values.size());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString soundFont = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                       : QStringLiteral("/usr/share/sounds/sf2/default-GM.sf2");
    QTemporaryDir dir;
    const QString midi = writeBytes(dir.filePath(QStringLiteral("song.mid")), midiSong(0));
    const QString large =
        writeBytes(dir.filePath(QStringLiteral("large.mid")), midiSong(3'000'000));
    const QString mp3 = writeMp3(dir.filePath(QStringLiteral("song.mp3")), 20.0);

    const long bare = SoundBench::rssKiB();
    RenderedHere output;
    AudioEngine engine;
    engine.attachOutput(&output);
    engine.setOutputState(AudioEngine::Output::Device);
    const auto loadStart = Clock::now();
    engine.loadSoundFont(rate, soundFont);
    std::printf("soundfont loaded in %.1f ms\n", ms(Clock::now() - loadStart));
    Renderer renderer(engine);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long idle = SoundBench::rssKiB();

    // Press to the first block of sound. Tracks are opened beforehand, as the player does on
    // its own thread before it calls play().
    for (const auto& [name, path] : {std::pair{"press to first block, MIDI", midi},
                                     std::pair{"press to first block, MP3", mp3}}) {
        std::vector<double> times;
        for (int i = 0; i < 40; ++i) {
            auto track = open(path);
            if (!track)
                break;
            renderer.arm();
            const auto pressed = Clock::now();
            engine.play(std::move(track));
            const auto sound = renderer.waitSound();
            if (sound > pressed)
                times.push_back(ms(sound - pressed));
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            engine.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        report(name, times);
    }

    // RSS while songs play.
    long mp3Rss = -1, midiRss = -1;
    if (auto track = open(mp3)) {
        engine.play(std::move(track));
        std::this_thread::sleep_for(std::chrono::seconds(2));
        mp3Rss = SoundBench::rssKiB();
        engine.stop();
    }
    if (auto track = open(midi)) {
        engine.play(std::move(track));
        std::this_thread::sleep_for(std::chrono::seconds(2));
        midiRss = SoundBench::rssKiB();
        engine.stop();
    }

    // play() and stop() while a 3-million-event file is prepared (or, before, parsed in the
    // first render).
    std::vector<double> plays, stops, second;
    for (int i = 0; i < 8; ++i) {
        auto big = open(large);
        auto small = open(midi);
        if (!big || !small)
            break;
        auto t0 = Clock::now();
        engine.play(std::move(big));
        plays.push_back(ms(Clock::now() - t0));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        t0 = Clock::now();
        engine.stop();
        stops.push_back(ms(Clock::now() - t0));
        renderer.arm();
        t0 = Clock::now();
        engine.play(std::move(small));
        const auto sound = renderer.waitSound();
        if (sound > t0)
            second.push_back(ms(sound - t0));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        engine.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    report("play() of a 3M-event file", plays);
    report("stop() 30 ms after it", stops);
    report("next song's press to first block", second);

    std::printf(
        "RSS before the engine %ld kB, soundfont loaded idle %ld kB, MP3 playing %ld kB, "
        "MIDI playing %ld kB\n",
        bare, idle, mp3Rss, midiRss);
    engine.attachOutput(nullptr);
    return 0;
}
