#include "sound_engine/sampled_song.h"

#include "sound_engine/audio_track.h"
#include "sound_engine/time_stretch.h"

#include <SDL_audio.h>

#include <algorithm>
#include <atomic>
#include <vector>

// The realtime side reads the song's clock as a double and counts with 64-bit atomics: they
// must never fall back on a lock.
static_assert(std::atomic<double>::is_always_lock_free);
static_assert(std::atomic<quint64>::is_always_lock_free);

namespace {

// A track read at its own rate, brought to the output rate. Only ever used by one thread at a
// time: the one that starts the song, then the worker.
class Decoder {
public:
    Decoder(std::unique_ptr<AudioTrack> track, int outputRate)
        : track_(std::move(track)), outputRate_(outputRate) {
        if (track_ && track_->sampleRate() != outputRate) {
            resampler_ = SDL_NewAudioStream(AUDIO_F32SYS, 2, track_->sampleRate(), AUDIO_F32SYS, 2,
                                            outputRate);
            block_.resize(size_t(AudioTrack::maxReadFrames) * 2);
        }
    }
    ~Decoder() {
        if (resampler_)
            SDL_FreeAudioStream(resampler_);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    int read(float* out, int frames) {
        if (!resampler_)
            // No track, or a rate SDL cannot convert from, plays as an empty song.
            return track_ && track_->sampleRate() == outputRate_ ? track_->readStereo(out, frames)
                                                                 : 0;
        const int wantedBytes = frames * 2 * int(sizeof(float));
        while (!inputDone_ && SDL_AudioStreamAvailable(resampler_) < wantedBytes) {
            const int got = track_->readStereo(block_.data(), AudioTrack::maxReadFrames);
            if (got <= 0) {
                SDL_AudioStreamFlush(resampler_);
                inputDone_ = true;
                break;
            }
            SDL_AudioStreamPut(resampler_, block_.data(), got * 2 * int(sizeof(float)));
        }
        const int bytes = SDL_AudioStreamGet(resampler_, out, wantedBytes);
        return std::max(bytes, 0) / (2 * int(sizeof(float)));
    }

private:
    std::unique_ptr<AudioTrack> track_;
    const int outputRate_;
    SDL_AudioStream* resampler_ = nullptr;  // none when the file is at the output rate
    std::vector<float> block_;
    bool inputDone_ = false;
};

}  // namespace

struct SampledSong::State {
    std::unique_ptr<StretchedSource> stretched;
    std::atomic<quint64> shortReads{0};
};

SampledSong::SampledSong(std::unique_ptr<AudioTrack> track, int outputRate,
                         const SongAdjust& adjust, Threading threading, int ringMs)
    : SampledSong([decoder = std::make_shared<Decoder>(std::move(track), outputRate)](
                      float* out, int frames) { return decoder->read(out, frames); },
                  outputRate, adjust, threading, ringMs) {}

SampledSong::SampledSong(Source source, int outputRate, const SongAdjust& adjust,
                         Threading threading, int ringMs)
    : state_(std::make_unique<State>()) {
    state_->stretched = std::make_unique<StretchedSource>(
        outputRate, std::move(source), adjust.semitones(), adjust.tempoPercent(),
        threading == Threading::Worker ? StretchedSource::Threading::Worker
                                       : StretchedSource::Threading::Inline,
        ringMs);
}

SampledSong::~SampledSong() = default;

void SampledSong::start() {
    state_->stretched->start();
}

void SampledSong::setAdjust(const SongAdjust& adjust) {
    state_->stretched->setSettings(adjust.semitones(), adjust.tempoPercent());
}

int SampledSong::read(float* out, int frames) {
    if (frames <= 0)
        return 0;
    StretchedSource& stretched = *state_->stretched;
    const int got = stretched.read(out, frames);
    if (got < frames && !stretched.finished())
        state_->shortReads.fetch_add(1, std::memory_order_relaxed);
    return got;
}

qint64 SampledSong::songFramesHeard() const {
    return state_->stretched->sourceFramesHeard();
}

bool SampledSong::finished() const {
    return state_->stretched->finished();
}

quint64 SampledSong::shortReads() const {
    return state_->shortReads.load(std::memory_order_relaxed);
}
