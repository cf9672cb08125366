// The performance recorded to FLAC: what the file holds against what write() was given from
// another thread in 128-frame blocks, the ways a recording ends, the ring that drops rather than
// waits, a recording killed mid-song, a disk that fills, and the files start() refuses to make.
// The killed and full-disk recordings run in a child process: this binary again, with
// "--child".

#include "support/allocation_counter.h"
#include "voice/performance_recorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <unistd.h>
#include <csignal>
#endif

namespace {

constexpr int block = 128;
// A 24-bit sample read back: one step of quantisation, and the read's scaling (2^23 against
// the write's 2^23 - 1).
constexpr double tolerance = 2.0 / (1 << 23);

enum class Signal { Sine, Noise, Quiet, Loud };

quint64 mixed(quint64 x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// What write() is given for one sample.
float given(Signal signal, qint64 frame, int channel, int rate) {
    const double t = double(frame) / rate;
    switch (signal) {
        case Signal::Sine:
            return float(0.7 * std::sin(2 * M_PI * (channel ? 660 : 440) * t));
        case Signal::Noise:
            return float((mixed(quint64(frame) * 2 + channel) >> 11) * 0x1.0p-53 * 1.8 - 0.9);
        case Signal::Quiet:
            // A few steps of 24 bits, which 16 would lose.
            return float(((frame * 5 + channel * 3) % 7 - 3) * 0x1.0p-23);
        case Signal::Loud:
            return float(1.6 * std::sin(2 * M_PI * 220 * t + channel));
    }
    return 0;
}

// What the file should hold for it.
float expected(Signal signal, qint64 frame, int channel, int rate) {
    return std::clamp(given(signal, frame, channel, rate), -1.0f, 1.0f);
}

std::vector<float> samples(Signal signal, int rate, qint64 frames, qint64 first = 0) {
    std::vector<float> out(size_t(frames) * 2);
    for (qint64 i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) out[size_t(i * 2 + c)] = given(signal, first + i, c, rate);
    return out;
}

// Hands samples to write() in 128-frame blocks from a thread of its own, as an output's callback
// does; the allocations the writing made there.
int writeFromAnotherThread(PerformanceRecorder& recorder, const std::vector<float>& stereo) {
    int made = -1;
    std::thread writer([&] {
        AllocationCounter::start();
        const int frames = int(stereo.size() / 2);
        for (int at = 0; at < frames; at += block)
            recorder.write(stereo.data() + size_t(at) * 2, std::min(block, frames - at));
        made = AllocationCounter::stop();
    });
    writer.join();
    return made;
}

struct Recorded {
    bool opened = false;
    SF_INFO info{};
    std::vector<float> samples;
    int errorAtEnd = SF_ERR_NO_ERROR;  // what reading to the end met: a frame cut short
    qint64 frames() const { return qint64(samples.size() / 2); }
};

Recorded readBack(const QString& path) {
    Recorded recorded;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &recorded.info);
    if (!file)
        return recorded;
    recorded.opened = true;
    std::vector<float> chunk(4096 * 2);
    for (sf_count_t got; (got = sf_readf_float(file, chunk.data(), 4096)) > 0;)
        recorded.samples.insert(recorded.samples.end(), chunk.begin(), chunk.begin() + got * 2);
    recorded.errorAtEnd = sf_error(file);
    sf_close(file);
    return recorded;
}

// The first frame from first on where the file differs from the signal, or -1.
qint64 firstDifference(const Recorded& recorded, Signal signal, int rate, qint64 first = 0,
                       qint64 frames = -1) {
    if (frames < 0)
        frames = recorded.frames();
    for (qint64 i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            if (std::abs(recorded.samples[size_t(i * 2 + c)] -
                         expected(signal, first + i, c, rate)) > tolerance)
                return i;
    return -1;
}

bool cyrillic(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
}

// The child process this test starts, ended by its id however the test ends.
class Child {
public:
    explicit Child(const QStringList& arguments) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QCoreApplication::applicationFilePath(),
                       QStringList{QStringLiteral("--child")} + arguments);
    }
    ~Child() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(-1);
        }
    }
    // The next line it printed, without its end; empty when it ended first.
    QString line() {
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(60000))
                return {};
        return QString::fromUtf8(process_.readLine()).chopped(1);
    }
    QProcess& process() { return process_; }

private:
    QProcess process_;
};

constexpr int childRate = 44100;

#ifdef Q_OS_UNIX
// Records noise as a song plays, in real time; prints "mark <frames>" when that much is written,
// "ready" a second of writing later, and goes on until killed.
int recordUntilKilled(const QString& path) {
    PerformanceRecorder recorder;
    QString error;
    if (!recorder.start(path, childRate, &error)) {
        std::printf("error %s\n", error.toUtf8().constData());
        return 1;
    }
    std::vector<float> stereo(block * 2);
    const auto begun = std::chrono::steady_clock::now();
    // Bounded, so that a child whose parent has gone ends by itself.
    const qint64 last = qint64(childRate) * 120;
    for (qint64 frame = 0; frame < last; frame += block) {
        for (int i = 0; i < block; ++i)
            for (int c = 0; c < 2; ++c)
                stereo[size_t(i * 2 + c)] = given(Signal::Noise, frame + i, c, childRate);
        recorder.write(stereo.data(), block);
        const qint64 done = frame + block;
        if (done == qint64(childRate) / block * block)
            std::printf("mark %lld\n", static_cast<long long>(done));
        if (done == 2 * (qint64(childRate) / block * block))
            std::printf("ready\n");
        std::fflush(stdout);
        std::this_thread::sleep_until(begun +
                                      std::chrono::microseconds(done * 1000000 / childRate));
    }
    return 2;
}

// Records noise into a file that may grow to limit bytes only (writes past it fail with
// EFBIG), then writes on once the recording has failed, and stops; prints what the failure
// handler heard and what the recorder says.
int recordUntilFull(const QString& path, qint64 limit) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit size{rlim_t(limit), rlim_t(limit)};
    if (setrlimit(RLIMIT_FSIZE, &size) != 0)
        return 3;
    std::mutex mutex;
    std::condition_variable heard;
    int calls = 0;
    QString failedPath;
    QString reason;
    PerformanceRecorder recorder;
    recorder.setFailureHandler([&](const QString& p, const QString& r) {
        std::lock_guard lock(mutex);
        ++calls;
        failedPath = p;
        reason = r;
        heard.notify_all();
    });
    QString error;
    if (!recorder.start(path, childRate, &error)) {
        std::printf("error %s\n", error.toUtf8().constData());
        return 1;
    }
    // Three seconds: within the ring, so nothing is dropped before the disk is full.
    writeFromAnotherThread(recorder, samples(Signal::Noise, childRate, 3 * childRate));
    {
        std::unique_lock lock(mutex);
        if (!heard.wait_for(lock, std::chrono::seconds(60), [&] { return calls > 0; }))
            return 4;
    }
    const bool recordingAfter = recorder.isRecording();
    const int allocated = writeFromAnotherThread(
        recorder, samples(Signal::Noise, childRate, childRate, 3 * childRate));
    recorder.stop();
    std::lock_guard lock(mutex);
    std::printf("calls %d\nrecording %d\ndropped %llu\nallocations %d\npath %s\nreason %s\n", calls,
                int(recordingAfter), static_cast<unsigned long long>(recorder.dropped()), allocated,
                failedPath.toUtf8().constData(), reason.toUtf8().constData());
    return 0;
}
#endif

int runChild(const QStringList& arguments) {
#ifdef Q_OS_UNIX
    if (arguments.size() == 2 && arguments[0] == QLatin1String("kill"))
        return recordUntilKilled(arguments[1]);
    if (arguments.size() == 3 && arguments[0] == QLatin1String("full"))
        return recordUntilFull(arguments[1], arguments[2].toLongLong());
#endif
    Q_UNUSED(arguments);
    return 5;
}

}  // namespace

Q_DECLARE_METATYPE(Signal)

class TestPerformanceRecorder : public QObject {
    Q_OBJECT
private slots:
    void fileHoldsWhatWasGiven_data();
    void fileHoldsWhatWasGiven();
    void endings_data();
    void endings();
    void fullRingDropsTheRest();
    void killedRecordingStaysReadable();
    void fullDiskStopsTheRecordingOnce();
    void startRefused_data();
    void startRefused();
};

void TestPerformanceRecorder::fileHoldsWhatWasGiven_data() {
    QTest::addColumn<Signal>("signal");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("frames");
    QTest::newRow("a tone at 44.1 kHz, whole blocks")
        << Signal::Sine << 44100 << 44100 / block * block;
    QTest::newRow("noise at 48 kHz, the last block short") << Signal::Noise << 48000 << 48000 + 77;
    QTest::newRow("a few steps of 24 bits") << Signal::Quiet << 48000 << 4800;
    QTest::newRow("beyond full scale: clipped, not wrapped") << Signal::Loud << 44100 << 22050;
    QTest::newRow("at 96 kHz") << Signal::Sine << 96000 << 96000;
    QTest::newRow("nothing") << Signal::Sine << 48000 << 0;
}

void TestPerformanceRecorder::fileHoldsWhatWasGiven() {
    QFETCH(Signal, signal);
    QFETCH(int, rate);
    QFETCH(int, frames);
    QTemporaryDir dir;
    // The folder is made by start(), and the name is not ASCII.
    const QString path = dir.filePath(QStringLiteral("Lirovane/Песня 2024-05-06 07-08-09.flac"));
    const std::vector<float> junk(block * 2, 0.5f);
    PerformanceRecorder recorder;
    recorder.write(junk.data(), block);  // before the start: nowhere

    QString error;
    QVERIFY2(recorder.start(path, rate, &error), qPrintable(error));
    QVERIFY(recorder.isRecording());
    QCOMPARE(writeFromAnotherThread(recorder, samples(signal, rate, frames)), 0);
    recorder.stop();
    QVERIFY(!recorder.isRecording());
    recorder.write(junk.data(), block);  // after the stop: nowhere

    QCOMPARE(recorder.dropped(), quint64(0));
    const Recorded recorded = readBack(path);
    QVERIFY(recorded.opened);
    QCOMPARE(recorded.info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    QCOMPARE(recorded.info.channels, 2);
    QCOMPARE(recorded.info.samplerate, rate);
    // The stream's header says its length: the file was closed as a whole. (FLAC's length 0
    // means "not known".)
    if (frames > 0)
        QCOMPARE(recorded.info.frames, sf_count_t(frames));
    QCOMPARE(recorded.frames(), qint64(frames));
    QCOMPARE(recorded.errorAtEnd, SF_ERR_NO_ERROR);
    QCOMPARE(firstDifference(recorded, signal, rate), qint64(-1));
}

// How a recording ends: whatever was written before is in its file, closed whole.
void TestPerformanceRecorder::endings_data() {
    QTest::addColumn<QString>("ending");
    QTest::newRow("stop") << QStringLiteral("stop");
    QTest::newRow("the start of another") << QStringLiteral("another");
    QTest::newRow("a start at the same path, refused") << QStringLiteral("same");
    QTest::newRow("the recorder destroyed") << QStringLiteral("destroyed");
}

void TestPerformanceRecorder::endings() {
    QFETCH(QString, ending);
    constexpr int rate = 48000;
    constexpr int frames = rate / 2 + 5;
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.flac"));
    const QString second = dir.filePath(QStringLiteral("second.flac"));
    {
        PerformanceRecorder recorder;
        QString error;
        QVERIFY2(recorder.start(first, rate, &error), qPrintable(error));
        writeFromAnotherThread(recorder, samples(Signal::Noise, rate, frames));
        if (ending == QLatin1String("stop")) {
            recorder.stop();
        } else if (ending == QLatin1String("another")) {
            QVERIFY2(recorder.start(second, rate, &error), qPrintable(error));
            writeFromAnotherThread(recorder, samples(Signal::Noise, rate, frames, frames));
            recorder.stop();
            const Recorded next = readBack(second);
            QCOMPARE(next.info.frames, sf_count_t(frames));
            QCOMPARE(firstDifference(next, Signal::Noise, rate, frames), qint64(-1));
        } else if (ending == QLatin1String("same")) {
            error.clear();
            QVERIFY(!recorder.start(first, rate, &error));
            QVERIFY(cyrillic(error));
            QVERIFY(!recorder.isRecording());
        }
    }
    const Recorded recorded = readBack(first);
    QVERIFY(recorded.opened);
    QCOMPARE(recorded.info.frames, sf_count_t(frames));
    QCOMPARE(recorded.frames(), qint64(frames));
    QCOMPARE(firstDifference(recorded, Signal::Noise, rate), qint64(-1));
}

// Given far more than the ring holds at once, write() keeps what fits and counts the rest: the
// file is what was given less what was dropped, frame for frame, in order.
void TestPerformanceRecorder::fullRingDropsTheRest() {
    constexpr int rate = 8000;
    constexpr int frames = rate * 60;
    constexpr int ringFrames = rate * PerformanceRecorder::ringSeconds;
    // Each frame says which it is: its number's low and high 12 bits, one on each side.
    std::vector<float> stereo(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        stereo[size_t(i) * 2] = float((i % 4096) / 4096.0 - 0.5);
        stereo[size_t(i) * 2 + 1] = float((i / 4096) / 4096.0 - 0.5);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("flood.flac"));
    PerformanceRecorder recorder;
    QString error;
    QVERIFY2(recorder.start(path, rate, &error), qPrintable(error));
    QCOMPARE(writeFromAnotherThread(recorder, stereo), 0);
    recorder.stop();

    const Recorded recorded = readBack(path);
    QVERIFY(recorder.dropped() > 0);
    QCOMPARE(quint64(recorded.frames()) + recorder.dropped(), quint64(frames));
    QVERIFY(recorded.frames() >= ringFrames);
    qint64 previous = -1;
    for (qint64 i = 0; i < recorded.frames(); ++i) {
        const auto low = std::lround((recorded.samples[size_t(i) * 2] + 0.5) * 4096);
        const auto high = std::lround((recorded.samples[size_t(i) * 2 + 1] + 0.5) * 4096);
        const qint64 number = high * 4096 + low;
        // The ring starts empty: its first fill is all there.
        if (i < ringFrames)
            QCOMPARE(number, i);
        QVERIFY2(number > previous,
                 qPrintable(QStringLiteral("frame %1 is frame %2 given, after %3")
                                .arg(i)
                                .arg(number)
                                .arg(previous)));
        previous = number;
    }
}

void TestPerformanceRecorder::killedRecordingStaysReadable() {
#ifndef Q_OS_UNIX
    QSKIP("kill -9 is a Unix signal");
#else
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Lirovane/убитая.flac"));
    Child child({QStringLiteral("kill"), path});
    const QString mark = child.line();
    QVERIFY2(mark.startsWith(QLatin1String("mark ")), qPrintable(mark));
    const qint64 marked = mark.mid(5).toLongLong();
    // A second of recording after the mark.
    QCOMPARE(child.line(), QStringLiteral("ready"));
    child.process().kill();
    QVERIFY(child.process().waitForFinished(-1));
    QCOMPARE(child.process().exitStatus(), QProcess::CrashExit);

    const Recorded recorded = readBack(path);
    QVERIFY(recorded.opened);
    QCOMPARE(recorded.info.samplerate, childRate);
    QVERIFY2(recorded.frames() >= marked,
             qPrintable(QStringLiteral("%1 frames of %2").arg(recorded.frames()).arg(marked)));
    QCOMPARE(firstDifference(recorded, Signal::Noise, childRate), qint64(-1));
#endif
}

void TestPerformanceRecorder::fullDiskStopsTheRecordingOnce() {
#ifndef Q_OS_UNIX
    QSKIP("the file size limit is a Unix resource limit");
#else
    // Room for the header and a couple of frames of noise.
    constexpr qint64 limit = 64 * 1024;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("полный.flac"));
    Child child({QStringLiteral("full"), path, QString::number(limit)});
    QVERIFY(child.process().waitForFinished(-1));
    QCOMPARE(child.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.process().exitCode(), 0);
    QCOMPARE(child.line(), QStringLiteral("calls 1"));
    QCOMPARE(child.line(), QStringLiteral("recording 0"));
    // Not recording, the realtime side writes nowhere and drops nothing.
    QCOMPARE(child.line(), QStringLiteral("dropped 0"));
    QCOMPARE(child.line(), QStringLiteral("allocations 0"));
    QCOMPARE(child.line(), QStringLiteral("path ") + path);
    const QString reason = child.line();
    QVERIFY2(reason.startsWith(QLatin1String("reason ")) && cyrillic(reason), qPrintable(reason));

    QVERIFY(QFileInfo(path).size() <= limit);
    const Recorded recorded = readBack(path);
    QVERIFY(recorded.opened);
    QVERIFY(recorded.frames() > 0);
    // The frame cut short by the limit was taken back: the file ends on a whole one.
    QCOMPARE(recorded.errorAtEnd, SF_ERR_NO_ERROR);
    QCOMPARE(firstDifference(recorded, Signal::Noise, childRate), qint64(-1));
#endif
}

void TestPerformanceRecorder::startRefused_data() {
    QTest::addColumn<QString>("place");
    QTest::addColumn<int>("rate");
    QTest::newRow("the folder under a file") << QStringLiteral("under a file") << 48000;
    QTest::newRow("a folder not to be written") << QStringLiteral("read-only") << 48000;
    QTest::newRow("a folder nobody writes in") << QStringLiteral("proc") << 48000;
    QTest::newRow("a file that is there") << QStringLiteral("existing") << 48000;
    QTest::newRow("no rate") << QStringLiteral("fine") << 0;
    QTest::newRow("a rate FLAC has not") << QStringLiteral("fine") << 700000;
}

void TestPerformanceRecorder::startRefused() {
    QFETCH(QString, place);
    QFETCH(int, rate);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("Lirovane/песня.flac"));
    const QByteArray theirs = "not a recording";
    if (place == QLatin1String("under a file")) {
        QFile blocker(dir.filePath(QStringLiteral("Lirovane")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else if (place == QLatin1String("read-only")) {
#ifdef Q_OS_UNIX
        if (geteuid() == 0)
            QSKIP("root writes in any folder");
#endif
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Lirovane")));
        QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("Lirovane")),
                                      QFile::ReadOwner | QFile::ExeOwner));
    } else if (place == QLatin1String("proc")) {
#ifndef Q_OS_LINUX
        QSKIP("/proc is Linux's");
#endif
        path = QStringLiteral("/proc/self/песня.flac");
    } else if (place == QLatin1String("existing")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Lirovane")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(theirs);
    }
    const bool existed = QFileInfo::exists(path);

    PerformanceRecorder recorder;
    QString error;
    QVERIFY(!recorder.start(path, rate, &error));
    QVERIFY2(cyrillic(error), qPrintable(error));
    QVERIFY(!recorder.isRecording());
    const std::vector<float> stereo(block * 2, 0.25f);
    recorder.write(stereo.data(), block);
    QCOMPARE(recorder.dropped(), quint64(0));

    if (existed) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), theirs);
    } else {
        QVERIFY(!QFileInfo::exists(path));
    }
    if (place == QLatin1String("read-only"))
        QFile::setPermissions(dir.filePath(QStringLiteral("Lirovane")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0) {
        QStringList arguments;
        for (int i = 2; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
        return runChild(arguments);
    }
    QCoreApplication app(argc, argv);
    TestPerformanceRecorder test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_performance_recorder.moc"
