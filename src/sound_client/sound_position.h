#pragma once

// Where the song stands in what the engine has rendered, for a clock that follows the sound as
// it is heard: the MIDI player's tick, or the song's time rendered of a sound file (at any
// tempo); when the last render ended, and how long the device takes to play what was rendered.
// That last is the device's time: at a tempo of other than 100 % it holds tempoPercent / 100
// times as much of the song.

#include <QtGlobal>

struct SoundPosition {
    enum class Kind { Nothing, Midi, Sampled };
    Kind kind = Kind::Nothing;
    qint64 midiTick = 0;
    qint64 sampledMs = 0;
    qint64 renderedAtNs = 0;  // steady clock
    int latencyMs = 0;
    int tempoPercent = 100;
    bool paused = false;
};
