#include "sound_engine/audio_output.h"

#include "sound_engine/audio_driver.h"
#include "sound_engine/audio_engine.h"
#include "sound_engine/pipewire_stream.h"

#include <SDL.h>

#include <algorithm>
#include <utility>

AudioOutput::AudioOutput(AudioEngine& engine, int bufferFrames)
    : engine_(engine), wantedFrames_(bufferFrames) {
    engine_.attachOutput(this);
}

int AudioOutput::bufferFramesFor(const QString& driver, int wanted) {
    return driver == u"pulseaudio" ? std::max(wanted, 512) : wanted;
}

bool AudioOutput::renewsPerPress(const QString& driver) {
    return driver == u"pulseaudio";
}

AudioOutput::~AudioOutput() {
    engine_.attachOutput(nullptr);
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
    tried_.notify_all();
    if (keeper_.joinable())
        keeper_.join();
}

void AudioOutput::request() {
    {
        std::lock_guard lock(mutex_);
        requested_ = true;
        if (!keeper_.joinable())
            keeper_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

void AudioOutput::renew() {
    std::unique_lock lock(mutex_);
    if (!open_.load() || !renewsPerPress(driver_) || !keeper_.joinable())
        return;
    renewing_ = true;
    wake_.notify_one();
    tried_.wait(lock, [this] { return !renewing_ || quit_; });
}

bool AudioOutput::open(QString* error, int bufferFrames) {
    if (bufferFrames > 0)
        wantedFrames_.store(bufferFrames);
    std::unique_lock lock(mutex_);
    const quint64 before = attempts_;
    lock.unlock();
    request();
    lock.lock();
    // An open device is no attempt: it is there already.
    tried_.wait(lock, [&] { return attempts_ > before || (open_.load() && !requested_); });
    if (!open_.load() && error)
        *error = error_;
    return open_.load();
}

QString AudioOutput::driver() const {
    std::lock_guard lock(mutex_);
    return driver_;
}

void AudioOutput::run() {
    Clock::time_point soundedAt = Clock::now();
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto woken = [this] { return requested_ || renewing_ || quit_; };
        // Closed, the thread sleeps until a song asks: no wake-up at all while idle.
        if (open_.load())
            wake_.wait_for(lock, checkEvery, woken);
        else
            wake_.wait(lock, woken);
        if (quit_)
            break;
        if (renewing_) {
            // The old stream is silenced now and closed once the new one plays: closing a
            // stream takes far longer than opening another beside it.
            lock.unlock();
            if (device_) {
                SDL_PauseAudioDevice(device_, 1);
                retired_ = std::exchange(device_, 0);
                open_.store(false);
            }
            lock.lock();
            renewing_ = false;
            tried_.notify_all();
        }
        const bool asked = std::exchange(requested_, false);
        lock.unlock();
        const Clock::time_point now = Clock::now();
        if (asked) {
            soundedAt = now;
            // The song before has been stopped by the press; a lost device is merely replaced.
            if (open_.load() && lost())
                closeDevice();
            if (!open_.load())
                openDevice();
            tried_.notify_all();
            closeRetired();
        } else if (open_.load()) {
            if (lost()) {
                closeDevice();
                engine_.stop();  // ends the song as if it had ended
            } else if (engine_.isPlaying() && !engine_.isPaused()) {
                soundedAt = now;
            } else if (now - soundedAt >= idleClose) {
                closeDevice();
            }
        }
        lock.lock();
    }
    lock.unlock();
    closeDevice();
}

bool AudioOutput::openDevice() {
    QString error;
    const QStringList drivers =
        AudioDriver::order(QProcessEnvironment::systemEnvironment(), &AudioDriver::isSocket);
    // A PipeWire server gets the program's own stream first, SDL's drivers if that fails.
    QString driver;
    bool opened = false;
    if (drivers.first() == u"pipewire") {
        opened = openPipeWireStream(&error);
        if (opened)
            driver = QString::fromLatin1(pipeWireStream);
    }
    if (!opened) {
        opened = openSdlDevice(drivers, &error);
        if (opened)
            driver = QString::fromUtf8(SDL_GetCurrentAudioDriver());
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    }
    if (opened) {
        engine_.setOutputLatency(bufferFrames_.load());
        engine_.setOutputState(AudioEngine::Output::Device);
        open_.store(true);
    } else {
        engine_.setOutputState(AudioEngine::Output::None);
    }
    {
        std::lock_guard lock(mutex_);
        ++attempts_;
        error_ = error;
        if (opened)
            driver_ = driver;
    }
    // SDL's own audio thread (pulseaudio, ALSA, ...) marks a device it lost; SDL 2.26's pipewire
    // driver runs the callback from PipeWire's thread and never does, and a PipeWire server
    // that hangs tells nobody. Elsewhere a quiet spell is no loss: PulseAudio's null sink, with
    // nobody recording it, has left the callback alone for a second.
    watchStall_ = opened && (driver == u"pipewire" || driver == QLatin1String(pipeWireStream));
    tried_.notify_all();
    return opened;
}

bool AudioOutput::openPipeWireStream(QString* error) {
    auto stream = std::make_unique<PipeWireStream>();
    const int frames = bufferFramesFor(QString::fromLatin1(pipeWireStream), wantedFrames_.load());
    // Stamped before the graph's first call, as a new SDL device is below.
    calledAt_.store(Clock::now().time_since_epoch().count());
    const auto render = [this](float* out, int count) {
        calledAt_.store(Clock::now().time_since_epoch().count());
        engine_.render(out, count);
    };
    if (!stream->open(rate, frames, render, error))
        return false;
    stream_ = std::move(stream);
    bufferFrames_.store(frames);
    return true;
}

bool AudioOutput::openSdlDevice(const QStringList& drivers, QString* error) {
    // SDL would otherwise turn SIGINT and SIGTERM into events nobody reads, and the program
    // could no longer be ended by them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Lirovane");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Lirovane");
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.callback = &AudioOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // SDL's audio is started anew for every device, so that a sound server that came up or was
    // restarted since the last one is found.
    for (const QString& driver : drivers) {
        if (driver.isEmpty())
            SDL_ResetHint(SDL_HINT_AUDIODRIVER);
        else
            SDL_SetHint(SDL_HINT_AUDIODRIVER, driver.toUtf8().constData());
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            *error = QString::fromUtf8(SDL_GetError());
            continue;
        }
        want.samples = Uint16(
            bufferFramesFor(QString::fromUtf8(SDL_GetCurrentAudioDriver()), wantedFrames_.load()));
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        if (device_) {
            // Started before anything else: a paused device feeds its new stream silence, and
            // a song started meanwhile (the engine's lock, which the calls below take, held
            // while it does) would be heard only after that silence, a whole buffer late.
            calledAt_.store(Clock::now().time_since_epoch().count());
            SDL_PauseAudioDevice(device_, 0);
            bufferFrames_.store(have.samples);
            return true;
        }
        *error = QString::fromUtf8(SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    return false;
}

void AudioOutput::closeRetired() {
    if (!retired_)
        return;
    SDL_CloseAudioDevice(std::exchange(retired_, 0));
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOutput::closeDevice() {
    closeRetired();
    open_.store(false);
    stream_.reset();
    if (!device_)
        return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioOutput::lost() const {
    if (stream_ ? stream_->isLost() : SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED)
        return true;
    if (!watchStall_)
        return false;
    const Clock::time_point calledAt{Clock::duration(calledAt_.load())};
    return Clock::now() - calledAt > stallLimit;
}

void AudioOutput::callback(void* self, unsigned char* stream, int bytes) {
    auto* output = static_cast<AudioOutput*>(self);
    output->calledAt_.store(Clock::now().time_since_epoch().count());
    output->engine_.render(reinterpret_cast<float*>(stream), bytes / int(2 * sizeof(float)));
}
