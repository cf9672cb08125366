#pragma once

// What a singer changes of the song that plays: its key, its tempo and whether the melody
// line sounds. Each entry keeps its own; the player hands them to the engine with the press,
// so a song always starts at its own entry's settings. A value is brought within its bounds
// when it is set, here and nowhere else, so every holder of one may trust it.

#include <algorithm>

class SongAdjust {
public:
    static constexpr int minSemitones = -12;
    static constexpr int maxSemitones = 12;
    static constexpr int minTempoPercent = 50;
    static constexpr int maxTempoPercent = 150;
    static constexpr int tempoStep = 5;

    constexpr SongAdjust() = default;
    constexpr SongAdjust(int semitones, int tempoPercent, bool melody = true)
        : semitones_(std::clamp(semitones, minSemitones, maxSemitones)),
          tempoPercent_(std::clamp(tempoPercent, minTempoPercent, maxTempoPercent)),
          melody_(melody) {}

    // The key, in semitones from the original.
    constexpr int semitones() const { return semitones_; }
    constexpr void setSemitones(int semitones) {
        semitones_ = std::clamp(semitones, minSemitones, maxSemitones);
    }
    // The tempo, in per cent of the original.
    constexpr int tempoPercent() const { return tempoPercent_; }
    constexpr void setTempoPercent(int percent) {
        tempoPercent_ = std::clamp(percent, minTempoPercent, maxTempoPercent);
    }
    // False: the melody line is silent (MIDI songs).
    constexpr bool melody() const { return melody_; }
    constexpr void setMelody(bool on) { melody_ = on; }

    constexpr bool isOriginal() const { return semitones_ == 0 && tempoPercent_ == 100; }
    constexpr bool operator==(const SongAdjust& other) const {
        return semitones_ == other.semitones_ && tempoPercent_ == other.tempoPercent_ &&
               melody_ == other.melody_;
    }
    constexpr bool operator!=(const SongAdjust& other) const { return !(*this == other); }

private:
    int semitones_ = 0;
    int tempoPercent_ = 100;
    bool melody_ = true;
};
