#include "sound_engine/audio_engine.h"

#include "sound_engine/audio_track.h"
#include "sound_engine/sound_output.h"
#include "sound_engine/time_stretch.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <SDL_audio.h>
#include <fluidsynth.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("AudioEngine", text);
}

// What was wrong with a soundfont that did not load, as the end of a sentence.
QString soundFontFault(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return tr("файл не найден");
    if (info.isDir())
        return tr("это папка, а не файл");
    if (!info.isReadable())
        return tr("нет доступа к файлу");
    return tr("это не звуковой шрифт SoundFont, или файл повреждён");
}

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
    for (auto& channel : sounding_) channel.fill(-1);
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
    return tr(
        "Для MIDI-файлов нужен звуковой шрифт General MIDI (soundfont), а он не найден. "
        "Установите пакет fluid-soundfont-gm.");
}

QString AudioEngine::noOutputReason() {
    return tr("Нет вывода звука: звуковое устройство не найдено.");
}

QString AudioEngine::soundFontProblem() const {
    std::lock_guard lock(mutex_);
    return soundFontProblem_.isEmpty() ? noSoundFontReason() : soundFontProblem_;
}

void AudioEngine::setOutputState(Output output) {
    std::function<void(const QString&, const QString&)> handler;
    QString failedPath;
    {
        std::lock_guard lock(mutex_);
        output_.store(output);
        if (output == Output::None && (waiting_ || track_)) {
            failedPath = waiting_ ? waiting_->path() : track_->path();
            stopLocked();
            handler = errorHandler_;
        }
    }
    if (handler)
        handler(failedPath, noOutputReason());
}

void AudioEngine::attachOutput(SoundOutput* output) {
    std::lock_guard lock(mutex_);
    soundOutput_ = output;
}

bool AudioEngine::requestOutput() {
    std::lock_guard lock(mutex_);
    if (!soundOutput_)
        return output_.load() != Output::None;
    requestOutputLocked();
    return true;
}

void AudioEngine::renewOutput() {
    SoundOutput* output;
    {
        std::lock_guard lock(mutex_);
        output = soundOutput_;
    }
    // Outside the lock: closing a stream waits for its callback, which renders under it.
    if (output)
        output->renew();
}

void AudioEngine::setEndHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    endHandler_ = std::move(handler);
}

void AudioEngine::requestOutputLocked() {
    if (!soundOutput_)
        return;
    Output expected = Output::None;
    output_.compare_exchange_strong(expected, Output::Starting);
    soundOutput_->request();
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

void AudioEngine::loadSoundFont(int sampleRate, const QString& soundFontPath) {
    loadSoundFont(sampleRate, soundFontPath.isEmpty() ? QStringList() : QStringList{soundFontPath});
}

void AudioEngine::loadSoundFont(int sampleRate, const QStringList& soundFonts) {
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
    QStringList faults;
    bool anyFound = false;
    for (const QString& path : soundFonts) {
        if (!synth)
            break;
        loaded = fluid_synth_sfload(synth, QFile::encodeName(path).constData(), 1) != FLUID_FAILED;
        if (loaded)
            break;
        anyFound = anyFound || QFileInfo::exists(path);
        faults << tr("Звуковой шрифт «%1» не загружен: %2.").arg(path, soundFontFault(path));
    }
    QString problem;
    if (!loaded) {
        // Installing the package helps only when no soundfont is there at all.
        if (!anyFound)
            faults << noSoundFontReason();
        problem = faults.join(u' ');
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
        soundFontProblem_ = problem;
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
    // A second loadSoundFont() replaces the first synthesizer; the old one goes here, unlocked.
    if (synth)
        delete_fluid_synth(synth);
    if (settings)
        delete_fluid_settings(settings);
    if (handler)
        handler(failedPath, problem);
}

AudioEngine::PlayResult AudioEngine::play(std::unique_ptr<AudioTrack> track,
                                          const SongAdjust& adjust) {
    std::lock_guard lock(mutex_);
    stopLocked();
    adjust_ = adjust;
    melodyChannel_ = -1;
    const PlayResult result = startLocked(std::move(track));
    if (result != PlayResult::NoSoundFont)
        requestOutputLocked();
    return result;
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
        // Every note passes through midiEvent(), which shifts its key.
        fluid_player_set_playback_callback(midiPlayer_, &AudioEngine::midiEvent, this);
        fluid_player_set_tempo(midiPlayer_, FLUID_PLAYER_TEMPO_INTERNAL,
                               adjust_.tempoPercent() / 100.0);
        fluid_player_play(midiPlayer_);
        track_ = std::move(track);
        startPosition(Position::Kind::Midi);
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
    startPosition(Position::Kind::Sampled);
    setStretchLocked();
    return PlayResult::Started;
}

void AudioEngine::stop() {
    std::lock_guard lock(mutex_);
    stopLocked();
    paused_.store(false);
}

void AudioEngine::setPaused(bool paused) {
    if (paused_.exchange(paused) && !paused) {
        // The device may have closed during the pause.
        std::lock_guard lock(mutex_);
        if (track_ || waiting_)
            requestOutputLocked();
    }
}

SongAdjust AudioEngine::adjust() const {
    std::lock_guard lock(mutex_);
    return adjust_;
}

int AudioEngine::melodyChannel() const {
    std::lock_guard lock(mutex_);
    return melodyChannel_;
}

void AudioEngine::setAdjust(const SongAdjust& wanted) {
    const SongAdjust adjust = wanted;
    std::lock_guard lock(mutex_);
    if (adjust == adjust_)
        return;
    const SongAdjust before = adjust_;
    const bool mutedBefore = mutedLocked(melodyChannel_);
    adjust_ = adjust;
    tempoPercent_.store(adjust.tempoPercent());
    if (resampler_)
        setStretchLocked();
    if (!midiPlayer_)
        return;
    // Released at the key they started at; their note-offs then find nothing and are dropped.
    if (adjust.semitones() != before.semitones())
        releaseNotesLocked(-1);
    if (!mutedBefore && mutedLocked(melodyChannel_))
        releaseNotesLocked(melodyChannel_);
    if (adjust.tempoPercent() != before.tempoPercent())
        fluid_player_set_tempo(midiPlayer_, FLUID_PLAYER_TEMPO_INTERNAL,
                               adjust.tempoPercent() / 100.0);
}

void AudioEngine::setMelodyChannel(int channel) {
    if (channel < -1 || channel > 15)
        channel = -1;
    std::lock_guard lock(mutex_);
    if (channel == melodyChannel_)
        return;
    melodyChannel_ = channel;
    if (midiPlayer_ && mutedLocked(channel))
        releaseNotesLocked(channel);
}

void AudioEngine::setVolume(int percent) {
    volume_.store(std::clamp(percent, 0, 100));
}

bool AudioEngine::mutedLocked(int channel) const {
    return channel >= 0 && channel == melodyChannel_ && !adjust_.melody();
}

void AudioEngine::releaseNotesLocked(int channel) {
    for (int c = 0; c < int(sounding_.size()); ++c) {
        // The percussion channel is never shifted, so a new key leaves its notes alone.
        if (channel == -1 ? c == 9 : c != channel)
            continue;
        for (qint8& key : sounding_[size_t(c)]) {
            if (key >= 0)
                fluid_synth_noteoff(synth_, c, key);
            key = -1;
        }
    }
}

int AudioEngine::midiEvent(void* engine, fluid_midi_event_t* event) {
    // Called by the MIDI player inside the synthesizer's render, which holds the mutex.
    return static_cast<AudioEngine*>(engine)->midiEventLocked(event);
}

int AudioEngine::midiEventLocked(fluid_midi_event_t* event) {
    enum { noteOff = 0x80, noteOn = 0x90, keyPressure = 0xA0, control = 0xB0 };
    constexpr int percussion = 9;
    const int type = fluid_midi_event_get_type(event);
    const int channel = fluid_midi_event_get_channel(event);
    if (channel < 0 || channel >= int(sounding_.size()))
        return fluid_synth_handle_midi_event(synth_, event);
    auto& keys = sounding_[size_t(channel)];
    switch (type) {
        case noteOn:
        case noteOff: {
            const int key = fluid_midi_event_get_key(event);
            const int velocity = fluid_midi_event_get_velocity(event);
            if (key < 0 || key > 127)
                return FLUID_FAILED;
            if (type == noteOff || velocity == 0) {
                const int sounding = keys[size_t(key)];
                if (sounding < 0)
                    return FLUID_OK;  // dropped, released already, or never started
                keys[size_t(key)] = -1;
                return fluid_synth_noteoff(synth_, channel, sounding);
            }
            if (mutedLocked(channel))
                return FLUID_OK;
            const int shifted = channel == percussion ? key : key + adjust_.semitones();
            if (shifted < 0 || shifted > 127)
                return FLUID_OK;  // beyond the keyboard: not played at all
            // A note started again on its key releases the one before at its own key, which
            // may differ only if the key changed, and a change releases every note.
            keys[size_t(key)] = qint8(shifted);
            return fluid_synth_noteon(synth_, channel, shifted, velocity);
        }
        case keyPressure: {
            const int key = fluid_midi_event_get_key(event);
            if (key < 0 || key > 127 || keys[size_t(key)] < 0)
                return FLUID_OK;
            return fluid_synth_key_pressure(synth_, channel, keys[size_t(key)],
                                            fluid_midi_event_get_value(event));
        }
        case control: {
            // All sound off and all notes off end what sounds on the channel.
            const int number = fluid_midi_event_get_control(event);
            if (number == 120 || number == 123)
                keys.fill(-1);
            break;
        }
        default:
            break;
    }
    return fluid_synth_handle_midi_event(synth_, event);
}

void AudioEngine::stopLocked() {
    // Only a song that used the synthesizer needs it silenced; a stop of a sound file, or of
    // nothing, costs nothing.
    if (midiPlayer_) {
        fluid_player_stop(midiPlayer_);
        delete_fluid_player(midiPlayer_);
        midiPlayer_ = nullptr;
        silenceSynthLocked();
    }
    // Its worker reads the resampler and the track until it has stopped.
    stretch_.reset();
    replay_.clear();
    replayAt_ = 0;
    songFramesBase_ = 0;
    if (resampler_) {
        SDL_FreeAudioStream(resampler_);
        resampler_ = nullptr;
    }
    track_.reset();
    waiting_.reset();
    for (auto& channel : sounding_) channel.fill(-1);
    positionKind_.store(int(Position::Kind::Nothing));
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
    if (stretch_)
        return !stretch_->finished();
    return resampler_ && (!sampledInputDone_ || replayAt_ < replay_.size() ||
                          SDL_AudioStreamAvailable(resampler_) > 0);
}

void AudioEngine::render(float* out, int frames) {
    std::memset(out, 0, sizeof(float) * size_t(frames) * 2);
    // Not rendering is what holds the song: the MIDI player's clock is the synthesizer's
    // rendered samples, and a sound file is read only as it is rendered.
    if (paused_.load())
        return;
    std::lock_guard lock(mutex_);
    const bool midiPlays = midiPlayer_ && fluid_player_get_status(midiPlayer_) != FLUID_PLAYER_DONE;
    if (synth_ && (midiPlays || fluid_synth_get_active_voice_count(synth_) > 0))
        fluid_synth_write_float(synth_, frames, out, 0, 2, out, 1, 2);
    if (resampler_)
        renderSampled(out, frames);
    applyGain(out, frames);
    if (track_) {
        if (midiPlayer_)
            midiTick_.store(fluid_player_get_current_tick(midiPlayer_));
        // Through the stretch the song goes at its tempo: its time is the frames of it heard.
        if (stretch_)
            songFrames_.store(songFramesBase_ + stretch_->sourceFramesHeard());
        else
            songFrames_.fetch_add(frames);
        renderedAtNs_.store(steadyNs());
    }
}

void AudioEngine::applyGain(float* out, int frames) {
    const float target = float(volume_.load()) / 100.0f;
    if (gain_ == target && target == 1.0f)
        return;  // full level: the samples as rendered
    // A change glides at a rate that crosses the whole range in about 5 ms.
    const float step = 1.0f / (0.005f * float(sampleRate_ > 0 ? sampleRate_ : 44100));
    for (int i = 0; i < frames; ++i) {
        if (gain_ < target)
            gain_ = std::min(target, gain_ + step);
        else if (gain_ > target)
            gain_ = std::max(target, gain_ - step);
        out[2 * i] *= gain_;
        out[2 * i + 1] *= gain_;
    }
}

qint64 AudioEngine::steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void AudioEngine::startPosition(Position::Kind kind) {
    midiTick_.store(0);
    songFrames_.store(0);
    renderedAtNs_.store(steadyNs());
    positionRate_.store(sampleRate_ > 0 ? sampleRate_ : 44100);
    tempoPercent_.store(adjust_.tempoPercent());
    positionKind_.store(int(kind));
    // From silence a song may start at its level at once.
    gain_ = float(volume_.load()) / 100.0f;
}

AudioEngine::Position AudioEngine::position() const {
    Position position;
    position.kind = Position::Kind(positionKind_.load());
    position.midiTick = midiTick_.load();
    const int rate = positionRate_.load();
    position.sampledMs = songFrames_.load() * 1000 / rate;
    position.renderedAtNs = renderedAtNs_.load();
    position.latencyMs = int(qint64(latencyFrames_.load()) * 1000 / rate);
    position.tempoPercent = tempoPercent_.load();
    position.paused = paused_.load();
    return position;
}

void AudioEngine::setOutputLatency(int frames) {
    latencyFrames_.store(frames);
}

void AudioEngine::setStretchLocked() {
    if (adjust_.isOriginal()) {
        if (!stretch_)
            return;
        // Back to the original: what the stretch read and did not play comes first, then the
        // rest of what was waiting to be played before it came in.
        songFramesBase_ += stretch_->sourceFramesHeard();
        std::vector<float> rest = stretch_->handBack();
        rest.insert(rest.end(), replay_.begin() + std::ptrdiff_t(replayAt_), replay_.end());
        replay_ = std::move(rest);
        replayAt_ = 0;
        stretch_.reset();
        songFrames_.store(songFramesBase_);
        return;
    }
    if (stretch_) {
        stretch_->setPitchSemitones(adjust_.semitones());
        stretch_->setTempoPercent(adjust_.tempoPercent());
        return;
    }
    // A device's callback must never wait for SoundTouch, so with a device the stretch runs on
    // a thread of its own; rendered with no device, it runs inside render(), so that what comes
    // out never depends on a thread's timing.
    songFramesBase_ = songFrames_.load();
    stretch_ = std::make_unique<StretchedSource>(
        sampleRate_, [this](float* out, int frames) { return pullSource(out, frames); },
        adjust_.semitones(), adjust_.tempoPercent(),
        output_.load() == Output::Offline ? StretchedSource::Threading::Inline
                                          : StretchedSource::Threading::Worker);
    stretch_->start();
}

void AudioEngine::renderSampled(float* out, int frames) {
    if (stretch_) {
        // What the stretch has not ready stays silent, and the song's time holds meanwhile.
        stretch_->read(out, frames);
        return;
    }
    pullSource(out, frames);  // what is missing at the end stays silent
}

int AudioEngine::pullSource(float* out, int frames) {
    int done = 0;
    if (replayAt_ < replay_.size()) {
        const size_t floats = std::min(replay_.size() - replayAt_, size_t(frames) * 2);
        std::memcpy(out, replay_.data() + replayAt_, sizeof(float) * floats);
        replayAt_ += floats;
        done = int(floats / 2);
        if (replayAt_ == replay_.size()) {
            replay_.clear();
            replayAt_ = 0;
        }
    }
    const int wantedBytes = (frames - done) * 2 * int(sizeof(float));
    while (!sampledInputDone_ && SDL_AudioStreamAvailable(resampler_) < wantedBytes) {
        const int got = track_->readStereo(readBuffer_.data(), AudioTrack::maxReadFrames);
        if (got <= 0) {
            SDL_AudioStreamFlush(resampler_);
            sampledInputDone_ = true;
            break;
        }
        SDL_AudioStreamPut(resampler_, readBuffer_.data(), got * 2 * int(sizeof(float)));
    }
    if (wantedBytes > 0) {
        const int bytes = SDL_AudioStreamGet(resampler_, out + 2 * done, wantedBytes);
        if (bytes > 0)
            done += bytes / (2 * int(sizeof(float)));
    }
    return done;
}
