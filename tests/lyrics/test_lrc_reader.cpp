// LRC files: the forms of their time tags, repeated lines, the offset, headers, word times,
// and the words of lines that have no word times.

#include "lyrics/lrc_reader.h"
#include "support/lyrics_fixtures.h"

#include <QTest>

using namespace Lyrics;
using namespace TestLyrics;

namespace {

// Feeds small LRC texts to the reader and compares the lines, syllables and times that come out.
// Most cases are table rows: a _data method supplies the text and the expected lists, and the test
// of the same name runs once per row. The line table checks each line's words and start, the
// syllable table every start and end across the lines. Texts go in through one helper as UTF-8
// bytes, while the header test also reads a shared sample directly.
LrcWords read(const QString& lrc) {
    return readLrc(lrc.toUtf8());
}

// One start per line, in the order the reader left them, so comparing the list also catches a
// missing, extra or unsorted line.
QList<qint64> lineStarts(const SongWords& words) {
    QList<qint64> starts;
    for (const Line& line : words.lines) starts << line.startMs();
    return starts;
}

}  // namespace

// Qt Test runs each private slot as a test and finds its rows by the _data suffix, so a test and
// its table must be renamed together.
class TestLrcReader : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void wordTimes_data();
    void wordTimes();
    void headers();
};

// Values must be streamed in the order and types of the columns. In the expected words a backslash
// opens a line that starts a paragraph and a slash opens any other line.
void TestLrcReader::lines_data() {
    QTest::addColumn<QString>("lrc");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QList<qint64>>("starts");

    const QString ab = QStringLiteral("\\A/B");
    QTest::newRow("[mm:ss.xx]") << "[00:01.50]A\n[01:02.05]B" << ab << QList<qint64>{1500, 62050};
    QTest::newRow("[mm:ss]") << "[00:01]A\n[2:03]B" << ab << QList<qint64>{1000, 123000};
    // The digits after the point are a decimal fraction: .505 is 505 ms, and .5 is 500 ms, not 5.
    QTest::newRow("[mm:ss.xxx] and [mm:ss.x]")
        << "[00:01.505]A\n[00:02.5]B" << ab << QList<qint64>{1505, 2500};
    // A second colon stands for the point, so 02:05 gives 2050 ms.
    QTest::newRow("[mm:ss:xx]") << "[00:01:50]A\n[00:02:05]B" << ab << QList<qint64>{1500, 2050};
    QTest::newRow("past a hundred minutes")
        << "[00:01.00]A\n[120:00.00]B" << ab << QList<qint64>{1000, 7200000};
    QTest::newRow("several times on one line, lines sorted")
        << "[00:05.00][00:01.00]Chorus\n[00:03.00]Verse" << QStringLiteral("\\Chorus/Verse/Chorus")
        << QList<qint64>{1000, 3000, 5000};
    QTest::newRow("a file out of order")
        << "[00:09.00]B\n[00:02.00]A" << ab << QList<qint64>{2000, 9000};
    // The offset is subtracted: 2000 - 500 = 1500. A negative one therefore moves lines later.
    QTest::newRow("positive offset: earlier")
        << "[offset:+500]\n[00:02.00]A\n[00:03.00]B" << ab << QList<qint64>{1500, 2500};
    QTest::newRow("negative offset: later, wherever it stands")
        << "[00:02.00]A\n[offset: -500 ]\n[00:03.00]B" << ab << QList<qint64>{2500, 3500};
    // 1000 - 3000 would be -2000 and is held at 0, while the second line still gets its full
    // shift, 4000 - 3000 = 1000.
    QTest::newRow("offset no earlier than the start")
        << "[offset:3000]\n[00:01.00]A\n[00:04.00]B" << ab << QList<qint64>{0, 1000};
    QTest::newRow("offset of nonsense ignored")
        << "[offset:soon]\n[00:01.00]A\n[00:04.00]B" << ab << QList<qint64>{1000, 4000};
    // Two blank timed lines in a row make just one paragraph break and add no start of their own.
    QTest::newRow("a blank timed line: a paragraph")
        << "[00:01.00]A\n[00:02.00]\n[00:03.00]   \n[00:04.00]B\n[00:05.00]C"
        << QStringLiteral("\\A\\B/C") << QList<qint64>{1000, 4000, 5000};
    QTest::newRow("untimed lines and other tags skipped")
        << "[al:Album]\n[by:someone]\nplain words\n[length: 03:20]\n[00:01.00]A\n\n[00:02.00]B"
        << ab << QList<qint64>{1000, 2000};
    QTest::newRow("CR LF line ends") << "[00:01.00]A\r\n[00:02.00]B\r\n"
                                     << ab << QList<qint64>{1000, 2000};
    QTest::newRow("CR line ends") << "[00:01.00]A\r[00:02.00]B\r" << ab
                                  << QList<qint64>{1000, 2000};
    // Only leading brackets that parse as times are taken off; the next bracket stays in the
    // words, and the space before it is dropped.
    QTest::newRow("words that begin with a bracket")
        << "[00:01.00][chorus] A\n[00:02.00] [x:y]B" << QStringLiteral("\\[chorus] A/[x:y]B")
        << QList<qint64>{1000, 2000};
    QTest::newRow("not times") << "[00:1x.00]A\n[0:000]B\n[:01]C\n[00:02.00]D"
                               << QStringLiteral("\\D") << QList<qint64>{2000};
}

void TestLrcReader::lines() {
    QFETCH(QString, lrc);
    QFETCH(QString, words);
    QFETCH(QList<qint64>, starts);
    const LrcWords lrcWords = read(lrc);
    QCOMPARE(describe(lrcWords.words), words);
    QCOMPARE(lineStarts(lrcWords.words), starts);
}

// Syllables of all lines are listed in one run, so a row with several lines continues straight
// into the next line's times.
void TestLrcReader::wordTimes_data() {
    QTest::addColumn<QString>("lrc");
    QTest::addColumn<QStringList>("syllables");
    QTest::addColumn<QList<qint64>>("starts");
    QTest::addColumn<QList<qint64>>("ends");

    // The closing time has no words after it: it makes no syllable and only ends "world" at 3000.
    QTest::newRow("word times") << "[00:01.00]<00:01.00>Hel<00:01.50>lo <00:02.00>world<00:03.00>"
                                << QStringList{"Hel", "lo ", "world"}
                                << QList<qint64>{1000, 1500, 2000}
                                << QList<qint64>{1500, 2000, 3000};
    // With neither a closing time nor a next line, the last timed word gets 1500 ms: 2000 to 3500.
    QTest::newRow("words before the first word time, no end time")
        << "[00:01.00]Oh <00:02.00>yes" << QStringList{"Oh ", "yes"} << QList<qint64>{1000, 2000}
        << QList<qint64>{2000, 3500};
    QTest::newRow("the last word ends by the next line")
        << "[00:01.00]<00:01.00>a <00:01.50>b\n[00:02.00]<00:02.00>c" << QStringList{"a ", "b", "c"}
        << QList<qint64>{1000, 1500, 2000} << QList<qint64>{1500, 2000, 3500};
    // "a " is raised from 1000 to its line's 2000, and "c" from 2500 to the 3000 before it, which
    // leaves "b " with no length.
    QTest::newRow("word times never run back")
        << "[00:02.00]<00:01.00>a <00:03.00>b <00:02.50>c" << QStringList{"a ", "b ", "c"}
        << QList<qint64>{2000, 3000, 3000} << QList<qint64>{3000, 3000, 4500};
    // 5000 is cut to the next line's 2000, so "a" starts and ends there. "b" has no word times and
    // gets 200 ms for its one letter.
    QTest::newRow("word times stop at the next line's time")
        << "[00:01.00]<00:05.00>a\n[00:02.00]b" << QStringList{"a", "b"}
        << QList<qint64>{2000, 2000} << QList<qint64>{2000, 2200};
    // The second copy moves by the 10000 ms between the line's two tags, then the offset takes 100
    // from everything: 1000 becomes 900 and 10900.
    QTest::newRow("a repeated line keeps its word times' distance, offset too")
        << "[offset:100]\n[00:01.00][00:11.00]<00:01.00>a <00:01.50>b<00:02.00>"
        << QStringList{"a ", "b", "a ", "b"} << QList<qint64>{900, 1400, 10900, 11400}
        << QList<qint64>{1400, 1900, 11400, 11900};
    QTest::newRow("not a word time: text")
        << "[00:01.00]a<b>c <00:02.00>d" << QStringList{"a<b>c ", "d"} << QList<qint64>{1000, 2000}
        << QList<qint64>{2000, 3500};
    // Each letter takes 200 ms and spaces take none: 600 for "aaa", 200 for "b", 800 for "cccc".
    // The line ends at 11600 instead of stretching to 20000, and the double space shrinks to one.
    QTest::newRow("no word times: words spread by their letters")
        << "[00:10.00]aaa b  cccc\n[00:20.00]x" << QStringList{"aaa ", "b ", "cccc", "x"}
        << QList<qint64>{10000, 10600, 10800} + QList<qint64>{20000}
        << QList<qint64>{10600, 10800, 11600} + QList<qint64>{20200};
    // Four letters would need 800 ms but only 400 remain before the next line, so each gets 100.
    QTest::newRow("no word times, a short line before the next")
        << "[00:10.00]aa bb\n[00:10.40]x" << QStringList{"aa ", "bb", "x"}
        << QList<qint64>{10000, 10200, 10400} << QList<qint64>{10200, 10400, 10600};
}

void TestLrcReader::wordTimes() {
    QFETCH(QString, lrc);
    QFETCH(QStringList, syllables);
    QFETCH(QList<qint64>, starts);
    QFETCH(QList<qint64>, ends);
    QStringList readSyllables;
    QList<qint64> readStarts, readEnds;
    // The loop keeps the temporary result alive because .words.lines is plain member access; going
    // through a function that returns a reference would not, before C++23.
    for (const Line& line : read(lrc).words.lines) {
        for (const Syllable& s : line.syllables) {
            readSyllables << s.text;
            readStarts << s.startMs;
            readEnds << s.endMs;
        }
    }
    // Texts are compared first, since a failed QCOMPARE leaves the test and a wrong split would
    // make the times meaningless.
    QCOMPARE(readSyllables, syllables);
    QCOMPARE(readStarts, starts);
    QCOMPARE(readEnds, ends);
}

void TestLrcReader::headers() {
    const LrcWords lrc = readLrc(sampleLrc());
    QCOMPARE(lrc.words.title, QStringLiteral("Калинка"));
    QCOMPARE(lrc.words.artist, QStringLiteral("Иван Ларионов"));
    QCOMPARE(lrc.offsetMs, 250);
    QCOMPARE(lrc.encoding, Encoding::Utf8);
    QCOMPARE(describe(lrc.words), QStringLiteral("\\Калинка, калинка, калинка моя,/В саду ягода "
                                                 "малинка/малинка моя.\\Ах, под сосною, под "
                                                 "зелёною/малинка моя."));
    // The first of two titles wins, tag names match in either case, and values are trimmed.
    // Headers alone do not count as words.
    const LrcWords second = read(QStringLiteral("[ti:First]\n[ti:Second]\n[AR: Someone ]\n"));
    QCOMPARE(second.words.title, QStringLiteral("First"));
    QCOMPARE(second.words.artist, QStringLiteral("Someone"));
    QVERIFY(!second.words.hasWords());
}

// The test needs no GUI application. The .moc file is included below because the Q_OBJECT class is
// defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestLrcReader)
#include "test_lrc_reader.moc"
