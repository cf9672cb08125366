#pragma once

// One kind of microphone capture: the program's own PipeWire stream (pipewire_capture.h) or
// SDL's capture (sdl_capture.h), each beside the output of its kind (capture_drivers.h says
// which goes with which).
//
// The contract, for every driver, as the outputs' (output_driver.h):
// - open() connects one mono float stream from the device and returns once it runs: from then
//   until close() returns, capture is called on the driver's realtime thread with what the
//   device recorded. It must not wait for another thread, allocate or read a file there.
// - close() ends the stream; capture is not called once it returns. The destructor closes.
// - isLost(): the device or the server went away since open(). A driver that learns of it by
//   itself calls the lost handler, from a thread of its own, at most once a stream; one that
//   only knows when asked (SDL) never calls it.
// - devices(): the capture devices now, the system's default first; empty when there are none
//   or the driver cannot tell. It may connect to the server: not for the realtime thread.
// One stream at a time per object; open() and close() on one thread, isLost() on any.

#include "sound_client/microphone.h"

#include <QString>

#include <functional>
#include <vector>

class CaptureDriver {
public:
    // Mono samples, on the driver's realtime thread (the same rules as an output's render).
    using Capture = std::function<void(const float* mono, int frames)>;
    using LostHandler = std::function<void()>;

    virtual ~CaptureDriver() = default;

    virtual QString name() const = 0;
    // device: the server's name of the capture device (CaptureDevice::name); empty: the
    // system's default. A named device that is not there opens the default and sets *fellBack.
    // frames: the cycle or buffer wanted. False, with the reason in Russian in *error, when
    // nothing could be opened.
    virtual bool open(int rate, int frames, const QString& device, Capture capture,
                      LostHandler lost, bool* fellBack, QString* error) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual bool isLost() const = 0;
    virtual std::vector<CaptureDevice> devices() const = 0;
};
