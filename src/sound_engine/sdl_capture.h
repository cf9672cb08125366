#pragma once

// The microphone through SDL's capture (2.26), on the SDL driver the output plays on:
// PulseAudio, ALSA, Windows, macOS, SDL's own pipewire driver. Each open() starts SDL's audio
// anew, or holds it again while the output has it (on the same driver, which SDL then keeps),
// so that a sound server that came up or was restarted since the last device is found. SDL
// tells of no loss by itself: isLost() asks it. SDL names a device by its description, and that
// name is also the device's for open().
//
// On PulseAudio SDL 2.26 reads the device on a thread that waits for the server's next word: a
// stream the server stops feeding without ending it holds close() until the server says
// anything more, which may be never. Seen under pipewire-pulse, when wireplumber 0.4.13
// suspended a node that was gone and the stream's link to its source went with it.

#include "sound_engine/capture_driver.h"

class SdlCapture : public CaptureDriver {
public:
    // sdlDriver: the SDL driver to capture on, e.g. "pulseaudio"; empty is SDL's own order,
    // which the user's SDL_AUDIODRIVER rules when set.
    explicit SdlCapture(QString sdlDriver = {});
    ~SdlCapture() override;
    SdlCapture(const SdlCapture&) = delete;
    SdlCapture& operator=(const SdlCapture&) = delete;

    // "sdl" or "sdl/<driver>" before open(); SDL's name of the driver that opened after it.
    QString name() const override;
    // frames is the buffer asked of SDL, which may round it.
    bool open(int rate, int frames, const QString& device, Capture capture, LostHandler lost,
              bool* fellBack, QString* error) override;
    void close() override;
    bool isOpen() const override { return device_ != 0; }
    bool isLost() const override;
    std::vector<CaptureDevice> devices() const override;

private:
    static void callback(void* self, unsigned char* stream, int bytes);

    QString sdlDriver_;
    QString opened_;  // SDL's name of the driver that opened
    unsigned device_ = 0;
    Capture capture_;
};
