#pragma once

// Which channel of a MIDI song plays the tune the singer sings, so that the player can leave
// it out and the singer carries the tune alone. Files do not say; the words do: the melody
// starts a note on nearly every syllable and seldom elsewhere. A file without words may still
// name its melody track ("Melody", "Мелодия", "Lead Vocal").
//
// The percussion channel (9, counted from 0) plays no tune and is never the answer. One pass
// over the events and a sort; any bytes the reader took are safe here.

#include "lyrics/text_encoding.h"

#include <QtGlobal>

namespace Lyrics {

struct MidiFile;
struct SongWords;
class TempoMap;

struct MelodyGuess {
    static constexpr int percussionChannel = 9;
    // A note counts for a syllable when it starts this close to it, either side: words from an
    // LRC file or a lyric event written a little off the beat still find their note.
    static constexpr qint64 windowMs = 60;
    // Below this share of the syllables with a note of their own a channel is no melody.
    static constexpr int minSharePercent = 50;
    // Channels that find notes for nearly as many syllables as the best one (within this share
    // of the syllables) are told apart by the notes they play away from the words: a chord or
    // arpeggio channel strikes at every syllable too, but at many other times as well.
    static constexpr int tiePercent = 5;
};

// The melody's channel (0..15, never 9), or -1 when the words match no channel and no track is
// named like a melody. Without words, or when they match none, the track names decide; they
// are decoded with the given encoding, Auto trying each code page Russian files come in.
int guessMelodyChannel(const MidiFile& file, const SongWords& words, const TempoMap& tempo,
                       Encoding names = Encoding::Auto);

}  // namespace Lyrics
