#pragma once

// Words from an LRC file: "[mm:ss.xx]" line times ([mm:ss] and [mm:ss.xxx] too), several
// times on one line (the line is sung at each), "[offset:±ms]" (a positive offset shows the
// words earlier), "[ti:]" and "[ar:]" headers, and "<mm:ss.xx>" word times inside a line.
// Lines are sorted by time. A blank timed line ends the line before it, and the next starts a
// paragraph.
//
// A line without word times becomes one syllable per word, the words spread over the line in
// proportion to their length, so the colour moves through the line as it is sung; the line
// lasts until the next one, but no longer than msPerLetter for each letter, so a line before
// an instrumental break is not stretched over the break.

#include "lyrics/song_words.h"
#include "lyrics/text_encoding.h"

#include <QByteArray>

namespace Lyrics {

struct LrcWords {
    static constexpr qint64 msPerLetter = 200;  // slow singing

    SongWords words;
    Encoding encoding = Encoding::Utf8;  // the one the file was decoded with
    qint64 offsetMs = 0;
};

LrcWords readLrc(const QByteArray& bytes, Encoding encoding = Encoding::Auto);

}  // namespace Lyrics
