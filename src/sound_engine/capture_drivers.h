#pragma once

// Which capture goes with which output: the microphone is read by the same kind of driver, on
// the same server, as the speakers are fed, so that both run in step (on PipeWire, in the same
// graph cycles).

#include "sound_engine/capture_driver.h"

#include <QString>

#include <memory>

// outputDriver: the driver the output opened under (DeviceKeeper::driver()): the program's own
// PipeWire stream (PipeWireOutput::driverName) gets the program's own PipeWire capture, an SDL
// driver ("pulseaudio", "pipewire", "alsa", ...) SDL's capture on that driver. Null for a name
// that is neither, or before any output opened (empty).
std::unique_ptr<CaptureDriver> makeCaptureDriver(const QString& outputDriver);
