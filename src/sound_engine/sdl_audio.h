#pragma once

// SDL's audio subsystem and its driver hint are process-wide, and SDL 2 does not guard its
// starting and ending: every output and capture of SDL's starts and ends it under this one
// lock.

#include <QString>

#include <mutex>

namespace SdlAudio {

std::mutex& lock();
// Starts (or holds again) SDL's audio on driver (empty: SDL's own order), the lock held; false
// with SDL's reason. Each successful start is ended by SDL_QuitSubSystem(SDL_INIT_AUDIO).
bool start(const QString& driver, QString* error);

}  // namespace SdlAudio
