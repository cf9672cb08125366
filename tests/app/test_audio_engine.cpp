// The engine rendered with no device: what comes out after a press, a replay, a replacement and
// a stop, and which files are refused before they reach it.

#include "app/audio_engine.h"
#include "app/audio_track.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <random>

using namespace TestAudio;

namespace {

// Counted in frames: a hundredth of a second is 441 of them at 44100 a second. The tests take it
// as the longest delay before the first sound.
constexpr int tenMs = rate / 100;

// A file that does not open gives null, with the reason in the test's output. The tests of refused
// files call AudioTrack::open() themselves, as they examine the error.
std::unique_ptr<AudioTrack> openTrack(const QString& path) {
    QString error;
    auto track = AudioTrack::open(path, &error);
    if (!track)
        qWarning("cannot open %s: %s", qPrintable(path), qPrintable(error));
    return track;
}

// A WAV file whose samples rise steadily from 0 to 0.9: the level tells how far it has played.
QString writeRamp(const QString& dir, int sampleRate, double seconds) {
    // The name is fixed, so a second ramp in the same folder replaces the first.
    const QString path = dir + QStringLiteral("/ramp.wav");
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    // Floating point samples keep the slope as computed, without rounding to 16 bits.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    const int frames = int(sampleRate * seconds);
    std::vector<float> samples(static_cast<size_t>(frames));
    // Divided by the number of frames and not by the last index, so the top is just short of 0.9.
    // With 48000 frames, sample 24000 is 0.45.
    for (int i = 0; i < frames; ++i) samples[size_t(i)] = 0.9f * float(i) / float(frames);
    sf_writef_float(file, samples.data(), frames);
    // Closing completes the file's header, so it has to happen before the path is handed to a
    // reader.
    sf_close(file);
    return path;
}

// A MIDI file with no notes, lasting a few seconds.
QString writeSilentMidi(const QString& dir) {
    // The length is stated because the data contains zero bytes, at which a plain string would
    // end. It has to change with the data.
    QByteArray data("MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk\0\0\0\x05\x83\x60\xFF\x2F\x00", 27);
    const QString path = dir + QStringLiteral("/silent.mid");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
    return path;
}

}  // namespace

// Most tests share one engine that is already prepared. Those that examine what happens before or
// during preparation make an engine of their own, since the shared one is past that stage.
class TestAudioEngine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Runs before every row, so sound left by the previous one is not heard in the next.
    void init() { engine.stop(); }

    void silentBeforeAnyFile();
    void soundSoonAfterPlay_data();
    void soundSoonAfterPlay();
    void replayStartsAtTheBeginning_data();
    void replayStartsAtTheBeginning();
    void stopAndReplacementSilenceAtOnce_data();
    void stopAndReplacementSilenceAtOnce();
    void midiWaitsForTheSoundFont();
    void midiWithoutSoundFontIsReported();
    void waitingTrackIsDroppedWithoutOutput();
    void unplayableFilesAreRefused_data();
    void unplayableFilesAreRefused();
    void channelCountsAndFormats_data();
    void channelCountsAndFormats();

private:
    // The folder goes with its files when the test object is destroyed. The engine is declared
    // after it and so is destroyed first, while the files still exist.
    QTemporaryDir dir;
    AudioEngine engine;
};

void TestAudioEngine::initTestCase() {
    // A failure here stops the whole run, instead of letting each MIDI test fail for want of the
    // sound font.
    QVERIFY(QFile::exists(soundFont()));
    // With this output the tests themselves draw the sound, through render(), as fast as they ask
    // for it.
    engine.setOutput(AudioEngine::Output::Offline);
    engine.prepare(rate, soundFont());
}

void TestAudioEngine::silentBeforeAnyFile() {
    AudioEngine fresh;
    fresh.prepare(rate, soundFont());
    // The comparison is relative, and against zero that leaves no tolerance: one sample other than
    // zero fails.
    QCOMPARE(peak(render(fresh, rate / 2)), 0.0f);
    QVERIFY(!fresh.isPlaying());
}

void TestAudioEngine::soundSoonAfterPlay_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("fileRate");
    // The file rate is not used for MIDI, hence the 0.
    QTest::newRow("midi") << "midi" << 0;
    QTest::newRow("wav 22.05 kHz") << "wav" << 22050;
    QTest::newRow("wav 44.1 kHz") << "wav" << 44100;
    QTest::newRow("wav 48 kHz") << "wav" << 48000;
}

void TestAudioEngine::soundSoonAfterPlay() {
    QFETCH(QString, kind);
    QFETCH(int, fileRate);
    const QString path = kind == u"midi"
                             ? writeMidi(dir.path(), QStringLiteral("note.mid"))
                             : writeWav(dir.path(), QStringLiteral("tone.wav"), fileRate);
    QCOMPARE(engine.play(openTrack(path)), AudioEngine::PlayResult::Started);
    const auto samples = render(engine, rate / 5);
    const int first = firstSound(samples);
    // A negative index means that nothing was heard in the 200 ms rendered, so both ends of the
    // range are checked.
    QVERIFY2(first >= 0 && first < tenMs, qPrintable(QString::number(first)));
    QVERIFY(engine.isPlaying());
}

void TestAudioEngine::replayStartsAtTheBeginning_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("wav") << "wav";
    QTest::newRow("midi") << "midi";
}

void TestAudioEngine::replayStartsAtTheBeginning() {
    QFETCH(QString, kind);
    if (kind == u"wav") {
        // Half way through the ramp the level is near 0.45; a replay starts again near 0.
        const QString path = writeRamp(dir.path(), 48000, 1.0);
        engine.play(openTrack(path));
        const auto before = render(engine, rate / 2);
        // Half a second into a ramp of one second the level is 0.9 × 0.5 = 0.45; the limit of 0.4
        // leaves some room.
        QVERIFY(std::fabs(before[before.size() - 1]) > 0.4f);
        engine.play(openTrack(path));
        // Only 64 frames, as the ramp climbs from the start: at 48000 frames a second it reaches
        // about 0.9 × 64 / 48000 = 0.0012, well under 0.01. A track that simply went on would be
        // above 0.4.
        const auto after = render(engine, 64);
        QVERIFY(peak(after) < 0.01f);
    } else {
        // The note ends after 4 s; once it has died away, a replay sounds it again at once.
        const QString path = writeMidi(dir.path(), QStringLiteral("note.mid"));
        engine.play(openTrack(path));
        render(engine, rate * 6);
        // Complete silence is made sure of first; otherwise the tail of the old note could pass
        // for the start of the replay.
        QCOMPARE(peak(render(engine, rate / 10)), 0.0f);
        engine.play(openTrack(path));
        const int first = firstSound(render(engine, rate / 10));
        QVERIFY(first >= 0 && first < tenMs);
    }
}

void TestAudioEngine::stopAndReplacementSilenceAtOnce_data() {
    QTest::addColumn<QString>("playing");
    QTest::addColumn<QString>("then");
    QTest::newRow("midi, stop") << "midi"
                                << "stop";
    QTest::newRow("wav, stop") << "wav"
                               << "stop";
    QTest::newRow("midi replaced by a file with no notes") << "midi"
                                                           << "silent";
    QTest::newRow("wav replaced by a file with no notes") << "wav"
                                                          << "silent";
}

void TestAudioEngine::stopAndReplacementSilenceAtOnce() {
    QFETCH(QString, playing);
    QFETCH(QString, then);
    // Five seconds of tone, so the file cannot have ended by itself when the silence is measured
    // after half a second.
    const QString path = playing == u"midi"
                             ? writeMidi(dir.path(), QStringLiteral("note.mid"))
                             : writeWav(dir.path(), QStringLiteral("tone.wav"), rate, 5.0);
    engine.play(openTrack(path));
    // Proves that there was sound to cut off.
    QVERIFY(peak(render(engine, rate / 2)) > 0.01f);
    // No release tail, no reverb tail: the very next block is silent (below -60 dB while the
    // synthesizer runs the new song's empty track).
    if (then == u"stop") {
        engine.stop();
        QCOMPARE(peak(render(engine, rate / 2)), 0.0f);
    } else {
        // The new track is played without stop() in between, so the replacement alone has to
        // silence the old one.
        engine.play(openTrack(writeSilentMidi(dir.path())));
        QVERIFY(peak(render(engine, rate / 2)) < 1e-3f);
    }
}

void TestAudioEngine::midiWaitsForTheSoundFont() {
    AudioEngine late;
    late.setOutput(AudioEngine::Output::Offline);
    // Nothing has been prepared yet, so the track is kept, and the engine already counts as
    // playing.
    QCOMPARE(late.play(openTrack(writeMidi(dir.path(), QStringLiteral("note.mid")))),
             AudioEngine::PlayResult::Waiting);
    QVERIFY(late.isPlaying());
    late.prepare(rate, soundFont());
    // prepare() alone starts the waiting track, with no second play(), and the note must still
    // come from its beginning.
    const int first = firstSound(render(late, rate / 10));
    QVERIFY(first >= 0 && first < tenMs);
}

void TestAudioEngine::midiWithoutSoundFontIsReported() {
    AudioEngine broken;
    QString reportedPath;
    broken.setErrorHandler([&](const QString& path, const QString&) { reportedPath = path; });
    const QString midi = writeMidi(dir.path(), QStringLiteral("note.mid"));
    QCOMPARE(broken.play(openTrack(midi)), AudioEngine::PlayResult::Waiting);
    broken.prepare(rate, dir.filePath(QStringLiteral("no-such.sf2")));
    // The report is compared right after prepare() returns, so the handler has to be called within
    // it.
    QCOMPARE(reportedPath, midi);
    QVERIFY(!broken.isPlaying());
    // Afterwards MIDI is refused at once, while sound files still play.
    QCOMPARE(broken.play(openTrack(midi)), AudioEngine::PlayResult::NoSoundFont);
    // A sound file needs no synthesizer, so the failed sound font must not block it.
    QCOMPARE(broken.play(openTrack(writeWav(dir.path(), QStringLiteral("tone.wav"), rate))),
             AudioEngine::PlayResult::Started);
    QVERIFY(peak(render(broken, rate / 10)) > 0.01f);
}

void TestAudioEngine::waitingTrackIsDroppedWithoutOutput() {
    AudioEngine noDevice;
    int reports = 0;
    noDevice.setErrorHandler([&](const QString&, const QString&) { ++reports; });
    noDevice.play(openTrack(writeWav(dir.path(), QStringLiteral("tone.wav"), rate)));
    noDevice.setOutput(AudioEngine::Output::None);
    // Choosing no output drops the waiting track during the call itself, with one report for it.
    QCOMPARE(reports, 1);
    QVERIFY(!noDevice.isPlaying());
}

void TestAudioEngine::unplayableFilesAreRefused_data() {
    QTest::addColumn<QString>("path");
    // The file is closed when the lambda's local QFile is destroyed, so the bytes are on disk
    // before the path is used.
    const auto write = [this](const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    };
    // The fixed seed gives the same junk in every run, so a failure can be repeated.
    std::mt19937 random(7);
    QByteArray junk(64 * 1024, Qt::Uninitialized);
    for (char& c : junk) c = char(random());
    QFile midi(writeMidi(dir.path(), QStringLiteral("whole.mid")));
    midi.open(QIODevice::ReadOnly);
    const QByteArray whole = midi.readAll();
    // Opening a pipe for reading normally waits for a writer, and none comes here. It has to be
    // refused without such a wait, or the test hangs.
    const QString fifo = dir.filePath(QStringLiteral("pipe.mid"));
    ::mkfifo(QFile::encodeName(fifo).constData(), 0600);

    QTest::newRow("missing") << dir.filePath(QStringLiteral("missing.mid"));
    QTest::newRow("empty") << write("empty.wav", {});
    QTest::newRow("folder") << dir.path();
    QTest::newRow("junk named .mid") << write("junk.mid", junk);
    QTest::newRow("junk named .wav") << write("junk.wav", junk);
    QTest::newRow("MIDI cut short") << write("cut.mid", whole.left(whole.size() - 6));
    // The header chunk of a MIDI file takes 14 bytes: 4 for its name, 4 for its length and 6 of
    // data. No track follows.
    QTest::newRow("MIDI header only") << write("header.mid", whole.left(14));
    QTest::newRow("WAV header cut") << write("cut.wav", QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16));
    QTest::newRow("fifo") << fifo;
    // This device never reaches an end, so a reader that tried to load it whole would not return.
    QTest::newRow("/dev/zero") << QStringLiteral("/dev/zero");
}

void TestAudioEngine::unplayableFilesAreRefused() {
    QFETCH(QString, path);
    QString error;
    QVERIFY(!AudioTrack::open(path, &error));
    // A refusal has to come with a reason, since the caller has nothing else to show.
    QVERIFY(!error.isEmpty());
}

void TestAudioEngine::channelCountsAndFormats_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("format");
    QTest::newRow("mono 16 bit") << 1 << (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    QTest::newRow("5.1 float") << 6 << (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    QTest::newRow("stereo FLAC") << 2 << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    QTest::newRow("stereo OGG") << 2 << (SF_FORMAT_OGG | SF_FORMAT_VORBIS);
}

void TestAudioEngine::channelCountsAndFormats() {
    QFETCH(int, channels);
    QFETCH(int, format);
    // One neutral extension for all the formats, so the name gives no hint of what the file
    // contains.
    const QString path = dir.filePath(QStringLiteral("tone.snd"));
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    // The library may have been built without a codec that a row needs. No file is open then, so
    // the reason is asked for with a null handle.
    QVERIFY2(file, sf_strerror(nullptr));
    std::vector<float> samples(size_t(rate) * size_t(channels));
    // The same tone of amplitude 0.5 goes into every channel, frame by frame: with 6 channels,
    // channel 3 of frame 2 is sample 2 × 6 + 3 = 15.
    for (int i = 0; i < rate; ++i)
        for (int c = 0; c < channels; ++c)
            samples[size_t(i) * size_t(channels) + size_t(c)] = float(0.5 * std::sin(i * 0.06));
    sf_writef_float(file, samples.data(), rate);
    sf_close(file);

    engine.play(openTrack(path));
    const auto out = render(engine, rate / 2);
    // The limit of 0.3 against a tone of 0.5 leaves room for lossy coding and for mixing six
    // channels down to two.
    QVERIFY(peak(out) > 0.3f);
    // Both channels carry the tone.
    float left = 0, right = 0;
    // The output is stereo with the channels alternating, left at even indexes and right at odd
    // ones, hence the step of 2.
    for (size_t i = 0; i < out.size(); i += 2) {
        left = std::max(left, std::fabs(out[i]));
        right = std::max(right, std::fabs(out[i + 1]));
    }
    QVERIFY(left > 0.3f && right > 0.3f);
}

// Only a QCoreApplication is created, so these tests run without a display.
QTEST_GUILESS_MAIN(TestAudioEngine)
#include "test_audio_engine.moc"
