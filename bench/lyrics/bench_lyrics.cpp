// Figures for the words of a song: a generated 100 KB KAR file (Windows-1251 words in a
// "Words" track, a melody under them) read as a song's start reads it, whole and in its
// steps. The goal is 5 ms for the whole load.
//
//   bench_lyrics [runs]

#include "lyrics/midi_file.h"
#include "lyrics/midi_words.h"
#include "lyrics/song_loader.h"
#include "lyrics/tempo_map.h"
#include "step_timing.h"
#include "support/lyrics_fixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    QTemporaryDir dir;
    const QByteArray kar = TestLyrics::largeKar(100 * 1024);
    const QString path = TestLyrics::writeFile(dir.path(), QStringLiteral("song.kar"), kar);

    const Lyrics::LoadedSong song = Lyrics::load(path);
    qsizetype syllables = 0;
    for (const Lyrics::Line& line : song.words.lines) syllables += line.syllables.size();
    std::printf("%lld bytes, %lld lines, %lld syllables, %s, title \"%s\"\n",
                static_cast<long long>(kar.size()), static_cast<long long>(song.words.lines.size()),
                static_cast<long long>(syllables), qPrintable(Lyrics::encodingName(song.encoding)),
                qPrintable(song.words.title));

    measure("load(): file, reader, tempo map, words", runs, [&] { Lyrics::load(path); });
    Lyrics::MidiReadOptions wordsOnly;
    wordsOnly.channelEvents = false;
    measure("MIDI reader, meta events only", runs, [&] { Lyrics::readMidi(kar, wordsOnly); });
    measure("MIDI reader, every event", runs, [&] { Lyrics::readMidi(kar); });
    const Lyrics::MidiFile file = Lyrics::readMidi(kar, wordsOnly);
    const Lyrics::TempoMap tempo(file);
    measure("words, encoding guessed", runs, [&] { Lyrics::readMidiWords(file, tempo); });
    measure("words, Windows-1251 given", runs,
            [&] { Lyrics::readMidiWords(file, tempo, Lyrics::Encoding::Windows1251); });
    return 0;
}
