// The output device's life with the engine, wired as the program wires them (AudioSystem):
// opened by a song, closed once nothing has sounded for a while and opened anew by the next
// song; a device that cannot be opened, told at the press that met it and tried again at the
// next; a device lost while a song plays. The devices are SDL's dummy and disk drivers; which
// driver is tried where is test_output_drivers'.

#include "sound_engine/audio_engine.h"
#include "sound_engine/audio_system.h"
#include "sound_engine/audio_track.h"
#include "sound_client/sound_player.h"
#include "sound_engine/device_keeper.h"
#include "sound_engine/engine_module.h"
#include "support/sound_fixtures.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace TestAudio;

namespace {

// How far the open device has played the sound file, which only a device's callback advances.
qint64 playedMs(const AudioEngine& engine) {
    return engine.position().sampledMs;
}

bool waitPlayedBeyond(const AudioEngine& engine, qint64 ms) {
    return QTest::qWaitFor([&] { return playedMs(engine) > ms; }, 10000);
}

// Long enough to outlast any wait for the idle close: the device's own closing is what is seen.
constexpr int idleWaitMs = 10000;

}  // namespace

class TestAudioOutput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void idleDeviceClosesAndTheNextSongOpensIt_data();
    void idleDeviceClosesAndTheNextSongOpensIt();
    void readiedDeviceWaitsForThePressThenCloses_data();
    void readiedDeviceWaitsForThePressThenCloses();
    void noDeviceIsToldAndTheNextPressTriesAgain_data();
    void noDeviceIsToldAndTheNextPressTriesAgain();
    void lostDeviceStopsTheSong();

private:
    QTemporaryDir dir;
    QString wav, longWav, midi;
    const QByteArray driver = qgetenv("SDL_AUDIODRIVER");
};

void TestAudioOutput::initTestCase() {
    wav = writeWav(dir.path(), QStringLiteral("short.wav"), 44100, 0.3);
    longWav = writeWav(dir.path(), QStringLiteral("long.wav"), 44100, 30.0);
    midi = writeMidi(dir.path(), QStringLiteral("song.mid"));
}

void TestAudioOutput::cleanup() {
    qputenv("SDL_AUDIODRIVER", driver);
    qunsetenv("SDL_DISKAUDIOFILE");
}

void TestAudioOutput::idleDeviceClosesAndTheNextSongOpensIt_data() {
    QTest::addColumn<bool>("pause");
    QTest::newRow("after the song ended") << false;
    QTest::newRow("while the song is paused") << true;
}

void TestAudioOutput::idleDeviceClosesAndTheNextSongOpensIt() {
    QFETCH(bool, pause);
    AudioSystem system;
    AudioEngine& engine = system.engine();
    engine.loadSoundFont(DeviceKeeper::rate, soundFont());
    const DeviceKeeper& output = system.output();
    QVERIFY(!output.isOpen());  // nothing asked for it yet
    QString error;
    engine.play(AudioTrack::open(pause ? longWav : wav, &error));
    QVERIFY(QTest::qWaitFor([&] { return output.isOpen(); }, 10000));
    QCOMPARE(engine.output(), AudioEngine::Output::Device);
    QVERIFY(waitPlayedBeyond(engine, 100));

    if (pause)
        engine.setPaused(true);
    QVERIFY2(QTest::qWaitFor([&] { return !output.isOpen(); }, idleWaitMs),
             "the device stayed open with nothing to play");
    if (pause) {
        // The song holds where it stood, and goes on from there on a device opened anew.
        QVERIFY(engine.isPlaying());
        const qint64 stood = playedMs(engine);
        engine.setPaused(false);
        QVERIFY(QTest::qWaitFor([&] { return output.isOpen(); }, 10000));
        QVERIFY(waitPlayedBeyond(engine, stood + 100));
        QVERIFY(playedMs(engine) < stood + 5000);
        return;
    }
    QVERIFY(!engine.isPlaying());
    engine.play(AudioTrack::open(wav, &error));
    QVERIFY(QTest::qWaitFor([&] { return output.isOpen(); }, 10000));
    QVERIFY(waitPlayedBeyond(engine, 100));
}

void TestAudioOutput::readiedDeviceWaitsForThePressThenCloses_data() {
    QTest::addColumn<bool>("pressed");
    QTest::newRow("a press follows") << true;
    QTest::newRow("no press follows") << false;
}

void TestAudioOutput::readiedDeviceWaitsForThePressThenCloses() {
    QFETCH(bool, pressed);
    AudioSystem system;
    AudioEngine& engine = system.engine();
    engine.loadSoundFont(DeviceKeeper::rate, soundFont());
    const DeviceKeeper& output = system.output();
    SoundPlayer player;
    player.attach(std::make_unique<EngineModule>(engine));
    player.expectPress();
    QVERIFY(QTest::qWaitFor([&] { return output.isOpen(); }, 10000));
    QVERIFY(!engine.isPlaying());
    if (pressed) {
        QSignalSpy started(&player, &SoundPlayer::started);
        player.play(longWav);
        QVERIFY(started.wait(10000));
        QVERIFY(waitPlayedBeyond(engine, 100));
        QVERIFY(output.isOpen());
        player.stop();
    }
    QVERIFY2(QTest::qWaitFor([&] { return !output.isOpen(); }, idleWaitMs),
             "a device readied for a press stayed open");
}

void TestAudioOutput::noDeviceIsToldAndTheNextPressTriesAgain_data() {
    QTest::addColumn<bool>("midiFile");
    QTest::newRow("sound file") << false;
    QTest::newRow("MIDI") << true;
}

void TestAudioOutput::noDeviceIsToldAndTheNextPressTriesAgain() {
    QFETCH(bool, midiFile);
    const QString song = midiFile ? midi : longWav;
    AudioSystem system;
    AudioEngine& engine = system.engine();
    engine.loadSoundFont(DeviceKeeper::rate, soundFont());
    const DeviceKeeper& output = system.output();
    SoundPlayer player;
    player.attach(std::make_unique<EngineModule>(engine));
    QSignalSpy failed(&player, &SoundPlayer::error);
    QSignalSpy started(&player, &SoundPlayer::started);

    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    player.play(song);
    QVERIFY(failed.wait(10000));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().at(0).toString(), song);
    QCOMPARE(failed.first().at(1).toString(), AudioEngine::noOutputReason());
    QVERIFY(!engine.isPlaying());
    QCOMPARE(engine.output(), AudioEngine::Output::None);
    QVERIFY(!output.isOpen());

    // The device is there by the next press, which finds it.
    qputenv("SDL_AUDIODRIVER", "dummy");
    player.play(song);
    QVERIFY(QTest::qWaitFor([&] { return output.isOpen() && engine.isPlaying(); }, 10000));
    QCOMPARE(engine.output(), AudioEngine::Output::Device);
    QVERIFY(QTest::qWaitFor([&] { return engine.position().renderedAtNs > 0; }, 10000));
    QCOMPARE(failed.size(), 1);
    QVERIFY(!started.isEmpty());
}

void TestAudioOutput::lostDeviceStopsTheSong() {
    AudioSystem system;
    AudioEngine& engine = system.engine();
    engine.loadSoundFont(DeviceKeeper::rate, soundFont());
    const DeviceKeeper& output = system.output();
    // SDL's disk driver writing to a full disk: the device stops, as one does whose sound server
    // went away.
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", "/dev/full");
    QString error;
    engine.play(AudioTrack::open(longWav, &error));
    QVERIFY(QTest::qWaitFor([&] { return output.isOpen(); }, 10000));
    QVERIFY2(QTest::qWaitFor([&] { return !engine.isPlaying(); }, 10000),
             "the song went on with no device to hear it");
    QVERIFY(QTest::qWaitFor([&] { return !output.isOpen(); }, 10000));

    qputenv("SDL_AUDIODRIVER", "dummy");
    engine.play(AudioTrack::open(longWav, &error));
    QVERIFY(QTest::qWaitFor([&] { return output.isOpen(); }, 10000));
    QVERIFY(waitPlayedBeyond(engine, 200));
    QVERIFY(engine.isPlaying());
}

QTEST_GUILESS_MAIN(TestAudioOutput)
#include "test_audio_output.moc"
