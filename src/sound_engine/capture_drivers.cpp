#include "sound_engine/capture_drivers.h"

#include "sound_engine/pipewire_capture.h"
#include "sound_engine/pipewire_output.h"
#include "sound_engine/sdl_capture.h"

#include <SDL.h>

namespace {

// The drivers this SDL was built with, which it knows without starting its audio.
bool isSdlDriver(const QString& name) {
    for (int i = 0, count = SDL_GetNumAudioDrivers(); i < count; ++i)
        if (name == QLatin1String(SDL_GetAudioDriver(i)))
            return true;
    return false;
}

}  // namespace

std::unique_ptr<CaptureDriver> makeCaptureDriver(const QString& outputDriver) {
    if (outputDriver == QLatin1String(PipeWireOutput::driverName))
        return std::make_unique<PipeWireCapture>();
    if (!outputDriver.isEmpty() && isSdlDriver(outputDriver))
        return std::make_unique<SdlCapture>(outputDriver);
    return nullptr;
}
