#pragma once

// What the engine sounds through, as the engine sees it: it asks for the device when a song is
// about to sound, and hands over at a press where the device renews its stream per press. The
// engine is given one (AudioEngine::attachOutput); the output (DeviceKeeper) knows no engine,
// and AudioSystem wires what it tells (the device's state and latency, a loss) and its render
// callback to the engine. Never called on the realtime thread.

class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // A song is about to sound: opens the device unless it is open, without waiting for it.
    virtual void request() = 0;
    // A press: an output that starts a fresh stream for each press closes the one that has
    // played, and returns once it can play nothing more; the next request() opens a new one.
    virtual void renew() = 0;
};
