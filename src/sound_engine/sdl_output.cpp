#include "sound_engine/sdl_output.h"

#include "sound_engine/sdl_audio.h"

#include <SDL.h>

#include <mutex>

SdlOutput::SdlOutput(QString sdlDriver, FramesFor framesFor)
    : sdlDriver_(std::move(sdlDriver)), framesFor_(framesFor) {}

SdlOutput::~SdlOutput() {
    close();
}

QString SdlOutput::name() const {
    if (!opened_.isEmpty())
        return opened_;
    return sdlDriver_.isEmpty() ? QStringLiteral("sdl") : QStringLiteral("sdl/") + sdlDriver_;
}

bool SdlOutput::open(int rate, int frames, Render render, LostHandler, QString* error) {
    close();
    render_ = std::move(render);
    std::lock_guard lock(SdlAudio::lock());
    if (!SdlAudio::start(sdlDriver_, error))
        return false;
    const QString driver = QString::fromUtf8(SDL_GetCurrentAudioDriver());
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = Uint16(framesFor_ ? framesFor_(driver, frames) : frames);
    want.callback = &SdlOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (!device_) {
        if (error)
            *error = QString::fromUtf8(SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // Started before anything else: a paused device feeds its new stream silence, and a song
    // started meanwhile would be heard only after that silence, a whole buffer late.
    SDL_PauseAudioDevice(device_, 0);
    frames_ = have.samples;
    opened_ = driver;
    return true;
}

void SdlOutput::close() {
    if (!device_)
        return;
    std::lock_guard lock(SdlAudio::lock());
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    opened_.clear();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlOutput::isLost() const {
    // SDL's own audio thread (pulseaudio, ALSA, ...) marks a device it lost; its pipewire driver
    // never does, which the keeper's stall watch makes up for.
    return device_ && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
}

bool SdlOutput::setActive(bool active) {
    if (!device_)
        return false;
    // SDL holds the device's lock around the callback: paused, it is not called once this
    // returns.
    SDL_PauseAudioDevice(device_, active ? 0 : 1);
    return true;
}

std::vector<OutputDevice> SdlOutput::devices() const {
    std::lock_guard lock(SdlAudio::lock());
    if (!SdlAudio::start(sdlDriver_, nullptr))
        return {};
    std::vector<OutputDevice> found;
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(SDL_GetAudioDeviceName(i, 0));
        found.push_back({name, name});
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return found;
}

void SdlOutput::callback(void* self, unsigned char* stream, int bytes) {
    static_cast<SdlOutput*>(self)->render_(reinterpret_cast<float*>(stream),
                                           bytes / int(2 * sizeof(float)));
}
