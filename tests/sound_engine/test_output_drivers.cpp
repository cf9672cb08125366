// The driver table: which output drivers are tried in which environment, which path is
// PipeWire's socket, and what each driver asks of the device keeper.

#include "sound_engine/output_drivers.h"
#include "sound_engine/pipewire_output.h"
#include "support/sound_fixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace TestAudio;

// Checks the pure decisions of OutputDrivers, and no test here opens a driver. Two table-driven
// tests feed their _data() rows through QFETCH: one turns an environment and a set of socket paths
// into an ordered list of driver names, the other turns a driver name and a wanted size into
// buffer frames and three flags. The remaining tests tie that list to make(), which must know each
// name in it, and try isSocket() on real files. The names are the link between the parts, so a
// driver renamed in one place fails here.
class TestOutputDrivers : public QObject {
    Q_OBJECT
private slots:
    void order_data();
    void order();
    void everyEntryOfTheOrderMakesADriver();
    void onlyASocketIsPipeWire();
    void rules_data();
    void rules();

private:
    // Used by the socket test alone; its files, the bound socket's included, go with the folder
    // when the test object is destroyed.
    QTemporaryDir dir;
};

void TestOutputDrivers::order_data() {
    QTest::addColumn<QStringList>("environment");  // NAME=value
    QTest::addColumn<QStringList>("sockets");      // the paths that are sockets
    QTest::addColumn<QStringList>("order");

    const QStringList sdlOwn{QStringLiteral("sdl")};
    // Only two results occur in the rows below: this list of three, or SDL alone. The order within
    // it matters, as the lists are compared element by element.
    const QStringList pipeWireFirst{QString::fromLatin1(PipeWireOutput::driverName),
                                    QStringLiteral("sdl/pipewire"), QStringLiteral("sdl")};
    const QString runtime = QStringLiteral("XDG_RUNTIME_DIR=/run/user/1000");
    const QString socket = QStringLiteral("/run/user/1000/pipewire-0");
    QTest::newRow("PipeWire's socket in the runtime folder: own stream, SDL's pipewire, SDL")
        << QStringList{runtime} << QStringList{socket} << pipeWireFirst;
    QTest::newRow("no PipeWire socket: PulseAudio, then ALSA, as SDL tries them")
        << QStringList{runtime} << QStringList{QStringLiteral("/run/user/1000/pulse/native")}
        << sdlOwn;
    QTest::newRow("the user's SDL_AUDIODRIVER rules, even on PipeWire")
        << QStringList{runtime, QStringLiteral("SDL_AUDIODRIVER=alsa")} << QStringList{socket}
        << sdlOwn;
    QTest::newRow("the user's SDL_AUDIODRIVER=pipewire is SDL's driver")
        << QStringList{runtime, QStringLiteral("SDL_AUDIODRIVER=pipewire")} << QStringList{socket}
        << sdlOwn;
    // The variable is set here, but to an empty value, and the result must equal that of the first
    // row, where it is not set at all.
    QTest::newRow("an empty SDL_AUDIODRIVER chooses nothing")
        << QStringList{runtime, QStringLiteral("SDL_AUDIODRIVER=")} << QStringList{socket}
        << pipeWireFirst;
    // The one socket lies in the runtime folder while /run/pw has none, so this row fails if the
    // lookup falls back from PIPEWIRE_RUNTIME_DIR to XDG_RUNTIME_DIR.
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
    // No runtime folder is set here: an absolute path has to be taken as it stands, with no folder
    // put before it.
    QTest::newRow("PIPEWIRE_REMOTE as a path")
        << QStringList{QStringLiteral("PIPEWIRE_REMOTE=/tmp/pw/socket")}
        << QStringList{QStringLiteral("/tmp/pw/socket")} << pipeWireFirst;
    QTest::newRow("no runtime folder named") << QStringList{} << QStringList{socket} << sdlOwn;
}

void TestOutputDrivers::order() {
    QFETCH(QStringList, environment);
    QFETCH(QStringList, sockets);
    QFETCH(QStringList, order);
    QProcessEnvironment variables;
    // Splits at the first '=' only: "SDL_AUDIODRIVER=" gives the name and an empty value, and a
    // value could itself hold a '='.
    for (const QString& variable : environment)
        variables.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    // Both the environment and the socket check are passed in, so the result does not depend on
    // the machine running the test.
    QCOMPARE(OutputDrivers::order(variables,
                                  [&](const QString& path) { return sockets.contains(path); }),
             order);
}

void TestOutputDrivers::everyEntryOfTheOrderMakesADriver() {
    QProcessEnvironment onPipeWire;
    // With a remote given as a path and a check that accepts each path, order() returns the
    // PipeWire list without a server.
    onPipeWire.insert(QStringLiteral("PIPEWIRE_REMOTE"), QStringLiteral("/s"));
    for (const QString& entry :
         OutputDrivers::order(onPipeWire, [](const QString&) { return true; })) {
        const auto driver = OutputDrivers::make(entry);
        QVERIFY2(driver, qPrintable(entry));
        QCOMPARE(driver->name(), entry);
        QVERIFY(!driver->isOpen());
    }
    // An unknown name gives a null driver, which is why the loop above checks the pointer before
    // using it.
    QVERIFY(!OutputDrivers::make(QStringLiteral("no-such-driver")));
}

void TestOutputDrivers::onlyASocketIsPipeWire() {
    // A stale file where the socket was is no server.
    const QString file = writeFile(dir.path(), QStringLiteral("pipewire-0"), "left over");
    QVERIFY(!OutputDrivers::isSocket(file));
    QVERIFY(!OutputDrivers::isSocket(dir.filePath(QStringLiteral("missing"))));
    const QString path = dir.filePath(QStringLiteral("pipewire-1"));
    // The socket is bound but never listens, so isSocket() has to answer from the kind of file and
    // not from a connection.
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(server >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than sun_path holds and ends it with a null; the folder's path
    // must be short enough to fit, since isSocket() is asked about the whole of it.
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof(address.sun_path));
    QCOMPARE(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Kept in a variable so that the descriptor is closed before QVERIFY, which returns from the
    // function on failure.
    const bool found = OutputDrivers::isSocket(path);
    ::close(server);
    QVERIFY(found);
}

void TestOutputDrivers::rules_data() {
    QTest::addColumn<QString>("driver");
    QTest::addColumn<int>("wanted");  // 0: the driver's own
    QTest::addColumn<int>("frames");
    QTest::addColumn<bool>("renewsPerPress");
    QTest::addColumn<bool>("watchStall");
    QTest::addColumn<bool>("keptWhileIdle");

    const QString own = QString::fromLatin1(PipeWireOutput::driverName);
    QTest::newRow("own PipeWire stream: 128, kept idle")
        << own << 0 << 128 << false << true << true;
    QTest::newRow("own PipeWire stream, 256 wanted") << own << 256 << 256 << false << true << true;
    QTest::newRow("SDL's pipewire: 256, watched, closed idle")
        << QStringLiteral("pipewire") << 0 << 256 << false << true << false;
    QTest::newRow("PulseAudio: 512, a stream per press")
        << QStringLiteral("pulseaudio") << 0 << 512 << true << false << false;
    // 512 is a floor for this driver: 256 wanted is raised to 512, while 1024 in the next row
    // passes unchanged.
    QTest::newRow("PulseAudio never below 512")
        << QStringLiteral("pulseaudio") << 256 << 512 << true << false << false;
    QTest::newRow("PulseAudio above 512 when wanted")
        << QStringLiteral("pulseaudio") << 1024 << 1024 << true << false << false;
    QTest::newRow("ALSA and the rest: 256, nothing more")
        << QStringLiteral("alsa") << 0 << 256 << false << false << false;
    QTest::newRow("SDL before it chose")
        << QStringLiteral("sdl") << 0 << 256 << false << false << false;
}

void TestOutputDrivers::rules() {
    QFETCH(QString, driver);
    QFETCH(int, wanted);
    QFETCH(int, frames);
    QFETCH(bool, renewsPerPress);
    QFETCH(bool, watchStall);
    QFETCH(bool, keptWhileIdle);
    // The size depends on driver and wanted together, the flags on the driver alone, so rows of
    // one driver repeat the same three flags.
    QCOMPARE(OutputDrivers::bufferFrames(driver, wanted), frames);
    const OutputDrivers::Rules rules = OutputDrivers::rules(driver);
    QCOMPARE(rules.renewsPerPress, renewsPerPress);
    QCOMPARE(rules.watchStall, watchStall);
    QCOMPARE(rules.keptWhileIdle, keptWhileIdle);
}

QTEST_GUILESS_MAIN(TestOutputDrivers)
#include "test_output_drivers.moc"
