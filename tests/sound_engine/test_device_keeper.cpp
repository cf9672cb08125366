// The device keeper against drivers of the test's own: a device opened on request and closed,
// or kept inactive, once nothing sounds; the next driver tried when one fails, and the next
// request trying again when all do; a lost device told and replaced; a fresh stream per press
// where the driver table wants one.

#include "sound_engine/device_keeper.h"
#include "sound_engine/output_drivers.h"
#include "sound_engine/pipewire_output.h"

#include <QTest>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// What the test sees of every driver it made and tells them to do, shared with them.
struct Script {
    std::mutex mutex;
    QStringList names{QStringLiteral("fake")};  // the drivers made for each opening, in order
    QStringList failing;                        // the names whose open() fails
    int made = 0, opened = 0, closed = 0;
    OutputDriver::LostHandler lastLost;  // of the device opened last
    std::atomic<int> renders{0};
    std::atomic<bool> lost{false};     // every open device says it is lost when asked
    std::atomic<bool> stalled{false};  // no open device calls render
    std::atomic<int> active{0};        // open devices whose render runs
};

// Calls render every millisecond on a thread of its own while open and active, as a device
// does; isLost() says what the script says.
class FakeDriver : public OutputDriver {
public:
    FakeDriver(Script& script, QString name) : script_(script), name_(std::move(name)) {}
    ~FakeDriver() override { close(); }
    QString name() const override { return name_; }
    bool open(int, int frames, Render render, LostHandler lost, QString* error) override {
        std::lock_guard lock(script_.mutex);
        if (script_.failing.contains(name_)) {
            *error = name_ + QStringLiteral(" failed");
            return false;
        }
        ++script_.opened;
        script_.lastLost = std::move(lost);
        frames_ = frames;
        render_ = std::move(render);
        setActive(true);
        open_ = true;
        thread_ = std::thread([this] {
            float buffer[2 * 16];
            while (open_) {
                if (active_ && !script_.stalled) {
                    render_(buffer, 16);
                    ++script_.renders;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        return true;
    }
    void close() override {
        if (!open_)
            return;
        setActive(false);
        open_ = false;
        thread_.join();
        std::lock_guard lock(script_.mutex);
        ++script_.closed;
    }
    bool isOpen() const override { return open_; }
    bool isLost() const override { return open_ && script_.lost; }
    bool setActive(bool active) override {
        if (active_.exchange(active) != active)
            script_.active += active ? 1 : -1;
        return true;
    }
    int latency() const override { return frames_; }
    std::vector<OutputDevice> devices() const override { return {{name_, name_}}; }

private:
    Script& script_;
    QString name_;
    int frames_ = 0;
    Render render_;
    std::atomic<bool> open_{false}, active_{false};
    std::thread thread_;
};

// A keeper over the script's drivers, recording what it told.
struct Fixture {
    Script script;
    std::atomic<bool> sounding{false};
    std::atomic<int> opened{0}, failed{0}, lost{0}, latency{0};
    DeviceKeeper keeper;

    explicit Fixture(QStringList names = {QStringLiteral("fake")}, int frames = 0)
        : keeper(events(), drivers(), frames) {
        script.names = std::move(names);
    }
    DeviceKeeper::Events events() {
        DeviceKeeper::Events e;
        e.render = [](float* out, int count) { std::fill(out, out + 2 * count, 0.0f); };
        e.opened = [this](int frames) {
            latency = frames;
            ++opened;
        };
        e.failed = [this] { ++failed; };
        e.lost = [this] { ++lost; };
        e.sounding = [this] { return sounding.load(); };
        return e;
    }
    DeviceKeeper::Drivers drivers() {
        return [this] {
            std::lock_guard lock(script.mutex);
            std::vector<std::unique_ptr<OutputDriver>> made;
            for (const QString& name : script.names) {
                made.push_back(std::make_unique<FakeDriver>(script, name));
                ++script.made;
            }
            return made;
        };
    }
    int count(int Script::*field) {
        std::lock_guard lock(script.mutex);
        return script.*field;
    }
    bool rendering() {
        const int before = script.renders;
        return QTest::qWaitFor([&] { return script.renders > before + 5; }, 10000);
    }
};

const QString ownStream = QString::fromLatin1(PipeWireOutput::driverName);
// Long enough to outlast any wait for the idle close: the keeper's own closing is what is seen.
constexpr int idleWaitMs = 10000;

}  // namespace

class TestDeviceKeeper : public QObject {
    Q_OBJECT
private slots:
    void opensOnRequestAndIsIdleOnceNothingSounds_data();
    void opensOnRequestAndIsIdleOnceNothingSounds();
    void staysWhileSomethingSounds();
    void driversTriedInOrderAndTheNextRequestTriesAgain_data();
    void driversTriedInOrderAndTheNextRequestTriesAgain();
    void lostDeviceIsToldAndReplaced_data();
    void lostDeviceIsToldAndReplaced();
    void lostWhileInactiveIsClosedQuietly();
    void renewGivesEachPressAFreshStream_data();
    void renewGivesEachPressAFreshStream();
};

void TestDeviceKeeper::opensOnRequestAndIsIdleOnceNothingSounds_data() {
    QTest::addColumn<QString>("driver");
    QTest::addColumn<int>("frames");  // of the device, as the driver table asks
    QTest::addColumn<bool>("kept");   // idle, made inactive rather than closed
    QTest::newRow("a driver the table knows nothing of: closed")
        << QStringLiteral("fake") << 256 << false;
    QTest::newRow("SDL's pipewire: closed") << QStringLiteral("pipewire") << 256 << false;
    QTest::newRow("the program's own stream: kept inactive") << ownStream << 128 << true;
}

void TestDeviceKeeper::opensOnRequestAndIsIdleOnceNothingSounds() {
    QFETCH(QString, driver);
    QFETCH(int, frames);
    QFETCH(bool, kept);
    Fixture f({driver});
    QVERIFY(!f.keeper.isOpen());
    QCOMPARE(f.script.made, 0);  // nothing asked for it yet

    f.keeper.request();
    QVERIFY(QTest::qWaitFor([&] { return f.keeper.isOpen(); }, 10000));
    QCOMPARE(f.opened.load(), 1);
    QCOMPARE(f.latency.load(), frames);
    QCOMPARE(f.keeper.bufferFrames(), frames);
    QCOMPARE(f.keeper.driver(), driver);
    QVERIFY(f.rendering());

    QVERIFY2(QTest::qWaitFor([&] { return !f.keeper.isOpen(); }, idleWaitMs),
             "the device stayed open with nothing to play");
    QCOMPARE(f.keeper.isStandingBy(), kept);
    // The keeper says it is closed before the driver's close() returns.
    QTRY_COMPARE_WITH_TIMEOUT(f.count(&Script::closed), kept ? 0 : 1, 5000);
    QCOMPARE(f.script.active.load(), 0);  // render no longer called either way

    // The next song: the kept device plays again, a closed one is opened anew.
    f.sounding = true;
    f.keeper.request();
    QVERIFY(QTest::qWaitFor([&] { return f.keeper.isOpen(); }, 10000));
    QVERIFY(f.rendering());
    QCOMPARE(f.count(&Script::opened), kept ? 1 : 2);
    QCOMPARE(f.keeper.opens(), kept ? 1 : 2);
    QCOMPARE(f.opened.load(), 2);  // told either way
    QCOMPARE(f.lost.load(), 0);
    QCOMPARE(f.failed.load(), 0);
}

void TestDeviceKeeper::staysWhileSomethingSounds() {
    Fixture f;
    f.sounding = true;
    f.keeper.request();
    QVERIFY(QTest::qWaitFor([&] { return f.keeper.isOpen(); }, 10000));
    QTest::qWait(int(2 * DeviceKeeper::idleClose.count()));
    QVERIFY2(f.keeper.isOpen(), "the device closed under a song");
    QCOMPARE(f.count(&Script::closed), 0);
    f.sounding = false;
    QVERIFY(QTest::qWaitFor([&] { return !f.keeper.isOpen(); }, idleWaitMs));
}

void TestDeviceKeeper::driversTriedInOrderAndTheNextRequestTriesAgain_data() {
    QTest::addColumn<QStringList>("failing");
    QTest::addColumn<QString>("opened");  // empty: none
    const QStringList order{ownStream, QStringLiteral("pipewire"), QStringLiteral("fake")};
    QTest::newRow("the first that opens") << QStringList{} << ownStream;
    QTest::newRow("the first failing, the second")
        << QStringList{ownStream} << QStringLiteral("pipewire");
    QTest::newRow("only the last opens")
        << QStringList{ownStream, QStringLiteral("pipewire")} << QStringLiteral("fake");
    QTest::newRow("none opens") << order << QString();
}

void TestDeviceKeeper::driversTriedInOrderAndTheNextRequestTriesAgain() {
    QFETCH(QStringList, failing);
    QFETCH(QString, opened);
    Fixture f({ownStream, QStringLiteral("pipewire"), QStringLiteral("fake")});
    f.script.failing = failing;
    QString error;
    QCOMPARE(f.keeper.open(&error), !opened.isEmpty());
    QCOMPARE(f.count(&Script::opened), opened.isEmpty() ? 0 : 1);
    if (!opened.isEmpty()) {
        QCOMPARE(f.keeper.driver(), opened);
        QCOMPARE(f.failed.load(), 0);
        return;
    }
    // Told once, with the last driver's reason; the next request finds the device back.
    QCOMPARE(error, QStringLiteral("fake failed"));
    QCOMPARE(f.failed.load(), 1);
    QVERIFY(!f.keeper.isOpen());
    {
        std::lock_guard lock(f.script.mutex);
        f.script.failing.clear();
    }
    f.keeper.request();
    QVERIFY(QTest::qWaitFor([&] { return f.keeper.isOpen(); }, 10000));
    QCOMPARE(f.keeper.driver(), ownStream);
    QCOMPARE(f.failed.load(), 1);
}

void TestDeviceKeeper::lostDeviceIsToldAndReplaced_data() {
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("how");
    QTest::newRow("the driver tells") << ownStream << QStringLiteral("told");
    QTest::newRow("the driver says so when asked, as SDL does")
        << QStringLiteral("fake") << QStringLiteral("asked");
    QTest::newRow("the callback stops coming on PipeWire")
        << ownStream << QStringLiteral("stalled");
    QTest::newRow("the same through SDL's pipewire")
        << QStringLiteral("pipewire") << QStringLiteral("stalled");
}

void TestDeviceKeeper::lostDeviceIsToldAndReplaced() {
    QFETCH(QString, driver);
    QFETCH(QString, how);
    Fixture f({driver});
    f.sounding = true;
    QVERIFY(f.keeper.open(nullptr));
    QVERIFY(f.rendering());
    if (how == u"told") {
        f.script.lost = true;
        std::lock_guard lock(f.script.mutex);
        f.script.lastLost();
    } else if (how == u"asked") {
        f.script.lost = true;
    } else {
        f.script.stalled = true;
    }
    QVERIFY2(QTest::qWaitFor([&] { return f.lost.load() == 1; }, 10000),
             "a lost device went untold: the song would go on unheard");
    QVERIFY(!f.keeper.isOpen());
    QTRY_COMPARE_WITH_TIMEOUT(f.count(&Script::closed), 1, 5000);

    // The next song gets a new device.
    f.script.lost = false;
    f.script.stalled = false;
    f.keeper.request();
    QVERIFY(QTest::qWaitFor([&] { return f.keeper.isOpen(); }, 10000));
    QVERIFY(f.rendering());
    QCOMPARE(f.count(&Script::opened), 2);
    QCOMPARE(f.lost.load(), 1);
}

void TestDeviceKeeper::lostWhileInactiveIsClosedQuietly() {
    Fixture f({ownStream});
    QVERIFY(f.keeper.open(nullptr));
    QVERIFY(QTest::qWaitFor([&] { return f.keeper.isStandingBy(); }, idleWaitMs));
    // The keeper sleeps now: only the driver's word wakes it.
    f.script.lost = true;
    {
        std::lock_guard lock(f.script.mutex);
        f.script.lastLost();
    }
    QVERIFY2(QTest::qWaitFor([&] { return !f.keeper.isStandingBy(); }, 10000),
             "a device lost while idle was kept");
    QTRY_COMPARE_WITH_TIMEOUT(f.count(&Script::closed), 1, 5000);
    QCOMPARE(f.lost.load(), 0);  // a paused song holds: nothing sounded on it

    f.script.lost = false;
    QVERIFY(f.keeper.open(nullptr));
    QCOMPARE(f.count(&Script::opened), 2);
}

void TestDeviceKeeper::renewGivesEachPressAFreshStream_data() {
    QTest::addColumn<QString>("driver");
    QTest::addColumn<bool>("renews");
    QTest::newRow("PulseAudio") << QStringLiteral("pulseaudio") << true;
    QTest::newRow("the program's own stream") << ownStream << false;
    QTest::newRow("ALSA") << QStringLiteral("alsa") << false;
}

void TestDeviceKeeper::renewGivesEachPressAFreshStream() {
    QFETCH(QString, driver);
    QFETCH(bool, renews);
    Fixture f({driver});
    f.sounding = true;
    QVERIFY(f.keeper.open(nullptr));
    for (int press = 1; press <= 3; ++press) {
        f.keeper.renew();
        // Silenced by the time renew() returns: nothing more of the old stream is heard.
        QCOMPARE(f.script.active.load(), renews ? 0 : 1);
        f.keeper.request();
        QVERIFY(QTest::qWaitFor([&] { return f.keeper.isOpen(); }, 10000));
        QVERIFY(f.rendering());
        QCOMPARE(f.count(&Script::opened), renews ? press + 1 : 1);
        // The old stream closed once the new one played.
        QVERIFY(QTest::qWaitFor([&] { return f.count(&Script::closed) == (renews ? press : 0); },
                                10000));
        QCOMPARE(f.script.active.load(), 1);
    }
    QCOMPARE(f.lost.load(), 0);
}

QTEST_GUILESS_MAIN(TestDeviceKeeper)
#include "test_device_keeper.moc"
