// MP3+G songs played by the sound engine's file opener: the sound in a zip, stored or
// compressed, and the sound beside a .cdg come out frame for frame as the bare sound file
// does, and what cannot be played from an archive is refused in words.

#include "archive/song_archive.h"
#include "sound_engine/audio_track.h"
#include "support/archive_fixtures.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace TestArchive;
using Packing = Entry::Packing;

Q_DECLARE_METATYPE(TestArchive::Format)

namespace {

// Reads a track to its end, until a read gives no frames. A frame is two floats, so the block has
// room for twice maxReadFrames, and a last read of 100 frames adds just its 200 floats, not what
// an earlier read left behind them.
std::vector<float> allFrames(AudioTrack& track) {
    std::vector<float> samples;
    std::vector<float> block(size_t(AudioTrack::maxReadFrames) * 2);
    for (int got; (got = track.readStereo(block.data(), AudioTrack::maxReadFrames)) > 0;)
        samples.insert(samples.end(), block.begin(), block.begin() + 2 * got);
    return samples;
}

}  // namespace

// Each slot ending in _data fills the table for the slot it is named after, and Qt Test calls
// init() before every row.
class TestArchivedTrack : public QObject {
    Q_OBJECT

private slots:
    void init();
    void playsAsTheBareFile_data();
    void playsAsTheBareFile();
    void unplayableSongsAreRefused_data();
    void unplayableSongsAreRefused();

private:
    std::unique_ptr<QTemporaryDir> dir_;  // a fresh one for every row
};

void TestArchivedTrack::init() {
    // Replacing the pointer deletes the previous row's directory with its files. A .cdg row looks
    // for its sound beside it, so a song.mp3 left over from another row could be taken for it.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestArchivedTrack::playsAsTheBareFile_data() {
    QTest::addColumn<Format>("format");
    QTest::addColumn<QString>("name");  // of the sound file
    QTest::addColumn<int>("packing");   // in a zip; -1 for the sound beside a .cdg
    QTest::newRow("WAV, stored") << Format::Wav << "song.wav" << int(Packing::Stored);
    QTest::newRow("WAV, deflated") << Format::Wav << "song.wav" << int(Packing::Deflated);
    QTest::newRow("MP3, stored") << Format::Mp3 << "song.mp3" << int(Packing::Stored);
    QTest::newRow("MP3, deflated") << Format::Mp3 << "song.mp3" << int(Packing::Deflated);
    QTest::newRow("OGG, deflated") << Format::Ogg << "song.ogg" << int(Packing::Deflated);
    QTest::newRow("FLAC, deflated") << Format::Flac << "song.flac" << int(Packing::Deflated);
    QTest::newRow("MP3 beside a .cdg") << Format::Mp3 << "song.mp3" << -1;
    // The extension in capitals checks that the sound beside a .cdg is found whatever the case of
    // its name, also where file names are case-sensitive.
    QTest::newRow("WAV beside a .cdg") << Format::Wav << "song.WAV" << -1;
}

void TestArchivedTrack::playsAsTheBareFile() {
    QFETCH(Format, format);
    QFETCH(QString, name);
    QFETCH(int, packing);
    const QByteArray sound = TestArchive::sound(format, 1.0);
    const QString bare = write(dir_->path(), name, sound);
    // In the .cdg rows the bare file just written is itself the sound to be found, so its name has
    // to share the base "song" with the .cdg.
    const QString song =
        packing < 0 ? write(dir_->path(), QStringLiteral("song.cdg"), graphics())
                    : write(dir_->path(), QStringLiteral("song.zip"),
                            makeZip({{QStringLiteral("Karaoke/") + name, sound, Packing(packing)},
                                     {QStringLiteral("Karaoke/song.cdg"), graphics()}}));
    QString error;
    const auto expected = AudioTrack::open(bare, &error);
    QVERIFY2(expected, qPrintable(error));
    const auto track = AudioTrack::open(song, &error);
    QVERIFY2(track, qPrintable(error));
    QCOMPARE(track->kind(), AudioTrack::Kind::Sampled);
    // The track goes by the path it was opened with, the zip or the .cdg, not by that of the sound
    // found through it.
    QCOMPARE(track->path(), song);
    QCOMPARE(track->sampleRate(), expected->sampleRate());
    const std::vector<float> frames = allFrames(*track);
    const std::vector<float> expectedFrames = allFrames(*expected);
    // Two empty readings would compare equal, so a length is asked for first: 88200 floats, one
    // second of stereo at 44.1 kHz.
    QVERIFY(expectedFrames.size() >= 2 * 44100);
    QCOMPARE(frames.size(), expectedFrames.size());
    QVERIFY(frames == expectedFrames);
}

void TestArchivedTrack::unplayableSongsAreRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");  // the sentence, or empty for any
    // The length is given because the bytes hold zeros, at which a plain string would end: 14 of
    // header, 8 of track head and 4 for the end-of-track event.
    const QByteArray midi("MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk\0\0\0\x04\0\xFF\x2F\0", 26);
    QTest::newRow("MIDI in a zip") << "song.zip" << makeZip({{QStringLiteral("song.kar"), midi}})
                                   << SongArchive::message(SongArchive::Fault::MidiInside);
    QTest::newRow("junk as the sound in a zip")
        << "song.zip" << makeZip({{QStringLiteral("song.mp3"), QByteArray(5000, 'j')}})
        << QString();
    // The entry's name promises an MP3 but its content is MIDI, so the name alone must not get it
    // played.
    QTest::newRow("MIDI as the sound in a zip")
        << "song.zip" << makeZip({{QStringLiteral("song.mp3"), midi}}) << QString();
    QTest::newRow("two sounds in a zip")
        << "song.zip"
        << makeZip({{QStringLiteral("a.mp3"), "sound"}, {QStringLiteral("b.mp3"), "sound"}})
        << SongArchive::message(SongArchive::Fault::SeveralSounds);
    QTest::newRow("not a zip") << "song.zip" << QByteArray("text")
                               << SongArchive::message(SongArchive::Fault::NotZip);
    // This is refused only because the row's directory holds nothing else.
    QTest::newRow(".cdg without its sound") << "alone.cdg" << graphics() << QString();
}

void TestArchivedTrack::unplayableSongsAreRefused() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QString reason;
    QVERIFY(!AudioTrack::open(write(dir_->path(), name, bytes), &reason));
    QVERIFY(!reason.isEmpty());
    // Rows with an empty sentence check only that some reason is given, whatever its wording.
    if (!error.isEmpty())
        QCOMPARE(reason, error);
}

QTEST_GUILESS_MAIN(TestArchivedTrack)
#include "test_archived_track.moc"
