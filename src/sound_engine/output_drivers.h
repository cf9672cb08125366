#pragma once

// The driver table: which output drivers are tried where, in what order, and what each asks of
// the device keeper.
//
// Order: on a PipeWire server (its socket there) the program's own stream first, then SDL's
// pipewire driver, then SDL's own order; elsewhere SDL's own order alone, which the user's
// SDL_AUDIODRIVER rules when set (and then the program's stream is not tried either). SDL 2.26
// tries pulseaudio before pipewire, so on a PipeWire desktop every song would otherwise go
// through pipewire-pulse, heard about twice as late.
//
// What each driver asks, as measured at a PulseAudio null sink and a PipeWire one:
// - PulseAudio underruns with buffers of 256 frames (18 a minute playing, with nothing else
//   running) and none with 512; and a stream that has played there holds a buffer more ahead
//   of what is heard than a new one (a press heard after 10.8 ms, against 5.7 ms on a fresh
//   stream even of 512 frames), so every press gets a fresh one.
// - On PipeWire a new stream costs more than it saves (28 ms against 9), and the stream's
//   buffer sets the graph's cycle. Idle, the program's own stream is kept linked but inactive,
//   which wakes nobody; made active again by the next song it is heard after 8.5-10 ms at 256
//   frames, as soon as on a stream that never stopped. It runs at 128 frames: a press is heard
//   after 5.3-5.7 ms, and with the engine's render path that never waits and the stream's
//   thread at realtime priority (the realtime clients' configuration) no kind of song broke at
//   the sink in a minute, idle or with every core busy. At normal priority the same stream
//   broke 60-90 times a minute with every core busy.
// - Through SDL's pipewire driver 128 frames broke 4 to 8 times a minute (up to 58 with the
//   machine busy), and 256 never did; SDL's paused device still wakes the process ~1,400 times
//   a second, so an idle SDL device is closed.
// - Drivers on PipeWire tell nobody when a server hangs (and SDL's pipewire driver not even
//   when it goes): there, a callback that stops coming means the device is lost. Elsewhere a
//   quiet spell is no loss: PulseAudio's null sink, with nobody recording it, has left the
//   callback alone for a second.

#include "sound_engine/output_driver.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace OutputDrivers {

// The entries of the order: the program's own PipeWire stream (PipeWireOutput::driverName),
// SDL on one of its drivers ("sdl/pipewire"), SDL in its own order ("sdl").
inline constexpr char sdlOwnOrder[] = "sdl";

struct Rules {
    int frames = 256;   // the buffer or cycle wanted of the driver
    int minFrames = 0;  // never fewer, whatever the caller wants
    bool renewsPerPress = false;
    bool watchStall = false;     // a callback that stops coming is a lost device
    bool keptWhileIdle = false;  // idle, made inactive rather than closed
};

// The rules of a driver by the name it opened under (OutputDriver::name() after open():
// PipeWireOutput::driverName, or SDL's "pulseaudio", "pipewire", "alsa", ...).
Rules rules(const QString& driver);
// The frames to ask of driver: wanted when given (> 0), else the driver's own; never below
// its minimum.
int bufferFrames(const QString& driver, int wanted = 0);

// The socket a PipeWire client connects to, found as libpipewire finds it: PIPEWIRE_REMOTE
// (a name, or a path when absolute; "pipewire-0" when unset) in PIPEWIRE_RUNTIME_DIR, else in
// XDG_RUNTIME_DIR. Empty when no folder is named.
QString pipeWireSocket(const QProcessEnvironment& environment);
// Whether path is a Unix socket.
bool isSocket(const QString& path);

// The drivers to try, first to last, by their entries' names; isSocket tells whether a path
// is a socket.
QStringList order(const QProcessEnvironment& environment,
                  const std::function<bool(const QString& path)>& isSocket);
// A driver for an entry of the order; null for a name that is none.
std::unique_ptr<OutputDriver> make(const QString& entry);
// The drivers to try here and now: the process's environment and sockets.
std::vector<std::unique_ptr<OutputDriver>> forThisSystem();

}  // namespace OutputDrivers
