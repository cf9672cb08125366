// The window's answer while the sound is busy: the whole program (its windows offscreen) over
// the real engine and output, entry 1 a MIDI file of three million events, entry 2 a short WAV.
// Entry 1 is pressed, entry 2 30 ms after the big file has reached the engine, while it is still
// being made ready (the delay can be chosen); timed
// on the window thread: how long the second press's click holds it, how late an event posted
// right after that click is handled (what a key or a menu would wait for), and when the second
// song reaches the engine and its first block is rendered.
//
//   bench_window [runs] [delay ms, 30]   (offscreen; a sound server: bench/window/run.sh)

#include "app/main_window.h"
#include "app/program.h"
#include "sound_client/sound_player.h"
#include "sound_engine/audio_engine.h"
#include "sound_engine/audio_system.h"
#include "sound_engine/engine_module.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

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

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A format-0 file of `notes` note-on/note-off pairs, one tick apart: 2 × notes events.
QByteArray bigMidi(int notes) {
    QByteArray track;
    track.reserve(notes * 8 + 16);
    for (int i = 0; i < notes; ++i) {
        const char key = char(48 + i % 24);
        const char events[] = {1, char(0x90), key, 80, 1, char(0x80), key, 0};
        track.append(events, sizeof events);
    }
    track.append("\x00\xFF\x2F\x00", 4);
    QByteArray file("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0", 14);
    const quint32 length = quint32(track.size());
    file.append("MTrk");
    for (int shift : {24, 16, 8, 0}) file.append(char((length >> shift) & 0xFF));
    return file + track;
}

void writeWav(const QString& path) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    std::vector<float> frames(48000 * 2);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = float(0.5 * std::sin(2 * M_PI * 440.0 * double(i / 2) / 48000));
    sf_writef_float(file, frames.data(), 48000);
    sf_close(file);
}

void summary(const char* what, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::printf("%-58s median %7.1f ms  max %7.1f ms\n", what, values[values.size() / 2],
                values.back());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int delayMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 30;
    QTemporaryDir dir;
    const QString midi = dir.filePath(QStringLiteral("big.mid"));
    const QString wav = dir.filePath(QStringLiteral("short.wav"));
    {
        QFile file(midi);
        file.open(QIODevice::WriteOnly);
        file.write(bigMidi(1500000));
    }
    writeWav(wav);
    const QString settings = dir.filePath(QStringLiteral("Lirovane.ini"));
    {
        QFile file(settings);
        file.open(QIODevice::WriteOnly);
        file.write(("[parametrs]\nfile1=" + midi + "\nfile2=" + wav + "\n").toUtf8());
    }

    AudioSystem audio;
    audio.startInBackground();
    Program program(settings, dir.filePath(QStringLiteral("Lirovane.lock")),
                    std::make_unique<EngineModule>(audio.engine()));
    if (!program.showMainWindow())
        return 1;
    Form2* window = program.mainWindow();
    // The soundfont first: the figures are for a press, not for the start.
    while (audio.engine().soundFontProblem().isEmpty() && audio.engine().sampleRate() == 0)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::seconds(2));

    std::vector<double> click, answer, started, rendered;
    for (int run = 0; run < runs; ++run) {
        bool bigStarted = false;
        auto bigConnection =
            QObject::connect(&program.player(), &SoundPlayer::started, [&] { bigStarted = true; });
        window->playButton(1)->click();
        const auto first = Clock::now();
        // The big file reaches the engine once it is read and checked; the second press
        // comes `delay` ms after that, while the engine makes it ready.
        while (!bigStarted && msSince(first) < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        QObject::disconnect(bigConnection);
        if (!bigStarted) {
            std::printf("the big MIDI file did not start\n");
            return 1;
        }
        const auto reached = Clock::now();
        while (msSince(reached) < delayMs) QApplication::processEvents(QEventLoop::AllEvents, 1);

        std::atomic<bool> wanted{true};
        std::atomic<double> renderedMs{-1};
        const auto press = Clock::now();
        // Watches the engine from a thread of its own: the first block of the WAV rendered.
        std::thread watch([&] {
            while (wanted) {
                const auto position = audio.engine().position();
                if (position.kind == SoundPosition::Kind::Sampled && position.sampledMs > 0) {
                    renderedMs = msSince(press);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        double startedMs = -1;
        auto connection = QObject::connect(&program.player(), &SoundPlayer::started,
                                           [&] { startedMs = msSince(press); });
        window->playButton(2)->click();
        click.push_back(msSince(press));
        double answerMs = -1;
        const auto posted = Clock::now();
        QTimer::singleShot(0, [&] { answerMs = msSince(posted); });
        while ((answerMs < 0 || startedMs < 0 || renderedMs < 0) && msSince(press) < 3000)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        wanted = false;
        watch.join();
        QObject::disconnect(connection);
        answer.push_back(answerMs);
        started.push_back(startedMs);
        rendered.push_back(renderedMs);
        program.player().stop();
        const auto stopped = Clock::now();
        while (msSince(stopped) < 300) QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    std::printf(
        "%d runs; second press %d ms after a 3,000,000-event MIDI file reached the engine\n", runs,
        delayMs);
    summary("the second press's click holds the window thread", click);
    summary("an event posted after it is handled after", answer);
    summary("the second song reaches the engine (started) after", started);
    summary("its first block rendered after the press", rendered);
    return 0;
}
