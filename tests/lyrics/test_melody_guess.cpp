// Which channel of a MIDI song plays the melody: found by the words among accompaniment and
// drums, never the percussion channel, told apart from a busier channel by its stray notes,
// timed through the tempo map, or else named by a track; and the loaded song carries it.

#include "lyrics/melody_guess.h"
#include "lyrics/midi_file.h"
#include "lyrics/midi_words.h"
#include "lyrics/song_loader.h"
#include "lyrics/tempo_map.h"
#include "support/lyrics_fixtures.h"

#include <QTemporaryDir>
#include <QTest>

#include <limits>

Q_DECLARE_METATYPE(Lyrics::Encoding)

using namespace Lyrics;
using namespace TestLyrics;

namespace {

constexpr int tpq = 480;  // at 120 beats a minute, 48 ticks are 50 ms
constexpr qint64 bar = 4 * tpq;
constexpr qint64 phraseTicks = 4 * bar;
constexpr int phrases = 2;
constexpr qint64 songEnd = bar + phrases * phraseTicks;

// The syllables of one phrase, in ticks from its start: quarters, eighths and halves, all on
// the eighth-note grid, so a channel playing eighths strikes at every one.
const QList<qint64> phrase = {0,    480,  720,  960,  1440, 1920, 2160, 2400,
                              2880, 3360, 3600, 3840, 4320, 4800, 5280, 5760};

// Every syllable of the song: a bar of introduction, then the phrase twice.
QList<qint64> syllableTicks() {
    QList<qint64> ticks;
    for (int p = 0; p < phrases; ++p)
        for (const qint64 t : phrase) ticks.append(bar + p * phraseTicks + t);
    return ticks;
}

enum class Part {
    Melody,   // a note at each syllable
    Chords,   // a triad at each syllable
    Eighths,  // an arpeggio: a note every eighth, from the first tick to the last
    Bass,     // a note every bar
    Pad,      // a triad every two bars
};

struct Play {
    Part part;
    int channel;
    qint64 shift = 0;   // ticks after (or before) where the part's notes belong
    int first = -1;     // Melody, Chords: only the first this many syllables; -1: all
    int leaveOut = -1;  // Melody, Chords: the syllable it does not play
    int intro = 0;      // Melody, Chords: notes (or triads) in the bar before the words
    const char* name = "Part";
};

// A song of 120 beats a minute: a "Words" track of lyric events unless told otherwise, and a
// track per part, named like no melody unless told.
QByteArray song(const QList<Play>& plays, bool words = true) {
    MidiWriter midi(tpq);
    midi.tempo(midi.addTrack("Conductor"), 0, 500000);
    const QList<qint64> ticks = syllableTicks();
    if (words) {
        const int track = midi.addTrack("Words");
        for (const qint64 t : ticks) midi.lyric(track, t, "la ");
    }
    for (const Play& p : plays) {
        const int track = midi.addTrack(p.name);
        auto strike = [&](qint64 tick, int notes) {
            for (int n = 0; n < notes; ++n)
                midi.note(track, tick + p.shift, 60 + 4 * n, 100, p.channel);
        };
        switch (p.part) {
            case Part::Melody:
            case Part::Chords: {
                const int notes = p.part == Part::Chords ? 3 : 1;
                for (int i = 0; i < p.intro; ++i) strike(i * 240, notes);
                for (int i = 0; i < ticks.size(); ++i)
                    if ((p.first < 0 || i < p.first) && i != p.leaveOut)
                        strike(ticks[i], notes);
                break;
            }
            case Part::Eighths:
                for (qint64 t = 0; t < songEnd; t += 240) strike(t, 1);
                break;
            case Part::Bass:
                for (qint64 t = 0; t < songEnd; t += bar) strike(t, 1);
                break;
            case Part::Pad:
                for (qint64 t = 0; t < songEnd; t += 2 * bar) strike(t, 3);
                break;
        }
    }
    return midi.bytes();
}

// The accompaniment of every song below: bass, pad and drums, none near enough to the words.
QList<Play> band(const QList<Play>& more) {
    return QList<Play>{{Part::Bass, 1}, {Part::Pad, 2}, {Part::Eighths, 9}} + more;
}

int guess(const QByteArray& bytes, Encoding names = Encoding::Auto) {
    const MidiFile file = readMidi(bytes);
    const TempoMap tempo(file);
    return guessMelodyChannel(file, readMidiWords(file, tempo).words, tempo, names);
}

// Tracks of a few notes each on their channel, named as given (no name when null).
QByteArray named(const QList<QPair<QByteArray, int>>& tracks) {
    MidiWriter midi(tpq);
    for (const auto& [name, channel] : tracks) {
        const int track = midi.addTrack(name);
        for (int i = 0; i < 4; ++i) midi.note(track, i * bar, 60 + i, tpq, channel);
    }
    return midi.bytes();
}

SongWords wordsAt(const QList<qint64>& ms) {
    SongWords words;
    Line line;
    for (const qint64 t : ms) line.syllables.append({QStringLiteral("la "), t, t});
    words.lines.append(line);
    return words;
}

}  // namespace

class TestMelodyGuess : public QObject {
    Q_OBJECT
private slots:
    void byTheWords_data();
    void byTheWords();
    void timesGoThroughTheTempoMap();
    void byTheTrackNames_data();
    void byTheTrackNames();
    void anyFileIsSafe();
    void theLoadedSongCarriesIt_data();
    void theLoadedSongCarriesIt();
};

void TestMelodyGuess::byTheWords_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("melody");

    QTest::newRow("among bass, pad and drums") << song(band({{Part::Melody, 3}})) << 3;
    QTest::newRow("on channel 0") << song(band({{Part::Melody, 0}})) << 0;
    QTest::newRow("on channel 15") << song(band({{Part::Melody, 15}})) << 15;
    // Drums strike at every syllable, and a drum track may be named "Melody" too.
    QTest::newRow("on the percussion channel: never") << song(band({{Part::Melody, 9}})) << -1;
    QTest::newRow("50 ms late") << song(band({{Part::Melody, 3, 48}})) << 3;
    QTest::newRow("50 ms early") << song(band({{Part::Melody, 3, -48}})) << 3;
    QTest::newRow("125 ms late: matches no channel") << song(band({{Part::Melody, 3, 120}})) << -1;
    QTest::newRow("125 ms early: matches no channel")
        << song(band({{Part::Melody, 3, -120}})) << -1;
    QTest::newRow("half of the syllables")
        << song(band({{Part::Melody, 3, 0, int(phrase.size())}})) << 3;
    QTest::newRow("less than half of the syllables")
        << song(band({{Part::Melody, 3, 0, int(phrase.size()) - 1}})) << -1;
    QTest::newRow("a file without notes") << song({}) << -1;

    // An arpeggio strikes at every syllable too, and many times besides.
    QTest::newRow("both at every syllable: fewer stray notes")
        << song(band({{Part::Eighths, 4}, {Part::Melody, 6}})) << 6;
    QTest::newRow("the same, the channels the other way round")
        << song(band({{Part::Eighths, 6}, {Part::Melody, 4}})) << 4;
    QTest::newRow("a syllable fewer than the arpeggio, far fewer stray notes")
        << song(band({{Part::Eighths, 4}, {Part::Melody, 6, 0, -1, 5}})) << 6;
    // Six stray notes of the tune against three stray chords of three notes each.
    QTest::newRow("stray chords count note by note")
        << song(band({{Part::Chords, 4, 0, -1, -1, 3}, {Part::Melody, 6, 0, -1, -1, 6}})) << 6;
}

void TestMelodyGuess::byTheWords() {
    QFETCH(QByteArray, file);
    QFETCH(int, melody);
    QCOMPARE(guess(file), melody);
}

void TestMelodyGuess::timesGoThroughTheTempoMap() {
    // Two bars at 120 beats a minute (4 s), then 240. The syllables' times are song time, as an
    // LRC file gives them: one every 300 ms from 1 s on, 10 before the change, 22 after.
    const QList<QPair<qint64, quint32>> tempos = {{0, 500000}, {2 * bar, 250000}};
    const TempoMap map(tpq, tempos);
    MidiWriter midi(tpq);
    const int conductor = midi.addTrack();
    for (const auto& [tick, tempo] : tempos) midi.tempo(conductor, tick, tempo);
    const int steady = midi.addTrack("Strings");
    const int melody = midi.addTrack("Flute");
    QList<qint64> ms;
    for (int i = 0; i < 32; ++i) {
        ms.append(1000 + 300 * i);
        midi.note(melody, map.tickAtMs(ms.last()), 60, 50, 1);
        // Where the notes would be if the tempo never changed: a guess by ticks at the first
        // tempo takes this channel.
        midi.note(steady, ms.last() * tpq / 500, 48, 50, 0);
    }
    const MidiFile file = readMidi(midi.bytes());
    const TempoMap tempo(file);
    QCOMPARE(tempo.changes().size(), 2);
    QCOMPARE(guessMelodyChannel(file, wordsAt(ms), tempo), 1);
}

void TestMelodyGuess::byTheTrackNames_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Encoding>("encoding");  // the code page the names are read in
    QTest::addColumn<int>("melody");

    const QString melodia = QStringLiteral("Мелодия");
    const Encoding guessed = Encoding::Auto;
    QTest::newRow("\"Melody\"") << named({{"Bass", 1}, {"Melody", 5}, {"Drums", 9}}) << guessed
                                << 5;
    QTest::newRow("\"MELODY\", the first track")
        << named({{"MELODY", 2}, {"Bass", 1}}) << guessed << 2;
    for (const char* codec : {"windows-1251", "KOI8-R", "IBM866", "UTF-8"})
        QTest::addRow("\"Мелодия\" in %s", codec)
            << named({{"Bass", 1}, {encoded(melodia, codec), 4}}) << guessed << 4;
    QTest::newRow("\"Мелодия\", Windows-1251 given")
        << named({{"Bass", 1}, {encoded(melodia, "windows-1251"), 4}}) << Encoding::Windows1251
        << 4;
    // Given KOI8-R, the Windows-1251 bytes read as other letters.
    QTest::newRow("\"Мелодия\" in Windows-1251, KOI8-R given")
        << named({{"Bass", 1}, {encoded(melodia, "windows-1251"), 4}}) << Encoding::Koi8R << -1;
    QTest::newRow("\"Lead Vocal\"") << named({{"Piano", 0}, {"Lead Vocal", 3}}) << guessed << 3;
    QTest::newRow("\"ГОЛОС\" in Windows-1251")
        << named({{"Piano", 0}, {encoded(QStringLiteral("ГОЛОС"), "windows-1251"), 7}}) << guessed
        << 7;
    QTest::newRow("\"Singer\"") << named({{"Piano", 0}, {"Singer", 6}}) << guessed << 6;
    QTest::newRow("\"Melody\" over \"Lead Guitar\"")
        << named({{"Lead Guitar", 2}, {"Melody", 5}}) << guessed << 5;
    QTest::newRow("\"Melody\" over \"Lead Guitar\", the other order")
        << named({{"Melody", 5}, {"Lead Guitar", 2}}) << guessed << 5;
    QTest::newRow("no names") << named({{{}, 0}, {{}, 3}}) << guessed << -1;
    QTest::newRow("no melody among the names")
        << named({{"Piano", 0}, {"Strings", 3}, {"Words", 4}}) << guessed << -1;
    QTest::newRow("\"Melody\" on the percussion channel")
        << named({{"Piano", 0}, {"Melody", 9}}) << guessed << -1;
    QTest::newRow("\"Melody\" without notes, then \"Lead\"") << [] {
        MidiWriter midi(tpq);
        midi.addTrack("Melody");
        midi.note(midi.addTrack("Lead"), 0, 60, tpq, 8);
        return midi.bytes();
    }() << guessed << 8;
    // A format 0 file: every channel in one track, its name the song's.
    QTest::newRow("one track of many channels") << [] {
        MidiWriter midi(tpq);
        midi.format(0);
        const int track = midi.addTrack("Lead Me Home");
        for (int c = 0; c < 3; ++c) midi.note(track, c * tpq, 60, tpq, c);
        return midi.bytes();
    }() << guessed << -1;
    QTest::newRow("words that match no channel, then the names")
        << song(band({{Part::Melody, 3, 120, -1, -1, 0, "Melody"}})) << guessed << 3;
}

void TestMelodyGuess::byTheTrackNames() {
    QFETCH(QByteArray, file);
    QFETCH(Encoding, encoding);
    QFETCH(int, melody);
    QCOMPARE(guess(file, encoding), melody);
}

void TestMelodyGuess::anyFileIsSafe() {
    // Every cut of a song, and times at the far ends of 64 bits.
    const QByteArray whole = song(band({{Part::Melody, 3}}));
    for (qsizetype n = 0; n < whole.size(); ++n) {
        const int channel = guess(whole.left(n));
        QVERIFY2(channel == -1 || channel == 1 || channel == 2 || channel == 3,
                 qPrintable(QString::number(n)));
    }
    MidiWriter midi(tpq);
    const int track = midi.addTrack();
    midi.note(track, 0, 60, 1, 2)
        .note(track, 0x0FFFFFFF, 60, 1, 2)
        .note(track, 0x1FFFFFFE, 60, 1, 2);
    const MidiFile file = readMidi(midi.bytes());
    const TempoMap tempo(file);
    constexpr qint64 far = std::numeric_limits<qint64>::max();
    const QList<qint64> times = {-far - 1, 0, 1000, 2000, tempo.msAtTick(0x1FFFFFFE), far};
    QCOMPARE(guessMelodyChannel(file, wordsAt(times), tempo), -1);
    QCOMPARE(guessMelodyChannel(file, wordsAt({0, tempo.msAtTick(0x0FFFFFFF), far}), tempo), 2);
}

void TestMelodyGuess::theLoadedSongCarriesIt_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("lrc");  // written beside the song unless empty
    QTest::addColumn<int>("melody");

    const QByteArray kar = song(band({{Part::Melody, 3}}));
    // Without its words, the melody at 1 s, 1.5 s, 2 s ... and a channel between its notes.
    QByteArray lrc = "[00:01.00]";
    MidiWriter bare(tpq);
    const int melody = bare.addTrack("Flute");
    const int between = bare.addTrack("Strings");
    for (int i = 0; i < 8; ++i) {
        lrc += QStringLiteral("<00:%1.%2>la ")
                   .arg(1 + i / 2, 2, 10, QLatin1Char('0'))
                   .arg(i % 2 * 50, 2, 10, QLatin1Char('0'))
                   .toLatin1();
        bare.note(melody, 2 * tpq + i * tpq, 60, 100, 2);
        bare.note(between, 2 * tpq + i * tpq + 240, 48, 100, 4);
    }
    lrc += "<00:05.00>\n";
    const QByteArray wav("RIFF\x24\0\0\0WAVEfmt ", 16);

    QTest::newRow("KAR") << "song.kar" << kar << QByteArray() << 3;
    QTest::newRow("RMID") << "song.rmi" << rmid(kar) << QByteArray() << 3;
    QTest::newRow("MIDI without words: a track named \"Melody\"")
        << "song.mid" << named({{"Bass", 1}, {"Melody", 5}}) << QByteArray() << 5;
    QTest::newRow("MIDI without words: the LRC file beside it")
        << "song.mid" << bare.bytes() << lrc << 2;
    QTest::newRow("MIDI without words, no LRC file")
        << "song.mid" << bare.bytes() << QByteArray() << -1;
    QTest::newRow("WAV") << "song.wav" << wav << lrc << -1;
    // A chunk of no known kind after the tracks brings the file to its size.
    auto sized = [](qint64 size) {
        QByteArray bytes = named({{"Bass", 1}, {"Melody", 5}});
        const qint64 body = size - bytes.size() - 8;
        bytes += "JUNK";
        for (int shift = 24; shift >= 0; shift -= 8) bytes += char(body >> shift);
        return bytes + QByteArray(body, '\0');
    };
    QTest::newRow("MIDI of the largest size guessed")
        << "song.mid" << sized(maxMelodyGuessBytes) << QByteArray() << 5;
    QTest::newRow("MIDI a byte larger")
        << "song.mid" << sized(maxMelodyGuessBytes + 1) << QByteArray() << -1;
}

void TestMelodyGuess::theLoadedSongCarriesIt() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, lrc);
    QFETCH(int, melody);
    QTemporaryDir dir;
    const QString path = writeFile(dir.path(), name, bytes);
    if (!lrc.isEmpty())
        writeFile(dir.path(), QStringLiteral("song.lrc"), lrc);
    const LoadedSong song = load(path);
    QCOMPARE(song.melodyChannel, melody);
}

QTEST_GUILESS_MAIN(TestMelodyGuess)
#include "test_melody_guess.moc"
