// Writes the fuzzers' seed corpus: small MIDI, KAR and LRC files of the kinds the tests make.
//   write_seeds DIR  ->  DIR/midi/*, DIR/lrc/*

#include "support/lyrics_fixtures.h"

#include <QDir>
#include <QString>

#include <cstdio>

using namespace TestLyrics;

// Makes both folders first, then builds each seed in memory, MIDI kinds for one folder and LRC
// texts for the other.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_seeds DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString midi = dir + QStringLiteral("/midi");
    const QString lrc = dir + QStringLiteral("/lrc");
    QDir().mkpath(midi);
    QDir().mkpath(lrc);

    MidiWriter kar(96);
    const int words = kar.addTrack("Words");
    kar.words(words, 0x01,
              {{0, "@KMIDI KARAOKE FILE"},
               {0, "@TTitle"},
               {0, "@TArtist"},
               {96, "\\Hel"},
               {192, "lo "},
               {288, "[Am]world\r"},
               {384, "/next"},
               {480, "%chords"}});
    const int melody = kar.addTrack("Melody");
    // The tempo changes at tick 300, between the syllables at 288 and 384, and sits in the
    // melody's track, so timing the words takes events from another track.
    kar.tempo(melody, 0, 600000).tempo(melody, 300, 400000).note(melody, 96, 60, 96);
    writeFile(midi, QStringLiteral("kar.kar"), kar.bytes());
    writeFile(midi, QStringLiteral("rmid.rmi"), rmid(kar.bytes()));

    // 25 frames of 40 ticks make 1000 ticks a second, so a tick is one millisecond here.
    MidiWriter lyrics = MidiWriter().smpte(25, 40).runningStatus(true);
    const int a = lyrics.addTrack();
    const int b = lyrics.addTrack();
    lyrics.words(a, 0x05, {{10, "one "}, {20, "two\r"}});
    lyrics.words(b, 0x05, {{30, encoded(QStringLiteral("три "), "windows-1251")}, {40, "\n"}});
    lyrics.note(a, 0, 60, 5).note(a, 1, 62, 5).sysex(b, 0, QByteArray::fromHex("7e7f0901f7"));
    writeFile(midi, QStringLiteral("smpte_lyrics.mid"), lyrics.bytes());
    writeFile(midi, QStringLiteral("large.kar"), largeKar(3000));

    writeFile(lrc, QStringLiteral("sample.lrc"), sampleLrc());
    // Two time tags share one text: the line is sung at 1 s and again at 5 s.
    writeFile(
        lrc, QStringLiteral("koi8.lrc"),
        encoded(QStringLiteral("[ar:Кто-то]\r\n[00:01.00][00:05.00]Калинка моя\r\n"), "KOI8-R"));
    // A byte order mark, a colon before the hundredths, and fractions of one, two and three
    // digits; the last tag has neither fraction nor text.
    writeFile(lrc, QStringLiteral("words.lrc"),
              "\xEF\xBB\xBF[offset:-100]\n[00:01:50]<00:01.50>a <00:02.0>b<00:02.500>\n[00:03]\n");
    return 0;
}
