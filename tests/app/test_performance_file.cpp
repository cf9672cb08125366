// Where a recorded performance goes: the music folder's Lirovane/, and a file name made of the
// entry's name and the moment that stays one file inside that folder whatever the name holds,
// numbered when it is taken.

#include "app/performance_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Month, day, hour, minute and second all have one digit, so the stamp below also checks the zero
// padding.
const QDateTime moment(QDate(2024, 3, 5), QTime(7, 8, 9));
// Starts with the space that parts it from the entry's name, so tests append it directly to the
// expected name. The time is written with hyphens, as Windows allows no colon in a file name.
const QString stamp = QStringLiteral(" 2024-03-05 07-08-09.flac");

// Counts copies of the text, not characters or bytes: 60 microphones, each a surrogate pair, make
// 120 QChars and 240 bytes of UTF-8.
QString repeated(const QString& text, int times) {
    QString out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

}  // namespace

// Qt Test runs a slot once for each row its _data slot adds, so every row gets temporary folders
// of its own.
class TestPerformanceFile : public QObject {
    Q_OBJECT
private slots:
    void folder_data();
    void folder();
    void nameStaysInTheFolder_data();
    void nameStaysInTheFolder();
    void dateAndTime_data();
    void dateAndTime();
    void takenNamesAreNumbered_data();
    void takenNamesAreNumbered();
};

void TestPerformanceFile::folder_data() {
    QTest::addColumn<QByteArray>("userDirs");  // user-dirs.dirs, or none when empty
    QTest::addColumn<QString>("expected");     // under the home folder
    QTest::newRow("the system names none") << QByteArray() << QStringLiteral("Music/Lirovane");
    QTest::newRow("named in the home folder")
        << QByteArray("XDG_MUSIC_DIR=\"$HOME/Музыка\"\n") << QStringLiteral("Музыка/Lirovane");
    QTest::newRow("named elsewhere")
        << QByteArray("XDG_MUSIC_DIR=\"/srv/звук\"\n") << QStringLiteral("/srv/звук/Lirovane");
}

void TestPerformanceFile::folder() {
#ifndef Q_OS_LINUX
    QSKIP("the music folder is named by the XDG user folders on Linux only");
#else
    QFETCH(QByteArray, userDirs);
    QFETCH(QString, expected);
    QTemporaryDir home;
    // The environment belongs to the whole process, so the old values are kept for the rows and
    // tests that follow.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    // Opening a file for writing does not create its parent folder, so config has to exist first.
    QDir(home.path()).mkdir(QStringLiteral("config"));
    if (!userDirs.isEmpty()) {
        // The destructor closes the file at the end of this block, so its bytes are written out
        // before performanceFolder() is asked.
        QFile file(home.filePath(QStringLiteral("config/user-dirs.dirs")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(userDirs);
    }
    const QString folder = performanceFolder();
    // Put back before the comparison: a failing QCOMPARE returns at once and would leave HOME
    // pointing at a deleted folder.
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
    // filePath() joins a relative path to the temporary home but returns an absolute one as it is,
    // so "/srv/звук/Lirovane" is compared unchanged.
    QCOMPARE(folder, QDir(home.path()).filePath(expected));
#endif
}

void TestPerformanceFile::nameStaysInTheFolder_data() {
    QTest::addColumn<QString>("entryName");
    QTest::addColumn<QString>("expected");  // before the date
    QTest::newRow("a plain name") << QStringLiteral("Песня о тревожной молодости")
                                  << QStringLiteral("Песня о тревожной молодости");
    // Slashes become underscores and leading dots go, so ".._.._x" ends as "_.._x". The inner dots
    // may stay: with no separator beside them they do not lead up a folder.
    QTest::newRow("up and out") << QStringLiteral("../../x") << QStringLiteral("_.._x");
    QTest::newRow("a folder and a name") << QStringLiteral("a/b") << QStringLiteral("a_b");
    QTest::newRow("an absolute path")
        << QStringLiteral("/etc/passwd") << QStringLiteral("_etc_passwd");
    QTest::newRow("a backslash") << QStringLiteral("\\") << QStringLiteral("_");
    QTest::newRow("a Windows path")
        << QStringLiteral("C:\\Windows") << QStringLiteral("C__Windows");
    // Each refused character gets its own underscore, with no merging: the four in a row stand for
    // >, |, * and the opening quote.
    QTest::newRow("what Windows refuses")
        << QStringLiteral("да? <нет>|*\"может\"") << QStringLiteral("да_ _нет____может_");
    QTest::newRow("a NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b")
                           << QStringLiteral("a b");
    // Control characters turn into spaces, not underscores; the one made from the final \x7f is
    // then trimmed off the end.
    QTest::newRow("control characters")
        << QStringLiteral("раз\nдва\tтри\x7f") << QStringLiteral("раз два три");
    // A lone surrogate has no valid UTF-8 form, so it is replaced before the name reaches the file
    // system.
    QTest::newRow("half a surrogate pair")
        << QStringLiteral("a") + QChar(0xD800) + u'b' << QStringLiteral("a_b");
    // Once leading dots and spaces are dropped nothing is left here, so the fixed word takes the
    // name's place, as it does for an empty name.
    QTest::newRow("a dot") << QStringLiteral(".") << QStringLiteral("Исполнение");
    QTest::newRow("two dots") << QStringLiteral("..") << QStringLiteral("Исполнение");
    QTest::newRow("hidden") << QStringLiteral(".hidden") << QStringLiteral("hidden");
    QTest::newRow("dots and spaces first") << QStringLiteral(" . .name") << QStringLiteral("name");
    QTest::newRow("empty") << QString() << QStringLiteral("Исполнение");
    QTest::newRow("spaces only") << QStringLiteral("   ") << QStringLiteral("Исполнение");
    // The limit is 200 bytes of UTF-8, not 200 letters: 100 of these fill it. With the 25 bytes of
    // the stamp that makes 225, below the 255 that common file systems allow.
    QTest::newRow("5000 letters of two bytes")
        << repeated(QStringLiteral("я"), 5000) << repeated(QStringLiteral("я"), 100);
    QTest::newRow("300 letters of one byte")
        << repeated(QStringLiteral("a"), 300) << repeated(QStringLiteral("a"), 200);
    // The 50th four-byte character would pass 200 bytes by one: it goes whole.
    QTest::newRow("cut between characters") << u'a' + repeated(QStringLiteral("\U0001F3A4"), 60)
                                            << u'a' + repeated(QStringLiteral("\U0001F3A4"), 49);
    // The cut at 200 bytes keeps the 199 letters and the space, so trailing spaces have to be
    // trimmed after cutting, not just before.
    QTest::newRow("a cut that ends in a space")
        << repeated(QStringLiteral("a"), 199) + u' ' + repeated(QStringLiteral("b"), 10)
        << repeated(QStringLiteral("a"), 199);
}

void TestPerformanceFile::nameStaysInTheFolder() {
    QFETCH(QString, entryName);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    // One level below the temporary folder, so a name that climbed out would leave its file in
    // dir, where the last check would list it.
    const QString folder = dir.filePath(QStringLiteral("Lirovane"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = performanceFilePath(folder, entryName, moment);
    QCOMPARE(QFileInfo(path).fileName(), expected + stamp);
    QCOMPARE(QFileInfo(path).absolutePath(), folder);
    // The file system takes the name, and the file lands in the folder and nowhere else.
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    file.close();
    // Without QDir::Hidden a file whose name began with a dot would be missing from the list.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{expected + stamp});
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Lirovane")});
}

void TestPerformanceFile::dateAndTime_data() {
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("expected");
    QTest::newRow("morning, padded") << moment << QStringLiteral("Имя 2024-03-05 07-08-09.flac");
    QTest::newRow("the last second of a year") << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59))
                                               << QStringLiteral("Имя 1999-12-31 23-59-59.flac");
    // Hours run from 00 to 23, so midnight is 00 and not 12.
    QTest::newRow("midnight") << QDateTime(QDate(2030, 1, 1), QTime(0, 0))
                              << QStringLiteral("Имя 2030-01-01 00-00-00.flac");
}

void TestPerformanceFile::dateAndTime() {
    QFETCH(QDateTime, when);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    // The folder is empty, so no number is added after the time.
    QCOMPARE(QFileInfo(performanceFilePath(dir.path(), QStringLiteral("Имя"), when)).fileName(),
             expected);
}

void TestPerformanceFile::takenNamesAreNumbered_data() {
    QTest::addColumn<QStringList>("there");  // before the date's suffix: "" the plain name
    QTest::addColumn<QString>("expected");
    QTest::newRow("free") << QStringList{} << QString();
    QTest::newRow("taken") << QStringList{QString()} << QStringLiteral(" (2)");
    QTest::newRow("taken twice") << QStringList{QString(), QStringLiteral(" (2)")}
                                 << QStringLiteral(" (3)");
    // The lowest free number is taken, not one past the highest: (3) exists, yet (2) is given.
    QTest::newRow("the first free number")
        << QStringList{QString(), QStringLiteral(" (3)")} << QStringLiteral(" (2)");
    // "link" is a marker for the test body, not a suffix. QFile::exists() follows links and
    // reports false for a broken one, so that check alone would take the name for free.
    QTest::newRow("a link that leads nowhere")
        << QStringList{QStringLiteral("link")} << QStringLiteral(" (2)");
}

void TestPerformanceFile::takenNamesAreNumbered() {
    QFETCH(QStringList, there);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("Песня 2024-03-05 07-08-09"));
    for (const QString& suffix : there) {
        if (suffix == QLatin1String("link")) {
#ifdef Q_OS_WIN
            QSKIP("no symbolic links without developer mode");
#endif
            // The target "nowhere" is never created; the link itself occupies the plain name.
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")),
                                base + QStringLiteral(".flac")));
            continue;
        }
        // Opening for writing is enough to create an empty file, which is closed at the end of
        // this pass.
        QFile file(base + suffix + QStringLiteral(".flac"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(performanceFilePath(dir.path(), QStringLiteral("Песня"), moment),
             base + expected + QStringLiteral(".flac"));
}

// No window is used, so a QCoreApplication is enough and the test needs no display.
QTEST_GUILESS_MAIN(TestPerformanceFile)

#include "test_performance_file.moc"
