#include "app/audio_engine.h"

#include "app/audio_track.h"

#include <QCoreApplication>
#include <QFile>

#include <SDL_audio.h>
#include <fluidsynth.h>

#include <algorithm>
#include <cstring>

namespace {

void quietFluidSynth() {
    // FluidSynth reports every missing preset and unknown event on stderr; the program keeps
    // no log, and a song with an odd event still plays.
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, nullptr, nullptr);
    });
}

}  // namespace

AudioEngine::AudioEngine() {
    quietFluidSynth();
}

AudioEngine::~AudioEngine() {
    std::lock_guard lock(mutex_);
    stopLocked();
    if (synth_)
        delete_fluid_synth(synth_);
    if (settings_)
        delete_fluid_settings(settings_);
}

QString AudioEngine::noSoundFontReason() {
    return QCoreApplication::translate(
        "AudioEngine",
        "Для MIDI-файлов нужен звуковой шрифт General MIDI (soundfont), а он не найден. "
        "Установите пакет fluid-soundfont-gm.");
}

QString AudioEngine::noOutputReason() {
    return QCoreApplication::translate("AudioEngine",
                                       "Нет вывода звука: звуковое устройство не найдено.");
}

void AudioEngine::setOutput(Output output) {
    std::function<void(const QString&, const QString&)> handler;
    QString failedPath;
    {
        std::lock_guard lock(mutex_);
        output_.store(output);
        if (output == Output::None && waiting_) {
            failedPath = waiting_->path();
            waiting_.reset();
            handler = errorHandler_;
        }
    }
    if (handler)
        handler(failedPath, noOutputReason());
}

void AudioEngine::setErrorHandler(
    std::function<void(const QString& path, const QString& reason)> handler) {
    std::lock_guard lock(mutex_);
    errorHandler_ = std::move(handler);
}

int AudioEngine::sampleRate() const {
    std::lock_guard lock(mutex_);
    return sampleRate_;
}

void AudioEngine::prepare(int sampleRate, const QString& soundFontPath) {
    {
        std::lock_guard lock(mutex_);
        sampleRate_ = sampleRate;
        if (waiting_ && waiting_->kind() == AudioTrack::Kind::Sampled)
            startLocked(std::move(waiting_));
    }

    // The soundfont is loaded into a synthesizer of its own, outside the lock, so that the
    // output goes on rendering meanwhile; the finished synthesizer is then put in place.
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", sampleRate);
    fluid_settings_setnum(settings, "synth.gain", 0.5);
    fluid_settings_setint(settings, "synth.threadsafe-api", 0);  // our mutex guards it
    fluid_synth_t* synth = new_fluid_synth(settings);
    bool loaded = false;
    if (synth && !soundFontPath.isEmpty())
        loaded = fluid_synth_sfload(synth, QFile::encodeName(soundFontPath).constData(), 1) !=
                 FLUID_FAILED;
    if (!loaded) {
        if (synth)
            delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        synth = nullptr;
        settings = nullptr;
    }

    std::function<void(const QString&, const QString&)> handler;
    QString failedPath;
    {
        std::lock_guard lock(mutex_);
        std::swap(synth_, synth);
        std::swap(settings_, settings);
        soundFontTried_ = true;
        if (waiting_ && waiting_->kind() == AudioTrack::Kind::Midi) {
            if (synth_) {
                startLocked(std::move(waiting_));
            } else {
                failedPath = waiting_->path();
                waiting_.reset();
                handler = errorHandler_;
            }
        }
    }
    // A second prepare() replaces the first synthesizer; the old one goes here, unlocked.
    if (synth)
        delete_fluid_synth(synth);
    if (settings)
        delete_fluid_settings(settings);
    if (handler)
        handler(failedPath, noSoundFontReason());
}

AudioEngine::PlayResult AudioEngine::play(std::unique_ptr<AudioTrack> track) {
    std::lock_guard lock(mutex_);
    stopLocked();
    return startLocked(std::move(track));
}

AudioEngine::PlayResult AudioEngine::startLocked(std::unique_ptr<AudioTrack> track) {
    if (track->kind() == AudioTrack::Kind::Midi) {
        if (!synth_) {
            if (soundFontTried_)
                return PlayResult::NoSoundFont;
            waiting_ = std::move(track);
            return PlayResult::Waiting;
        }
        midiPlayer_ = new_fluid_player(synth_);
        fluid_player_add_mem(midiPlayer_, track->midiData().constData(),
                             size_t(track->midiData().size()));
        fluid_player_play(midiPlayer_);
        track_ = std::move(track);
        return PlayResult::Started;
    }
    if (sampleRate_ <= 0) {
        waiting_ = std::move(track);
        return PlayResult::Waiting;
    }
    resampler_ =
        SDL_NewAudioStream(AUDIO_F32SYS, 2, track->sampleRate(), AUDIO_F32SYS, 2, sampleRate_);
    if (!resampler_)
        return PlayResult::Started;  // cannot happen for stereo float; plays as silence
    readBuffer_.resize(size_t(AudioTrack::maxReadFrames) * 2);
    sampledInputDone_ = false;
    track_ = std::move(track);
    return PlayResult::Started;
}

void AudioEngine::stop() {
    std::lock_guard lock(mutex_);
    stopLocked();
}

void AudioEngine::stopLocked() {
    // A press stops the engine up to three times (disable, new name, enable); only a song
    // that used the synthesizer needs it silenced, so the later stops cost nothing.
    if (midiPlayer_) {
        fluid_player_stop(midiPlayer_);
        delete_fluid_player(midiPlayer_);
        midiPlayer_ = nullptr;
        silenceSynthLocked();
    }
    if (resampler_) {
        SDL_FreeAudioStream(resampler_);
        resampler_ = nullptr;
    }
    track_.reset();
    waiting_.reset();
}

void AudioEngine::silenceSynthLocked() {
    // Deleting a player lets its notes ring on in their release, and the reverb keeps its
    // tail; programs and controllers left by the last song must not colour the next one.
    // These requests reach the synthesizer's voices only when it renders, so it renders one
    // short block here, which nobody hears.
    // The order matters: a reset after the sounds-off would let the voices ring on.
    fluid_synth_system_reset(synth_);
    fluid_synth_all_sounds_off(synth_, -1);
    float discard[2 * 64];
    fluid_synth_write_float(synth_, 64, discard, 0, 2, discard, 1, 2);
}

bool AudioEngine::isPlaying() const {
    std::lock_guard lock(mutex_);
    if (waiting_)
        return true;
    if (midiPlayer_)
        return fluid_player_get_status(midiPlayer_) == FLUID_PLAYER_PLAYING;
    return resampler_ && (!sampledInputDone_ || SDL_AudioStreamAvailable(resampler_) > 0);
}

void AudioEngine::render(float* out, int frames) {
    std::memset(out, 0, sizeof(float) * size_t(frames) * 2);
    std::lock_guard lock(mutex_);
    const bool midiPlays = midiPlayer_ && fluid_player_get_status(midiPlayer_) != FLUID_PLAYER_DONE;
    if (synth_ && (midiPlays || fluid_synth_get_active_voice_count(synth_) > 0))
        fluid_synth_write_float(synth_, frames, out, 0, 2, out, 1, 2);
    if (resampler_)
        renderSampled(out, frames);
}

void AudioEngine::renderSampled(float* out, int frames) {
    const int wantedBytes = frames * 2 * int(sizeof(float));
    while (!sampledInputDone_ && SDL_AudioStreamAvailable(resampler_) < wantedBytes) {
        const int got = track_->readStereo(readBuffer_.data(), AudioTrack::maxReadFrames);
        if (got <= 0) {
            SDL_AudioStreamFlush(resampler_);
            sampledInputDone_ = true;
            break;
        }
        SDL_AudioStreamPut(resampler_, readBuffer_.data(), got * 2 * int(sizeof(float)));
    }
    const int bytes = SDL_AudioStreamGet(resampler_, out, wantedBytes);
    (void)bytes;  // what is missing at the end stays silent
}
