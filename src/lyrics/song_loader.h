#pragma once

// The words of a song file, as the program loads them when a song starts: a MIDI or KAR
// file's own words, or else those of the LRC file beside it ("song.lrc" beside "song.mp3",
// the extension in any case); sound files (WAV, FLAC, OGG, MP3) take the LRC file. A MIDI
// song brings its tempo map too, which turns the MIDI player's tick into song time, and the
// channel its melody is played on, as its words or its track names show it.
//
// Reentrant: it reads files and touches nothing shared, so it may run on a worker thread.

#include "lyrics/song_words.h"
#include "lyrics/tempo_map.h"
#include "lyrics/text_encoding.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace Lyrics {

struct WordsOrigin {
    enum class Kind { None, MidiTextEvents, MidiLyricEvents, LrcFile };
    Kind kind = Kind::None;
    QString path;       // the file the words were read from
    QList<int> tracks;  // for MIDI words: the tracks they came from, counted from 0
};

struct LoadedSong {
    SongWords words;
    TempoMap tempo;                      // a MIDI song's; not valid for sound files
    Encoding encoding = Encoding::Auto;  // the one the words were decoded with; Auto: no words
    WordsOrigin origin;
    QStringList problems;    // what could not be read, in Russian
    int melodyChannel = -1;  // a MIDI song's melody, guessed (0..15); -1: none known
};

// Files larger than these are no words files; they are not read at all.
inline constexpr qint64 maxMidiBytes = 64 * 1024 * 1024;
inline constexpr qint64 maxLrcBytes = 8 * 1024 * 1024;
// A MIDI file larger than this is read without its notes (their events may take 8 times the
// file's size), so its melody is not guessed. Karaoke files are a few hundred kilobytes.
inline constexpr qint64 maxMelodyGuessBytes = 8 * 1024 * 1024;

LoadedSong load(const QString& songPath, Encoding encoding = Encoding::Auto);

// The LRC file beside a song, or an empty string.
QString lrcFileFor(const QString& songPath);

}  // namespace Lyrics
