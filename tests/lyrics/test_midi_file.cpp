// The MIDI reader: every kind of event at its tick, the header's division, and damaged files,
// which are read as far as they go, without a crash or a hang, the words in them kept.

#include "lyrics/midi_file.h"
#include "lyrics/midi_words.h"
#include "lyrics/tempo_map.h"
#include "support/lyrics_fixtures.h"

#include <QTest>

using namespace Lyrics;
using namespace TestLyrics;

namespace {

// "tick kind data" per event, "|" between tracks.
QString describeEvents(const MidiFile& file) {
    QStringList tracks;
    for (const MidiTrack& track : file.tracks) {
        QStringList events;
        for (const MidiEvent& e : track.events) {
            const QByteArray data = file.data(e).toByteArray();
            // Data of more than 8 bytes is shown by its size alone, so 200 bytes read as "200".
            // Empty data leaves a blank after the type, which is why some expected strings end in
            // one.
            if (e.status == MidiEvent::Meta)
                events << QStringLiteral("%1 meta%2 %3")
                              .arg(e.tick)
                              .arg(e.type, 2, 16, QLatin1Char('0'))
                              .arg(data.size() > 8 ? QString::number(data.size())
                                                   : QString::fromLatin1(data.toHex()));
            else if (e.status == MidiEvent::SysEx || e.status == MidiEvent::SysExEscape)
                events << QStringLiteral("%1 %2 %3")
                              .arg(e.tick)
                              .arg(e.status, 2, 16)
                              .arg(QString::fromLatin1(data.toHex()));
            else
                events << QStringLiteral("%1 %2 %3 %4")
                              .arg(e.tick)
                              .arg(e.status, 2, 16)
                              .arg(e.data1)
                              .arg(e.data2);
        }
        tracks << events.join(QStringLiteral("; "));
    }
    return tracks.join(QStringLiteral(" | "));
}

// `length` is what the chunk claims and may differ from the body, which is written whole either
// way; when negative, the body's real size is used. It is 64 bits wide so that a claim of
// 0xFFFFFFFF stays positive instead of turning into -1.
QByteArray chunk(const char* id, const QByteArray& body, qint64 length = -1) {
    QByteArray out(id, 4);
    const quint32 n = quint32(length < 0 ? body.size() : length);
    // The length goes out high byte first: a body of 6 bytes gives 00 00 00 06.
    out += char(n >> 24);
    out += char(n >> 16);
    out += char(n >> 8);
    out += char(n);
    return out + body;
}

// Makes a whole header chunk of 14 bytes: id, length and a body of six. The body holds format 1,
// the track count in one byte and the division high byte first, so 480 = 0x01E0 becomes 01 E0. The
// body has zeros in it and so needs its explicit size.
QByteArray header(int tracks, quint16 division = 480) {
    const char body[] = {0, 1, 0, char(tracks), char(division >> 8), char(division)};
    return chunk("MThd", QByteArray(body, 6));
}

QByteArray fromHex(const char* hex) {
    return QByteArray::fromHex(hex);
}

// A Words track of four text events: "@TSong", "Hel", "lo ", "world".
MidiWriter smallKar() {
    // "@TSong" is a header, so wordsOf() gives "\Hello world" for this file. The Words track is
    // the only one and starts right after the header chunk, which the damaged rows rely on when
    // they cut it out.
    MidiWriter kar(96);
    const int words = kar.addTrack("Words");
    kar.words(words, 0x01, {{0, "@TSong"}, {96, "Hel"}, {192, "lo "}, {288, "world"}});
    return kar;
}

// Goes the whole way from bytes to words, with a tempo map of the same file, so a failure at any
// step shows in the string. In it a backslash opens a paragraph and a slash a line.
QString wordsOf(const QByteArray& bytes) {
    const MidiFile file = readMidi(bytes);
    return describe(readMidiWords(file, TempoMap(file)).words);
}

}  // namespace

// Qt Test runs each slot once per row that its `_data` twin adds. The column names there must
// match the QFETCH names.
class TestMidiFile : public QObject {
    Q_OBJECT
private slots:
    void readsEveryEventAtItsTick_data();
    void readsEveryEventAtItsTick();
    void division_data();
    void division();
    void damagedFilesKeepTheWordsThatCanBeRead_data();
    void damagedFilesKeepTheWordsThatCanBeRead();
    void everyCutOfAFileKeepsTheWordsBeforeIt_data();
    void everyCutOfAFileKeepsTheWordsBeforeIt();
    void aMillionTinyEvents_data();
    void aMillionTinyEvents();
};

void TestMidiFile::readsEveryEventAtItsTick_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("events");

    MidiWriter all(480);
    const int t = all.addTrack("T");
    // At tick 10 the note's end is expected before the tempo, in the order they were added. 600000
    // microseconds a quarter is 0x0927C0, the three data bytes of meta 51.
    all.note(t, 0, 60, 10).sysex(t, 5, fromHex("7e7ff7")).tempo(t, 10, 600000);
    // 200 is past 127, so the length of this event takes two bytes: 200 = 1 * 128 + 72, written 81
    // 48.
    all.meta(t, 20, 0x01, QByteArray(200, 'x')).meta(t, 30, 0x05, {});
    const QString allEvents = QStringLiteral(
        "0 meta03 54; 0 90 60 100; 5 f0 7e7ff7; 10 80 60 0; 10 meta51 0927c0; 20 meta01 200; "
        "30 meta05 ; 30 meta2f ");
    QTest::newRow("every kind, a meta event of 200 bytes") << all.bytes() << allEvents;
    QTest::newRow("the same in a RIFF RMID file") << rmid(all.bytes()) << allEvents;

    // With running status a repeated status byte is left out and the reader has to supply it.
    // Event c0 has a single data byte, so its second value is expected as 0.
    MidiWriter running(480);
    running.runningStatus(true);
    const int r = running.addTrack();
    running.note(r, 0, 60, 10).note(r, 0, 64, 10).channel(r, 20, fromHex("c005"));
    running.channel(r, 20, fromHex("c006"));
    QTest::newRow("running status")
        << running.bytes()
        << QStringLiteral(
               "0 90 60 100; 0 90 64 100; 10 80 60 0; 10 80 64 0; 20 c0 5 0; "
               "20 c0 6 0; 20 meta2f ");

    // At tick 10 the bytes 3c 00 have no status of their own. The expected 90 shows that the
    // status from before the text event still holds after it.
    QTest::newRow("running status across a meta event")
        << header(1) + chunk("MTrk", fromHex("00903c64"
                                             "00ff010161"
                                             "0a3c00"
                                             "00ff2f00"))
        << QStringLiteral("0 90 60 100; 0 meta01 61; 10 90 60 0; 10 meta2f ");
    // The stray 3c is passed over, and the event after it is still read from its right first byte.
    QTest::newRow("a data byte with no status before it")
        << header(1) + chunk("MTrk", fromHex("003c"
                                             "00ff010161"))
        << QStringLiteral("0 meta01 61");
    // The delta time 81 00 is 1 * 128 + 0 = 128.
    QTest::newRow("SysEx escape, no end of track")
        << header(1) + chunk("MTrk", fromHex("00f702f0f7"
                                             "8100ff0100"))
        << QStringLiteral("0 f7 f0f7; 128 meta01 ");
    // Four bytes of seven bits each hold at most 2^28 - 1 = 268435455.
    QTest::newRow("a four-byte delta time") << header(1) + chunk("MTrk", fromHex("ffffff7fff0100"))
                                            << QStringLiteral("268435455 meta01 ");
    // The header says one track, yet both are expected. The XFIL chunk between them has an odd
    // length, 3, and no padding byte after it.
    QTest::newRow("other chunks and more tracks than the header says")
        << header(1) + chunk("MTrk", fromHex("00ff0100")) + chunk("XFIL", "abc") +
               chunk("MTrk", fromHex("10ff0100"))
        << QStringLiteral("0 meta01  | 16 meta01 ");
}

void TestMidiFile::readsEveryEventAtItsTick() {
    QFETCH(QByteArray, file);
    QFETCH(QString, events);
    const MidiFile midi = readMidi(file);
    QCOMPARE(describeEvents(midi), events);
    // No row may report a problem, so a missing end of track, a stray data byte or a wrong track
    // count has to pass without one.
    QVERIFY2(midi.problems.isEmpty(), qPrintable(midi.problems.join(u' ')));
}

void TestMidiFile::division_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("ticksPerQuarter");
    QTest::addColumn<int>("framesPerSecond");
    QTest::addColumn<int>("ticksPerFrame");
    QTest::addColumn<bool>("problem");
    // Each file gets the same single empty track, which leaves the division as the only difference
    // between the rows.
    auto file = [](MidiWriter writer) {
        writer.addTrack();
        return writer.bytes();
    };
    QTest::newRow("480 a quarter") << file(MidiWriter(480)) << 480 << 0 << 0 << false;
    QTest::newRow("SMPTE 25 x 40") << file(MidiWriter().smpte(25, 40)) << 0 << 25 << 40 << false;
    // The reader keeps the whole number 29 from the header; it is the tempo map that counts it as
    // 29.97.
    QTest::newRow("SMPTE 29.97 x 100")
        << file(MidiWriter().smpte(29, 100)) << 0 << 29 << 100 << false;
    QTest::newRow("zero") << file(MidiWriter().division(0)) << 0 << 0 << 0 << true;
    // 0xE7 as a signed byte is -25, so this is 25 frames a second with 0 ticks in each, from which
    // no time can be worked out. The frame rate is then expected as 0 too.
    QTest::newRow("SMPTE with no ticks a frame")
        << file(MidiWriter().division(0xE700)) << 0 << 0 << 0 << true;
}

void TestMidiFile::division() {
    QFETCH(QByteArray, file);
    QFETCH(int, ticksPerQuarter);
    QFETCH(int, framesPerSecond);
    QFETCH(int, ticksPerFrame);
    QFETCH(bool, problem);
    const MidiFile midi = readMidi(file);
    QCOMPARE(midi.ticksPerQuarter, ticksPerQuarter);
    QCOMPARE(midi.smpteFramesPerSecond, framesPerSecond);
    // The ticks per frame mean something only in SMPTE files, so the other rows leave them
    // unchecked.
    if (framesPerSecond)
        QCOMPARE(midi.smpteTicksPerFrame, ticksPerFrame);
    QCOMPARE(!midi.problems.isEmpty(), problem);
}

void TestMidiFile::damagedFilesKeepTheWordsThatCanBeRead_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("words");

    const QByteArray good = smallKar().bytes();
    // Taken without chunk id and length, so that the rows can wrap the events under lengths of
    // their own.
    const QByteArray track = good.mid(14 + 8);  // the Words track's events
    const QByteArray words = QStringLiteral("\\Hello world").toUtf8();

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("not MIDI at all") << QByteArray("ID3\x03 some sound file") << QString();
    QTest::newRow("a header and nothing else") << header(3) << QString();
    QTest::newRow("a header cut short") << good.left(10) << QString();
    // The claimed length cannot lead to the next chunk, yet the track behind the six real bytes
    // has to be found.
    QTest::newRow("header length past the end")
        << chunk("MThd", good.mid(8, 6), 0xFFFFFFFF) + chunk("MTrk", track)
        << QString::fromUtf8(words);
    QTest::newRow("track length past the end")
        << header(1) + chunk("MTrk", track, 0x7FFFFFFF) << QString::fromUtf8(words);
    // The first track holds an empty text and its end, but claims everything after it as well. The
    // words are found only if the second MTrk is still seen as a track.
    QTest::newRow("track length past the end, a second track after it")
        << header(2) + chunk("MTrk", fromHex("00ff010000ff2f00"), 0x7FFFFFFF) + chunk("MTrk", track)
        << QString::fromUtf8(words);
    // The claimed 4 bytes end just after the text's own length, 03, so "abc" lies outside the
    // track. It must not turn up among the words, and the search for the next track has to get
    // past it.
    QTest::newRow("track length too short, the next track found")
        << header(2) + chunk("MTrk", fromHex("00ff0103616263"), 4) + chunk("MTrk", track)
        << QString::fromUtf8(words);
    QTest::newRow("garbage between tracks")
        << header(1) + QByteArray("\x01\x02garbage\xff") + chunk("MTrk", track)
        << QString::fromUtf8(words);
    // ff 7f is a length of 127 * 128 + 127 = 16383 with only "de" left, and those two bytes are
    // taken as the text.
    QTest::newRow("meta length past the end")
        << header(1) + chunk("MTrk", fromHex("00ff0103616263"
                                             "10ff01ff7f6465"))
        << QStringLiteral("\\abcde");
    QTest::newRow("cut inside a syllable")
        << good.left(good.indexOf("world") + 3) << QStringLiteral("\\Hello wor");
    QTest::newRow("zero division")
        << MidiWriter(smallKar()).division(0).bytes() << QString::fromUtf8(words);
    QTest::newRow("SMPTE with no ticks a frame")
        << MidiWriter(smallKar()).division(0xE700).bytes() << QString::fromUtf8(words);
    QTest::newRow("tempo of zero and of one byte")
        << header(1) + chunk("MTrk", fromHex("00ff510300000000ff510101") + track)
        << QString::fromUtf8(words);
    QTest::newRow("delta times of 2^28 - 1")
        << header(1) + chunk("MTrk", fromHex("ffffff7fff010161"
                                             "ffffff7fff010162"))
        << QStringLiteral("\\ab");
    // A delta time may have four bytes at most. This one has five, and the event behind it must
    // still be found.
    QTest::newRow("a five-byte delta time")
        << header(1) + chunk("MTrk", fromHex("8080808000ff010161"
                                             "10ff010162"))
        << QStringLiteral("\\ab");
    QTest::newRow("system bytes with no place in a file")
        << header(1) + chunk("MTrk", fromHex("00f2010200f8"
                                             "00ff010161"
                                             "10ff010162"))
        << QStringLiteral("\\ab");
    QTest::newRow("RMID with a data chunk past the end")
        << rmid(good).left(rmid(good).indexOf("world") + 2) << QStringLiteral("\\Hello wo");
    // The explicit 12 keeps the zero bytes, at the first of which the literal would otherwise end.
    QTest::newRow("RMID without a data chunk") << QByteArray("RIFF\x04\0\0\0RMID", 12) << QString();
}

void TestMidiFile::damagedFilesKeepTheWordsThatCanBeRead() {
    QFETCH(QByteArray, file);
    QFETCH(QString, words);
    QCOMPARE(wordsOf(file), words);
}

void TestMidiFile::everyCutOfAFileKeepsTheWordsBeforeIt_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("SMF") << smallKar().bytes();
    QTest::newRow("RMID") << rmid(smallKar().bytes());
}

void TestMidiFile::everyCutOfAFileKeepsTheWordsBeforeIt() {
    QFETCH(QByteArray, file);
    const QString whole = wordsOf(file);
    QCOMPARE(whole, QStringLiteral("\\Hello world"));
    for (qsizetype size = 0; size < file.size(); ++size) {
        const QString words = wordsOf(file.left(size));
        // A cut may lose words or the end of a syllable but not change what comes before. Cuts
        // ahead of the first syllable give an empty string, which is a prefix of any other.
        QVERIFY2(whole.startsWith(words),
                 qPrintable(QStringLiteral("%1: %2").arg(size).arg(words)));
        // This holds even for a cut exactly between two events, and for no bytes at all. The loop
        // stops short of the full size because the whole file is not a cut.
        QVERIFY(!readMidi(file.left(size)).problems.isEmpty());
    }
}

void TestMidiFile::aMillionTinyEvents_data() {
    QTest::addColumn<QByteArray>("events");  // one event, repeated
    QTest::addColumn<bool>("channel");
    QTest::newRow("notes in running status") << fromHex("013c40") << true;
    QTest::newRow("empty text events") << fromHex("01ff0100") << false;
}

void TestMidiFile::aMillionTinyEvents() {
    QFETCH(QByteArray, events);
    QFETCH(bool, channel);
    constexpr int count = 1000000;
    // One full note event comes first. Its 90 is the running status for the repeated 01 3c 40,
    // which is just a delta time of 1 and two data bytes.
    QByteArray body = fromHex("00903c40");
    body.reserve(body.size() + events.size() * count + 16);
    for (int i = 0; i < count; ++i) body += events;
    body += fromHex(
        "00ff050568656c6c6f"
        "60ff0505776f726c64");  // "hello", "world"
    const QByteArray file = header(1) + chunk("MTrk", body);

    const MidiFile all = readMidi(file);
    QCOMPARE(all.tracks.size(), size_t(1));
    // The three extra events are the first note, "hello" and "world".
    QCOMPARE(all.tracks[0].events.size(), size_t(count + 3));
    // Each repeated event moves on by one tick, "hello" by none and "world" by 0x60 = 96, which
    // makes 1000096.
    QCOMPARE(all.tracks[0].endTick, qint64(count + 0x60));

    // Without channel events the notes are read past and not kept.
    MidiReadOptions wordsOnly;
    wordsOnly.channelEvents = false;
    const MidiFile meta = readMidi(file, wordsOnly);
    // The first note is dropped in both rows. Repeated notes go too, leaving 2 events, while empty
    // text events are kept although they add no words, leaving 1000002.
    QCOMPARE(meta.tracks[0].events.size(), size_t(channel ? 2 : count + 2));
    QCOMPARE(describe(readMidiWords(meta, TempoMap(meta)).words), QStringLiteral("\\helloworld"));
}

QTEST_GUILESS_MAIN(TestMidiFile)
#include "test_midi_file.moc"
