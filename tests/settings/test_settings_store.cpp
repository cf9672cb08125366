// The settings store on its own: exact round trips, the designed keys, what it keeps of files it
// did not write, and how it treats damaged and hand-edited files.

#include "entries/entry_storage.h"
#include "settings/ini_document.h"
#include "settings/settings_store.h"
#include "support/settings_fixtures.h"

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

using SettingsFixtures::fileBytes;
using SettingsFixtures::storedValues;
using SettingsFixtures::valuesFor;

namespace {

// The store takes the section as a QString, while EntryStorage holds it as a Latin-1 string;
// keysInDesignedOrder pins its spelling.
const QString section = QString::fromLatin1(EntryStorage::section);

// Opens without the Text flag, so line ends and invalid sequences reach the disk exactly as given.
// The file is closed on return, before a store reads it. A failed check marks the test as failed
// but leaves only this helper, not the test that called it.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Gives bare file names, sorted, so that two listings taken at different times can be compared
// directly.
QStringList damagedCopies(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("Lirovane.ini.damaged-*")}, QDir::Files,
                                  QDir::Name);
}

// The text in Windows-1251, for the letters, digits and signs the tests' texts use.
QByteArray inWindows1251(const QString& text) {
    QByteArray bytes;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The letters А to я lie in one run in both Unicode and Windows-1251: К is U+041A, so it
        // becomes 0xC0 + 0x0A = 0xCA. The five signs outside that run are paired by position with
        // the byte string, № at index 3 giving 0xB9. Any other character turns into '?', so a new
        // test text that needs more signs has to extend both strings together.
        if (u < 0x80)
            bytes += char(u);
        else if (u >= 0x0410 && u <= 0x044F)
            bytes += char(0xC0 + (u - 0x0410));
        else if (const qsizetype at = QStringView(u"Ё«ё№»").indexOf(c); at >= 0)
            bytes += "\xA8\xAB\xB8\xB9\xBB"[at];
        else
            bytes += '?';
    }
    return bytes;
}

bool isUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end count as an error; otherwise the decoder would
    // hold it back and wait for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a proxy that converts only when it is turned into a string. The otherwise
    // unused variable forces that, and without it hasError() would have nothing to report.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// Hidden and system files are listed too, so that a leftover temporary file with a leading dot is
// noticed.
QStringList otherFiles(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.removeAll(QStringLiteral("Lirovane.ini"));
    return names;
}

}  // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void firstRunReadsEmpty();
    void keysInDesignedOrder();
    void foreignContentSurvivesWrite();
    void entryWriteLeavesCaption();
    void damagedFile_data();
    void damagedFile();
    void windows1251_data();
    void windows1251();
    void windows1251Table();
    void unreadableFileIsNeverReplaced();
    void defaultPathFollowsConfigHome();

private:
    // One folder serves the whole run and goes away with the object. Each test, and each row of
    // the table-driven ones, works in a subfolder of its own, so files and damaged copies of one
    // case cannot be counted in another.
    QTemporaryDir dir_;
};

void TestSettingsStore::roundTrip_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("cyrillic") << QStringLiteral("Калинка-малинка, ёж Ё");
    // Unquoted values lose their trailing blanks when read (see "unquoted comma" in
    // damagedFile_data), so blanks at the ends survive only if the writer protects them.
    QTest::newRow("blanks at both ends") << QStringLiteral("  две пробелы  ");
    QTest::newRow("tab at the ends") << QStringLiteral("\tтаб\t");
    QTest::newRow("only blanks") << QStringLiteral("   ");
    QTest::newRow("empty") << QString();
    QTest::newRow("equals") << QStringLiteral("a=b==c=");
    QTest::newRow("semicolon") << QStringLiteral("; not a comment");
    QTest::newRow("hash") << QStringLiteral("# not a comment #");
    QTest::newRow("double quotes") << QStringLiteral("\"quoted\" and \"");
    QTest::newRow("lone quote") << QStringLiteral("\"");
    QTest::newRow("single quotes") << QStringLiteral("it's 'here'");
    QTest::newRow("backslashes") << QStringLiteral("C:\\Музыка\\песня.mid\\");
    // Each backslash here is a character of the text: "\n" must come back as a backslash and an n,
    // not as a line break.
    QTest::newRow("escape-like") << QStringLiteral("\\n \\t \\x41 \\u0041 \\\"");
    QTest::newRow("cr lf tab") << QStringLiteral("line1\r\nline2\rline3\nend\t");
    // The NUL stands last, so a text cut at a zero byte would come back one character short.
    QTest::newRow("control chars") << QString(QChar(1)) + QChar(0x1F) + QChar(0x7F) + QChar(0);
    // These are forms that QSettings gives a meaning of its own in INI files; here they are plain
    // text.
    QTest::newRow("at sign") << QStringLiteral("@Variant(\\0\\0) @ByteArray(x)");
    QTest::newRow("brackets") << QStringLiteral("[parametrs]");
    QTest::newRow("bracket ends") << QStringLiteral("]x[");
    QTest::newRow("comma list") << QStringLiteral("a, b, c");
    QTest::newRow("percent and url signs") << QStringLiteral("%20 %s %1 ? & #");
    // U+FEFF is dropped as a byte order mark only at the start of a file; inside a value it is a
    // character like any other.
    QTest::newRow("bom inside") << QString(QChar(0xFEFF)) + QStringLiteral("x");
    QTest::newRow("astral") << QStringLiteral("🎤 🎶");
    // A lone surrogate has no valid UTF-8 form, so encoding the text directly would lose it; the
    // file has to hold it in some other way.
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + QStringLiteral("z");
    QTest::newRow("real path") << QStringLiteral("/home/user/Мои песни/#1 50% ?&  .kar");
    QTest::newRow("100000 characters") << QString(100000, QChar(u'ж'));
    QString mixed;
    // The literal has 14 characters, and i % 15 also reaches index 14, its terminating zero, so
    // NUL is in the mixture as well.
    for (int i = 0; i < 100000; ++i) mixed += QChar(u" =;#\"\\\n\r\t@[]жa"[i % 15]);
    QTest::newRow("100000 mixed characters") << mixed;
}

void TestSettingsStore::roundTrip() {
    QFETCH(QString, text);
    const QString path = dir_.filePath(
        QStringLiteral("round/%1/Lirovane.ini").arg(QString::fromLatin1(QTest::currentDataTag())));
    // The value in every one of the 21 places, and in a key next to others that must not change.
    QStringList texts;
    // The text goes into the ten odd places and a different neighbour into each of the eleven even
    // ones. If a value broke out of its line or swallowed the next, a neighbour would read wrong.
    for (int i = 0; i < 21; ++i) texts << (i % 2 ? text : QStringLiteral("сосед %1").arg(i));
    {
        SettingsStore store(path);
        QString error;
        QVERIFY2(store.write(section, valuesFor(texts), &error), qPrintable(error));
    }
    // A second store object has to get everything from the file, so nothing the first one
    // remembers can hide a fault in what was written.
    SettingsStore fresh(path);
    QCOMPARE(storedValues(fresh), texts);
    QVERIFY(fresh.inspect().complete);
    QVERIFY(fresh.takeDamageNotice().isEmpty());

    // Written a second time over itself, the file does not change.
    const QByteArray first = fileBytes(path);
    // Writing what is already there must give identical bytes: no keys added twice, no escapes
    // doubled, no blank lines piling up.
    QVERIFY(fresh.write(section, valuesFor(texts)));
    QCOMPARE(fileBytes(path), first);
}

void TestSettingsStore::firstRunReadsEmpty() {
    const QString path = dir_.filePath(QStringLiteral("first/Lirovane/Lirovane.ini"));
    SettingsStore store(path);
    QCOMPARE(storedValues(store), QStringList(21, QString()));
    const SettingsStore::ReadReport report = store.inspect();
    QVERIFY(!report.exists);
    // A missing file counts as complete, since nothing was lost; only exists tells a first run
    // from a whole file.
    QVERIFY(report.complete);
    QVERIFY(store.takeDamageNotice().isEmpty());
    QVERIFY2(!QFileInfo::exists(QFileInfo(path).absolutePath()), "reading created the folder");

    // The first write makes the folder and the file.
    QVERIFY(store.write(section, valuesFor(QStringList(21, QString()))));
    // Even 21 empty texts create the file, so a stored empty state differs from a first run on
    // disk though both read the same.
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(storedValues(store), QStringList(21, QString()));
}

void TestSettingsStore::keysInDesignedOrder() {
    QStringList expected;
    for (int n = 1; n <= 10; ++n) expected << QStringLiteral("file%1").arg(n);
    for (int n = 1; n <= 10; ++n) expected << QStringLiteral("name%1").arg(n);
    expected << QStringLiteral("windowcaption");
    // The names are spelled out here rather than taken from EntryStorage, because they are the
    // file format: with a renamed key or section, the values in existing files would no longer be
    // found.
    QCOMPARE(EntryStorage::allKeys(), expected);
    QCOMPARE(EntryStorage::entryKeys(), expected.mid(0, 20));
    QCOMPARE(QString::fromLatin1(EntryStorage::section), QStringLiteral("parametrs"));

    const QString path = dir_.filePath(QStringLiteral("order/Lirovane.ini"));
    SettingsStore store(path);
    QStringList texts;
    // Index 3 is file4. It is left empty to show that an empty value keeps its line, and its place
    // among the others.
    for (int i = 0; i < 21; ++i) texts << (i == 3 ? QString() : QStringLiteral("v%1").arg(i));
    QVERIFY(store.write(section, valuesFor(texts)));

    // Blank lines are skipped, so the section heading is entry 0 and key number n is entry n, as
    // the checks of entries 1 and 4 rely on.
    const QStringList lines = QString::fromUtf8(fileBytes(path)).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), QStringLiteral("[parametrs]"));
    QStringList keys;
    for (const QString& line : lines.mid(1)) keys << line.section(u'=', 0, 0);
    QCOMPARE(keys, expected);
    QCOMPARE(lines.value(1), QStringLiteral("file1=\"v0\""));
    QCOMPARE(lines.value(4), QStringLiteral("file4="));  // empty text, still stored
}

void TestSettingsStore::foreignContentSurvivesWrite() {
    const QString path = dir_.filePath(QStringLiteral("foreign/Lirovane.ini"));
    writeBytes(path,
               "; kept by hand\n"
               "[other]\n"
               "colour=blue\n"
               "[parametrs]\n"
               "# about the entries\n"
               "file1=\"old\"\n"
               "volume=\"11\"\n"
               "[last]\n"
               "x=\"1\"\n");
    SettingsStore store(path);
    QVERIFY(store.inspect().complete);
    // Of the 21 keys only file1 is in the file already. It has to be replaced where it stands, and
    // the other 20 have to go into [parametrs] without disturbing volume or the section after it.
    QVERIFY(store.write(section, valuesFor(QStringList(21, QStringLiteral("новое")))));

    SettingsStore fresh(path);
    QCOMPARE(storedValues(fresh), QStringList(21, QStringLiteral("новое")));
    QCOMPARE(fresh.read(QStringLiteral("other"), QStringLiteral("colour")), QStringLiteral("blue"));
    QCOMPARE(fresh.read(section, QStringLiteral("volume")), QStringLiteral("11"));
    QCOMPARE(fresh.read(QStringLiteral("last"), QStringLiteral("x")), QStringLiteral("1"));
    const QString text = QString::fromUtf8(fileBytes(path));
    QVERIFY(text.startsWith(QStringLiteral("; kept by hand\n")));
    // The comment must still stand directly above its key, which shows that file1 was changed in
    // place and not removed and added again at the end.
    QVERIFY(text.contains(QStringLiteral("# about the entries\nfile1=")));
    QVERIFY(fresh.inspect().complete);
    QVERIFY(damagedCopies(QFileInfo(path).absolutePath()).isEmpty());
}

void TestSettingsStore::entryWriteLeavesCaption() {
    const QString path = dir_.filePath(QStringLiteral("entries/Lirovane.ini"));
    SettingsStore store(path);
    QVERIFY(store.write(section, valuesFor(QStringList(21, QStringLiteral("старое")))));
    // The list stops short of the 21st place, the caption, so this write must leave the stored
    // caption alone instead of clearing it.
    QStringList entries(20, QStringLiteral("новое"));
    QVERIFY(store.write(section, valuesFor(entries)));
    QCOMPARE(storedValues(SettingsStore(path)), entries << QStringLiteral("старое"));
}

void TestSettingsStore::damagedFile_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("damaged");
    // key=value pairs the store must give; every other of the 21 keys reads empty. "*" as the
    // only key: the values are not checked (random bytes).
    QTest::addColumn<QStringList>("expected");

    // Two backslashes in the file stand for one in the value, since quoted values use escapes:
    // file1 reads as C:\a.mid. Several rows append their damage to these lines, which must still
    // read in full.
    const QByteArray good = "[parametrs]\nfile1=\"C:\\\\a.mid\"\nname1=\"Один\"\n";
    QTest::newRow("empty file") << QByteArray() << false << QStringList();
    // What stands before the break is kept as the value; the file is still reported as damaged
    // because the closing quote is missing.
    QTest::newRow("truncated mid-value")
        << QByteArray(good + "name2=\"Два и тр") << true
        << QStringList{"file1=C:\\a.mid", "name1=Один", "name2=Два и тр"};
    // A backslash with nothing after it is dropped and the text before it kept.
    QTest::newRow("truncated mid-escape")
        << QByteArray(good + "name2=\"Два\\") << true
        << QStringList{"file1=C:\\a.mid", "name1=Один", "name2=Два"};
    QByteArray noise(4096, '\0');
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    QRandomGenerator random(20240601);
    for (char& c : noise) c = char(random.bounded(256));
    QTest::newRow("random bytes") << noise << true << QStringList{"*"};
    QTest::newRow("random bytes after good lines")
        << QByteArray(good + "\n\xff\xfe\x80garbage\n") << true
        << QStringList{"file1=C:\\a.mid", "name1=Один"};
    // The heading is still taken as [parametrs], so the keys below it are not lost, but the file
    // counts as damaged.
    QTest::newRow("missing ]") << QByteArray("[parametrs\nfile2=\"два\"\n") << true
                               << QStringList{"file2=два"};
    QTest::newRow("text after ]") << QByteArray("[parametrs] x\nfile2=\"два\"\n") << true
                                  << QStringList{"file2=два"};
    // Only the bad line is passed over; the key after it must still be read.
    QTest::newRow("line without =") << QByteArray(good + "just some words\nname3=\"три\"\n") << true
                                    << QStringList{"file1=C:\\a.mid", "name1=Один", "name3=три"};
    // Without quotes the value runs to the end of the line: commas and single backslashes are
    // plain text, and trailing blanks are dropped. This is how a hand-written file may look, so it
    // is not damage.
    QTest::newRow("unquoted comma")
        << QByteArray("[parametrs]\nfile1=D:\\Песни\\a, b.mid  \nname1=Раз, два\n") << false
        << QStringList{"file1=D:\\Песни\\a, b.mid", "name1=Раз, два"};
    // An open quote ends with its line and does not run on into name2.
    QTest::newRow("unterminated quote")
        << QByteArray("[parametrs]\nname1=\"без конца\nname2=\"два\"\n") << true
        << QStringList{"name1=без конца", "name2=два"};
    QTest::newRow("text after the quote")
        << QByteArray("[parametrs]\nname1=\"раз\" два\n") << true << QStringList{"name1=раз"};
    // The value stops before the escape that is not known, so a\qb gives just a, and reading goes
    // on with the next line.
    QTest::newRow("unknown escape") << QByteArray("[parametrs]\nname1=\"a\\qb\"\nname2=\"два\"\n")
                                    << true << QStringList{"name1=a", "name2=два"};
    // Neither the byte order mark nor CRLF line ends are damage, and no carriage return may end up
    // in a value. The blank inside the quotes of file1 stays.
    QTest::newRow("bom and crlf")
        << QByteArray(
               "\xef\xbb\xbf[parametrs]\r\nfile1=\"a b \"\r\nname1=\"Имя\"\r\n"
               "windowcaption=Мой заголовок\r\n")
        << false << QStringList{"file1=a b ", "name1=Имя", "windowcaption=Мой заголовок"};
    QTest::newRow("missing keys") << QByteArray("[parametrs]\nname10=\"десять\"\n") << false
                                  << QStringList{"name10=десять"};
    // Keys and sections are matched with their case, so File1 and [Parametrs] are foreign content,
    // as is file11. None of them may show up in file1 or name1, and none counts as damage.
    QTest::newRow("extra keys")
        << QByteArray(
               "[parametrs]\nfile11=\"x\"\nFile1=\"X\"\nfile1=\"один\"\n[Parametrs]\nname1=y\n")
        << false << QStringList{"file1=один"};
    QTest::newRow("duplicate key: the last counts")
        << QByteArray("[parametrs]\nfile1=\"a\"\nfile1=\"b\"\n") << false << QStringList{"file1=b"};
    // Windows-1251, as an old editor writes it: no damage (see windows1251).
    QTest::newRow("not utf-8")
        << QByteArray("[parametrs]\nname1=\"\xcf\xf0\xe8\xe2\xe5\xf2\"\nname2=\"два\"\n") << false
        << QStringList{"name1=Привет", "name2=два"};
}

void TestSettingsStore::damagedFile() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, damaged);
    QFETCH(QStringList, expected);

    const QString folder = dir_.filePath(QStringLiteral("damaged/%1").arg(QTest::currentDataTag()));
    const QString path = folder + QStringLiteral("/Lirovane.ini");
    writeBytes(path, bytes);

    SettingsStore store(path);
    const QStringList read = storedValues(store);
    if (expected != QStringList{QStringLiteral("*")}) {
        // Starts from 21 empty texts, so a key the row does not list is checked as well: it must
        // read empty and not pick up something from the damaged part.
        QStringList want(21, QString());
        for (const QString& pair : expected) {
            const int at = EntryStorage::allKeys().indexOf(pair.section(u'=', 0, 0));
            QVERIFY2(at >= 0, qPrintable(pair));
            // Takes everything after the first '=', so an expected value may itself contain that
            // sign.
            want[at] = pair.section(u'=', 1);
        }
        QCOMPARE(read, want);
    }
    QCOMPARE(store.inspect().complete, !damaged);
    QCOMPARE(fileBytes(path), bytes);  // reading never changes the file

    const QString notice = store.takeDamageNotice();
    const QStringList copies = damagedCopies(folder);
    if (!damaged) {
        QVERIFY2(notice.isEmpty(), qPrintable(notice));
        QVERIFY(copies.isEmpty());
    } else {
        // The store has been read and inspected by now, yet there must be one copy, not one for
        // each access.
        QCOMPARE(copies.size(), 1);
        // The pattern is anchored at both ends: eight digits, a dash and six digits, with nothing
        // after them.
        QVERIFY2(QRegularExpression(QStringLiteral("^Lirovane\\.ini\\.damaged-\\d{8}-\\d{6}$"))
                     .match(copies.first())
                     .hasMatch(),
                 qPrintable(copies.first()));
        const QString copy = folder + u'/' + copies.first();
        // The copy holds the original bytes, not the decoded text, so whatever the reader could
        // not make out is still there to be recovered by hand.
        QCOMPARE(fileBytes(copy), bytes);
        QCOMPARE(store.inspect().backupPath, copy);
        QVERIFY2(notice.contains(QStringLiteral("повреждён")), qPrintable(notice));
        QVERIFY2(notice.contains(QDir::toNativeSeparators(copy)), qPrintable(notice));
        QVERIFY2(notice.contains(QDir::toNativeSeparators(path)), qPrintable(notice));
        QVERIFY(store.takeDamageNotice().isEmpty());  // told once
    }

    // The close stores what was read (plus the caption); the file is whole from then on, the
    // copy stays, and the next start reads the same and is told nothing.
    QStringList closing = read;
    // Index 20 is windowcaption, the last of the 21 keys. For the random bytes the other 20 places
    // hold whatever was read, and that too must survive being written and read again.
    closing[20] = QStringLiteral("Заголовок");
    QString error;
    QVERIFY2(store.write(section, valuesFor(closing), &error), qPrintable(error));
    QVERIFY(store.takeDamageNotice().isEmpty());
    // Replacing a damaged file makes no second copy; the one made on reading is enough.
    QCOMPARE(damagedCopies(folder), copies);
    SettingsStore next(path);
    QCOMPARE(storedValues(next), closing);
    QVERIFY(next.inspect().complete);
    QVERIFY(next.takeDamageNotice().isEmpty());
    QCOMPARE(otherFiles(folder), copies);  // no temporary file left behind
}

void TestSettingsStore::windows1251_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("damaged");
    // key=value pairs the store must give; every other of the 21 keys reads empty.
    QTest::addColumn<QStringList>("expected");
    // Lines the file must hold, in UTF-8, after the next write.
    QTest::addColumn<QStringList>("kept");

    // Besides the values, this row follows the foreign lines: the comment and the section [другое]
    // must be turned into UTF-8 too, and the unquoted цвет comes out quoted.
    QTest::newRow("names and caption written by an old editor")
        << inWindows1251(QStringLiteral("; Мои песни, записано вручную\r\n"
                                        "[parametrs]\r\n"
                                        "file1=C:\\Музыка\\Калинка.mid\r\n"
                                        "name1=Калинка\r\n"
                                        "name2=\"Ёлочка, ёж и «Подмосковные вечера» №2\"\r\n"
                                        "name10=Всё её\r\n"
                                        "windowcaption=Моя коллекция караоке\r\n"
                                        "[другое]\r\n"
                                        "цвет=синий\r\n"))
        << false
        << QStringList{"file1=C:\\Музыка\\Калинка.mid", "name1=Калинка",
                       "name2=Ёлочка, ёж и «Подмосковные вечера» №2", "name10=Всё её",
                       "windowcaption=Моя коллекция караоке"}
        << QStringList{"; Мои песни, записано вручную", "[другое]", "цвет=\"синий\""};
    // An old editor opened the file the program wrote and changed one name: the other lines
    // keep their UTF-8 bytes.
    QTest::newRow("one line edited in an old editor")
        << QByteArray("[parametrs]\nfile1=\"/музыка/первая.mid\"\nname1=\"Первая\"\n" +
                      inWindows1251(QStringLiteral("name2=\"Вторая, новая\"\n")) +
                      "windowcaption=\"Заголовок\"\n")
        << false
        << QStringList{"file1=/музыка/первая.mid", "name1=Первая", "name2=Вторая, новая",
                       "windowcaption=Заголовок"}
        << QStringList{"name2=\"Вторая, новая\""};
    // Byte 0xE9 is й in Windows-1251, so the name reads "cafй" whatever its writer meant. The
    // single backslashes of the unquoted path are doubled once the value is stored in quotes.
    QTest::newRow("stray bytes in an ascii file")
        << QByteArray(
               "[parametrs]\nfile1=C:\\Songs\\caf\xe9.mid\nname1=\"\x93Hello\x94 \x96 me\"\n")
        << false << QStringList{"file1=C:\\Songs\\cafй.mid", "name1=“Hello” – me"}
        << QStringList{"file1=\"C:\\\\Songs\\\\cafй.mid\""};
    // These bytes lie outside the run from А to я, where no simple offset gives the character, so
    // each has to come from the table.
    QTest::newRow("signs and letters outside А-я")
        << QByteArray(
               "[parametrs]\nname1=\x88\xb9\xab\xbb\x96\x97\x85\xa8\xb8\xaa\xba\xb2\xb3\xaf"
               "\xbf\xa1\xa2\xa5\xb4\x80\x90\x99\n")
        << false << QStringList{"name1=€№«»–—…ЁёЄєІіЇїЎўҐґЂђ™"} << QStringList();
    // UTF-8 stays UTF-8, though every byte of it would be a Windows-1251 letter or sign too.
    QTest::newRow("utf-8 left as it is")
        << QByteArray("[parametrs]\nname1=\"Привет, ёж\"\nname2=Ёлка «в лесу»\nname3=Её\n") << false
        << QStringList{"name1=Привет, ёж", "name2=Ёлка «в лесу»", "name3=Её"}
        << QStringList{"name3=\"Её\""};
    // UTF-8 that lost bytes is damaged UTF-8, not Windows-1251.
    QTest::newRow("utf-8 with a broken byte")
        << QByteArray("[parametrs]\nname1=\"Калинка\xff\"\nname2=\"два\"\n") << true
        << QStringList{"name1=Калинка\uFFFD", "name2=два"} << QStringList();
    // 0xD1 opens a two-byte letter whose second byte is gone. It gives one U+FFFD, and the
    // Cyrillic before it on the same line marks the line as UTF-8 rather than Windows-1251.
    QTest::newRow("utf-8 cut inside a letter")
        << QByteArray("[parametrs]\nname1=\"Один\"\nname2=\"Два и т\xd1") << true
        << QStringList{"name1=Один", "name2=Два и т\uFFFD"} << QStringList();
}

void TestSettingsStore::windows1251() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, damaged);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, kept);

    const QString folder = dir_.filePath(QStringLiteral("1251/%1").arg(QTest::currentDataTag()));
    const QString path = folder + QStringLiteral("/Lirovane.ini");
    writeBytes(path, bytes);

    QStringList want(21, QString());
    for (const QString& pair : expected) {
        const int at = EntryStorage::allKeys().indexOf(pair.section(u'=', 0, 0));
        QVERIFY2(at >= 0, qPrintable(pair));
        want[at] = pair.section(u'=', 1);
    }
    SettingsStore store(path);
    QCOMPARE(storedValues(store), want);
    QCOMPARE(store.inspect().complete, !damaged);
    const QString notice = store.takeDamageNotice();
    // The two must differ: an undamaged file gives no notice, a damaged one has to give some text.
    QVERIFY2(notice.isEmpty() != damaged, qPrintable(notice));
    QCOMPARE(damagedCopies(folder).size(), damaged ? 1 : 0);
    QCOMPARE(fileBytes(path), bytes);  // reading never changes the file

    // The next write stores UTF-8 throughout, the same texts and everything else it held.
    QString error;
    // The values are written back unchanged, so any difference found afterwards comes from the
    // change of encoding. The damaged rows go through this as well and must read as complete files
    // afterwards.
    QVERIFY2(store.write(section, valuesFor(want), &error), qPrintable(error));
    const QByteArray stored = fileBytes(path);
    QVERIFY2(isUtf8(stored), stored.constData());
    const QStringList lines = QString::fromUtf8(stored).split(u'\n');
    // Whole lines are compared after splitting at the line feed, so a carriage return left over
    // from the old file would make this fail.
    for (const QString& line : kept) QVERIFY2(lines.contains(line), qPrintable(line));
    SettingsStore next(path);
    QCOMPARE(storedValues(next), want);
    QVERIFY(next.inspect().complete);
    QVERIFY(next.takeDamageNotice().isEmpty());
    if (bytes.contains("[другое]"))
        QCOMPARE(next.read(QStringLiteral("другое"), QStringLiteral("цвет")),
                 QStringLiteral("синий"));
}

void TestSettingsStore::windows1251Table() {
    // Every byte of the upper half, as Qt's ICU converter reads Windows-1251.
    QStringDecoder reference("windows-1251");
    // The converter comes from ICU, and a Qt built without it has nothing to compare against; the
    // store's own table does not depend on it.
    if (!reference.isValid())
        QSKIP("this Qt has no Windows-1251 converter to compare with");
    QByteArray upper;
    for (int b = 0x80; b <= 0xFF; ++b) upper += char(b);
    const QString path = dir_.filePath(QStringLiteral("1251-table/Lirovane.ini"));
    // The bytes rise from 0x80 to 0xFF, so no lead byte is followed by a continuation byte and
    // nothing in the line can pass for UTF-8. The whole value therefore has to go through the
    // Windows-1251 table.
    writeBytes(path, "[parametrs]\nname1=" + upper + "\n");
    SettingsStore store(path);
    const QString read = store.read(section, QStringLiteral("name1"));
    const QString expected = reference.decode(upper);
    // Checked before the loop, since at(i) needs all 128 characters and a dropped one would shift
    // every comparison after it.
    QCOMPARE(read.size(), 128);
    for (int i = 0; i < 128; ++i)
        QVERIFY2(read.at(i) == expected.at(i),
                 qPrintable(QStringLiteral("byte %1: U+%2, expected U+%3")
                                .arg(0x80 + i, 2, 16)
                                .arg(read.at(i).unicode(), 4, 16, QChar(u'0'))
                                .arg(expected.at(i).unicode(), 4, 16, QChar(u'0'))));
    QVERIFY(store.inspect().complete);
}

void TestSettingsStore::unreadableFileIsNeverReplaced() {
    // A folder where the file should be is one case of a file that exists but cannot be read
    // even by root; the store reads nothing, says so once, and refuses to replace it.
    const QString path = dir_.filePath(QStringLiteral("unreadable/Lirovane.ini"));
    // This creates Lirovane.ini itself as a folder, with a subfolder in it that later shows
    // whether the folder was replaced.
    QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
    SettingsStore store(path);
    QCOMPARE(storedValues(store), QStringList(21, QString()));
    const SettingsStore::ReadReport report = store.inspect();
    // Here exists is true and readable false, unlike on a first run, where a write is welcome. The
    // values read empty in both cases, so only the report tells them apart.
    QVERIFY(report.exists);
    QVERIFY(!report.readable);
    QVERIFY(!report.complete);
    const QString notice = store.takeDamageNotice();
    QVERIFY2(notice.contains(path), qPrintable(notice));
    QVERIFY(store.takeDamageNotice().isEmpty());

    QString error;
    // Writing now would replace content nobody has seen with 21 new texts, so the store must
    // refuse and name the file in its message.
    QVERIFY(!store.write(section, valuesFor(QStringList(21, QStringLiteral("x"))), &error));
    QVERIFY2(
        error.startsWith(QStringLiteral("Не удалось сохранить настройки в файл «%1»").arg(path)),
        qPrintable(error));
    QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());
    // The folder still lists the one entry, so the refused write left neither a damaged copy nor
    // any other visible file beside it.
    QCOMPARE(
        QDir(QFileInfo(path).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("Lirovane.ini")});
}

void TestSettingsStore::defaultPathFollowsConfigHome() {
    // The expected path is built from the environment, so the test relies on XDG_CONFIG_HOME being
    // set when it runs.
    QCOMPARE(SettingsStore::defaultPath(),
             qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Lirovane/Lirovane.ini"));
    // A store made without a path must use the same default; only its path is asked for, and
    // nothing is written there.
    QCOMPARE(SettingsStore().filePath(), SettingsStore::defaultPath());
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "test_settings_store.moc"
