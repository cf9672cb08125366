/*
 * Gathers syllables into an open line, moves finished lines to a list, and settles end times only
 * in finish(), once the following starts are known. A blank is kept as one trailing space on the
 * syllable before it, so one at the start of a line is dropped.
 */
#include "lyrics/words_builder.h"

#include <algorithm>
#include <limits>

namespace Lyrics {

namespace {

bool isBlank(QChar c) {
    return c.isSpace();
}

}  // namespace

void WordsBuilder::wordBreak() {
    if (line_.syllables.isEmpty())
        return;
    QString& last = line_.syllables.last().text;
    if (!last.endsWith(u' '))
        last += u' ';
}

void WordsBuilder::addSyllable(const QString& text, qint64 startMs, qint64 endMs) {
    if (text.isEmpty())
        return;
    addSyllable(text.simplified(), isBlank(text.front()), isBlank(text.back()), startMs, endMs);
}

void WordsBuilder::addSyllable(QString core, bool blankBefore, bool blankAfter, qint64 startMs,
                               qint64 endMs) {
    if (blankBefore)
        wordBreak();
    if (core.isEmpty()) {
        if (blankAfter)
            wordBreak();
        return;
    }
    newlines_ = 0;
    Syllable syllable;
    syllable.text = std::move(core);
    if (blankAfter)
        syllable.text += u' ';
    syllable.startMs = startMs;
    line_.syllables.append(std::move(syllable));
    // Grows in step with the syllables, so finish() can match ends by a running index across
    // lines.
    givenEnds_.append(endMs);
}

void WordsBuilder::endLine() {
    if (line_.syllables.isEmpty())
        return;
    QString& last = line_.syllables.last().text;
    if (last.endsWith(u' '))
        last.chop(1);
    line_.startsParagraph = paragraph_;
    paragraph_ = false;
    lines_.append(std::move(line_));
    line_ = Line();
}

void WordsBuilder::startParagraph() {
    // The open line is closed first, or it would take the paragraph mark meant for the next one.
    endLine();
    paragraph_ = true;
}

void WordsBuilder::newline() {
    if (!line_.syllables.isEmpty()) {
        endLine();
        // The break that ended the line counts as the first, so one more marks a paragraph.
        newlines_ = 1;
    } else if (++newlines_ >= 2) {
        paragraph_ = true;
    }
}

SongWords WordsBuilder::finish() {
    endLine();
    SongWords words;
    words.lines = std::move(lines_);
    lines_.clear();
    // Each syllable fills until the next one starts, across line ends too.
    Syllable* previous = nullptr;
    qint64 previousGiven = -1;
    int index = 0;
    auto close = [&](qint64 nextStart) {
        if (!previous)
            return;
        // Start 1000 with no end gives 2500, cut to 1800 if the next starts then; a next start of
        // 900 gives 1000, not an end before the start.
        qint64 end = previousGiven >= 0 ? previousGiven : previous->startMs + maxSyllableMs;
        end = std::min(end, nextStart);
        previous->endMs = std::max(previous->startMs, end);
    };
    for (Line& line : words.lines) {
        for (Syllable& syllable : line.syllables) {
            close(syllable.startMs);
            previous = &syllable;
            previousGiven = givenEnds_.value(index++, -1);
        }
    }
    close(std::numeric_limits<qint64>::max());
    givenEnds_.clear();
    return words;
}

}  // namespace Lyrics
