#pragma once

// Which of SDL's audio drivers to try, and in what order. SDL 2.26 tries pulseaudio before
// pipewire, so on a PipeWire desktop every song would go through pipewire-pulse, heard about
// twice as late as through SDL's own pipewire driver.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

namespace AudioDriver {

// The socket a PipeWire client connects to, found as libpipewire finds it: PIPEWIRE_REMOTE
// (a name, or a path when absolute; "pipewire-0" when unset) in PIPEWIRE_RUNTIME_DIR, else in
// XDG_RUNTIME_DIR. Empty when no folder is named.
QString pipeWireSocket(const QProcessEnvironment& environment);

// The drivers to try, first to last; an empty name is SDL's own order, which the user's
// SDL_AUDIODRIVER rules when set. PipeWire's driver first only where its server answers on
// that socket (isSocket tells); always SDL's own order last.
QStringList order(const QProcessEnvironment& environment,
                  const std::function<bool(const QString& path)>& isSocket);

// Whether path is a Unix socket.
bool isSocket(const QString& path);

}  // namespace AudioDriver
