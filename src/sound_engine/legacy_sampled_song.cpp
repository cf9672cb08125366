/*
 * Plays a sound file as stereo frames at the output rate, adding a time stretch only while pitch
 * or tempo differ from the original. Frames go from the track through SDL's resampler to
 * State::pull(), which read() calls directly or the stretch calls as its source. start() and
 * setAdjust() put the stretch in or take it out through setStretch(), under the same mutex that
 * read() tries to take. The position and the end are atomics, so asking for them needs no lock.
 */
#include "sound_engine/legacy_sampled_song.h"

#include "sound_engine/audio_track.h"
#include "sound_engine/time_stretch.h"

#include <SDL_audio.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

struct LegacySampledSong::State {
    std::mutex mutex;
    std::unique_ptr<AudioTrack> track;
    int rate = 0;
    Threading threading = Threading::Worker;
    SongAdjust adjust;
    SDL_AudioStream* resampler = nullptr;
    bool inputDone = false;
    std::vector<float> readBuffer;
    std::unique_ptr<StretchedSource> stretch;
    // Interleaved stereo already resampled, given back by a stretch that was taken out. pull()
    // plays it from replayAt on before asking the resampler for more.
    std::vector<float> replay;
    size_t replayAt = 0;
    qint64 base = 0;    // song frames heard before the stretch came in
    qint64 direct = 0;  // song frames heard since, played directly
    std::atomic<qint64> heard{0};
    std::atomic<bool> finished{false};

    // Takes no lock itself. Fewer frames than asked for means the song ran out or the resampler
    // gave less.
    int pull(float* out, int frames) {
        int done = 0;
        if (replayAt < replay.size()) {
            // With 300 floats left and 512 frames wanted, 300 are copied, done becomes 150, and
            // the other 362 frames come from the resampler.
            const size_t floats = std::min(replay.size() - replayAt, size_t(frames) * 2);
            std::memcpy(out, replay.data() + replayAt, sizeof(float) * floats);
            replayAt += floats;
            done = int(floats / 2);
            if (replayAt == replay.size()) {
                replay.clear();
                replayAt = 0;
            }
        }
        // Zero when the replay filled the request; the loop below then reads nothing from the
        // file.
        const int wantedBytes = (frames - done) * 2 * int(sizeof(float));
        while (!inputDone && SDL_AudioStreamAvailable(resampler) < wantedBytes) {
            const int got = track->readStereo(readBuffer.data(), AudioTrack::maxReadFrames);
            if (got <= 0) {
                // The flush releases the last samples the resampler still holds back; without it
                // the song's tail would be lost.
                SDL_AudioStreamFlush(resampler);
                inputDone = true;
                break;
            }
            SDL_AudioStreamPut(resampler, readBuffer.data(), got * 2 * int(sizeof(float)));
        }
        if (wantedBytes > 0) {
            const int bytes = SDL_AudioStreamGet(resampler, out + 2 * done, wantedBytes);
            if (bytes > 0)
                done += bytes / (2 * int(sizeof(float)));
        }
        return done;
    }

    // The caller holds the mutex and has checked that the resampler exists.
    void setStretch() {
        if (adjust.isOriginal()) {
            if (!stretch)
                return;
            // The count must be taken before the stretch is destroyed. With base 1000 and 500
            // frames heard through the stretch, base becomes 1500 and the position goes on from
            // there.
            base += stretch->sourceFramesHeard();
            direct = 0;
            std::vector<float> rest = stretch->handBack();
            // The stretch pulled its frames before those still waiting in replay, so they go in
            // front to keep the song in order.
            rest.insert(rest.end(), replay.begin() + std::ptrdiff_t(replayAt), replay.end());
            replay = std::move(rest);
            replayAt = 0;
            stretch.reset();
            return;
        }
        if (stretch) {
            stretch->setPitchSemitones(adjust.semitones());
            stretch->setTempoPercent(adjust.tempoPercent());
            return;
        }
        base += direct;
        direct = 0;
        stretch = std::make_unique<StretchedSource>(
            rate, [this](float* out, int frames) { return pull(out, frames); }, adjust.semitones(),
            adjust.tempoPercent(),
            threading == Threading::Inline ? StretchedSource::Threading::Inline
                                           : StretchedSource::Threading::Worker);
        stretch->start();
    }
};

LegacySampledSong::LegacySampledSong(std::unique_ptr<AudioTrack> track, int outputRate,
                                     const SongAdjust& adjust, Threading threading)
    : state_(std::make_unique<State>()) {
    state_->rate = outputRate;
    state_->threading = threading;
    state_->adjust = adjust;
    // The sample rate is read here, before the track is moved into the state.
    state_->resampler =
        SDL_NewAudioStream(AUDIO_F32SYS, 2, track->sampleRate(), AUDIO_F32SYS, 2, outputRate);
    state_->readBuffer.resize(size_t(AudioTrack::maxReadFrames) * 2);
    state_->track = std::move(track);
    if (!state_->resampler)
        state_->finished.store(true);  // cannot happen for stereo float
}

LegacySampledSong::~LegacySampledSong() {
    // The stretch goes first because its source callback uses the resampler freed below.
    state_->stretch.reset();
    if (state_->resampler)
        SDL_FreeAudioStream(state_->resampler);
}

void LegacySampledSong::start() {
    std::lock_guard lock(state_->mutex);
    if (state_->resampler)
        state_->setStretch();
}

void LegacySampledSong::setAdjust(const SongAdjust& adjust) {
    std::lock_guard lock(state_->mutex);
    if (adjust.semitones() == state_->adjust.semitones() &&
        adjust.tempoPercent() == state_->adjust.tempoPercent())
        return;
    state_->adjust = adjust;
    // Once the song has finished, a new setting is stored but the stretch stays as it is.
    if (state_->resampler && !state_->finished.load())
        state_->setStretch();
}

int LegacySampledSong::read(float* out, int frames) {
    State& s = *state_;
    // While another thread holds the lock, this returns 0 at once and leaves out untouched. So 0
    // does not mean the end; finished() tells that.
    std::unique_lock lock(s.mutex, std::try_to_lock);
    if (!lock.owns_lock() || !s.resampler)
        return 0;
    int got;
    if (s.stretch) {
        got = s.stretch->read(out, frames);
        s.heard.store(s.base + s.stretch->sourceFramesHeard());
        s.finished.store(s.stretch->finished());
    } else {
        got = s.pull(out, frames);
        s.direct += got;
        s.heard.store(s.base + s.direct);
        // The end of the file is not enough: replayed and resampled frames may still be waiting to
        // be heard.
        s.finished.store(s.inputDone && s.replayAt >= s.replay.size() &&
                         SDL_AudioStreamAvailable(s.resampler) == 0);
    }
    return got;
}

qint64 LegacySampledSong::songFramesHeard() const {
    return state_->heard.load();
}

bool LegacySampledSong::finished() const {
    return state_->finished.load();
}
