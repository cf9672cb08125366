#include "sound_engine/sdl_audio.h"

#include <SDL.h>

namespace SdlAudio {

std::mutex& lock() {
    static std::mutex mutex;
    return mutex;
}

bool start(const QString& driver, QString* error) {
    // SDL would otherwise turn SIGINT and SIGTERM into events nobody reads, and the program
    // could no longer be ended by them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Lirovane");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Lirovane");
    if (driver.isEmpty())
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    else
        SDL_SetHint(SDL_HINT_AUDIODRIVER, driver.toUtf8().constData());
    const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!started && error)
        *error = QString::fromUtf8(SDL_GetError());
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    return started;
}

}  // namespace SdlAudio
