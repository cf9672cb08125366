#pragma once

// SDL's audio (2.26): PulseAudio, ALSA, Windows, macOS, SDL's own pipewire driver, and the
// fallback wherever the program's own stream does not open. Each open() starts SDL's audio
// anew, so that a sound server that came up or was restarted since the last device is found.
// SDL tells of no loss by itself: isLost() asks it.

#include "sound_engine/output_driver.h"

class SdlOutput : public OutputDriver {
public:
    // The frames to ask of the SDL driver that opened (by SDL's name of it) for the frames
    // wanted: the driver table's rule, handed in by whoever makes the output.
    using FramesFor = int (*)(const QString& driver, int wanted);

    // sdlDriver: the SDL driver to ask for, e.g. "pipewire"; empty is SDL's own order, which
    // the user's SDL_AUDIODRIVER rules when set.
    explicit SdlOutput(QString sdlDriver = {}, FramesFor framesFor = nullptr);
    ~SdlOutput() override;
    SdlOutput(const SdlOutput&) = delete;
    SdlOutput& operator=(const SdlOutput&) = delete;

    // "sdl" or "sdl/<driver>" before open(); SDL's name of the driver that opened after it.
    QString name() const override;
    // frames is raised to what the driver table asks of the driver SDL chose (PulseAudio's
    // 512); SDL may round it, and latency() tells what it took.
    bool open(int rate, int frames, Render render, LostHandler lost, QString* error) override;
    void close() override;
    bool isOpen() const override { return device_ != 0; }
    bool isLost() const override;
    // Paused, SDL's thread still runs and feeds the device silence: an inactive device is no
    // cheaper than an active one.
    bool setActive(bool active) override;
    int latency() const override { return device_ ? frames_ : 0; }
    // SDL's playback devices for this driver; a name is also its description.
    std::vector<OutputDevice> devices() const override;

private:
    static void callback(void* self, unsigned char* stream, int bytes);

    QString sdlDriver_;
    FramesFor framesFor_;
    QString opened_;  // SDL's name of the driver that opened
    unsigned device_ = 0;
    int frames_ = 0;
    Render render_;
};
