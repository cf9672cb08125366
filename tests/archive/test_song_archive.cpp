// Zip archives of MP3+G songs: which are refused and with what sentence, that nothing in them
// reaches the disk, which entries are the song's, and the sound entry read as a file.

#include "archive/song_archive.h"
#include "support/archive_fixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cstdio>
#include <random>

using namespace TestArchive;
using Fault = SongArchive::Fault;
using Packing = Entry::Packing;

// Builds zip archives in memory from generated sound and graphics and checks what SongArchive
// makes of them. initTestCase prepares the sample bytes first, because the _data functions pack
// them into the rows that the tests then fetch. A row's archive goes through the class's open
// helper, which writes it to disk, opens it and compares the folder listing before and after. The
// refusal tests compare the error with SongArchive::message for the expected fault, while the
// others read the sound back through an EntryStream and compare it with the bytes that were
// packed.
Q_DECLARE_METATYPE(SongArchive::Fault)

namespace {

// Typed qint64 so that products such as 100 * mebibyte, 104857600, are computed in 64 bits before
// any narrowing cast.
constexpr qint64 mebibyte = 1024 * 1024;

// Reads in pieces of up to 1000 bytes until read returns zero or less, so an end and an error look
// the same to the caller. A short read is fine, since only the bytes received are appended. A
// stream that never ended would hang here.
QByteArray readAll(EntryStream& stream) {
    QByteArray bytes;
    char chunk[1000];
    for (qint64 got; (got = stream.read(chunk, sizeof chunk)) > 0;) bytes.append(chunk, got);
    return bytes;
}

}  // namespace

class TestSongArchive : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first _data function, so the rows can use the sample
    // bytes. A failure in it skips the tests.
    void initTestCase();
    void badArchivesAreRefused_data();
    void badArchivesAreRefused();
    void badGraphicsLeaveTheSoundPlayable_data();
    void badGraphicsLeaveTheSoundPlayable();
    void songEntriesAreFound_data();
    void songEntriesAreFound();
    void streamReadsAndSeeksAsTheEntry_data();
    void streamReadsAndSeeksAsTheEntry();
    void lyingSoundEntryEndsTheStream_data();
    void lyingSoundEntryEndsTheStream();

private:
    // Writes the archive in a folder of the test's own, opens it and checks that the folder
    // holds the same files afterwards.
    std::unique_ptr<SongArchive> open(const QByteArray& archive, QString* error);

    // Shared by the whole run: each call of open writes to the same songs/song.zip inside it.
    QTemporaryDir dir_;
    // Empty until initTestCase fills them. The _data functions copy them into archives, and the
    // tests compare what comes out against them, so they must not change in between.
    QByteArray mp3_, wav_, cdg_;
};

void TestSongArchive::initTestCase() {
    QVERIFY(dir_.isValid());
    mp3_ = sound(Format::Mp3, 1.0);
    wav_ = sound(Format::Wav, 0.5);
    cdg_ = graphics();
    // An MP3 starts either with an ID3 tag or directly with a frame header, so both beginnings are
    // accepted. This confirms that the sample really is MP3 before tests rely on it.
    QVERIFY(mp3_.startsWith("ID3") || mp3_.startsWith("\xFF\xFB"));
}

// Returns null when the archive is refused, with the reason in error; otherwise the caller owns
// the opened archive. The first listing is taken after the write, so the zip itself is in both
// listings and only later additions or removals count.
std::unique_ptr<SongArchive> TestSongArchive::open(const QByteArray& archive, QString* error) {
    const QString path = write(dir_.path(), QStringLiteral("songs/song.zip"), archive);
    const QStringList before = listing(dir_.path());
    auto opened = SongArchive::open(path, error);
    // Graphics are unpacked here as well, so that a temporary file left by that step would show in
    // the listing. The result is dropped, and the separate error string keeps a failure here from
    // overwriting the caller's.
    if (opened && opened->hasGraphics()) {
        QByteArray graphics;
        QString graphicsError;
        opened->readGraphics(&graphics, &graphicsError);
    }
    // QCOMPARE leaves the enclosing function with a plain return, which would not compile in one
    // that returns a pointer, so it sits in a void lambda. A mismatch still fails the test, but
    // open carries on and returns the archive.
    [&] { QCOMPARE(listing(dir_.path()), before); }();
    return opened;
}

void TestSongArchive::badArchivesAreRefused_data() {
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<Fault>("fault");
    const QByteArray good =
        makeZip({{QStringLiteral("song.mp3"), mp3_}, {QStringLiteral("song.cdg"), cdg_}});
    // The end record says where the central directory starts; here it points into the data.
    QByteArray misplaced = good;
    // Without an archive comment the end record is the last 22 bytes, and the directory's offset
    // is at byte 16 of it, hence six bytes before the end of the file. The sum holds only while
    // makeZip adds no comment.
    qToLittleEndian<quint32>(7, misplaced.data() + misplaced.size() - 22 + 16);
    const auto one = [](const QString& name, const QByteArray& data,
                        Entry::Lock lock = Entry::Lock::None) {
        return makeZip({{name, data, Packing::Deflated, lock}});
    };

    QTest::newRow("text") << QByteArray("это не архив") << Fault::NotZip;
    QTest::newRow("MP3 named .zip") << mp3_ << Fault::NotZip;
    // The directory and the end record are at the back, so half a file has lost them. It still
    // begins as a zip, which is why Damaged is expected here and NotZip for the two rows above.
    QTest::newRow("cut in half") << good.left(good.size() / 2) << Fault::Damaged;
    // Leaves 17 of the end record's 22 bytes.
    QTest::newRow("end cut off") << good.chopped(5) << Fault::Damaged;
    QTest::newRow("directory misplaced") << misplaced << Fault::Damaged;
    // A well-formed archive with nothing in it counts as lacking a sound, not as damaged.
    QTest::newRow("no entries") << emptyZip() << Fault::NoSound;
    QTest::newRow("no sound") << one(QStringLiteral("readme.txt"), "words") << Fault::NoSound;
    QTest::newRow("graphics only") << one(QStringLiteral("song.cdg"), cdg_) << Fault::NoSound;
    // MIDI is not accepted as the sound, but it gets a sentence of its own instead of NoSound.
    QTest::newRow("MIDI only") << one(QStringLiteral("song.kar"), "MThd") << Fault::MidiInside;
    QTest::newRow("two sounds") << makeZip({{QStringLiteral("a.mp3"), mp3_},
                                            {QStringLiteral("b.wav"), wav_}})
                                << Fault::SeveralSounds;
    // Sounds are counted across folders, so the same song packed twice is ambiguous even though
    // the names differ only in folder and case.
    QTest::newRow("one sound in two folders")
        << makeZip({{QStringLiteral("1/song.mp3"), mp3_}, {QStringLiteral("2/SONG.MP3"), mp3_}})
        << Fault::SeveralSounds;
    QTest::newRow("sound locked, PKWARE")
        << one(QStringLiteral("song.mp3"), mp3_, Entry::Lock::Pkware) << Fault::Encrypted;
    QTest::newRow("sound locked, AES")
        << one(QStringLiteral("song.mp3"), mp3_, Entry::Lock::Aes) << Fault::Encrypted;
    QTest::newRow("parent folder") << one(QStringLiteral("../song.mp3"), mp3_) << Fault::UnsafeName;
    QTest::newRow("parent further in")
        << one(QStringLiteral("karaoke/../../song.mp3"), mp3_) << Fault::UnsafeName;
    // Backslashes must count as separators too, or this name would pass as one odd file name
    // without any parent step.
    QTest::newRow("parent with backslashes")
        << one(QStringLiteral("karaoke\\..\\..\\song.mp3"), mp3_) << Fault::UnsafeName;
    // Points into the test's own folder, so an entry unpacked to its absolute path would also
    // appear in the listing that open compares.
    QTest::newRow("absolute") << one(dir_.filePath(QStringLiteral("escaped.mp3")), mp3_)
                              << Fault::UnsafeName;
    QTest::newRow("drive letter") << one(QStringLiteral("C:/song.mp3"), mp3_) << Fault::UnsafeName;
    // The sound's name is harmless here: one bad name among the song's own entries refuses the
    // whole archive. An unrelated entry with such a name is ignored, as a row of
    // songEntriesAreFound_data shows.
    QTest::newRow("graphics lead out")
        << makeZip({{QStringLiteral("song.mp3"), mp3_}, {QStringLiteral("../song.cdg"), cdg_}})
        << Fault::UnsafeName;
}

void TestSongArchive::badArchivesAreRefused() {
    QFETCH(QByteArray, archive);
    QFETCH(Fault, fault);
    QString error;
    QVERIFY(!open(archive, &error));
    // Comparing with the fault's own sentence catches an archive refused for the wrong reason.
    QCOMPARE(error, SongArchive::message(fault));
}

// These archives must open, since their fault lies in the graphics alone and shows only when those
// are read.
void TestSongArchive::badGraphicsLeaveTheSoundPlayable_data() {
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<Fault>("fault");
    const Entry sound{QStringLiteral("song.mp3"), mp3_};
    const auto withGraphics = [&](const QByteArray& data, Packing packing = Packing::Deflated,
                                  Entry::Lock lock = Entry::Lock::None) {
        return makeZip({sound, {QStringLiteral("song.cdg"), data, packing, lock}});
    };

    QTest::newRow("graphics locked")
        << withGraphics(cdg_, Packing::Deflated, Entry::Lock::Pkware) << Fault::Encrypted;
    // The real graphics are small, so only the size declared in the header, 100 MiB, can trigger
    // the refusal.
    QTest::newRow("over the cap by its header")
        << withDeclaredSize(withGraphics(cdg_), "song.cdg", quint32(100 * mebibyte))
        << Fault::GraphicsTooBig;
    // Zeros pack a thousand to one: 65 MiB take 64 KiB in the archive.
    QTest::newRow("over the cap though its header says less")
        << withDeclaredSize(withGraphics(QByteArray(65 * mebibyte, '\0')), "song.cdg", 1000)
        << Fault::GraphicsTooBig;
    // Stored data has no compressed structure that damage could break, so the fault has to be
    // noticed without help from a failing unpack.
    QTest::newRow("data damaged") << withDamagedData(withGraphics(cdg_, Packing::Stored),
                                                     "song.cdg")
                                  << Fault::Damaged;
    // With several graphics the one named as the sound is taken; neither a nor b matches song, so
    // the choice stays open and reading fails.
    QTest::newRow("two, neither named as the sound")
        << makeZip({sound, {QStringLiteral("a.cdg"), cdg_}, {QStringLiteral("b.cdg"), cdg_}})
        << Fault::SeveralGraphics;
}

void TestSongArchive::badGraphicsLeaveTheSoundPlayable() {
    QFETCH(QByteArray, archive);
    QFETCH(Fault, fault);
    QString error;
    const auto opened = open(archive, &error);
    QVERIFY2(opened, qPrintable(error));
    // True even for graphics that cannot be read: it tells that the archive has some, not that
    // they are usable.
    QVERIFY(opened->hasGraphics());
    QByteArray graphics;
    QVERIFY(!opened->readGraphics(&graphics, &error));
    QCOMPARE(error, SongArchive::message(fault));
    // Nothing partial may be handed out, even when the fault appears only after some data has been
    // unpacked.
    QVERIFY(graphics.isEmpty());
    // Opened after the failed read on purpose, to show that the failure does not spoil the archive
    // object for the sound.
    const auto stream = opened->openSound(&error);
    QVERIFY2(stream, qPrintable(error));
    QCOMPARE(readAll(*stream), mp3_);
}

void TestSongArchive::songEntriesAreFound_data() {
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("soundName");
    QTest::addColumn<QByteArray>("sound");
    QTest::addColumn<QString>("graphicsName");  // empty when there are none
    const QString mp3 = QStringLiteral("song.mp3");
    const QString cdg = QStringLiteral("song.cdg");

    QTest::newRow("stored MP3, stored graphics")
        << makeZip({{mp3, mp3_, Packing::Stored}, {cdg, cdg_, Packing::Stored}}) << mp3 << mp3_
        << cdg;
    QTest::newRow("deflated MP3, deflated graphics")
        << makeZip({{mp3, mp3_}, {cdg, cdg_}}) << mp3 << mp3_ << cdg;
    // Puts the graphics first and the sound's extension in capitals: neither the order of entries
    // nor the case of the extension may matter, and the name is reported as it is spelled in the
    // archive.
    QTest::newRow("stored WAV, deflated graphics")
        << makeZip({{cdg, cdg_}, {QStringLiteral("song.WAV"), wav_, Packing::Stored}})
        << QStringLiteral("song.WAV") << wav_ << cdg;
    QTest::newRow("in a folder") << makeZip({{QStringLiteral("Karaoke/Artist - Song.MP3"), mp3_},
                                             {QStringLiteral("Karaoke/Artist - Song.CDG"), cdg_}})
                                 << QStringLiteral("Karaoke/Artist - Song.MP3") << mp3_
                                 << QStringLiteral("Karaoke/Artist - Song.CDG");
    // Names keep their backslashes when reported. The .ogg entry holds WAV bytes, so it must be
    // picked by its extension and not by its content.
    QTest::newRow("Windows folders")
        << makeZip({{QStringLiteral("Disc 1\\song.ogg"), wav_},
                    {QStringLiteral("Disc 1\\song.cdg"), cdg_}})
        << QStringLiteral("Disc 1\\song.ogg") << wav_ << QStringLiteral("Disc 1\\song.cdg");
    QTest::newRow("Cyrillic names")
        << makeZip({{QStringLiteral("Песня.mp3"), mp3_}, {QStringLiteral("Песня.cdg"), cdg_}})
        << QStringLiteral("Песня.mp3") << mp3_ << QStringLiteral("Песня.cdg");
    QTest::newRow("sound alone") << makeZip({{mp3, mp3_}}) << mp3 << mp3_ << QString();
    // SONG.cdg belongs to song.mp3 because case is ignored in this match. The other graphics hold
    // different bytes, so a wrong pick would show in the data as well as in the name.
    QTest::newRow("graphics named as the sound among others")
        << makeZip({{QStringLiteral("other.cdg"), "x"},
                    {mp3, mp3_},
                    {QStringLiteral("SONG.cdg"), cdg_}})
        << mp3 << mp3_ << QStringLiteral("SONG.cdg");
    // The resource files end in .mp3 and .cdg too; if they counted, the archive would be refused
    // for several sounds.
    QTest::newRow("macOS resource files")
        << makeZip({{mp3, mp3_},
                    {cdg, cdg_},
                    {QStringLiteral("__MACOSX/._song.mp3"), "fork"},
                    {QStringLiteral("__MACOSX/._song.cdg"), "fork"},
                    {QStringLiteral("._song.mp3"), "fork"}})
        << mp3 << mp3_ << cdg;
    // A lock or a name leading outside matters only on the song's own entries, so these extras
    // must not cause a refusal.
    QTest::newRow("other files, one locked, one named outside")
        << makeZip({{QStringLiteral("readme.txt"), "about", Packing::Deflated, Entry::Lock::Aes},
                    {QStringLiteral("../cover.jpg"), "picture"},
                    {mp3, mp3_},
                    {QStringLiteral("folder/"), {}},
                    {cdg, cdg_}})
        << mp3 << mp3_ << cdg;
}

void TestSongArchive::songEntriesAreFound() {
    QFETCH(QByteArray, archive);
    QFETCH(QString, soundName);
    QFETCH(QByteArray, sound);
    QFETCH(QString, graphicsName);
    QString error;
    const auto opened = open(archive, &error);
    QVERIFY2(opened, qPrintable(error));
    QCOMPARE(opened->soundName(), soundName);
    QCOMPARE(opened->graphicsName(), graphicsName);
    QCOMPARE(opened->hasGraphics(), !graphicsName.isEmpty());
    const auto stream = opened->openSound(&error);
    QVERIFY2(stream, qPrintable(error));
    QCOMPARE(stream->size(), sound.size());
    QCOMPARE(readAll(*stream), sound);
    QByteArray graphics;
    // The return value has to agree with hasGraphics. Without graphics the call fails, leaves the
    // bytes empty and gives the NoGraphics sentence.
    QCOMPARE(opened->readGraphics(&graphics, &error), !graphicsName.isEmpty());
    QCOMPARE(graphics, graphicsName.isEmpty() ? QByteArray() : cdg_);
    if (graphicsName.isEmpty())
        QCOMPARE(error, SongArchive::message(Fault::NoGraphics));
}

void TestSongArchive::streamReadsAndSeeksAsTheEntry_data() {
    QTest::addColumn<bool>("stored");
    QTest::newRow("stored") << true;
    QTest::newRow("deflated") << false;
}

// A long walk of seeks and reads, each checked against the bytes themselves.
void TestSongArchive::streamReadsAndSeeksAsTheEntry() {
    QFETCH(bool, stored);
    // The fixed seed repeats the same walk in every run, so a failing step can be reproduced.
    std::mt19937 random(11);
    QByteArray bytes(300 * 1024, Qt::Uninitialized);
    for (char& c : bytes) c = char(random() % 16);  // compressible, so deflate changes it
    QString error;
    const auto opened = open(makeZip({{QStringLiteral("song.wav"), bytes,
                                       stored ? Packing::Stored : Packing::Deflated}}),
                             &error);
    QVERIFY2(opened, qPrintable(error));
    const auto stream = opened->openSound(&error);
    QVERIFY2(stream, qPrintable(error));
    QCOMPARE(stream->compressed(), !stored);

    const qint64 size = bytes.size();
    // The position the stream should be at. It is updated by the rules below and compared with
    // tell after each step, refused seeks included.
    qint64 pos = 0;
    QByteArray chunk(70000, '\0');
    for (int step = 0; step < 300; ++step) {
        // Values 0 to 2 pick the three kinds of seek and 3 to 5 a read, so about half the steps
        // read.
        const int what = int(random() % 6);
        // With 307200 bytes this runs from -1000 to 308199, so some targets lie before the start
        // and some past the end. A target past the end is accepted; a negative one returns -1 and
        // leaves the position alone.
        const qint64 offset = qint64(random() % quint32(size + 2000)) - 1000;
        if (what == 0) {
            QCOMPARE(stream->seek(offset, SEEK_SET), offset < 0 ? -1 : offset);
            pos = offset < 0 ? pos : offset;
        } else if (what == 1) {
            // Dividing by eight gives moves from -125 to 38524, mostly forward.
            const qint64 by = offset / 8;
            QCOMPARE(stream->seek(by, SEEK_CUR), pos + by < 0 ? -1 : pos + by);
            pos = pos + by < 0 ? pos : pos + by;
        } else if (what == 2) {
            // Gives 0 to -4095, since masking a negative offset still leaves a value from 0 to
            // 4095. The target therefore never falls before the start of these bytes.
            const qint64 back = -(offset & 0xFFF);
            // Reaching a compressed entry's end means unpacking it all, so it is refused.
            const qint64 expected = !stored || size + back < 0 ? -1 : size + back;
            QCOMPARE(stream->seek(back, SEEK_END), expected);
            pos = expected < 0 ? pos : expected;
        } else {
            const qint64 want = qint64(random() % quint32(chunk.size()));
            const qint64 got = stream->read(chunk.data(), want);
            // Reads are clipped at the end: from position 300000 a request for 10000 bytes gives
            // 7200, and from the end or beyond it gives none.
            const QByteArray expected = pos < size ? bytes.mid(pos, want) : QByteArray();
            QCOMPARE(got, qint64(expected.size()));
            QCOMPARE(chunk.left(got), expected);
            pos += got;
        }
        QCOMPARE(stream->tell(), pos);
    }
    // An unknown origin has to be refused, not treated as one of the three known ones.
    QCOMPARE(stream->seek(0, 42), -1);
}

void TestSongArchive::lyingSoundEntryEndsTheStream_data() {
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<qint64>("declared");
    QTest::addColumn<bool>("intact");  // whether what it gives must be the sound's own
    const QByteArray stored = makeZip({{QStringLiteral("song.mp3"), mp3_, Packing::Stored}});
    const QByteArray deflated = makeZip({{QStringLiteral("song.mp3"), mp3_}});
    const qint64 size = mp3_.size();
    // The declared size is right here but the bytes are not, so the content is left unchecked and
    // only the length is limited.
    QTest::newRow("stored, damaged") << withDamagedData(stored, "song.mp3") << size << false;
    QTest::newRow("deflated, damaged") << withDamagedData(deflated, "song.mp3") << size << false;
    // The entry declares three times what it holds, so the stream has to stop when the data runs
    // out, short of its own size().
    QTest::newRow("stored, claims more")
        << withDeclaredSize(stored, "song.mp3", quint32(size * 3)) << size * 3 << true;
    QTest::newRow("deflated, claims more")
        << withDeclaredSize(deflated, "song.mp3", quint32(size * 3)) << size * 3 << true;
    QTest::newRow("stored, claims less")
        << withDeclaredSize(stored, "song.mp3", 1000) << qint64(1000) << true;
    QTest::newRow("deflated, claims less")
        << withDeclaredSize(deflated, "song.mp3", 1000) << qint64(1000) << true;
}

// The sound of a damaged archive may stop early, but reading ends, never past what the
// archive declares or the entry holds.
void TestSongArchive::lyingSoundEntryEndsTheStream() {
    QFETCH(QByteArray, archive);
    QFETCH(qint64, declared);
    QFETCH(bool, intact);
    QString error;
    const auto opened = open(archive, &error);
    QVERIFY2(opened, qPrintable(error));
    const auto stream = opened->openSound(&error);
    QVERIFY2(stream, qPrintable(error));
    QCOMPARE(stream->size(), declared);
    const QByteArray got = readAll(*stream);
    // The limit is the smaller of the two lengths: the real one for entries that claim more, 1000
    // for those that claim less.
    QVERIFY(got.size() <= std::min(declared, qint64(mp3_.size())));
    // A prefix is enough, because the stream may stop early; even an empty result would pass this
    // check.
    if (intact)
        QVERIFY(mp3_.startsWith(got));
    // When less is declared than the entry holds, there is data for the whole declared length, so
    // stopping early is not allowed: exactly 1000 bytes must come.
    if (declared < mp3_.size())
        QCOMPARE(got.size(), declared);
}

QTEST_GUILESS_MAIN(TestSongArchive)
#include "test_song_archive.moc"
