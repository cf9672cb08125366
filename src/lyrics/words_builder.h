#pragma once

// Lines and syllables put together in the order they are sung, the same way for MIDI and LRC
// words: blanks between words, line and paragraph ends, and when each syllable has filled.

#include "lyrics/song_words.h"

namespace Lyrics {

class WordsBuilder {
public:
    // A syllable that states no end fills until the next one starts, but for no longer than
    // this: a held last syllable before a pause does not crawl for seconds.
    static constexpr qint64 maxSyllableMs = 1500;

    // Text as the file has it: a blank before or after separates it from the next word, runs
    // of blanks count as one, a syllable of blanks only is a word break. endMs < 0: none given.
    void addSyllable(const QString& text, qint64 startMs, qint64 endMs = -1);
    // The same, the blanks already taken off: core has no blank at either end.
    void addSyllable(QString core, bool blankBefore, bool blankAfter, qint64 startMs,
                     qint64 endMs = -1);
    // A line break that is harmless when the line has just ended ("/" in KAR words).
    void endLine();
    void startParagraph();
    // CR or LF: ends the line; a second one in a row leaves a blank line, a paragraph break.
    void newline();

    SongWords finish();

private:
    void wordBreak();

    QList<Line> lines_;
    QList<qint64> givenEnds_;  // one per syllable, in order
    Line line_;
    bool paragraph_ = true;  // the first line starts the song's first page
    int newlines_ = 0;
};

}  // namespace Lyrics
