#pragma once

// Where the song is now, as the listener hears it. The karaoke screen reads it once a frame, so
// an implementation answers at once and never blocks; it is read in the GUI thread only.

#include <QtGlobal>

class SongClock {
public:
    virtual ~SongClock() = default;

    // Song time in milliseconds from the start of the song: the moment that is leaving the
    // speakers now, not the one being rendered ahead of them.
    virtual qint64 positionMs() const = 0;
};
