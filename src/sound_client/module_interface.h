#pragma once

// What the sound module gives the program. The module carries the engine and every sound
// library (MIDI, sound files, the device), so that the program links none of them and starts
// without them; it is loaded once the first window is on the screen. Only these abstract types
// and plain structs cross between the two: no Qt object, so no type is defined on both sides.

#include "sound_client/song_adjust.h"
#include "sound_client/sound_position.h"

#include <QString>

#include <functional>
#include <memory>

// The player of the main window as the module carries it out; made, called and destroyed on
// the window thread. See SoundPlayer for what each call does.
class SoundBackend {
public:
    // Called on the window thread, from within a call or later.
    struct Events {
        std::function<void(const QString& fileName)> started;
        std::function<void(const QString& fileName, const QString& reason)> error;
        std::function<void(bool paused)> pausedChanged;
    };

    virtual ~SoundBackend() = default;

    virtual void setEvents(Events events) = 0;
    virtual void play(const QString& path, const SongAdjust& adjust) = 0;
    virtual void stop() = 0;
    virtual void expectPress() = 0;
    virtual void setFileName(const QString& fileName) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void setPaused(bool paused) = 0;
    virtual bool isPaused() const = 0;
    virtual void setAdjust(const SongAdjust& adjust) = 0;
    virtual SongAdjust adjust() const = 0;
    virtual void setMelodyChannel(int channel) = 0;
    virtual void setVolume(int percent) = 0;
    virtual int volume() const = 0;
    virtual bool isPlaying() const = 0;
    virtual SoundPosition position() const = 0;
    virtual bool isMidiFile(const QString& path) const = 0;
};

// The module's sound: made on the thread that loads the module.
class SoundModule {
public:
    virtual ~SoundModule() = default;
    // Loads the soundfont in the background and returns at once; the output device opens when
    // a song starts.
    virtual void startInBackground() = 0;
    // The player over this sound, on the window thread. It must be gone before the module is.
    virtual std::unique_ptr<SoundBackend> createBackend() = 0;
};

// The module's one exported function: a new SoundModule, owned by the caller.
using SoundModuleFactory = SoundModule* (*)();
inline constexpr char soundModuleFactoryName[] = "lirovane_create_sound_module";
