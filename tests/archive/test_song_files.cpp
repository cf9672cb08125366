// Where an MP3+G song's sound and graphics are found for an entry's path, beside each other
// (the base name exactly, the extension in any case) or in a zip, and what readGraphics
// answers for every kind of entry.

#include "archive/song_archive.h"
#include "archive/song_files.h"
#include "support/archive_fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace TestArchive;
using Status = SongFiles::Graphics::Status;

// Lays out small sets of files in a temporary folder and asks SongFiles which sound or graphics
// belong to a given path. The _data functions hold names relative to that folder, because Qt Test
// calls them before init has made it; the tests put the folder in front. init replaces the folder
// before every row, folderWith fills it, and the answers are compared as full paths or, for
// readGraphics, as a status with data and an error.
Q_DECLARE_METATYPE(SongFiles::Graphics::Status)

class TestSongFiles : public QObject {
    Q_OBJECT

private slots:
    // Runs before each row, not once per test function.
    void init();
    void soundBesideGraphics_data();
    void soundBesideGraphics();
    void graphicsBesideSound_data();
    void graphicsBesideSound();
    void graphicsOfEveryEntry_data();
    void graphicsOfEveryEntry();
    void graphicsOverTheCapAreRefused();

private:
    // Files of the given names in a fresh folder, folders for names ending in '/', each file
    // holding what contents gives for its name, or a few bytes.
    QString folderWith(const QStringList& names, const QVariantMap& contents = {});

    // Null until the first init, so the _data functions must not use it.
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestSongFiles::init() {
    // Assigning the new folder deletes the old one with its files. If files stayed, a row such as
    // the one with graphics alone would find a song.mp3 left by an earlier row.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

// The names decide what is created: an entry in contents whose name is not listed has no effect.
// The returned path ends in '/', so callers can append a name directly.
QString TestSongFiles::folderWith(const QStringList& names, const QVariantMap& contents) {
    for (const QString& name : names) {
        if (name.endsWith(u'/'))
            QDir(dir_->path()).mkpath(name);
        else
            write(dir_->path(), name, contents.value(name, QByteArray("sound")).toByteArray());
    }
    return dir_->path() + u'/';
}

void TestSongFiles::soundBesideGraphics_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("sound");  // empty: refused
    const auto row = [](const char* name, const QStringList& files, const QString& path,
                        const QString& sound) { QTest::newRow(name) << files << path << sound; };
    const QString cdg = QStringLiteral("song.cdg");
    row("MP3", {cdg, QStringLiteral("song.mp3")}, cdg, QStringLiteral("song.mp3"));
    row("capital extensions", {QStringLiteral("Song.CDG"), QStringLiteral("Song.MP3")},
        QStringLiteral("Song.CDG"), QStringLiteral("Song.MP3"));
    row("mixed-case OGG", {cdg, QStringLiteral("song.Ogg")}, cdg, QStringLiteral("song.Ogg"));
    row("FLAC", {cdg, QStringLiteral("song.fLaC")}, cdg, QStringLiteral("song.fLaC"));
    row("WAV", {cdg, QStringLiteral("song.WAV")}, cdg, QStringLiteral("song.WAV"));
    // The WAV is listed and written first, so the MP3 has to win by preference and not by order.
    row("MP3 before WAV", {cdg, QStringLiteral("song.wav"), QStringLiteral("song.mp3")}, cdg,
        QStringLiteral("song.mp3"));
    // The base name runs to the last dot, a.b here; cutting at the first would look for a.mp3.
    row("dots in the name", {QStringLiteral("a.b.cdg"), QStringLiteral("a.b.mp3")},
        QStringLiteral("a.b.cdg"), QStringLiteral("a.b.mp3"));
    // Unlike the extension, the base name must match in case, so Song.cdg does not find song.mp3.
    row("base name in another case", {QStringLiteral("Song.cdg"), QStringLiteral("song.mp3")},
        QStringLiteral("Song.cdg"), QString());
    row("MIDI is no sound for graphics", {cdg, QStringLiteral("song.kar")}, cdg, QString());
    // The name fits, but a folder cannot be played, so it must not be returned.
    row("a folder named as the sound", {cdg, QStringLiteral("song.mp3/")}, cdg, QString());
    row("graphics alone", {cdg}, cdg, QString());
    row("a sound is its own", {QStringLiteral("song.mp3"), cdg}, QStringLiteral("song.mp3"),
        QStringLiteral("song.mp3"));
    // The file holds only the default few bytes and is no real zip, so the path must come back
    // without its content being judged. A bad archive shows up later, when it is opened.
    row("an archive is its own", {QStringLiteral("song.zip")}, QStringLiteral("song.zip"),
        QStringLiteral("song.zip"));
}

void TestSongFiles::soundBesideGraphics() {
    QFETCH(QStringList, files);
    QFETCH(QString, path);
    QFETCH(QString, sound);
    const QString folder = folderWith(files);
    QString error;
    const QString found = SongFiles::soundFile(folder + path, &error);
    QCOMPARE(found, sound.isEmpty() ? QString() : folder + sound);
    // An error is given exactly when no sound is found, so callers can rely on either sign.
    QCOMPARE(error.isEmpty(), !sound.isEmpty());
}

void TestSongFiles::graphicsBesideSound_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("graphics");  // empty: none
    const QString mp3 = QStringLiteral("Song.mp3");
    QTest::newRow("lower case") << QStringList{mp3, QStringLiteral("Song.cdg")}
                                << QStringLiteral("Song.cdg");
    QTest::newRow("capitals") << QStringList{mp3, QStringLiteral("Song.CDG")}
                              << QStringLiteral("Song.CDG");
    QTest::newRow("mixed case") << QStringList{mp3, QStringLiteral("Song.cDg")}
                                << QStringLiteral("Song.cDg");
    QTest::newRow("base name in another case")
        << QStringList{mp3, QStringLiteral("song.cdg")} << QString();
    QTest::newRow("another base name")
        << QStringList{mp3, QStringLiteral("Song 2.cdg")} << QString();
    QTest::newRow("alone") << QStringList{mp3} << QString();
    QTest::newRow("a folder named as the graphics")
        << QStringList{mp3, QStringLiteral("Song.cdg/")} << QString();
}

// The first name of each row is the sound whose graphics are wanted, so rows must list it first.
// Having no graphics is an ordinary answer here, an empty string without an error.
void TestSongFiles::graphicsBesideSound() {
    QFETCH(QStringList, files);
    QFETCH(QString, graphics);
    const QString folder = folderWith(files);
    QCOMPARE(SongFiles::graphicsBeside(folder + files.first()),
             graphics.isEmpty() ? QString() : folder + graphics);
}

void TestSongFiles::graphicsOfEveryEntry_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QVariantMap>("contents");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Status>("status");
    QTest::addColumn<QString>("error");  // for Failed: the sentence, or empty for any
    // The test calls graphics() again for the comparison, so the helper has to give the same bytes
    // each time.
    const QByteArray cdg = graphics();
    // Not real MP3 data: finding the graphics must not depend on decoding the sound.
    const QByteArray mp3 = "an MP3 file";
    const QString song = QStringLiteral("song.mp3");
    const QString zipped = QStringLiteral("song.zip");
    const QVariantMap graphicsBeside{{QStringLiteral("song.cdg"), cdg}};
    // Packs the entries and files the result under song.zip, the name by which folderWith looks up
    // the content.
    const auto inZip = [&](const QList<Entry>& entries) {
        return QVariantMap{{zipped, makeZip(entries)}};
    };

    QTest::newRow("sound with graphics beside")
        << QStringList{song, QStringLiteral("song.cdg")} << graphicsBeside << song << Status::Found
        << QString();
    QTest::newRow("graphics themselves")
        << QStringList{song, QStringLiteral("song.cdg")} << graphicsBeside
        << QStringLiteral("song.cdg") << Status::Found << QString();
    // Graphics can be read without a sound beside them, although soundFile refuses the same lone
    // file.
    QTest::newRow("graphics without their sound")
        << QStringList{QStringLiteral("song.cdg")} << graphicsBeside << QStringLiteral("song.cdg")
        << Status::Found << QString();
    QTest::newRow("sound alone") << QStringList{song} << QVariantMap() << song << Status::None
                                 << QString();
    // A MIDI song never takes graphics from a neighbour, even one with the same base name.
    QTest::newRow("MIDI with a .cdg beside")
        << QStringList{QStringLiteral("song.kar"), QStringLiteral("song.cdg")} << graphicsBeside
        << QStringLiteral("song.kar") << Status::None << QString();
    QTest::newRow("zip with graphics")
        << QStringList{zipped}
        << inZip({{QStringLiteral("a/Song.mp3"), mp3}, {QStringLiteral("a/Song.cdg"), cdg}})
        << zipped << Status::Found << QString();
    // An archive without graphics is a plain None, as for a lone sound file; Failed is kept for
    // graphics or archives that cannot be used.
    QTest::newRow("zip without graphics")
        << QStringList{zipped} << inZip({{song, mp3}}) << zipped << Status::None << QString();
    // The archive itself is refused for its two sounds, and that sentence has to reach the caller
    // unchanged.
    QTest::newRow("zip refused") << QStringList{zipped}
                                 << inZip({{song, mp3}, {QStringLiteral("b.ogg"), mp3}}) << zipped
                                 << Status::Failed
                                 << SongArchive::message(SongArchive::Fault::SeveralSounds);
    QTest::newRow("zip with locked graphics")
        << QStringList{zipped}
        << inZip({{song, mp3},
                  {QStringLiteral("song.cdg"), cdg, Entry::Packing::Deflated, Entry::Lock::Aes}})
        << zipped << Status::Failed << SongArchive::message(SongArchive::Fault::Encrypted);
    // Graphics that exist but hold no bytes are a failure, not None. The same is expected of an
    // empty file beside the sound in the next row.
    QTest::newRow("zip with empty graphics")
        << QStringList{zipped} << inZip({{song, mp3}, {QStringLiteral("song.cdg"), {}}}) << zipped
        << Status::Failed << QString();
    QTest::newRow("empty graphics beside")
        << QStringList{song, QStringLiteral("song.cdg")}
        << QVariantMap{{QStringLiteral("song.cdg"), QByteArray()}} << song << Status::Failed
        << QString();
    // The path names graphics directly, so a missing file is a failure; when a sound is asked
    // about, missing graphics mean None.
    QTest::newRow("missing graphics") << QStringList() << QVariantMap()
                                      << QStringLiteral("song.cdg") << Status::Failed << QString();
    QTest::newRow("graphics are a folder")
        << QStringList{QStringLiteral("song.cdg/")} << QVariantMap() << QStringLiteral("song.cdg")
        << Status::Failed << QString();
}

void TestSongFiles::graphicsOfEveryEntry() {
    QFETCH(QStringList, files);
    QFETCH(QVariantMap, contents);
    QFETCH(QString, path);
    QFETCH(Status, status);
    QFETCH(QString, error);
    const QString folder = folderWith(files, contents);
    const SongFiles::Graphics read = SongFiles::readGraphics(folder + path);
    QCOMPARE(read.status, status);
    // Data comes only with Found; the other two statuses must leave it empty.
    QCOMPARE(read.data, status == Status::Found ? graphics() : QByteArray());
    // A sentence is required for Failed and must be absent otherwise, which also covers the
    // failing rows that name no particular one.
    QCOMPARE(read.error.isEmpty(), status != Status::Failed);
    if (!error.isEmpty())
        QCOMPARE(read.error, error);
}

void TestSongFiles::graphicsOverTheCapAreRefused() {
    const QString folder = folderWith({QStringLiteral("song.mp3"), QStringLiteral("song.cdg")});
    QFile big(folder + QStringLiteral("song.cdg"));
    // One byte over the cap is the smallest size that must be refused, so a limit set even
    // slightly too high would fail here.
    QVERIFY(big.resize(SongArchive::maxGraphicsBytes + 1));  // sparse: nothing is written
    // Asked through the sound's path, so the cap is checked on graphics found beside it. The
    // sentence has to be the one that archives give for the same fault.
    const SongFiles::Graphics read = SongFiles::readGraphics(folder + QStringLiteral("song.mp3"));
    QCOMPARE(read.status, Status::Failed);
    QCOMPARE(read.error, SongArchive::message(SongArchive::Fault::GraphicsTooBig));
}

// Runs without a graphical application object, so no display is needed.
QTEST_GUILESS_MAIN(TestSongFiles)
#include "test_song_files.moc"
