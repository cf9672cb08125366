/*
 * Catches message boxes and process ends, runs a main window over a temporary directory, and makes
 * and measures audio for tests. The fixture holds both recorders as members declared before its
 * window, so their handlers are in place when the window is built and stay until it is destroyed.
 * With the engine's output offline, a test pulls sound through render and checks the samples with
 * firstSound and peak.
 */
#include "support/test_support.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <sndfile.h>

#include <cmath>

MessageBoxRecorder::MessageBoxRecorder() {
    WindowLayer::setMessageBoxHandler([this](const WindowLayer::MessageBoxRequest& request) {
        shown.append(request);
        // Answers are used up in order: with one No queued, the first box gets No and the second
        // Ok.
        return answers.isEmpty() ? QMessageBox::Ok : answers.takeFirst();
    });
}

MessageBoxRecorder::~MessageBoxRecorder() {
    // The handler captured this, so it must not outlive the recorder.
    WindowLayer::setMessageBoxHandler(nullptr);
}

EndProcessRecorder::EndProcessRecorder() {
    WindowLayer::setEndProcessHandler([this](int) { ++count; });
}

EndProcessRecorder::~EndProcessRecorder() {
    WindowLayer::setEndProcessHandler(nullptr);
}

MainWindowFixture::MainWindowFixture(bool load)
    : store(dir.filePath(QStringLiteral("Lirovane.ini"))),
      player(engine),
      instance(dir.filePath(QStringLiteral("Lirovane.lock"))),
      window(std::make_unique<Form2>(store, player)) {
    // Set before load, so the load sequence already runs with the offline output.
    engine.setOutput(AudioEngine::Output::Offline);
    if (load)
        window->load(nullptr, instance);
}

MainWindowFixture::~MainWindowFixture() {
    // The window goes while the player and engine it was built over still exist; the engine stops
    // only afterwards.
    window.reset();
    engine.stop();
}

QString MainWindowFixture::stored(const QString& key) const {
    return store.read(QStringLiteral("parametrs"), key);
}

namespace TestAudio {

QString soundFont() {
    return QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2");
}

std::vector<float> render(AudioEngine& engine, int frames) {
    std::vector<float> samples(size_t(frames) * 2);
    for (int done = 0; done < frames;) {
        // 600 frames are rendered as blocks of 256, 256 and 88.
        const int block = std::min(256, frames - done);
        engine.render(samples.data() + size_t(done) * 2, block);
        done += block;
    }
    return samples;
}

int firstSound(const std::vector<float>& samples, float threshold) {
    // Left and right samples alternate, so sample 7 belongs to frame 3.
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > threshold)
            return int(i / 2);
    return -1;
}

float peak(const std::vector<float>& samples) {
    float p = 0;
    for (float s : samples) p = std::max(p, std::fabs(s));
    return p;
}

QString writeMidi(const QString& dir, const QString& name, int note) {
    // Format 0, one track, 96 ticks a quarter: program 0, note on at tick 0, off 8 beats later.
    const unsigned char track[] = {
        0x00,
        0xC0,
        0x00,  // program change: piano
        0x00,
        0x90,
        (unsigned char)note,
        0x64,  // note on at once
        0x86,
        0x00,
        0x80,
        (unsigned char)note,
        0x40,  // note off after 768 ticks
        0x00,
        0xFF,
        0x2F,
        0x00,  // end of track
    };
    // The explicit 14 keeps the header's zero bytes; without it the text would end at the first
    // one.
    QByteArray data("MThd\0\0\0\x06\0\0\0\x01\0\x60", 14);
    data += QByteArray("MTrk", 4);
    const quint32 length = sizeof(track);
    // Big-endian, as MIDI requires: the 16 track bytes give 00 00 00 10.
    data += char(length >> 24);
    data += char(length >> 16);
    data += char(length >> 8);
    data += char(length);
    data += QByteArray(reinterpret_cast<const char*>(track), sizeof(track));
    const QString path = dir + u'/' + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
    return path;
}

QString writeWav(const QString& dir, const QString& name, int sampleRate, double seconds,
                 int channels, double frequency) {
    const QString path = dir + u'/' + name;
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    const int frames = int(sampleRate * seconds);
    std::vector<float> samples(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[size_t(i) * size_t(channels) + size_t(c)] =
                float(0.5 * std::sin(2 * M_PI * frequency * i / sampleRate));
    // Takes a count of frames, not samples, whatever the number of channels.
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return path;
}

bool waitStarted(Player& player, int timeoutMs) {
    QSignalSpy started(&player, &Player::started);
    // An error ends the wait early instead of using up the timeout, and the result is then false
    // unless started came too.
    QSignalSpy failed(&player, &Player::error);
    return QTest::qWaitFor([&] { return !started.isEmpty() || !failed.isEmpty(); }, timeoutMs) &&
           !started.isEmpty();
}

}  // namespace TestAudio
