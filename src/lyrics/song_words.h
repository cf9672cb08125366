#pragma once

// The words of a song as the karaoke screen shows them: lines of syllables, each with the
// time it is sung. Times are song time in milliseconds from the start of the song at its own
// tempo, so a clock that reports song time keeps the words in step whatever the playback
// speed.

#include <QList>
#include <QString>

namespace Lyrics {

struct Syllable {
    QString text;  // as shown; a word's last syllable carries the blank that follows it
    qint64 startMs = 0;
    qint64 endMs = 0;  // when its colour has filled it: the next syllable's start, at most
};

struct Line {
    QList<Syllable> syllables;
    bool startsParagraph = false;  // the screen clears before it

    qint64 startMs() const { return syllables.isEmpty() ? 0 : syllables.first().startMs; }
    qint64 endMs() const { return syllables.isEmpty() ? 0 : syllables.last().endMs; }
    QString text() const {
        QString all;
        for (const Syllable& s : syllables) all += s.text;
        return all;
    }
};

struct SongWords {
    QString title;   // from the file's own headers; empty when it has none
    QString artist;  // likewise
    QList<Line> lines;

    bool hasWords() const { return !lines.isEmpty(); }
};

}  // namespace Lyrics
