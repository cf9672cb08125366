// The words of MIDI and KAR files: which of their text and lyric events are the words, the
// KAR marks and headers, and when each syllable is sung.

#include "lyrics/midi_file.h"
#include "lyrics/midi_words.h"
#include "lyrics/tempo_map.h"
#include "support/lyrics_fixtures.h"

#include <QTest>

// A test table keeps its cells as QVariant, so the type has to be declared to Qt before a column
// of it is added or fetched. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(TestLyrics::MidiWriter)

using namespace Lyrics;
using namespace TestLyrics;

namespace {

using Syllables = QList<QPair<qint64, QByteArray>>;

// The meta event types of text and lyrics. The rows compare them with the chosen eventType, where
// 0 stands for no source at all.
constexpr quint8 text = 0x01;
constexpr quint8 lyric = 0x05;

// One syllable every 100 ticks from tick 100 on.
Syllables timed(const QList<QByteArray>& texts, qint64 from = 100) {
    Syllables out;
    // `from` moves on before it is used, so timed(verse2, 1000) starts at tick 1100, well after
    // verse1, which takes ticks 100 to 600.
    for (const QByteArray& t : texts) out.append({from += 100, t});
    return out;
}

// Syllables are joined as they stand, so the blank in "ка, " is what parts the two words. The
// slash that opens verse2 starts a new line.
const QList<QByteArray> verse1 = {"Ка", "лин", "ка, ", "ка", "лин", "ка"};
const QList<QByteArray> verse2 = {"/ма", "лин", "ка ", "мо", "я"};

MidiWords wordsOf(const MidiWriter& writer, Encoding encoding = Encoding::Auto) {
    const MidiFile file = readMidi(writer.bytes());
    return readMidiWords(file, TempoMap(file), encoding);
}

}  // namespace

// The tests go from the choice of tracks to the marks inside the text and then to the times. Each
// builds its file with MidiWriter and reads the bytes back through wordsOf().
class TestMidiWords : public QObject {
    Q_OBJECT
private slots:
    void oneSourceOfWordsIsChosen_data();
    void oneSourceOfWordsIsChosen();
    void marksAndHeaders_data();
    void marksAndHeaders();
    void syllableTimes_data();
    void syllableTimes();
};

void TestMidiWords::oneSourceOfWordsIsChosen_data() {
    QTest::addColumn<MidiWriter>("file");
    QTest::addColumn<QString>("words");
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<int>>("tracks");

    const QString kalinka = QStringLiteral("\\Калинка, калинка");
    const QString both = QStringLiteral("\\Калинка, калинка/малинка моя");
    const Syllables first = timed(verse1);
    const Syllables second = timed(verse2, 1000);
    const Syllables notes = {{0, "(c) 1999 Someone"}, {0, "Sequenced by me"}};

    // The melody track has no words but still counts as track 0, so the words are expected from
    // track 1.
    MidiWriter textOnly;
    textOnly.addTrack("Melody");
    textOnly.words(textOnly.addTrack(), text, first);
    QTest::newRow("text events only") << textOnly << kalinka << int(text) << QList<int>{1};

    MidiWriter lyricOnly;
    lyricOnly.addTrack();
    lyricOnly.words(lyricOnly.addTrack(), lyric, first);
    QTest::newRow("lyric events only") << lyricOnly << kalinka << int(lyric) << QList<int>{1};

    // The same words at the same ticks must not be read twice. With nothing else to tell the two
    // kinds apart, the lyric events are kept.
    MidiWriter twice;
    const int t = twice.addTrack();
    twice.words(t, text, first).words(t, lyric, first);
    QTest::newRow("both in one track: once") << twice << kalinka << int(lyric) << QList<int>{0};

    // The name counts in spite of its small letters and the blanks around it. It also outweighs
    // the preference for lyric events seen in the row above.
    MidiWriter wordsTrack;
    wordsTrack.words(wordsTrack.addTrack("Melody"), lyric, first);
    wordsTrack.words(wordsTrack.addTrack(" words "), text, first);
    QTest::newRow("a Words track first") << wordsTrack << kalinka << int(text) << QList<int>{1};

    // Two syllables stand against eleven here, so the name "Words" alone does not win.
    MidiWriter thin;
    thin.words(thin.addTrack("Words"), text, timed({"Ка", "лин"}));
    thin.words(thin.addTrack(), lyric, first + second);
    QTest::newRow("a Words track far thinner than the rest")
        << thin << both << int(lyric) << QList<int>{1};

    // The two tracks take turns, ticks 100 to 600 and then 1100 to 1500, so both are needed for
    // the whole song.
    MidiWriter spread;
    spread.addTrack();
    spread.words(spread.addTrack(), lyric, first);
    spread.words(spread.addTrack(), lyric, second);
    QTest::newRow("spread over two tracks") << spread << both << int(lyric) << QList<int>{1, 2};

    // Here the tracks repeat each other tick for tick. Joining them as in the row above would
    // double every syllable, so only the first is used.
    MidiWriter copy;
    copy.words(copy.addTrack(), lyric, first + second);
    copy.words(copy.addTrack(), lyric, first + second);
    QTest::newRow("one track a copy of another") << copy << both << int(lyric) << QList<int>{0};

    // Eleven text syllables in two tracks stand against eight lyric ones in the third. The fuller
    // source wins over the usual preference for lyric events.
    MidiWriter spreadText;
    spreadText.words(spreadText.addTrack(), text, first);
    spreadText.words(spreadText.addTrack(), text, second);
    spreadText.words(spreadText.addTrack(), lyric, first + timed({"/ма", "лин"}, 1000));
    QTest::newRow("text spread over tracks, more than the lyric events")
        << spreadText << both << int(text) << QList<int>{0, 1};

    // These four text events come in an earlier track, but eleven lyric events outweigh them.
    MidiWriter withNotes;
    withNotes.words(withNotes.addTrack(), text, notes + timed({"Verse", "Chorus"}));
    withNotes.words(withNotes.addTrack(), lyric, first + second);
    QTest::newRow("text events of notes about the file")
        << withNotes << both << int(lyric) << QList<int>{1};

    // Both notes sit at tick 0, so there is nothing to sing in turn, and no type or track is
    // chosen.
    MidiWriter notesOnly;
    notesOnly.words(notesOnly.addTrack(), text, notes);
    QTest::newRow("only notes about the file, at one tick")
        << notesOnly << QString() << 0 << QList<int>{};

    // These events are spread over time and sit in a Words track, so it is their content alone
    // that rules them out.
    MidiWriter headersOnly;
    headersOnly.words(headersOnly.addTrack("Words"), text,
                      timed({"@KMIDI KARAOKE FILE", "@TKalinka", "%chords", "[Am]", " ", ""}));
    QTest::newRow("headers, chords and blanks only")
        << headersOnly << QString() << 0 << QList<int>{};
}

void TestMidiWords::oneSourceOfWordsIsChosen() {
    QFETCH(MidiWriter, file);
    QFETCH(QString, words);
    QFETCH(int, type);
    QFETCH(QList<int>, tracks);
    const MidiWords read = wordsOf(file);
    QCOMPARE(describe(read.words), words);
    QCOMPARE(int(read.eventType), type);
    QCOMPARE(read.tracks, tracks);
}

void TestMidiWords::marksAndHeaders_data() {
    QTest::addColumn<QList<QByteArray>>("events");  // text events of a "Words" track
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");

    const QString none;
    const QString hello = QStringLiteral("\\Hello world");
    // The first @T is the title and the second the artist. The third is ignored, and so are the
    // headers with other letters.
    QTest::newRow("@-headers are not words")
        << QList<QByteArray>{"@KMIDI KARAOKE FILE",
                             "@V0100",
                             "@LENGL",
                             "@TKalinka",
                             "@TIvan Larionov",
                             "@Ifrom a book",
                             "@Tthird",
                             "Hello ",
                             "world"}
        << hello << QStringLiteral("Kalinka") << QStringLiteral("Ivan Larionov");
    QTest::newRow("one @T: a title only") << QList<QByteArray>{"@T Kalinka ", "Hello ", "world"}
                                          << hello << QStringLiteral("Kalinka") << none;
    // The test names the track "Words", and that name must not end up as the title.
    QTest::newRow("no headers: no title, whatever the track is called")
        << QList<QByteArray>{"Hello ", "world"} << hello << none << none;
    QTest::newRow("slash starts a line") << QList<QByteArray>{"Hel", "lo ", "/wor", "ld"}
                                         << QStringLiteral("\\Hello/world") << none << none;
    // describe() puts a backslash before the first paragraph too, which is why the expected
    // strings begin with one.
    QTest::newRow("backslash starts a paragraph") << QList<QByteArray>{"a ", "b", "\\c", "d", "/e"}
                                                  << QStringLiteral("\\a b\\cd/e") << none << none;
    // A mark alone makes no syllable but acts on the next one: "/" and then "b" read the same as
    // "/b".
    QTest::newRow("marks alone") << QList<QByteArray>{"a", "/", "b", "\\", "c"}
                                 << QStringLiteral("\\a/b\\c") << none << none;
    // CR LF is one line end, not two, and a CR in the middle splits a single event into two lines.
    QTest::newRow("CR, LF and CR LF end a line")
        << QList<QByteArray>{"one\r", "two\n", "three\r\n", "four\rfive"}
        << QStringLiteral("\\one/two/three/four/five") << none << none;
    // Two line ends in a row make a blank line, whether they come in one event or in two.
    QTest::newRow("a blank line starts a paragraph")
        << QList<QByteArray>{"one\r", "\r", "two\n\nthree"} << QStringLiteral("\\one\\two\\three")
        << none << none;
    // A slash right after a line end adds nothing to it. Counted apart, the two would make a
    // paragraph, as in the row above.
    QTest::newRow("CR and then a slash: one line break")
        << QList<QByteArray>{"one\r", "/two\r\n", "/three"} << QStringLiteral("\\one/two/three")
        << none << none;
    // A run of blanks shrinks to one, even across events, and a tab counts as a blank. The one
    // after "all" goes because it ends the line.
    QTest::newRow("blanks after, before, alone and in runs")
        << QList<QByteArray>{"Hel", "lo   ", "big", " wide", " ", "world", "\tand", " all "}
        << QStringLiteral("\\Hello big wide world and all") << none << none;
    QTest::newRow("a line's last blank is dropped")
        << QList<QByteArray>{"Hello ", "/world "} << QStringLiteral("\\Hello/world") << none
        << none;
    // A bracketed part is cut out wherever it stands, so "wor[x]ld" gives "world", while an event
    // that starts with % goes as a whole.
    QTest::newRow("chords, comments and empty events dropped")
        << QList<QByteArray>{"[Am]Hel", "lo[C] ", "%C G Am", "", "[G]", "wor[x]ld"} << hello << none
        << none;
    // Slash and backslash act as marks only at the start of an event, and a bracket that is never
    // closed stays in the text.
    QTest::newRow("marks inside a syllable are text")
        << QList<QByteArray>{"and/or ", "back\\slash ", "[open"}
        << QStringLiteral("\\and/or back\\slash [open") << none << none;
    // The explicit sizes count the control bytes in; without one, the zero byte would end the
    // second literal before "lo".
    QTest::newRow("control bytes dropped")
        << QList<QByteArray>{QByteArray("Hel\x01", 4), QByteArray("\0lo", 3)}
        << QStringLiteral("\\Hello") << none << none;
}

void TestMidiWords::marksAndHeaders() {
    QFETCH(QList<QByteArray>, events);
    QFETCH(QString, words);
    QFETCH(QString, title);
    QFETCH(QString, artist);
    MidiWriter kar;
    kar.words(kar.addTrack("Words"), text, timed(events));
    const MidiWords read = wordsOf(kar);
    QCOMPARE(describe(read.words), words);
    QCOMPARE(read.words.title, title);
    QCOMPARE(read.words.artist, artist);
}

void TestMidiWords::syllableTimes_data() {
    QTest::addColumn<MidiWriter>("file");
    QTest::addColumn<QList<qint64>>("starts");
    QTest::addColumn<QList<qint64>>("ends");

    // At the default 120 quarters a minute, 480 ticks are 500 ms. The last syllable has no next
    // one to end it and gets the full 1500 ms, from 1000 to 2500.
    MidiWriter plain(480);
    plain.words(plain.addTrack(), lyric, {{0, "a"}, {480, "b"}, {960, "c"}});
    QTest::newRow("each fills until the next")
        << plain << QList<qint64>{0, 500, 1000} << QList<qint64>{500, 1000, 2500};

    // 4800 ticks are ten quarters, or 5000 ms, so "a " stops at the limit of 1500. "b" starts
    // together with "c" and is left with no length.
    MidiWriter pause(480);
    pause.words(pause.addTrack(), lyric, {{0, "a "}, {4800, "b"}, {4800, "c"}});
    QTest::newRow("at most 1.5 s, or nothing when the next starts with it")
        << pause << QList<qint64>{0, 5000, 5000} << QList<qint64>{1500, 5000, 6500};

    MidiWriter lines(480);
    lines.words(lines.addTrack(), lyric, {{0, "a\r"}, {960, "b"}, {1920, "/c"}});
    QTest::newRow("a line's last ends at the next line's first")
        << lines << QList<qint64>{0, 1000, 2000} << QList<qint64>{1000, 2000, 3500};

    // The default tempo gives 500 ms up to tick 96. From there a quarter lasts 1000 ms, so "b" at
    // tick 192 starts at 1500.
    MidiWriter tempo(96);
    tempo.tempo(tempo.addTrack(), 96, 1000000);
    tempo.words(tempo.addTrack(), text, {{96, "a"}, {192, "b"}});
    QTest::newRow("tempo from another track")
        << tempo << QList<qint64>{500, 1500} << QList<qint64>{1500, 3000};

    // 25 * 40 = 1000 ticks a second, so a tick is a millisecond. "a" lasts 1000 ms, which is under
    // the limit.
    MidiWriter smpte = MidiWriter().smpte(25, 40);
    smpte.words(smpte.addTrack(), lyric, {{250, "a"}, {1250, "b"}});
    QTest::newRow("SMPTE") << smpte << QList<qint64>{250, 1250} << QList<qint64>{1250, 2750};
}

void TestMidiWords::syllableTimes() {
    QFETCH(MidiWriter, file);
    QFETCH(QList<qint64>, starts);
    QFETCH(QList<qint64>, ends);
    QList<qint64> readStarts, readEnds;
    // The loop keeps the temporary MidiWords alive because `words.lines` is plain member access.
    // Before C++23 a function call in between would leave the loop with a dangling reference.
    for (const Line& line : wordsOf(file).words.lines) {
        for (const Syllable& s : line.syllables) {
            readStarts << s.startMs;
            readEnds << s.endMs;
        }
    }
    QCOMPARE(readStarts, starts);
    QCOMPARE(readEnds, ends);
}

QTEST_GUILESS_MAIN(TestMidiWords)
#include "test_midi_words.moc"
