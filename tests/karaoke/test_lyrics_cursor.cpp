// What the karaoke screen shows at each moment of a song: the two lines, how much of each
// syllable is sung, the paragraphs and the countdowns, worked out from the words alone.

#include "karaoke/lyrics_cursor.h"

#include <QTest>

#include <initializer_list>

using Lyrics::Line;
using Lyrics::SongWords;
using Lyrics::Syllable;

namespace {

Line line(std::initializer_list<Syllable> syllables, bool startsParagraph = false) {
    Line made;
    made.syllables = syllables;
    made.startsParagraph = startsParagraph;
    return made;
}

Syllable syllable(const char* text, qint64 startMs, qint64 endMs) {
    return Syllable{QString::fromUtf8(text), startMs, endMs};
}

// Two paragraphs, then a break of exactly the long break's length before line 4 and one a
// millisecond shorter before line 5.
SongWords song() {
    SongWords words;
    words.title = QStringLiteral("Катюша");
    words.lines = {
        line({syllable("Ма", 10000, 10500), syllable("ша ", 10500, 11000),
              syllable("ела", 11000, 12000)},
             true),
        line({syllable("ка", 12500, 13000), syllable("шу", 13000, 14000)}),
        line({syllable("До", 15000, 15500), syllable("бро", 15500, 16000)}, true),
        line({syllable("ут", 16500, 17000), syllable("ро", 17000, 18000)}),
        line({syllable("Ещё", 26000, 27000)}),
        line({syllable("раз", 34999, 36000)}),
    };
    return words;
}

}  // namespace

class TestLyricsCursor : public QObject {
    Q_OBJECT
private slots:
    void atPosition_data();
    void atPosition();
    void firstLineSoonAfterTheStart();
    void linesWithoutSyllables();
    void songWithoutWords();
};

void TestLyricsCursor::atPosition_data() {
    QTest::addColumn<qint64>("position");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("next");
    QTest::addColumn<int>("countdown");
    QTest::addColumn<QList<qreal>>("sung");  // each syllable of the current line

    using S = QList<qreal>;
    // Before the first line: it waits above the second, and the countdown only in its last
    // three seconds.
    QTest::newRow("start of the song") << qint64(0) << 0 << 1 << 0 << S{0, 0, 0};
    QTest::newRow("just before the countdown") << qint64(6999) << 0 << 1 << 0 << S{0, 0, 0};
    QTest::newRow("countdown 3") << qint64(7000) << 0 << 1 << 3 << S{0, 0, 0};
    QTest::newRow("countdown still 3") << qint64(7999) << 0 << 1 << 3 << S{0, 0, 0};
    QTest::newRow("countdown 2") << qint64(8000) << 0 << 1 << 2 << S{0, 0, 0};
    QTest::newRow("countdown 1") << qint64(9999) << 0 << 1 << 1 << S{0, 0, 0};
    // Within the first line, syllable by syllable.
    QTest::newRow("first syllable at 0 %") << qint64(10000) << 0 << 1 << 0 << S{0, 0, 0};
    QTest::newRow("first syllable at 50 %") << qint64(10250) << 0 << 1 << 0 << S{0.5, 0, 0};
    QTest::newRow("first syllable at 100 %") << qint64(10500) << 0 << 1 << 0 << S{1, 0, 0};
    QTest::newRow("last syllable at 25 %") << qint64(11250) << 0 << 1 << 0 << S{1, 1, 0.25};
    // Between lines the sung line stays until the next one starts.
    QTest::newRow("between lines") << qint64(12200) << 0 << 1 << 0 << S{1, 1, 1};
    QTest::newRow("next line starts") << qint64(12500) << 1 << -1 << 0 << S{0, 0};
    // A paragraph's first line never shows beside the previous paragraph's line...
    QTest::newRow("paragraph ends") << qint64(14500) << 1 << -1 << 0 << S{1, 1};
    // ...and the screen turns to it when it comes.
    QTest::newRow("new paragraph") << qint64(15000) << 2 << 3 << 0 << S{0, 0};
    // A long break: the countdown comes back in its last three seconds.
    QTest::newRow("long break") << qint64(19000) << 3 << 4 << 0 << S{1, 1};
    QTest::newRow("long break, before the countdown") << qint64(22999) << 3 << 4 << 0 << S{1, 1};
    QTest::newRow("long break, countdown 3") << qint64(23000) << 3 << 4 << 3 << S{1, 1};
    QTest::newRow("long break, countdown 1") << qint64(25500) << 3 << 4 << 1 << S{1, 1};
    QTest::newRow("after the long break") << qint64(26000) << 4 << 5 << 0 << S{0};
    QTest::newRow("shorter break, no countdown") << qint64(33000) << 4 << 5 << 0 << S{1};
    QTest::newRow("after the end") << qint64(40000) << 5 << -1 << 0 << S{1};
}

void TestLyricsCursor::atPosition() {
    QFETCH(qint64, position);
    QFETCH(int, current);
    QFETCH(int, next);
    QFETCH(int, countdown);
    QFETCH(QList<qreal>, sung);

    // Straight to the position, and there from the end of the song, as a seek back goes.
    LyricsCursor direct(song());
    direct.setPosition(position);
    LyricsCursor back(song());
    back.setPosition(100000);
    back.setPosition(position);
    for (const LyricsCursor* cursor : {&direct, &back}) {
        QCOMPARE(cursor->currentLine(), current);
        QCOMPARE(cursor->nextLine(), next);
        QCOMPARE(cursor->countdown(), countdown);
        QCOMPARE(cursor->words().lines[current].syllables.size(), sung.size());
        for (int i = 0; i < sung.size(); ++i) QCOMPARE(cursor->sung(i), sung[i]);
        QCOMPARE(cursor->finished(), position >= 36000);
    }
}

void TestLyricsCursor::firstLineSoonAfterTheStart() {
    // A song that starts singing within three seconds counts down what is left, and a syllable
    // with no length is sung the moment it starts.
    SongWords words;
    words.lines = {line({syllable("Ой", 1500, 1500), syllable("да", 1500, 2000)})};
    LyricsCursor cursor(words);
    QCOMPARE(cursor.countdown(), 2);
    cursor.setPosition(600);
    QCOMPARE(cursor.countdown(), 1);
    cursor.setPosition(1500);
    QCOMPARE(cursor.countdown(), 0);
    QCOMPARE(cursor.sung(0), 1.0);
    QCOMPARE(cursor.sung(1), 0.0);
}

void TestLyricsCursor::linesWithoutSyllables() {
    // An empty line is nothing to show, but the paragraph it starts still starts.
    SongWords words;
    words.lines = {
        line({syllable("раз", 1000, 2000)}),
        line({}, true),
        line({syllable("два", 3000, 4000)}),
        line({}),
    };
    LyricsCursor cursor(words);
    QCOMPARE(cursor.words().lines.size(), 2);
    QCOMPARE(cursor.words().lines[1].text(), QStringLiteral("два"));
    QVERIFY(cursor.words().lines[1].startsParagraph);
    cursor.setPosition(2500);
    QCOMPARE(cursor.currentLine(), 0);
    QCOMPARE(cursor.nextLine(), -1);
}

void TestLyricsCursor::songWithoutWords() {
    LyricsCursor cursor{SongWords()};
    for (qint64 position : {qint64(0), qint64(5000)}) {
        cursor.setPosition(position);
        QVERIFY(!cursor.hasWords());
        QCOMPARE(cursor.currentLine(), -1);
        QCOMPARE(cursor.nextLine(), -1);
        QCOMPARE(cursor.countdown(), 0);
        QCOMPARE(cursor.sung(0), 0.0);
        QVERIFY(!cursor.finished());
    }
}

QTEST_APPLESS_MAIN(TestLyricsCursor)
#include "test_lyrics_cursor.moc"
