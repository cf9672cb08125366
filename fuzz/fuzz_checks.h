#pragma once

// What must hold for the words read from any bytes: lines in the order they are sung, none
// empty, every syllable filled no earlier than it starts. A breach is a crash for the fuzzer.

#include "lyrics/song_words.h"

#include <cstdlib>

inline void checkWords(const Lyrics::SongWords& words) {
    qint64 lineStart = 0;
    for (const Lyrics::Line& line : words.lines) {
        if (line.syllables.isEmpty() || line.startMs() < lineStart)
            std::abort();
        lineStart = line.startMs();
        qint64 start = line.startMs();
        for (const Lyrics::Syllable& s : line.syllables) {
            if (s.startMs < start || s.endMs < s.startMs || s.text.isEmpty())
                std::abort();
            start = s.startMs;
        }
    }
}
