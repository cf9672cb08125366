#pragma once

// What the sound module gives the program. The module carries the engine and every sound
// library (MIDI, sound files, the device), so that the program links none of them and starts
// without them; it is loaded once the first window is on the screen. Only these abstract types
// and plain structs cross between the two: no Qt object, so no type is defined on both sides.
// A change to anything here is a new soundModuleVersion: the program refuses a module built
// against another one rather than call it through a layout it does not have.

#include "sound_client/microphone.h"
#include "sound_client/song_adjust.h"
#include "sound_client/sound_position.h"
#include "sound_client/volume.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The main window's player as the module carries it out; made, called and destroyed on the
// window thread. SoundPlayer is its one caller and says what each call means to the windows;
// the file name and enabled pair of properties stay there, and reach this as play() or stop().
class ModulePlayer {
public:
    // Called on the window thread, from within a call or later. Each concerns the newest
    // request only: what a request replaced or stopped is never heard of again.
    struct Events {
        // The file reached the engine and plays from its beginning.
        std::function<void(const QString& fileName)> started;
        // The file cannot be played; reason is a Russian sentence for the user.
        std::function<void(const QString& fileName, const QString& reason)> error;
        std::function<void(bool paused)> pausedChanged;
        // The song that started came to its end by itself.
        std::function<void()> ended;
        // The capture devices the server offers, the system's default first; empty when there
        // is none. After listCaptureDevices(), and whenever the list changes.
        std::function<void(const std::vector<CaptureDevice>& devices)> captureDevices;
        // A word for the singer about the microphone, in Russian: a chosen device not there
        // (the default is used), a device gone or back, the gain lowered against a howl, access
        // refused.
        std::function<void(const QString& message)> microphoneNotice;
        // The recording stopped by itself (reason, in Russian: the disk full, the folder not
        // writable); the song goes on. What was written up to then stays readable.
        std::function<void(const QString& path, const QString& reason)> recordingFailed;
    };

    virtual ~ModulePlayer() = default;

    virtual void setEvents(Events events) = 0;
    // Opens path on a worker and plays it from its beginning at adjust, replacing and
    // silencing whatever played; ends a pause.
    virtual void play(const QString& path, const SongAdjust& adjust) = 0;
    // Silences at once and forgets the request being opened; ends a pause.
    virtual void stop() = 0;
    // Opens the output device ahead of a likely press.
    virtual void expectPress() = 0;
    // Holds the song (or the file being opened, at its beginning) or goes on; refused, with no
    // event, when nothing plays or opens.
    virtual void setPaused(bool paused) = 0;
    // For the song that plays; the one being opened starts at its own press's.
    virtual void setAdjust(const SongAdjust& adjust) = 0;
    virtual void setMelodyChannel(int channel) = 0;
    // 0..100 per cent, for every song from now on.
    virtual void setVolume(Volume volume) = 0;
    virtual SoundPosition position() const = 0;
    // True while a song plays or waits to play, paused or not.
    virtual bool isPlaying() const = 0;
    // By the file's first bytes, as the module decides what it plays as MIDI.
    virtual bool isMidiFile(const QString& path) const = 0;

    // The microphone from now on, between songs as well: with hearSelf the output stays open
    // and carries the voice.
    virtual void setMicrophone(const MicrophoneSettings& settings) = 0;
    // Asks for the capture devices; the answer comes as the captureDevices event.
    virtual void listCaptureDevices() = 0;
    // Writes what the speakers get from now on to path, a FLAC file (its folder made if
    // missing), ending a recording that runs; until stopRecording(), or a recordingFailed.
    virtual void startRecording(const QString& path) = 0;
    // Closes the file; what was played up to the call is in it.
    virtual void stopRecording() = 0;
    virtual bool isRecording() const = 0;
};

// The module's sound: made on the thread that loads the module.
class SoundModule {
public:
    virtual ~SoundModule() = default;
    // Loads the soundfont in the background and returns at once; the output device opens when
    // a song starts.
    virtual void startInBackground() = 0;
    // The player over this sound, on the window thread. It must be gone before the module is.
    virtual std::unique_ptr<ModulePlayer> createPlayer() = 0;
};

// The version of the types above. A module exports the one it was built with; one that
// exports none predates the versions and is taken for 1.
inline constexpr int soundModuleVersion = 4;
using SoundModuleVersionFunction = int (*)();
inline constexpr char soundModuleVersionName[] = "lirovane_sound_module_version";

// The factory the module exports: a new SoundModule, owned by the caller. Called only once the
// version matches.
using SoundModuleFactory = SoundModule* (*)();
inline constexpr char soundModuleFactoryName[] = "lirovane_create_sound_module";
