#pragma once

// What the program asks of the microphone: whether the singer hears themself, with which echo,
// how loud, from which capture device. The windows keep these, the settings store them, and the
// sound module applies them; the bounds are the types' own, applied when a value is made.

#include <QString>

#include <algorithm>
#include <cmath>

enum class Echo { None, Room, Hall, Cathedral };
inline constexpr int echoCount = 4;

// The next echo in the menu's order, back to the first after the last.
constexpr Echo nextEcho(Echo echo) {
    return Echo((int(echo) + 1) % echoCount);
}

// The microphone's level, in equal steps of decibels (a third of a doubling, 2.007 dB) from 3 %
// up to 200 % of what the device gives, and silence below the lowest step. Made from a
// percentage, it takes the step nearest in decibels; a plain number of per cent is one (the
// constructor is not explicit), as the settings store it.
class MicGain {
public:
    static constexpr int stepsPerDoubling = 3;
    static constexpr int maxStep = 3;    // 200 %
    static constexpr int minStep = -15;  // 3.1 %; one step below is silence
    static constexpr int silentStep = minStep - 1;

    MicGain() = default;
    MicGain(int percent) : step_(stepOf(percent)) {}

    int step() const { return step_; }
    // The factor applied to the samples.
    double factor() const {
        return step_ == silentStep ? 0.0 : std::exp2(double(step_) / stepsPerDoubling);
    }
    int percent() const { return int(std::lround(factor() * 100.0)); }
    double decibels() const { return 20.0 * std::log10(factor()); }
    MicGain louder() const { return fromStep(step_ + 1); }
    MicGain quieter() const { return fromStep(step_ - 1); }

    static MicGain fromStep(int step) {
        MicGain gain;
        gain.step_ = std::clamp(step, silentStep, maxStep);
        return gain;
    }

    bool operator==(const MicGain& other) const { return step_ == other.step_; }
    bool operator!=(const MicGain& other) const { return !(*this == other); }

private:
    static int stepOf(int percent) {
        if (percent <= 0)
            return silentStep;
        const double steps = std::log2(percent / 100.0) * stepsPerDoubling;
        return std::clamp(int(std::lround(steps)), minStep, maxStep);
    }

    int step_ = 0;  // 100 %
};

struct MicrophoneSettings {
    bool hearSelf = false;
    Echo echo = Echo::Room;
    MicGain gain;
    QString device;  // the capture device's name as the server calls it; empty: its default

    bool operator==(const MicrophoneSettings& other) const {
        return hearSelf == other.hearSelf && echo == other.echo && gain == other.gain &&
               device == other.device;
    }
    bool operator!=(const MicrophoneSettings& other) const { return !(*this == other); }
};

struct CaptureDevice {
    QString name;         // what the server calls it, e.g. a PipeWire node.name
    QString description;  // for the user
    bool operator==(const CaptureDevice& other) const {
        return name == other.name && description == other.description;
    }
};
