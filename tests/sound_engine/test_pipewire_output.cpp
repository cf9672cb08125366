// The output on a PipeWire server of the test's own (scripts/pipewire-session.sh, a null sink):
// the program's own stream by default, kept linked but inactive while idle and playing again
// at the next song; SDL's driver when the user names one, SDL through pipewire-pulse when the
// PipeWire socket answers nobody, both closed while idle; a server that goes away while a song
// plays stops the song, one that goes while the stream is idle is noticed, and the next press
// after it is back plays; and the server's sinks offered for a choice of device.

#include "sound_engine/audio_engine.h"
#include "sound_engine/audio_system.h"
#include "sound_engine/audio_track.h"
#include "sound_engine/device_keeper.h"
#include "sound_engine/pipewire_output.h"
#include "support/pipewire_session.h"
#include "support/sound_fixtures.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace TestAudio;

namespace {

bool waitPlayedBeyond(const AudioEngine& engine, qint64 ms) {
    return QTest::qWaitFor([&] { return engine.position().sampledMs > ms; }, 10000);
}

constexpr int idleWaitMs = 10000;

}  // namespace

class TestPipeWireOutput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void driverOnPipeWire_data();
    void driverOnPipeWire();
    void serverGoneStopsTheSongAndTheNextPressPlays_data();
    void serverGoneStopsTheSongAndTheNextPressPlays();
    void sinksAreOffered();

private:
    QTemporaryDir dir;
    QString session, longWav;
    bool started = false;
};

void TestPipeWireOutput::initTestCase() {
    // The suite's SDL_AUDIODRIVER (dummy) would turn the program's stream down.
    qunsetenv("SDL_AUDIODRIVER");
    longWav = writeWav(dir.path(), QStringLiteral("long.wav"), 44100, 30.0);
    session = dir.filePath(QStringLiteral("session"));
    QString failure;
    started = PipeWireSession::start(session, &failure);
    QVERIFY2(started, qPrintable(failure));
}

void TestPipeWireOutput::init() {
    if (started)
        QVERIFY(PipeWireSession::ensure(session));
}

void TestPipeWireOutput::cleanupTestCase() {
    if (started)
        PipeWireSession::stop(session);
}

void TestPipeWireOutput::cleanup() {
    qunsetenv("SDL_AUDIODRIVER");
    qunsetenv("PIPEWIRE_REMOTE");
}

void TestPipeWireOutput::driverOnPipeWire_data() {
    QTest::addColumn<QByteArray>("sdlDriver");  // the user's SDL_AUDIODRIVER; empty: unset
    QTest::addColumn<bool>("deadSocket");       // PIPEWIRE_REMOTE names a socket nobody serves
    QTest::addColumn<QString>("driver");
    QTest::addColumn<bool>("kept");  // idle, kept inactive rather than closed

    QTest::newRow("by default: the program's own stream")
        << QByteArray() << false << QString::fromLatin1(PipeWireOutput::driverName) << true;
    QTest::newRow("the user's choice of SDL's pipewire driver")
        << QByteArray("pipewire") << false << QStringLiteral("pipewire") << false;
    QTest::newRow("nobody on the PipeWire socket: SDL through pipewire-pulse")
        << QByteArray() << true << QStringLiteral("pulseaudio") << false;
}

void TestPipeWireOutput::driverOnPipeWire() {
    QFETCH(QByteArray, sdlDriver);
    QFETCH(bool, deadSocket);
    QFETCH(QString, driver);
    QFETCH(bool, kept);
    if (!sdlDriver.isEmpty())
        qputenv("SDL_AUDIODRIVER", sdlDriver);
    QTemporaryDir socketDir;
    if (deadSocket) {
        // Bound and closed again: the path is a socket, but nothing answers there.
        const QString path = socketDir.filePath(QStringLiteral("pipewire-dead"));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof(address.sun_path));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
        qputenv("PIPEWIRE_REMOTE", QFile::encodeName(path));
    }

    AudioSystem system;
    AudioEngine& engine = system.engine();
    engine.loadSoundFont(DeviceKeeper::rate, soundFont());
    const DeviceKeeper& output = system.output();
    QString error;
    engine.play(AudioTrack::open(longWav, &error));
    QVERIFY2(
        QTest::qWaitFor([&] { return output.isOpen(); }, 10000),
        ("no device opened on the PipeWire server" + PipeWireSession::report(session)).constData());
    QCOMPARE(output.driver(), driver);
    QVERIFY(waitPlayedBeyond(engine, 300));
    QVERIFY(engine.isPlaying());

    // Idle, whichever device it is, it stops playing: the program's stream stays linked.
    engine.stop();
    QVERIFY2(QTest::qWaitFor([&] { return !output.isOpen(); }, idleWaitMs),
             "the device stayed open with nothing to play");
    QCOMPARE(output.isStandingBy(), kept);

    // The next song plays on the kept stream, or on a device opened anew.
    engine.play(AudioTrack::open(longWav, &error));
    QVERIFY(QTest::qWaitFor([&] { return output.isOpen(); }, 10000));
    const qint64 before = engine.position().sampledMs;
    QVERIFY(waitPlayedBeyond(engine, before + 200));
    QCOMPARE(output.driver(), driver);
    QCOMPARE(output.opens(), kept ? 1 : 2);
}

void TestPipeWireOutput::serverGoneStopsTheSongAndTheNextPressPlays_data() {
    QTest::addColumn<bool>("idle");  // the server goes while the stream is kept idle
    QTest::newRow("while a song plays") << false;
    QTest::newRow("while the stream is idle") << true;
}

void TestPipeWireOutput::serverGoneStopsTheSongAndTheNextPressPlays() {
    QFETCH(bool, idle);
    AudioSystem system;
    AudioEngine& engine = system.engine();
    engine.loadSoundFont(DeviceKeeper::rate, soundFont());
    const DeviceKeeper& output = system.output();
    QString error;
    engine.play(AudioTrack::open(longWav, &error));
    QVERIFY2(
        QTest::qWaitFor([&] { return output.isOpen(); }, 10000),
        ("no device opened on the PipeWire server" + PipeWireSession::report(session)).constData());
    QCOMPARE(output.driver(), QString::fromLatin1(PipeWireOutput::driverName));
    QVERIFY(waitPlayedBeyond(engine, 200));
    if (idle) {
        engine.stop();
        QVERIFY(QTest::qWaitFor([&] { return output.isStandingBy(); }, idleWaitMs));
    }

    PipeWireSession::stop(session);
    started = false;
    if (idle) {
        QVERIFY2(QTest::qWaitFor([&] { return !output.isStandingBy(); }, 10000),
                 "the stream was kept with no server behind it");
    } else {
        QVERIFY2(QTest::qWaitFor([&] { return !engine.isPlaying(); }, 10000),
                 "the song went on with no server to hear it");
    }
    QVERIFY(QTest::qWaitFor([&] { return !output.isOpen(); }, 10000));

    QString failure;
    started = PipeWireSession::start(session, &failure);
    QVERIFY2(started, qPrintable(failure));
    engine.play(AudioTrack::open(longWav, &error));
    QVERIFY2(QTest::qWaitFor([&] { return output.isOpen(); }, 10000),
             ("the server back, the next press found no device" + PipeWireSession::report(session))
                 .constData());
    QCOMPARE(output.driver(), QString::fromLatin1(PipeWireOutput::driverName));
    QCOMPARE(output.opens(), 2);
    const qint64 before = engine.position().sampledMs;
    QVERIFY(waitPlayedBeyond(engine, before + 200));
    QVERIFY(engine.isPlaying());
}

void TestPipeWireOutput::sinksAreOffered() {
    const std::vector<OutputDevice> devices = PipeWireOutput().devices();
    const OutputDevice sink{QStringLiteral("lirovane_bench"),
                            QStringLiteral("Lirovane bench sink")};
    QVERIFY2(
        std::find(devices.begin(), devices.end(), sink) != devices.end(),
        ("the session's null sink was not offered" + PipeWireSession::report(session)).constData());
    // The program's own stream is a node too, but no sink.
    for (const OutputDevice& device : devices) QVERIFY(device.name != u"Lirovane");
}

QTEST_GUILESS_MAIN(TestPipeWireOutput)
#include "test_pipewire_output.moc"
