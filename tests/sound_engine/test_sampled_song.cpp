// Sound files decoded ahead of the output: what comes out of each format at the output rate
// and key, a change of key or tempo mid-song without a gap, the song's clock through changes,
// the end, and the realtime side that never waits for the worker, which ends with the song.

#include "sound_engine/audio_track.h"
#include "sound_engine/sampled_song.h"
#include "sound_engine/time_stretch.h"
#include "support/allocation_counter.h"
#include "support/sound_fixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

using TestAudio::rate;
using Threading = SampledSong::Threading;

namespace {

int ms(double milliseconds) {
    return int(std::lround(milliseconds * rate / 1000.0));
}

double shifted(double frequency, int semitones) {
    return frequency * std::pow(2.0, semitones / 12.0);
}

// A sine tone, or with frequency 0 a ramp rising steadily from 0 to 0.9 (its level tells how
// far the song has played), written by libsndfile in its format.
QString writeSound(const QString& dir, int format, int sampleRate, double seconds,
                   double frequency = 440, int channels = 2) {
    const QString path = dir + QStringLiteral("/song");
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return {};
    const int frames = int(sampleRate * seconds);
    std::vector<float> samples(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i) {
        const double v = frequency > 0 ? 0.5 * std::sin(2 * M_PI * frequency * i / sampleRate)
                                       : 0.9 * i / frames;
        for (int c = 0; c < channels; ++c) samples[size_t(i * channels + c)] = float(v);
    }
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return path;
}

std::unique_ptr<AudioTrack> openTrack(const QString& path) {
    QString error;
    auto track = AudioTrack::open(path, &error);
    if (!track)
        qWarning("%s", qPrintable(error));
    return track;
}

// Reads in blocks as the device does until the song ends or maxFrames have come; with a
// worker, waits for it whenever the ring is dry. clock gets the song's clock after each block.
std::vector<float> readOut(SampledSong& song, qint64 maxFrames = -1, int block = 128,
                           std::vector<qint64>* clock = nullptr) {
    std::vector<float> out;
    std::vector<float> buffer(size_t(block) * 2);
    while (!song.finished() && (maxFrames < 0 || qint64(out.size() / 2) < maxFrames)) {
        const qint64 left = maxFrames < 0 ? block : maxFrames - qint64(out.size() / 2);
        const int got = song.read(buffer.data(), int(std::min<qint64>(block, left)));
        if (got == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        out.insert(out.end(), buffer.begin(), buffer.begin() + 2 * got);
        if (clock)
            clock->push_back(song.songFramesHeard());
    }
    return out;
}

// The shortest 5 ms stretch of the output, by its loudness (RMS), from frame from on.
double quietest(const std::vector<float>& out, int from, int to) {
    double least = 1e9;
    const int width = ms(5);
    for (int at = from; at + width <= to; at += width / 2) {
        double sum = 0;
        for (int i = at; i < at + width; ++i)
            sum += double(out[2 * size_t(i)]) * out[2 * size_t(i)];
        least = std::min(least, std::sqrt(sum / width));
    }
    return least;
}

double largestStep(const std::vector<float>& out, int from, int to) {
    double step = 0;
    for (int i = std::max(from, 1); i < to; ++i)
        step = std::max(step, double(std::fabs(out[2 * size_t(i)] - out[2 * size_t(i - 1)])));
    return step;
}

// A song whose frames say their own place (frame k is k / 1e6 on both sides), handed out only
// while its gate is open: the worker waits inside it while the gate is shut.
struct GatedSong {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = true;
    std::atomic<qint64> at{0};
    std::atomic<int> calls{0};
    qint64 size = 10 * rate;

    SampledSong::Source source() {
        return [this](float* out, int frames) {
            ++calls;
            {
                std::unique_lock lock(mutex);
                opened.wait(lock, [this] { return open; });
            }
            const int n = int(std::min<qint64>(frames, size - at.load()));
            for (int i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = float(at.load() + i) / 1e6f;
            at += n;
            return n;
        };
    }
    void setOpen(bool value) {
        {
            std::lock_guard lock(mutex);
            open = value;
        }
        opened.notify_all();
    }
};

}  // namespace

class TestSampledSong : public QObject {
    Q_OBJECT

private slots:
    void init();
    void firstReadHasSound_data();
    void firstReadHasSound();
    void formatsPlayAtTheOutputRateAndKey_data();
    void formatsPlayAtTheOutputRateAndKey();
    void changeMidSongWithoutAGap_data();
    void changeMidSongWithoutAGap();
    void backToTheOriginalIsTheSongItself_data();
    void backToTheOriginalIsTheSongItself();
    void clockFollowsTheSongThroughChanges_data();
    void clockFollowsTheSongThroughChanges();
    void finishesWithTheLastFrame_data();
    void finishesWithTheLastFrame();
    void readAllocatesNothing_data();
    void readAllocatesNothing();
    void readNeverWaitsForTheWorker_data();
    void readNeverWaitsForTheWorker();
    void destroyedMidSongEndsItsWorker();

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestSampledSong::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestSampledSong::firstReadHasSound_data() {
    QTest::addColumn<int>("fileRate");
    QTest::addColumn<int>("semitones");
    QTest::addColumn<int>("tempo");
    QTest::newRow("original") << rate << 0 << 100;
    QTest::newRow("resampled from 48 kHz") << 48000 << 0 << 100;
    QTest::newRow("+2") << rate << 2 << 100;
    QTest::newRow("-3 at 90 %, from 22.05 kHz") << 22050 << -3 << 90;
}

void TestSampledSong::firstReadHasSound() {
    QFETCH(int, fileRate);
    QFETCH(int, semitones);
    QFETCH(int, tempo);
    const QString path = writeSound(dir_->path(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, fileRate, 2);
    // With a worker, as the engine plays it: start() has decoded ahead on this thread, so the
    // first block is whole and sounds whatever the worker has done by then.
    SampledSong song(openTrack(path), rate, SongAdjust{semitones, tempo, false});
    song.start();
    std::vector<float> first(2 * 128);
    QCOMPARE(song.read(first.data(), 128), 128);
    QVERIFY(TestAudio::peak(first) > 0.1f);
    QCOMPARE(song.shortReads(), quint64(0));
    QVERIFY(!song.finished());
}

void TestSampledSong::formatsPlayAtTheOutputRateAndKey_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("fileRate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("semitones");
    QTest::addColumn<int>("tempo");
    const int wav = SF_FORMAT_WAV | SF_FORMAT_PCM_16, flac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
              ogg = SF_FORMAT_OGG | SF_FORMAT_VORBIS,
              mp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    QTest::newRow("WAV") << wav << rate << 2 << 0 << 100;
    QTest::newRow("WAV, mono at 48 kHz") << wav << 48000 << 1 << 0 << 100;
    QTest::newRow("WAV at 22.05 kHz, +12") << wav << 22050 << 2 << 12 << 100;
    QTest::newRow("FLAC at 48 kHz") << flac << 48000 << 2 << 0 << 100;
    QTest::newRow("FLAC, -5 at 80 %") << flac << rate << 2 << -5 << 80;
    QTest::newRow("OGG") << ogg << rate << 2 << 0 << 100;
    QTest::newRow("OGG at 48 kHz, 150 %") << ogg << 48000 << 2 << 0 << 150;
    QTest::newRow("MP3") << mp3 << rate << 2 << 0 << 100;
    QTest::newRow("MP3 at 48 kHz, +2 at 90 %") << mp3 << 48000 << 2 << 2 << 90;
}

void TestSampledSong::formatsPlayAtTheOutputRateAndKey() {
    QFETCH(int, format);
    QFETCH(int, fileRate);
    QFETCH(int, channels);
    QFETCH(int, semitones);
    QFETCH(int, tempo);
    const double seconds = 1.5;
    const QString path = writeSound(dir_->path(), format, fileRate, seconds, 440, channels);
    QVERIFY(!path.isEmpty());
    SampledSong song(openTrack(path), rate, SongAdjust{semitones, tempo, false}, Threading::Inline);
    song.start();
    std::vector<qint64> clock;
    const std::vector<float> out = readOut(song, -1, 128, &clock);
    QVERIFY(song.finished());

    // As long as the tempo makes the song at the output rate; a lossy format adds its
    // encoder's padding.
    const double expected = seconds * rate * 100 / tempo;
    const bool lossy = (format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV &&
                       (format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC;
    const double slack = expected / 100 + (lossy ? 3000 : 2);
    const double length = double(out.size() / 2);
    QVERIFY2(std::fabs(length - expected) <= slack,
             qPrintable(QStringLiteral("%1 frames, %2 expected").arg(length).arg(expected)));
    // The clock ends on the song's whole length, whatever the tempo.
    QVERIFY2(std::fabs(double(clock.back()) - seconds * rate) <= seconds * rate / 100 + 3000,
             qPrintable(QString::number(clock.back())));

    const int middle = int(out.size() / 4);
    const double heard = TestAudio::pitch(TestAudio::frames(out, middle, rate / 2));
    const double wanted = shifted(440, semitones);
    QVERIFY2(std::fabs(heard - wanted) <= wanted / 200,
             qPrintable(QStringLiteral("%1 Hz, %2 wanted").arg(heard).arg(wanted)));
    QVERIFY(TestAudio::toneLevel(TestAudio::frames(out, middle, rate / 2), wanted) > 0.3);
}

void TestSampledSong::changeMidSongWithoutAGap_data() {
    QTest::addColumn<int>("fromSemitones");
    QTest::addColumn<int>("fromTempo");
    QTest::addColumn<int>("toSemitones");
    QTest::addColumn<int>("toTempo");
    QTest::newRow("original to +2") << 0 << 100 << 2 << 100;
    QTest::newRow("+2 to original") << 2 << 100 << 0 << 100;
    QTest::newRow("original to -12") << 0 << 100 << -12 << 100;
    QTest::newRow("original to 60 %") << 0 << 100 << 0 << 60;
    QTest::newRow("-3 at 110 % to +5 at 90 %") << -3 << 110 << 5 << 90;
    QTest::newRow("+7 at 50 % to original") << 7 << 50 << 0 << 100;
}

void TestSampledSong::changeMidSongWithoutAGap() {
    QFETCH(int, fromSemitones);
    QFETCH(int, fromTempo);
    QFETCH(int, toSemitones);
    QFETCH(int, toTempo);
    const QString path = writeSound(dir_->path(), SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 6);
    SampledSong song(openTrack(path), rate, SongAdjust{fromSemitones, fromTempo, false},
                     Threading::Inline);
    song.start();
    std::vector<float> out = readOut(song, rate);
    const int change = int(out.size() / 2);
    song.setAdjust(SongAdjust{toSemitones, toTempo, false});
    const std::vector<float> after = readOut(song, rate);
    out.insert(out.end(), after.begin(), after.end());
    QCOMPARE(int(out.size() / 2), change + rate);

    const double oldF = shifted(440, fromSemitones), newF = shifted(440, toSemitones);
    const double before = TestAudio::pitch(TestAudio::frames(out, change - ms(400), ms(300)));
    QVERIFY2(std::fabs(before - oldF) <= oldF / 200, qPrintable(QString::number(before)));
    // Heard after what the ring held, its fade and SoundTouch's settling.
    const int heardBy = change + ms(SampledSong::ringMs + 150);
    const double later = TestAudio::pitch(TestAudio::frames(out, heardBy, ms(400)));
    QVERIFY2(std::fabs(later - newF) <= newF / 200,
             qPrintable(QStringLiteral("%1 Hz, %2 wanted").arg(later).arg(newF)));
    // No gap and no click on the way: the tone never falls silent (a sine of 0.5 has an RMS of
    // 0.35; the two keys at odds in the middle of the fade leave no less than a third of it),
    // nor jumps by more than its own steepest step.
    const double quiet = quietest(out, change - ms(100), heardBy + ms(200));
    QVERIFY2(quiet >= 0.05, qPrintable(QString::number(quiet)));
    const double allowed = 1.5 * 2 * 0.5 * std::sin(M_PI * std::max(oldF, newF) / rate);
    const double step = largestStep(out, change - ms(100), heardBy + ms(200));
    QVERIFY2(step <= allowed,
             qPrintable(QStringLiteral("step %1, allowed %2").arg(step).arg(allowed)));
}

void TestSampledSong::backToTheOriginalIsTheSongItself_data() {
    QTest::addColumn<int>("semitones");
    QTest::addColumn<int>("tempo");
    QTest::newRow("from +3") << 3 << 100;
    QTest::newRow("from -12 at 50 %") << -12 << 50;
    QTest::newRow("from 150 %") << 0 << 150;
}

void TestSampledSong::backToTheOriginalIsTheSongItself() {
    QFETCH(int, semitones);
    QFETCH(int, tempo);
    GatedSong source;
    SampledSong song(source.source(), rate, SongAdjust{semitones, tempo, false}, Threading::Inline);
    song.start();
    readOut(song, rate);
    song.setAdjust(SongAdjust{});
    std::vector<qint64> clock;
    const std::vector<float> after = readOut(song, rate, 128, &clock);
    // Once the ring and the fade are behind, the frames are the song's own, none skipped or
    // heard twice, and the clock stands on the one just heard.
    const auto frameAt = [&](int k) { return qint64(std::llround(after[2 * size_t(k)] * 1e6)); };
    const int first = (ms(SampledSong::ringMs + 2 * StretchedSource::fadeMs) / 128 + 1) * 128;
    for (int k = first; k < int(after.size() / 2); ++k) {
        if (k > first && frameAt(k) != frameAt(k - 1) + 1)
            QFAIL(qPrintable(QStringLiteral("frame %1 is song frame %2 after %3")
                                 .arg(k)
                                 .arg(frameAt(k))
                                 .arg(frameAt(k - 1))));
        if ((k + 1) % 128 == 0)
            QCOMPARE(clock[size_t(k / 128)], frameAt(k) + 1);
    }
}

void TestSampledSong::clockFollowsTheSongThroughChanges_data() {
    // Settings from the start, from 1 s of output on, and from 2 s on.
    QTest::addColumn<int>("s0");
    QTest::addColumn<int>("t0");
    QTest::addColumn<int>("s1");
    QTest::addColumn<int>("t1");
    QTest::addColumn<int>("s2");
    QTest::addColumn<int>("t2");
    QTest::newRow("original throughout") << 0 << 100 << 0 << 100 << 0 << 100;
    QTest::newRow("original, 50 %, original") << 0 << 100 << 0 << 50 << 0 << 100;
    QTest::newRow("+3, original, 150 %") << 3 << 100 << 0 << 100 << 0 << 150;
    QTest::newRow("-5 at 75 %, +2 at 125 %, -12") << -5 << 75 << 2 << 125 << -12 << 100;
}

void TestSampledSong::clockFollowsTheSongThroughChanges() {
    QFETCH(int, s0);
    QFETCH(int, t0);
    QFETCH(int, s1);
    QFETCH(int, t1);
    QFETCH(int, s2);
    QFETCH(int, t2);
    const double seconds = 4;
    const int songFrames = int(seconds * rate);
    const QString path =
        writeSound(dir_->path(), SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, seconds, 0);
    SampledSong song(openTrack(path), rate, SongAdjust{s0, t0, false}, Threading::Inline);
    song.start();
    std::vector<qint64> clock;
    std::vector<float> out = readOut(song, rate, 128, &clock);
    song.setAdjust(SongAdjust{s1, t1, false});
    std::vector<float> more = readOut(song, rate, 128, &clock);
    out.insert(out.end(), more.begin(), more.end());
    song.setAdjust(SongAdjust{s2, t2, false});
    more = readOut(song, -1, 128, &clock);
    out.insert(out.end(), more.begin(), more.end());
    QVERIFY(song.finished());
    QCOMPARE(clock.back(), qint64(songFrames));

    // The clock never goes back nor leaps, and stands where the ramp's level says the sound is.
    double worstMs = 0;
    for (size_t i = 0; i < clock.size(); ++i) {
        const qint64 step = clock[i] - (i ? clock[i - 1] : 0);
        QVERIFY2(step >= 0 && step <= 3 * 128,
                 qPrintable(QStringLiteral("%1 frames on after block %2").arg(step).arg(i)));
        const size_t last = (i + 1) * 128 - 1;
        if (last >= out.size() / 2 || clock[i] < ms(100) || clock[i] > songFrames - ms(100))
            continue;
        const double place = out[2 * last] / 0.9 * songFrames;
        worstMs = std::max(worstMs, std::fabs(place - double(clock[i])) * 1000 / rate);
    }
    qInfo("the clock is %.1f ms off at worst", worstMs);
    QVERIFY2(worstMs <= 40, qPrintable(QStringLiteral("%1 ms").arg(worstMs)));
}

void TestSampledSong::finishesWithTheLastFrame_data() {
    QTest::addColumn<bool>("worker");
    QTest::addColumn<int>("semitones");
    QTest::addColumn<qint64>("frames");
    QTest::newRow("original, inline") << false << 0 << qint64(rate / 2 + 17);
    QTest::newRow("original, worker") << true << 0 << qint64(rate / 2 + 17);
    QTest::newRow("+2, inline") << false << 2 << qint64(rate / 2);
    QTest::newRow("+2, worker") << true << 2 << qint64(rate / 2);
    QTest::newRow("empty") << true << 0 << qint64(0);
    QTest::newRow("shorter than a block") << false << 0 << qint64(50);
}

void TestSampledSong::finishesWithTheLastFrame() {
    QFETCH(bool, worker);
    QFETCH(int, semitones);
    QFETCH(qint64, frames);
    GatedSong source;
    source.size = frames;
    SampledSong song(source.source(), rate, SongAdjust{semitones, 100, false},
                     worker ? Threading::Worker : Threading::Inline);
    song.start();
    std::vector<float> out;
    std::vector<float> one(2);
    // One frame at a time, so that the last one is seen to be the last.
    while (!song.finished()) {
        const int got = song.read(one.data(), 1);
        if (got == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        out.insert(out.end(), one.begin(), one.end());
    }
    // Reads after the end are no underruns.
    const quint64 shortReads = song.shortReads();
    QCOMPARE(song.read(one.data(), 1), 0);
    QCOMPARE(song.shortReads(), shortReads);
    QCOMPARE(song.songFramesHeard(), frames);
    if (semitones == 0) {
        QCOMPARE(qint64(out.size() / 2), frames);
        for (qint64 k = 0; k < frames; ++k) QCOMPARE(out[2 * size_t(k)], float(k) / 1e6f);
    } else {
        QVERIFY(std::llabs(qint64(out.size() / 2) - frames) <= frames / 100);
    }
    if (!worker)
        QCOMPARE(song.shortReads(), quint64(0));
}

void TestSampledSong::readAllocatesNothing_data() {
    QTest::addColumn<int>("fileRate");
    QTest::addColumn<int>("semitones");
    QTest::addColumn<int>("tempo");
    QTest::newRow("original, to +3") << rate << 0 << 100;
    QTest::newRow("resampled, +3 at 80 %, to the original") << 48000 << 3 << 80;
}

void TestSampledSong::readAllocatesNothing() {
    QFETCH(int, fileRate);
    QFETCH(int, semitones);
    QFETCH(int, tempo);
    const QString path = writeSound(dir_->path(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, fileRate, 2);
    SampledSong song(openTrack(path), rate, SongAdjust{semitones, tempo, false});
    song.start();
    std::vector<float> block(2 * 128);
    int made = 0;
    qint64 frames = 0;
    bool changed = false;
    while (!song.finished()) {
        if (!changed && frames > rate / 2) {
            song.setAdjust(semitones == 0 ? SongAdjust{3, 100, false} : SongAdjust{});
            changed = true;
        }
        AllocationCounter::start();
        const int got = song.read(block.data(), 128);
        song.songFramesHeard();
        song.finished();
        song.shortReads();
        made += AllocationCounter::stop();
        frames += got;
        if (got == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    QVERIFY(frames > rate);
    QCOMPARE(made, 0);
}

void TestSampledSong::readNeverWaitsForTheWorker_data() {
    QTest::addColumn<int>("semitones");
    QTest::newRow("original") << 0;
    QTest::newRow("+2") << 2;
}

void TestSampledSong::readNeverWaitsForTheWorker() {
    QFETCH(int, semitones);
    GatedSong source;
    SampledSong song(source.source(), rate, SongAdjust{semitones, 100, false});
    song.start();
    // The worker now waits inside the source: what the ring holds comes out, then reads come
    // back at once with less, or nothing, and each of them counts as an underrun.
    source.setOpen(false);
    std::vector<float> block(2 * 128);
    int shortReads = 0;
    qint64 frames = 0;
    while (shortReads < 5) {
        const int got = song.read(block.data(), 128);
        frames += got;
        if (got < 128)
            ++shortReads;
        QVERIFY(frames <= qint64(rate));  // the ring holds far less than a second
    }
    QCOMPARE(song.shortReads(), quint64(shortReads));
    QVERIFY(!song.finished());
    // The song's time holds while nothing is heard.
    const qint64 held = song.songFramesHeard();
    QCOMPARE(song.read(block.data(), 128), 0);
    QCOMPARE(song.songFramesHeard(), held);

    // Let go, the worker fills the ring again and the song goes on where it stopped.
    source.setOpen(true);
    int got = 0;
    for (int tries = 0; got == 0 && tries < 10000; ++tries) {
        got = song.read(block.data(), 128);
        if (got == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QVERIFY(got > 0);
    QVERIFY(song.songFramesHeard() > held);
    if (semitones == 0)
        QCOMPARE(block[0], float(held) / 1e6f);
}

void TestSampledSong::destroyedMidSongEndsItsWorker() {
    const QString path = writeSound(dir_->path(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 3);
    // Playing, at the original settings and shifted, read from or not.
    for (const int semitones : {0, -4}) {
        SampledSong song(openTrack(path), rate, SongAdjust{semitones, 100, false});
        song.start();
        QCOMPARE(int(readOut(song, ms(200)).size() / 2), ms(200));
    }
    { SampledSong neverStarted(openTrack(path), rate, SongAdjust{3, 120, false}); }
    {
        SampledSong neverRead(openTrack(path), rate, SongAdjust{});
        neverRead.start();
    }
    // Destroyed while its worker waits inside the source: it waits for it, and the source is
    // not called again.
    GatedSong source;
    auto song = std::make_unique<SampledSong>(source.source(), rate, SongAdjust{2, 100, false});
    song->start();
    source.setOpen(false);
    const int before = source.calls.load();
    std::vector<float> block(2 * 128);
    while (song->read(block.data(), 128) == 128) {
    }
    QTRY_VERIFY(source.calls.load() > before);  // the worker is inside the source now
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        source.setOpen(true);
    });
    song.reset();
    const int calls = source.calls.load();
    release.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    QCOMPARE(source.calls.load(), calls);
}

QTEST_GUILESS_MAIN(TestSampledSong)
#include "test_sampled_song.moc"
