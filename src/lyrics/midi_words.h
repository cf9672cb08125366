#pragma once

// The words of a MIDI or KAR file, from its text (0x01) and lyric (0x05) events.
//
// Many files carry the words twice (text events in a "Words" track and lyric events again),
// others spread them over several tracks, and text events also hold headers, comments and
// chords. One source is chosen: the track and event type with the most syllables, a track
// named "Words" first, and one event type merged over several tracks when the words are spread
// over them (a track that only repeats what the others sing is left out). So no syllable
// shows twice and none is lost.
//
// KAR marks: "@T" headers (the first the title, the second the artist) and the other
// @-headers are not words; a leading "\" starts a paragraph, a leading "/" a line; CR or LF end
// a line, two in a row leave a blank line that starts a paragraph; a blank before or after a
// syllable ends a word; "%" lines, "[...]" chord marks and empty events are dropped.

#include "lyrics/song_words.h"
#include "lyrics/text_encoding.h"

#include <QList>

namespace Lyrics {

struct MidiFile;
class TempoMap;

struct MidiWords {
    SongWords words;
    Encoding encoding = Encoding::Utf8;  // the one the words were decoded with
    quint8 eventType = 0;  // MidiEvent::MetaText or MetaLyric; 0 when the file has no words
    QList<int> tracks;     // the tracks the words came from, counted from 0
};

MidiWords readMidiWords(const MidiFile& file, const TempoMap& tempo,
                        Encoding encoding = Encoding::Auto);

}  // namespace Lyrics
