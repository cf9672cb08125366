#pragma once

#include <algorithm>

// The program's level for every song, in per cent of the rendered amplitude; brought within
// its bounds when it is made, here and nowhere else, so that the settings, the player and the
// engine may trust it. A plain number of per cent is one (the constructor is not explicit).
class Volume {
public:
    static constexpr int min = 0;
    static constexpr int max = 100;
    static constexpr int step = 10;

    constexpr Volume() = default;
    constexpr Volume(int percent) : percent_(std::clamp(percent, min, max)) {}

    constexpr int percent() const { return percent_; }
    // steps up (or down, below 0) by step.
    constexpr Volume stepped(int steps) const { return Volume(percent_ + steps * step); }

    constexpr bool operator==(const Volume& other) const { return percent_ == other.percent_; }
    constexpr bool operator!=(const Volume& other) const { return !(*this == other); }

private:
    int percent_ = max;
};
