// The output device's life: opened by a song, closed once nothing has sounded for a while and
// opened anew by the next song; a device that cannot be opened, told at the press that met it
// and tried again at the next; a device lost while a song plays; and which of SDL's drivers is
// tried first. The devices are SDL's dummy and disk drivers.

#include "sound_engine/audio_driver.h"
#include "sound_engine/audio_engine.h"
#include "sound_engine/audio_output.h"
#include "sound_engine/audio_track.h"
#include "sound_engine/engine_module.h"
#include "sound_client/sound_player.h"
#include "support/sound_fixtures.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

    void driverOrder_data();
    void driverOrder();
    void onlyASocketIsPipeWire();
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

void TestAudioOutput::driverOrder_data() {
    QTest::addColumn<QStringList>("environment");  // NAME=value
    QTest::addColumn<QStringList>("sockets");      // the paths that are sockets
    QTest::addColumn<QStringList>("order");        // "" is SDL's own order

    const QStringList sdlOwn{QString()};
    const QStringList pipeWireFirst{QStringLiteral("pipewire"), QString()};
    const QString runtime = QStringLiteral("XDG_RUNTIME_DIR=/run/user/1000");
    const QString socket = QStringLiteral("/run/user/1000/pipewire-0");
    QTest::newRow("PipeWire's socket in the runtime folder")
        << QStringList{runtime} << QStringList{socket} << pipeWireFirst;
    QTest::newRow("no PipeWire socket: PulseAudio, then ALSA, as SDL tries them")
        << QStringList{runtime} << QStringList{QStringLiteral("/run/user/1000/pulse/native")}
        << sdlOwn;
    QTest::newRow("the user's SDL_AUDIODRIVER rules")
        << QStringList{runtime, QStringLiteral("SDL_AUDIODRIVER=alsa")} << QStringList{socket}
        << sdlOwn;
    QTest::newRow("an empty SDL_AUDIODRIVER chooses nothing")
        << QStringList{runtime, QStringLiteral("SDL_AUDIODRIVER=")} << QStringList{socket}
        << pipeWireFirst;
    QTest::newRow("PIPEWIRE_RUNTIME_DIR before the runtime folder")
        << QStringList{runtime, QStringLiteral("PIPEWIRE_RUNTIME_DIR=/run/pw")}
        << QStringList{socket} << sdlOwn;
    QTest::newRow("socket in PIPEWIRE_RUNTIME_DIR")
        << QStringList{runtime, QStringLiteral("PIPEWIRE_RUNTIME_DIR=/run/pw")}
        << QStringList{QStringLiteral("/run/pw/pipewire-0")} << pipeWireFirst;
    QTest::newRow("PIPEWIRE_REMOTE names another socket")
        << QStringList{runtime, QStringLiteral("PIPEWIRE_REMOTE=pipewire-1")}
        << QStringList{QStringLiteral("/run/user/1000/pipewire-1")} << pipeWireFirst;
    QTest::newRow("PIPEWIRE_REMOTE names another socket, not the usual one")
        << QStringList{runtime, QStringLiteral("PIPEWIRE_REMOTE=pipewire-1")} << QStringList{socket}
        << sdlOwn;
    QTest::newRow("PIPEWIRE_REMOTE as a path")
        << QStringList{QStringLiteral("PIPEWIRE_REMOTE=/tmp/pw/socket")}
        << QStringList{QStringLiteral("/tmp/pw/socket")} << pipeWireFirst;
    QTest::newRow("no runtime folder named") << QStringList{} << QStringList{socket} << sdlOwn;
}

void TestAudioOutput::driverOrder() {
    QFETCH(QStringList, environment);
    QFETCH(QStringList, sockets);
    QFETCH(QStringList, order);
    QProcessEnvironment variables;
    for (const QString& variable : environment)
        variables.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    QCOMPARE(
        AudioDriver::order(variables, [&](const QString& path) { return sockets.contains(path); }),
        order);
}

void TestAudioOutput::onlyASocketIsPipeWire() {
    // A stale file where the socket was is no server.
    const QString file = writeFile(dir.path(), QStringLiteral("pipewire-0"), "left over");
    QVERIFY(!AudioDriver::isSocket(file));
    QVERIFY(!AudioDriver::isSocket(dir.filePath(QStringLiteral("missing"))));
    const QString path = dir.filePath(QStringLiteral("pipewire-1"));
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(server >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof(address.sun_path));
    QCOMPARE(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const bool found = AudioDriver::isSocket(path);
    ::close(server);
    QVERIFY(found);
}

void TestAudioOutput::idleDeviceClosesAndTheNextSongOpensIt_data() {
    QTest::addColumn<bool>("pause");
    QTest::newRow("after the song ended") << false;
    QTest::newRow("while the song is paused") << true;
}

void TestAudioOutput::idleDeviceClosesAndTheNextSongOpensIt() {
    QFETCH(bool, pause);
    AudioEngine engine;
    engine.loadSoundFont(AudioOutput::rate, soundFont());
    AudioOutput output(engine);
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
    AudioEngine engine;
    engine.loadSoundFont(AudioOutput::rate, soundFont());
    AudioOutput output(engine);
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
    AudioEngine engine;
    engine.loadSoundFont(AudioOutput::rate, soundFont());
    AudioOutput output(engine);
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
    AudioEngine engine;
    engine.loadSoundFont(AudioOutput::rate, soundFont());
    AudioOutput output(engine);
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
