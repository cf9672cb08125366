#pragma once

// What a singer changes of the song that plays: its key, its tempo and whether the melody
// line sounds. Each entry keeps its own; the player hands them to the engine with the press,
// so a song always starts at its own entry's settings.

#include <algorithm>

struct SongAdjust {
    static constexpr int minSemitones = -12;
    static constexpr int maxSemitones = 12;
    static constexpr int minTempoPercent = 50;
    static constexpr int maxTempoPercent = 150;
    static constexpr int tempoStep = 5;

    int semitones = 0;       // the key, in semitones from the original
    int tempoPercent = 100;  // the tempo, in per cent of the original
    bool melody = true;      // false: the melody line is silent (MIDI songs)

    bool isOriginal() const { return semitones == 0 && tempoPercent == 100; }
    // The same, brought within the bounds.
    SongAdjust bounded() const {
        SongAdjust b = *this;
        b.semitones = std::clamp(semitones, minSemitones, maxSemitones);
        b.tempoPercent = std::clamp(tempoPercent, minTempoPercent, maxTempoPercent);
        return b;
    }
    bool operator==(const SongAdjust& other) const {
        return semitones == other.semitones && tempoPercent == other.tempoPercent &&
               melody == other.melody;
    }
    bool operator!=(const SongAdjust& other) const { return !(*this == other); }
};
