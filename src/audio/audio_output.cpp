#include "audio/audio_output.h"

#include "audio/audio_engine.h"

#include <SDL.h>

AudioOutput::AudioOutput(AudioEngine& engine) : engine_(engine) {}

AudioOutput::~AudioOutput() {
    if (device_)
        SDL_CloseAudioDevice(device_);
    if (sdlStarted_)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioOutput::open(QString* error, int bufferFrames) {
    // SDL would otherwise turn SIGINT and SIGTERM into events nobody reads, and the program
    // could no longer be ended by them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Lirovane");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Lirovane");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        *error = QString::fromUtf8(SDL_GetError());
        return false;
    }
    sdlStarted_ = true;
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = Uint16(bufferFrames);
    want.callback = &AudioOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // The device's own rate is taken as it is; the engine renders at whatever it is.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!device_) {
        *error = QString::fromUtf8(SDL_GetError());
        return false;
    }
    sampleRate_ = have.freq;
    bufferFrames_ = have.samples;
    engine_.setOutputLatency(bufferFrames_);
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void AudioOutput::callback(void* self, unsigned char* stream, int bytes) {
    auto* output = static_cast<AudioOutput*>(self);
    output->engine_.render(reinterpret_cast<float*>(stream), bytes / int(2 * sizeof(float)));
}
