// The microphone on a PipeWire server of the test's own (scripts/pipewire-session.sh, whose
// virtual microphone the test feeds a tone with pw-play): the tone captured, by the program's
// own PipeWire stream and by SDL through pipewire-pulse, from the default source, from the
// microphone by name, and from the default in place of a name that is not there; the sources
// offered, the default first; a server that goes away, or a microphone removed, while capturing
// is a lost stream, and once they are back a new one captures again.

#include "sound_engine/capture_drivers.h"
#include "sound_engine/pipewire_capture.h"
#include "sound_engine/pipewire_output.h"
#include "support/pipewire_session.h"
#include "support/sound_fixtures.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <optional>
#include <tuple>

using namespace TestAudio;

namespace {

constexpr int captureRate = 48000;
constexpr int cycleFrames = 128;
constexpr double toneHz = 1000.0;
constexpr double toneLevel = 0.5;  // writeWav's

const QString micName = QStringLiteral("lirovane_mic");
const QString micDescription = QStringLiteral("Lirovane bench microphone");
const QString pipeWire = QString::fromLatin1(PipeWireOutput::driverName);
const QString pulse = QStringLiteral("pulseaudio");  // SDL's driver, through pipewire-pulse

// Makes source the default, and waits until the session manager has taken it.
bool makeDefault(const QString& source) {
    const auto taken = [&] {
        QByteArray value;
        return PipeWireSession::run(QStringLiteral("pw-metadata"),
                                    {QStringLiteral("-n"), QStringLiteral("default"),
                                     QStringLiteral("0"), QStringLiteral("default.audio.source")},
                                    &value) &&
               value.contains("\"" + source.toUtf8() + '"');
    };
    return PipeWireSession::run(QStringLiteral("pactl"),
                                {QStringLiteral("set-default-source"), source}) &&
           QTest::qWaitFor(taken, 10000);
}

// A second microphone, silent, made after the session's and so listed after it, and the
// default while it lives when asked. Never suspended: wireplumber 0.4.13 still suspends a node
// some seconds after it fell idle when it is gone by then, and an SDL stream on the session's
// microphone stopped being fed at that moment.
class SecondSource {
public:
    static inline const QString name = QStringLiteral("lirovane_mic_2");
    static inline const QString description = QStringLiteral("Lirovane second microphone");

    explicit SecondSource(bool isDefault) {
        made_ = PipeWireSession::run(
                    QStringLiteral("pw-cli"),
                    {QStringLiteral("create-node"), QStringLiteral("adapter"),
                     QStringLiteral("{ factory.name = support.null-audio-sink node.name = %1 "
                                    "node.description = \"%2\" media.class = "
                                    "Audio/Source/Virtual audio.position = [ MONO ] "
                                    "session.suspend-timeout-seconds = 0 object.linger = true }")
                         .arg(name, description)}) &&
                (!isDefault || makeDefault(name));
    }
    ~SecondSource() {
        makeDefault(micName);
        PipeWireSession::run(QStringLiteral("pw-cli"), {QStringLiteral("destroy"), name});
    }
    bool isMade() const { return made_; }

private:
    bool made_ = false;
};

// What the capture callback got: the first second of it, kept without a lock or an allocation
// on the driver's thread.
struct Recorder {
    static constexpr int capacity = captureRate;
    std::vector<float> samples = std::vector<float>(capacity);
    std::atomic<int> written{0};
    std::atomic<int> smallest{INT_MAX}, largest{0};  // frames in one call

    CaptureDriver::Capture callback() {
        return [this](const float* mono, int frames) {
            if (frames < smallest.load(std::memory_order_relaxed))
                smallest.store(frames, std::memory_order_relaxed);
            if (frames > largest.load(std::memory_order_relaxed))
                largest.store(frames, std::memory_order_relaxed);
            const int at = written.load(std::memory_order_relaxed);
            const int count = std::min(frames, capacity - at);
            std::copy(mono, mono + count, samples.begin() + at);
            written.store(at + count, std::memory_order_release);
        };
    }
    bool waitFull() const {
        return QTest::qWaitFor([&] { return written.load() == capacity; }, 10000);
    }
    // The second half: the first may hold the start of a stream.
    std::vector<float> settled() const {
        return std::vector<float>(samples.begin() + capacity / 2, samples.end());
    }
};

// The magnitude of one frequency in windowed mono samples (Goertzel's recurrence).
double magnitudeAt(const std::vector<double>& mono, double frequency) {
    const double c = 2 * std::cos(2 * M_PI * frequency / captureRate);
    double s1 = 0, s2 = 0;
    for (const double sample : mono) {
        const double s0 = sample + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2));
}

struct Tone {
    double frequency = 0;
    double level = 0;  // a sine's amplitude
};

// The strongest frequency between low and high Hz, to a tenth of a hertz, and its level.
Tone strongestTone(const std::vector<float>& mono, double low, double high) {
    const size_t n = mono.size();
    std::vector<double> windowed(n);
    for (size_t i = 0; i < n; ++i)
        windowed[i] = (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n - 1))) * mono[i];
    Tone best;
    double bestMagnitude = -1;
    const auto look = [&](double from, double to, double step) {
        for (double f = from; f <= to; f += step) {
            const double magnitude = magnitudeAt(windowed, f);
            if (magnitude > bestMagnitude) {
                bestMagnitude = magnitude;
                best.frequency = f;
            }
        }
    };
    look(low, high, 1.0);
    look(best.frequency - 1.0, best.frequency + 1.0, 0.1);
    // A Hann window's sum is half the samples; a sine of amplitude a gives a * sum / 2.
    best.level = 4 * bestMagnitude / double(n);
    return best;
}

bool isTone(const Tone& tone) {
    return std::fabs(tone.frequency - toneHz) < 1.0 && std::fabs(tone.level - toneLevel) < 0.03;
}

// The tone in what was captured: in one of its tenths of a second, at least. A busy machine can
// cost the feeding player a cycle, and the window holding it a few milliseconds of silence; the
// wrong device, half the level (one channel of two) or none fails in every one. The best window
// is returned.
Tone toneCaptured(const std::vector<float>& mono) {
    Tone best{};
    const std::size_t window = captureRate / 10;
    for (std::size_t at = 0; at + window <= mono.size(); at += window) {
        const Tone tone =
            strongestTone(std::vector<float>(mono.begin() + std::ptrdiff_t(at),
                                             mono.begin() + std::ptrdiff_t(at + window)),
                          200, 4000);
        if (isTone(tone))
            return tone;
        if (std::fabs(tone.level - toneLevel) < std::fabs(best.level - toneLevel))
            best = tone;
    }
    return best;
}

QByteArray describe(const Tone& tone, const Recorder& recorder) {
    return QByteArray("captured ") + QByteArray::number(tone.frequency) + " Hz at " +
           QByteArray::number(tone.level) + ", in calls of " +
           QByteArray::number(recorder.smallest.load()) + " to " +
           QByteArray::number(recorder.largest.load()) + " frames";
}

enum class Gone { Server, Microphone };

}  // namespace

Q_DECLARE_METATYPE(Gone)

class TestPipeWireCapture : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void toneIsCaptured_data();
    void toneIsCaptured();
    void sourcesAreOfferedTheDefaultFirst_data();
    void sourcesAreOfferedTheDefaultFirst();
    void goneWhileCapturingIsLostAndBackCapturesAgain_data();
    void goneWhileCapturingIsLostAndBackCapturesAgain();

private:
    bool restartSession();

    QTemporaryDir dir;
    QString session, toneWav;
    bool started = false;
};

void TestPipeWireCapture::initTestCase() {
    // The suite's SDL_AUDIODRIVER (dummy) would rule over the driver each test asks SDL for.
    qunsetenv("SDL_AUDIODRIVER");
    // Where the session's servers are is all that its start prints.
    qunsetenv("PIPEWIRE_REMOTE");
    qunsetenv("PULSE_SERVER");
    toneWav = writeWav(dir.path(), QStringLiteral("tone.wav"), captureRate, 30.0, 1, toneHz);
    session = dir.filePath(QStringLiteral("session"));
    QString failure;
    started = PipeWireSession::start(session, &failure);
    QVERIFY2(started, qPrintable(failure));
}

void TestPipeWireCapture::cleanupTestCase() {
    if (started)
        PipeWireSession::stop(session);
}

bool TestPipeWireCapture::restartSession() {
    if (started)
        PipeWireSession::stop(session);
    QString failure;
    started = PipeWireSession::start(session, &failure);
    if (!started)
        qWarning("%s", qPrintable(failure));
    return started;
}

void TestPipeWireCapture::toneIsCaptured_data() {
    QTest::addColumn<QString>("output");  // the output driver the capture goes with
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("silentDefault");  // a silent second source is the default
    QTest::addColumn<bool>("fellBack");

    // SDL knows a device by its description.
    for (const auto& [output, label, named] :
         {std::tuple{pipeWire, "PipeWire", micName}, std::tuple{pulse, "SDL", micDescription}}) {
        QTest::addRow("%s: the default source", label) << output << QString() << false << false;
        QTest::addRow("%s: the microphone by name, another the default", label)
            << output << named << true << false;
        QTest::addRow("%s: a name that is not there is the default", label)
            << output << QStringLiteral("alsa_input.gone") << false << true;
    }
}

void TestPipeWireCapture::toneIsCaptured() {
    QFETCH(QString, output);
    QFETCH(QString, device);
    QFETCH(bool, silentDefault);
    QFETCH(bool, fellBack);
    std::optional<SecondSource> second;
    if (silentDefault) {
        second.emplace(true);
        QVERIFY2(second->isMade(), "no second source was made the default");
    }
    MicrophoneFeed feed(toneWav);
    QVERIFY2(feed.isLinked(), "the tone could not be linked to the microphone");

    // Before the capture, which may call it until it is gone.
    Recorder recorder;
    const std::unique_ptr<CaptureDriver> capture = makeCaptureDriver(output);
    QVERIFY(capture);
    bool replaced = !fellBack;
    QString error;
    QVERIFY2(
        capture->open(captureRate, cycleFrames, device, recorder.callback(), {}, &replaced, &error),
        qPrintable(error + QString::fromUtf8(PipeWireSession::report(session))));
    QVERIFY(capture->isOpen());
    QCOMPARE(replaced, fellBack);
    QVERIFY2(recorder.waitFull(), "the capture stopped being called");
    QVERIFY(!capture->isLost());
    capture->close();
    QVERIFY(!capture->isOpen());

    const Tone tone = toneCaptured(recorder.settled());
    QVERIFY2(isTone(tone), describe(tone, recorder).constData());
    qInfo("%s", describe(tone, recorder).constData());
}

void TestPipeWireCapture::sourcesAreOfferedTheDefaultFirst_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("byDescription");  // the driver names a device by its description
    QTest::newRow("PipeWire") << pipeWire << false;
    QTest::newRow("SDL") << pulse << true;
}

void TestPipeWireCapture::sourcesAreOfferedTheDefaultFirst() {
    QFETCH(QString, output);
    QFETCH(bool, byDescription);
    const std::unique_ptr<CaptureDriver> capture = makeCaptureDriver(output);
    QVERIFY(capture);
    const CaptureDevice mic{byDescription ? micDescription : micName, micDescription};
    const CaptureDevice second{byDescription ? SecondSource::description : SecondSource::name,
                               SecondSource::description};
    const auto first = [&] {
        const std::vector<CaptureDevice> devices = capture->devices();
        return devices.empty() ? CaptureDevice{} : devices.front();
    };
    QCOMPARE(first(), mic);

    // The default, listed after the microphone by the server.
    SecondSource made(true);
    QVERIFY2(made.isMade(), "no second source was made the default");
    QVERIFY2(QTest::qWaitFor([&] { return first() == second; }, 10000),
             "the new default was not offered first");
    const std::vector<CaptureDevice> devices = capture->devices();
    QVERIFY2(std::find(devices.begin(), devices.end(), mic) != devices.end(),
             "the microphone was no longer offered");
    // The sink is no source (its monitor is one to SDL alone, by another name).
    for (const CaptureDevice& device : devices) QVERIFY(device.name != u"lirovane_bench");
}

void TestPipeWireCapture::goneWhileCapturingIsLostAndBackCapturesAgain_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<Gone>("gone");
    QTest::addColumn<bool>("toldByDriver");  // the driver calls the lost handler
    QTest::addColumn<QString>("whileGone");  // what an open() then says, in part

    QTest::newRow("PipeWire: the server stops")
        << pipeWire << Gone::Server << true
        << QStringLiteral("Нет связи со звуковым сервером PipeWire");
    QTest::newRow("PipeWire: the microphone is removed")
        << pipeWire << Gone::Microphone << true
        << QStringLiteral("Нет ни одного устройства записи");
    QTest::newRow("SDL: the server stops")
        << pulse << Gone::Server << false << QStringLiteral("Микрофон не открылся");
}

void TestPipeWireCapture::goneWhileCapturingIsLostAndBackCapturesAgain() {
    QFETCH(QString, output);
    QFETCH(Gone, gone);
    QFETCH(bool, toldByDriver);
    QFETCH(QString, whileGone);
    QVERIFY(started || restartSession());
    // Before the capture, which may call them until it is gone.
    Recorder before, whileGoneNothing, after;
    std::atomic<int> told{0};
    const std::unique_ptr<CaptureDriver> capture = makeCaptureDriver(output);
    QVERIFY(capture);
    bool fellBack = false;
    QString error;
    QVERIFY2(
        capture->open(
            captureRate, cycleFrames, {}, before.callback(), [&] { ++told; }, &fellBack, &error),
        qPrintable(error));
    QVERIFY(before.waitFull());

    if (gone == Gone::Server) {
        PipeWireSession::stop(session);
        started = false;
    } else {
        QVERIFY(
            PipeWireSession::run(QStringLiteral("pw-cli"), {QStringLiteral("destroy"), micName}));
    }
    QVERIFY2(QTest::qWaitFor([&] { return capture->isLost(); }, 10000),
             "the capture went on with nothing to capture");
    if (toldByDriver)
        QVERIFY(QTest::qWaitFor([&] { return told.load() > 0; }, 10000));
    capture->close();
    QCOMPARE(told.load(), toldByDriver ? 1 : 0);

    QVERIFY(!capture->open(captureRate, cycleFrames, {}, whileGoneNothing.callback(), {}, &fellBack,
                           &error));
    QVERIFY(!capture->isOpen());
    QVERIFY2(error.startsWith(whileGone), qPrintable(error));

    // Back: a new stream, on the server started anew.
    QVERIFY(restartSession());
    MicrophoneFeed feed(toneWav);
    QVERIFY(feed.isLinked());
    QVERIFY2(capture->open(captureRate, cycleFrames, {}, after.callback(), {}, &fellBack, &error),
             qPrintable(error + QString::fromUtf8(PipeWireSession::report(session))));
    QVERIFY(after.waitFull());
    capture->close();
    const Tone tone = toneCaptured(after.settled());
    QVERIFY2(isTone(tone), describe(tone, after).constData());
}

QTEST_GUILESS_MAIN(TestPipeWireCapture)
#include "test_pipewire_capture.moc"
