// The encodings of the words: each guessed from all the words of a song, in MIDI and LRC files
// alike, short fragments too; the caller's choice over the guess; the code pages' own tables
// against Qt's decoders; each encoding's stored name read back.

#include "lyrics/lrc_reader.h"
#include "lyrics/midi_file.h"
#include "lyrics/midi_words.h"
#include "lyrics/tempo_map.h"
#include "lyrics/text_encoding.h"
#include "support/lyrics_fixtures.h"

#include <QStringDecoder>
#include <QTest>

// Runs the same bytes through several paths: detectEncoding or decode directly, then a MIDI track
// that is written and parsed again, then an LRC line. The data functions fill rows with bytes, an
// encoding and the expected text, and the test of the same stem fetches them by column name.
// syllables and midiWords turn a row's bytes into timed text events. Two further tests leave the
// readers aside and check the code page tables and the encoding names. Encoding has to be a
// metatype to serve as a column type.
Q_DECLARE_METATYPE(Lyrics::Encoding)

using namespace Lyrics;
using namespace TestLyrics;

namespace {

const QString kalinka =
    QStringLiteral("Калинка, калинка, калинка моя! В саду ягода малинка, малинка моя!");

// Syllables as a KAR file has them: each word cut in two (never inside a UTF-8 sequence), the
// blank after the word's end.
QList<QByteArray> syllables(const QByteArray& bytes) {
    QList<QByteArray> out;
    for (const QByteArray& word : bytes.split(' ')) {
        // The UTF-8 "моя!" has 7 bytes, so half is 3, the second byte of "о"; the loop below moves
        // it to 4 and the cut gives "мо" and "я! ". The test on the top bits also matches 0x80 to
        // 0xBF in the one-byte code pages, where it only shifts the cut, at most to the word's
        // end.
        qsizetype half = word.size() / 2;
        while (half < word.size() && (uchar(word[half]) & 0xC0) == 0x80) ++half;
        // A one-byte word gives an empty first half. The last word gets a blank too, so the
        // expected texts, which end without one, match only if the reader drops it.
        out << word.left(half) << word.mid(half) + ' ';
    }
    return out;
}

MidiWords midiWords(const QList<QByteArray>& events, Encoding encoding) {
    MidiWriter kar;
    const int words = kar.addTrack("Words");
    qint64 tick = 0;
    // Ticks rise by 10 from 10, so the events keep the order of the list.
    for (const QByteArray& e : events) kar.text(words, tick += 10, e);
    const MidiFile file = readMidi(kar.bytes());
    return readMidiWords(file, TempoMap(file), encoding);
}

}  // namespace

class TestTextEncoding : public QObject {
    Q_OBJECT
private slots:
    void guessedFromAllTheWords_data();
    void guessedFromAllTheWords();
    void theCallersChoiceWins_data();
    void theCallersChoiceWins();
    void tablesAgreeWithQt_data();
    void tablesAgreeWithQt();
    void namesReadBack();
};

void TestTextEncoding::guessedFromAllTheWords_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Encoding>("encoding");

    QTest::newRow("Windows-1251") << kalinka << encoded(kalinka, "windows-1251")
                                  << Encoding::Windows1251;
    QTest::newRow("KOI8-R") << kalinka << encoded(kalinka, "KOI8-R") << Encoding::Koi8R;
    QTest::newRow("CP866") << kalinka << encoded(kalinka, "IBM866") << Encoding::Cp866;
    QTest::newRow("UTF-8") << kalinka << kalinka.toUtf8() << Encoding::Utf8;
    // The expected text has no mark, so the mark must be recognised and dropped.
    QTest::newRow("UTF-8 with a byte order mark")
        << kalinka << "\xEF\xBB\xBF" + kalinka.toUtf8() << Encoding::Utf8;
    // ASCII bytes are the same in UTF-8, and the guess for them is expected to be Utf8.
    QTest::newRow("ASCII") << QStringLiteral("Hello, world") << QByteArray("Hello, world")
                           << Encoding::Utf8;
    // uchardet takes these for Windows-1252 and MAC-CYRILLIC.
    const QString la = QStringLiteral("Ля-ля-ля");
    const QString frost = QStringLiteral("Ой, мороз, мороз");
    QTest::newRow("a short fragment in Windows-1251")
        << la << encoded(la, "windows-1251") << Encoding::Windows1251;
    QTest::newRow("a short sentence in Windows-1251")
        << frost << encoded(frost, "windows-1251") << Encoding::Windows1251;
    const QString german = QStringLiteral("Über den Wolken muss die Freiheit wohl grenzenlos sein");
    const QString english = QStringLiteral("Don’t stop me now, I’m having such a good time");
    QTest::newRow("Latin-1") << german << encoded(german, "ISO-8859-1") << Encoding::Latin1;
    // The curly apostrophe is byte 0x92 in windows-1252 but a control code in ISO-8859-1, so
    // Encoding::Latin1 has to decode as windows-1252 here.
    QTest::newRow("Windows-1252 quotes")
        << english << encoded(english, "windows-1252") << Encoding::Latin1;
    // The final "!" is replaced by a lone continuation byte, which must come out as one U+FFFD
    // without turning the guess away from UTF-8.
    QTest::newRow("UTF-8 with a stray byte")
        << QStringLiteral("Калинка, калинка, калинка моя! В саду ягода малинка, малинка моя\uFFFD")
        << kalinka.toUtf8().chopped(1) + "\xB8" << Encoding::Utf8;
}

void TestTextEncoding::guessedFromAllTheWords() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(Encoding, encoding);
    QCOMPARE(detectEncoding(syllables(bytes)), encoding);

    const MidiWords midi = midiWords(syllables(bytes), Encoding::Auto);
    QCOMPARE(midi.encoding, encoding);
    // value(0) yields a default line when there are none, so a reader that finds nothing fails the
    // comparison instead of indexing out of range.
    QCOMPARE(midi.words.lines.value(0).text(), text);

    // A byte order mark must stay the first three bytes, so the time tag goes in behind it. The
    // line end belongs to the other branch only.
    const LrcWords lrc = readLrc(bytes.startsWith("\xEF\xBB\xBF") ? bytes.insert(3, "[00:01.00]")
                                                                  : "[00:01.00]" + bytes + "\r\n");
    QCOMPARE(lrc.encoding, encoding);
    QCOMPARE(lrc.words.lines.value(0).text(), text);
}

void TestTextEncoding::theCallersChoiceWins_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<QString>("text");

    const QString la = QStringLiteral("Ля-ля-ля");
    QTest::newRow("a KOI8-R fragment") << encoded(la, "KOI8-R") << Encoding::Koi8R << la;
    QTest::newRow("CP866") << encoded(la, "IBM866") << Encoding::Cp866 << la;
    // The guess for these same bytes is KOI8-R, as the rows above show, so this passes only if the
    // choice is obeyed even when the text comes out garbled.
    QTest::newRow("KOI8-R bytes read as Windows-1251")
        << encoded(kalinka, "KOI8-R") << Encoding::Windows1251
        << QString(QStringDecoder("windows-1251").decode(encoded(kalinka, "KOI8-R")));
    QTest::newRow("Latin-1") << encoded(QStringLiteral("Ça va"), "ISO-8859-1") << Encoding::Latin1
                             << QStringLiteral("Ça va");
    QTest::newRow("UTF-8") << la.toUtf8() << Encoding::Utf8 << la;
}

void TestTextEncoding::theCallersChoiceWins() {
    QFETCH(QByteArray, bytes);
    QFETCH(Encoding, encoding);
    QFETCH(QString, text);
    QCOMPARE(decode(bytes, encoding), text);

    const MidiWords midi = midiWords(syllables(bytes), encoding);
    QCOMPARE(midi.encoding, encoding);
    QCOMPARE(midi.words.lines.value(0).text(), text);

    // No line end follows the words, so the last line must be read without one.
    const LrcWords lrc = readLrc("[00:01.00]" + bytes, encoding);
    QCOMPARE(lrc.encoding, encoding);
    QCOMPARE(lrc.words.lines.value(0).text(), text);
}

void TestTextEncoding::tablesAgreeWithQt_data() {
    QTest::addColumn<Encoding>("encoding");
    QTest::newRow("Windows-1251") << Encoding::Windows1251;
    QTest::newRow("KOI8-R") << Encoding::Koi8R;
    QTest::newRow("CP866") << Encoding::Cp866;
    QTest::newRow("Windows-1252") << Encoding::Latin1;
}

void TestTextEncoding::tablesAgreeWithQt() {
    QFETCH(Encoding, encoding);
    QStringDecoder qt(encodingName(encoding).toLatin1().constData());
    // Fails if the stored name is not one that Qt's decoder knows.
    QVERIFY(qt.isValid());
    // The upper half: ICU's IBM866 also swaps some ASCII control codes, which no words hold.
    QByteArray high;
    // The counter is an int because a char could not reach 0x100. Byte 0x80 + i lands at index i,
    // so 0xC0 is compared at index 64.
    for (int b = 0x80; b < 0x100; ++b) high += char(b);
    const QString table = decodeWithTable(high, encoding);
    const QString expected = qt.decode(high);
    QCOMPARE(table.size(), 128);
    for (int i = 0; i < 128; ++i)
        QVERIFY2(table[i] == expected[i], qPrintable(QStringLiteral("byte %1: %2, Qt %3")
                                                         .arg(0x80 + i, 2, 16)
                                                         .arg(table[i].unicode(), 4, 16)
                                                         .arg(expected[i].unicode(), 4, 16)));
}

void TestTextEncoding::namesReadBack() {
    QList<Encoding> seen;
    for (Encoding encoding : allEncodings) {
        // A repeated entry in allEncodings fails here.
        QVERIFY(!seen.contains(encoding));
        seen << encoding;
        const QString name = encodingName(encoding);
        QVERIFY2(encodingNamed(name) == encoding, qPrintable(name));
        QVERIFY2(encodingNamed(name.toLower()) == encoding, qPrintable(name));
        QVERIFY2(encodingNamed(name.toUpper()) == encoding, qPrintable(name));
    }
    // Names match in either case but otherwise exactly: labels, surrounding blanks and empty text
    // find nothing.
    QVERIFY(!encodingNamed(u"Latin-1"));  // the menu's label, not a name
    QVERIFY(!encodingNamed(u" UTF-8"));
    QVERIFY(!encodingNamed(u""));
}

// Needs no display, as only a core application is created. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestTextEncoding)
#include "test_text_encoding.moc"
