#pragma once

// One kind of sound output: the program's own PipeWire stream (pipewire_output.h) or SDL's audio
// (sdl_output.h), as the device keeper (device_keeper.h) uses them. Which driver is tried
// where, and what each one asks of the keeper, is the driver table's (output_drivers.h).
//
// The contract, for every driver:
// - open() connects one stereo float stream and returns once it plays: from then until close()
//   returns, render is called on the driver's realtime thread whenever the device wants
//   samples. It must fill every frame, and must not wait for another thread, allocate or read
//   a file there.
// - close() ends the stream; render is not called once it returns. The destructor closes.
// - isLost(): the server went away or the device stopped since open(). A driver that learns of
//   it by itself calls the lost handler given to open(), from a thread of its own, at most once
//   a stream; one that only knows when asked (SDL) never calls it, and the keeper asks.
// - setActive(false) stops render while the stream stays open (render is not called once it
//   returns); setActive(true) starts it again. False where the driver cannot.
// - latency(): the frames the device holds before they are heard, valid while open.
// - devices(): the outputs the driver offers now, for a choice of device; empty when it cannot
//   tell. It may connect to the server for the answer: not for the realtime thread.
// One stream at a time per object; the keeper calls open(), close() and setActive() on one
// thread, isLost() and latency() on any.

#include <QString>

#include <functional>
#include <vector>

struct OutputDevice {
    QString name;         // what the server calls it, e.g. a PipeWire node.name
    QString description;  // for the user
    bool operator==(const OutputDevice& other) const {
        return name == other.name && description == other.description;
    }
};

class OutputDriver {
public:
    // Fills count stereo frames, interleaved, on the driver's realtime thread.
    using Render = std::function<void(float* frames, int count)>;
    using LostHandler = std::function<void()>;

    virtual ~OutputDriver() = default;

    // The driver's name in the driver table: before open() what it will try, after it what
    // opened (SDL names its backend then, e.g. "pulseaudio").
    virtual QString name() const = 0;
    // frames: the cycle or buffer wanted; the driver may take another (latency() says).
    // False, with the reason in *error, when no device took the stream.
    virtual bool open(int rate, int frames, Render render, LostHandler lost, QString* error) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual bool isLost() const = 0;
    virtual bool setActive(bool active) = 0;
    virtual int latency() const = 0;
    virtual std::vector<OutputDevice> devices() const = 0;
};
