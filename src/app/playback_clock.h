#pragma once

// The karaoke screen's clock over the sound: the song time of what the engine has
// rendered (a MIDI song's tick through its tempo map, or the time rendered of a sound file),
// carried on in real time since that render, less what the device still holds before it is
// heard. It follows the sound, not a wall clock started at the press, so a pause, a slow
// start or a tempo change keeps the words in step.

#include "karaoke/song_clock.h"
#include "lyrics/tempo_map.h"

#include <functional>

class SoundPlayer;

class PlaybackClock : public SongClock {
public:
    // now: the steady clock in ns; the engine's by default.
    PlaybackClock(const SoundPlayer& sound, Lyrics::TempoMap tempo,
                  std::function<qint64()> now = {});

    qint64 positionMs() const override;

private:
    const SoundPlayer& sound_;
    Lyrics::TempoMap tempo_;
    std::function<qint64()> now_;
};
