// Which capture goes with which output, and SDL's capture where no server runs (the suite's
// SDL_AUDIODRIVER=dummy): it opens, and records silence in mono.

#include "sound_engine/capture_drivers.h"
#include "sound_engine/pipewire_output.h"

#include <QTest>

#include <algorithm>
#include <atomic>

// Checks makeCaptureDriver() from two sides. The table test hands it the name of an output driver
// and looks only at the name of the capture it picks, opening nothing. The other test takes the
// capture picked for "dummy" through its whole life: open, record, close. They share no state, so
// either can run alone.
class TestCaptureDrivers : public QObject {
    Q_OBJECT
private slots:
    void captureGoesWithTheOutput_data();
    void captureGoesWithTheOutput();
    void sdlCapturesWithNoServer();
};

void TestCaptureDrivers::captureGoesWithTheOutput_data() {
    QTest::addColumn<QString>("output");   // the driver the output opened under
    QTest::addColumn<QString>("capture");  // the capture's name before it opens; empty: none

    QTest::newRow("the program's own PipeWire stream: its PipeWire capture")
        << QString::fromLatin1(PipeWireOutput::driverName)
        << QString::fromLatin1(PipeWireOutput::driverName);
    QTest::newRow("SDL on PulseAudio: SDL's capture there")
        << QStringLiteral("pulseaudio") << QStringLiteral("sdl/pulseaudio");
    // The first row and this one differ only in the output's name, so the program's own stream
    // must keep a name other than SDL's "pipewire".
    QTest::newRow("SDL's pipewire driver: SDL's capture on it, not the program's stream")
        << QStringLiteral("pipewire") << QStringLiteral("sdl/pipewire");
    QTest::newRow("SDL on ALSA") << QStringLiteral("alsa") << QStringLiteral("sdl/alsa");
    QTest::newRow("SDL's dummy driver") << QStringLiteral("dummy") << QStringLiteral("sdl/dummy");
    QTest::newRow("no output opened yet") << QString() << QString();
    QTest::newRow("an SDL order, not a driver that opened") << QStringLiteral("sdl") << QString();
    QTest::newRow("a driver nobody knows") << QStringLiteral("fake") << QString();
}

void TestCaptureDrivers::captureGoesWithTheOutput() {
    QFETCH(QString, output);
    QFETCH(QString, capture);
    // A null pointer means that no capture goes with this output; it is turned into an empty name
    // to match the table's empty cells.
    const std::unique_ptr<CaptureDriver> driver = makeCaptureDriver(output);
    QCOMPARE(driver ? driver->name() : QString(), capture);
}

void TestCaptureDrivers::sdlCapturesWithNoServer() {
    const std::unique_ptr<CaptureDriver> capture = makeCaptureDriver(QStringLiteral("dummy"));
    QVERIFY(capture);
    // Written by the capture's callback while this thread polls, hence atomic.
    std::atomic<int> frames{0};
    std::atomic<bool> silent{true};
    bool fellBack = false;
    QString error;
    // The microphone asked for does not exist: open() must still succeed and report through
    // fellBack that it took another.
    QVERIFY2(capture->open(
                 48000, 256, QStringLiteral("no such microphone"),
                 [&](const float* mono, int count) {
                     if (std::any_of(mono, mono + count, [](float s) { return s != 0; }))
                         silent = false;
                     frames += count;
                 },
                 {}, &fellBack, &error),
             qPrintable(error));
    QVERIFY(fellBack);
    // Once open, the name is the bare driver's: "sdl/dummy" before, "dummy" now.
    QCOMPARE(capture->name(), QStringLiteral("dummy"));
    // 48000 frames at a rate of 48000 are one second of sound, with ten seconds allowed for it to
    // arrive.
    QVERIFY(QTest::qWaitFor([&] { return frames.load() >= 48000; }, 10000));
    QVERIFY(!capture->isLost());
    capture->close();
    QVERIFY(!capture->isOpen());
    // One non-zero sample in any block clears silent for good, so this covers all that was
    // recorded.
    QVERIFY(silent);
}

QTEST_GUILESS_MAIN(TestCaptureDrivers)
#include "test_capture_drivers.moc"
