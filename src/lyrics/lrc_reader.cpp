/*
 * Turns the bytes of an LRC file into timed syllables. readLrc() decodes the text, makes an entry
 * for each time stamp of a line, shifts the entries by the offset and sorts them; only then does
 * it feed a WordsBuilder, because how long a line lasts depends on which one follows it in time.
 * Word times found by wordTimes() are kept, and a line that has none gets its times from
 * addSpreadWords(). A line without a time stamp gives no words, though its headers are read.
 */
#include "lyrics/lrc_reader.h"

#include "lyrics/words_builder.h"

#include <QStringView>

#include <algorithm>
#include <vector>

namespace Lyrics {

namespace {

struct Segment {
    QString text;
    qint64 startMs = 0;
    qint64 endMs = -1;  // -1: until the next one
};

// One sung occurrence of a line, so a line with three time stamps makes three entries. Either text
// or segments is filled, and both stay empty for a blank timed line.
struct Entry {
    qint64 timeMs = 0;
    QString text;                   // without word times
    std::vector<Segment> segments;  // with word times: the parts between them
};

// Accepts ASCII digits only, so signs, spaces and other scripts' numerals fail; the length limit
// keeps the conversions in parseTime() from overflowing.
bool digits(QStringView s, int min, int max) {
    return s.size() >= min && s.size() <= max &&
           std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// "mm:ss", "mm:ss.f", "mm:ss.ff", "mm:ss.fff", and "mm:ss:ff" as some programs write it.
bool parseTime(QStringView tag, qint64& ms) {
    const qsizetype colon = tag.indexOf(u':');
    if (colon < 0)
        return false;
    const QStringView minutes = tag.first(colon);
    QStringView rest = tag.sliced(colon + 1);
    qsizetype dot = rest.indexOf(u'.');
    if (dot < 0)
        dot = rest.indexOf(u':');
    const QStringView seconds = dot < 0 ? rest : rest.first(dot);
    const QStringView fraction = dot < 0 ? QStringView() : rest.sliced(dot + 1);
    if (!digits(minutes, 1, 6) || !digits(seconds, 1, 2) || (dot >= 0 && !digits(fraction, 1, 3)))
        return false;
    // The fraction is padded to milliseconds by its number of digits: "5" becomes 500, "05"
    // becomes 50 and "050" stays 50.
    qint64 f = fraction.isEmpty() ? 0 : fraction.toInt();
    for (qsizetype i = fraction.size(); i < 3; ++i) f *= 10;
    // Seconds above 59 are taken as they are: "1:75" gives 135000 ms.
    ms = (minutes.toLongLong() * 60 + seconds.toInt()) * 1000 + f;
    return true;
}

// Splits a line's text at its "<mm:ss.xx>" word times; empty when it has none.
std::vector<Segment> wordTimes(QStringView text, qint64 lineMs) {
    std::vector<Segment> segments;
    // Text ahead of the first word time is sung from the line's own time.
    Segment current{QString(), lineMs, -1};
    bool timed = false;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(u'<', pos);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u'>', open);
        qint64 ms;
        if (close < 0) {
            current.text += text.sliced(pos);
            break;
        }
        if (!parseTime(text.sliced(open + 1, close - open - 1), ms)) {
            // Angle brackets that hold no time are part of the words and stay in the text,
            // brackets included.
            current.text += text.sliced(pos, close + 1 - pos);
            pos = close + 1;
            continue;
        }
        current.text += text.sliced(pos, open - pos);
        timed = true;
        if (!current.text.isEmpty()) {
            // A word time does two jobs: it ends the text before it and starts the text after it.
            // So "<00:01.00>la <00:02.00>" gives a single segment from 1000 to 2000, the last time
            // serving only as an end.
            current.endMs = ms;
            segments.push_back(current);
        } else if (!segments.empty() && segments.back().endMs < 0) {
            segments.back().endMs = ms;
        }
        current = Segment{QString(), ms, -1};
        pos = close + 1;
    }
    if (!current.text.isEmpty())
        segments.push_back(current);
    // With no word time the loop has gathered the whole text as one segment; clearing it tells the
    // caller to spread the words instead.
    if (!timed)
        segments.clear();
    return segments;
}

// Shares the line's time among its words by letter count. "la land" at 1000 with the next line at
// 1600 has 6 letters, which would take 1200 ms but are cut to 600: "la" gets 1000 to 1200, "land"
// 1200 to 1600.
void addSpreadWords(WordsBuilder& builder, const QString& text, qint64 startMs, qint64 nextMs) {
    struct Word {
        QString text;
        qsizetype letters;
    };
    std::vector<Word> words;
    qsizetype letters = 0;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype end = i;
        while (end < text.size() && !text[end].isSpace()) ++end;
        const qsizetype wordEnd = end;
        while (end < text.size() && text[end].isSpace()) ++end;
        if (wordEnd > i) {
            // The spaces after a word stay in its text, so the syllables join up into the line
            // again, but they do not count as letters.
            words.push_back({text.mid(i, end - i), wordEnd - i});
            letters += wordEnd - i;
        }
        i = end;
    }
    if (letters == 0)
        return;
    qint64 duration = letters * LrcWords::msPerLetter;
    // A nextMs of -1 (no next line) or one equal to startMs sets no limit, so the line keeps its
    // full letter time.
    if (nextMs > startMs)
        duration = std::min(duration, nextMs - startMs);
    qsizetype before = 0;
    for (const Word& word : words) {
        const qint64 start = startMs + duration * before / letters;
        // Each end comes from the same formula as the next word's start, so rounding leaves no gap
        // or overlap.
        before += word.letters;
        builder.addSyllable(word.text, start, startMs + duration * before / letters);
    }
}

}  // namespace

LrcWords readLrc(const QByteArray& bytes, Encoding encoding) {
    LrcWords result;
    if (encoding == Encoding::Auto)
        encoding = detectEncoding({bytes});
    TextDecoder decoder(encoding);
    result.encoding = decoder.encoding();
    QString all = decoder(bytes);
    all.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');

    std::vector<Entry> entries;
    bool haveOffset = false;
    for (const QStringView line : QStringView(all).tokenize(u'\n')) {
        std::vector<qint64> times;
        qsizetype pos = 0;
        // Consumes the leading brackets; whatever is left from pos on is the text. Header tags
        // count only before the first time stamp, so after one a bracket such as "[ti:x]" belongs
        // to the words.
        while (pos < line.size()) {
            while (pos < line.size() && line[pos].isSpace()) ++pos;
            const qsizetype close = line.indexOf(u']', pos);
            if (pos >= line.size() || line[pos] != u'[' || close < 0)
                break;
            const QStringView tag = line.sliced(pos + 1, close - pos - 1);
            qint64 ms;
            if (parseTime(tag, ms)) {
                times.push_back(ms);
            } else if (const qsizetype colon = tag.indexOf(u':'); colon > 0 && times.empty()) {
                const QString key = tag.first(colon).trimmed().toString().toLower();
                const QString value = tag.sliced(colon + 1).trimmed().toString();
                if (key == u"ti" && result.words.title.isEmpty()) {
                    result.words.title = value;
                } else if (key == u"ar" && result.words.artist.isEmpty()) {
                    result.words.artist = value;
                } else if (key == u"offset" && !haveOffset) {
                    // haveOffset becomes true only if the number parses, so an unreadable offset
                    // leaves 0 and a later tag can still set it.
                    result.offsetMs = value.toLongLong(&haveOffset);
                }
            } else {
                break;  // the words begin with a bracket
            }
            pos = close + 1;
        }
        if (times.empty())
            continue;
        const QStringView text = line.sliced(pos);
        const std::vector<Segment> segments = wordTimes(text, times.front());
        for (qint64 time : times) {
            Entry entry;
            entry.timeMs = time;
            if (segments.empty()) {
                entry.text = text.toString();
            } else {
                // A repeated line sings its words at the same distance from its own time.
                for (Segment s : segments) {
                    // With "[00:10.00][01:10.00]<00:10.50>la" the word starts at 10500 the first
                    // time and at 70500 the second. An end of -1 is a marker, not a time, and must
                    // not be moved.
                    s.startMs += time - times.front();
                    if (s.endMs >= 0)
                        s.endMs += time - times.front();
                    entry.segments.push_back(std::move(s));
                }
            }
            entries.push_back(std::move(entry));
        }
    }

    // More than a day either way is damage, not an offset.
    if (result.offsetMs > 86'400'000 || result.offsetMs < -86'400'000)
        result.offsetMs = 0;
    const qint64 offset = result.offsetMs;
    // With an offset of 500, 10000 becomes 9500 and 300 becomes 0. Stopping at 0 also keeps a
    // shifted end from turning negative and passing for the open-end marker.
    auto shifted = [offset](qint64 ms) { return std::max<qint64>(0, ms - offset); };
    for (Entry& e : entries) {
        e.timeMs = shifted(e.timeMs);
        for (Segment& s : e.segments) {
            s.startMs = shifted(s.startMs);
            if (s.endMs >= 0)
                s.endMs = shifted(s.endMs);
        }
    }
    // Stable, so lines with equal times stay in file order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.timeMs < b.timeMs; });

    WordsBuilder builder;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        // Blank entries count as the next one too, which is how they end the line before them; -1
        // means nothing follows.
        const qint64 next = i + 1 < entries.size() ? entries[i + 1].timeMs : -1;
        if (e.segments.empty() && e.text.trimmed().isEmpty()) {
            builder.startParagraph();
            continue;
        }
        builder.endLine();
        if (e.segments.empty()) {
            addSpreadWords(builder, e.text, e.timeMs, next);
        } else {
            // Word times never run back before the line's own time or the word before, nor on
            // past the next line's time: the lines stay in the order they are sung.
            qint64 earliest = e.timeMs;
            // For a line at 10000 with the next at 12000, word times of 9500 and 13000 become
            // 10000 and 12000.
            for (const Segment& s : e.segments) {
                qint64 start = std::max(earliest, s.startMs);
                if (next >= 0)
                    start = std::min(start, next);
                qint64 end = s.endMs;
                // An open end is the next line's time, or maxSyllableMs after the start if that is
                // sooner. In the last entry nothing bounds it, and the builder is handed the -1.
                if (end < 0 && next >= 0)
                    end = std::min(next, start + WordsBuilder::maxSyllableMs);
                builder.addSyllable(s.text, start, end);
                earliest = start;
            }
        }
        builder.endLine();
    }
    // Only the lines come from the builder; title and artist were set from the headers and must
    // not be overwritten.
    result.words.lines = builder.finish().lines;
    return result;
}

}  // namespace Lyrics
