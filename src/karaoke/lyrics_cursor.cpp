/*
 * Turns a song position into the current line, the one after it, a countdown and the sung share of
 * a syllable. setPosition() works out the line indexes and the countdown afresh, while sung() and
 * finished() answer from the position it stored. Lines must arrive ordered by start time: the
 * place is found by binary search and nothing here sorts them.
 */
#include "karaoke/lyrics_cursor.h"

#include <algorithm>

LyricsCursor::LyricsCursor(const Lyrics::SongWords& words) {
    words_.title = words.title;
    words_.artist = words.artist;
    bool paragraph = false;
    for (const Lyrics::Line& line : words.lines) {
        paragraph = paragraph || line.startsParagraph;
        if (line.syllables.isEmpty())
            continue;
        words_.lines.append(line);
        words_.lines.last().startsParagraph = paragraph;
        paragraph = false;
    }
    setPosition(0);
}

const Lyrics::Line* LyricsCursor::line(int index) const {
    return index >= 0 && index < words_.lines.size() ? &words_.lines[index] : nullptr;
}

void LyricsCursor::setPosition(qint64 positionMs) {
    position_ = positionMs;
    current_ = next_ = -1;
    countdown_ = 0;
    const QList<Lyrics::Line>& lines = words_.lines;
    if (lines.isEmpty())
        return;

    // The first line that has not started yet; the one before it is being sung.
    const auto upcoming =
        std::upper_bound(lines.begin(), lines.end(), positionMs,
                         [](qint64 ms, const Lyrics::Line& l) { return ms < l.startMs(); });
    const int waiting = int(upcoming - lines.begin());
    current_ = std::max(0, waiting - 1);
    if (const Lyrics::Line* after = line(current_ + 1); after && !after->startsParagraph)
        next_ = current_ + 1;

    if (const Lyrics::Line* coming = line(waiting)) {
        // waiting == 0 is tested first, since there is then no earlier line to measure the break
        // from.
        const bool cue =
            waiting == 0 || coming->startMs() - lines[waiting - 1].endMs() >= longBreakMs;
        // The search above is strict, so left is at least 1 and rounding up gives 1 to 3: 2001 to
        // 3000 ms show 3, 1000 ms shows 1.
        const qint64 left = coming->startMs() - positionMs;
        if (cue && left <= countdownSeconds * 1000)
            countdown_ = int((left + 999) / 1000);
    }
}

qreal LyricsCursor::sung(int syllable) const {
    const Lyrics::Line* now = line(current_);
    if (!now || syllable < 0 || syllable >= now->syllables.size())
        return 0;
    const Lyrics::Syllable& s = now->syllables[syllable];
    if (position_ < s.startMs)
        return 0;
    if (position_ >= s.endMs)
        return 1;
    // Here startMs <= position_ < endMs, so the divisor is positive even when other syllables have
    // no length.
    return qreal(position_ - s.startMs) / qreal(s.endMs - s.startMs);
}

bool LyricsCursor::finished() const {
    return hasWords() && position_ >= words_.lines.last().endMs();
}
