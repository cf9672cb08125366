#pragma once

// What the karaoke screen shows at a moment of the song, worked out from the words alone: no
// display, no clock. The screen shows two lines, the one being sung (or about to be) above the
// one that follows; a paragraph starts on a clean screen, so its first line never shows beside
// the previous paragraph's last.

#include "lyrics/song_words.h"

class LyricsCursor {
public:
    // Silence between two lines at least this long is an instrumental break, and the singer
    // gets the countdown again before the words come back.
    static constexpr qint64 longBreakMs = 8000;
    // The countdown's seconds: 3, 2, 1 before the first line and before a line after a break.
    static constexpr int countdownSeconds = 3;

    LyricsCursor() = default;
    // Lines without syllables are dropped (a paragraph start they carry passes to the next
    // line), so every index this cursor gives is one of words().lines.
    explicit LyricsCursor(const Lyrics::SongWords& words);

    const Lyrics::SongWords& words() const { return words_; }
    bool hasWords() const { return !words_.lines.isEmpty(); }

    // Any position, in any order: a seek back is only another position.
    void setPosition(qint64 positionMs);
    qint64 position() const { return position_; }

    // The upper line: the last one that has started, which stays until the next one starts;
    // before the first line, the first. -1 without words.
    int currentLine() const { return current_; }
    // The lower line: the one after the current, unless that starts a paragraph or the song
    // has no more lines; then -1.
    int nextLine() const { return next_; }
    // How much of syllable i of the current line has been sung: 0 before its start, 1 from its
    // end on, linear in between.
    qreal sung(int syllable) const;
    // 3, 2 or 1 in the last seconds before the first line or a line after a long break; 0
    // otherwise.
    int countdown() const { return countdown_; }
    // Past the end of the last line.
    bool finished() const;

private:
    const Lyrics::Line* line(int index) const;

    Lyrics::SongWords words_;
    qint64 position_ = 0;
    int current_ = -1;
    int next_ = -1;
    int countdown_ = 0;
};
