#include "sound_engine/time_stretch.h"

#include "sound_client/song_adjust.h"

#include <SoundTouch.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// How far the content of SoundTouch's output runs ahead of input frame tempo × output frame
// in a steady stream, in ms, by the tempo of its time-stretch stage, with the settings above.
// Measured on chords, noise and a sung-like tone (the three agree within 5 ms); without it the
// song's clock would be up to 32 ms off.
struct LeadPoint {
    double tempo;
    double ms;
};
constexpr LeadPoint leadTable[] = {
    {0.25, 28.6},  {0.30, 31.0},  {0.40, 28.0},  {0.50, 25.0},  {0.60, 23.8},
    {0.70, 20.8},  {0.80, 17.0},  {0.90, 12.0},  {0.95, 10.4},  {1.00, 1.8},
    {1.05, 0.0},   {1.10, -2.0},  {1.20, -8.1},  {1.30, -11.2}, {1.40, -14.5},
    {1.50, -16.5}, {1.80, -20.3}, {2.00, -22.6}, {2.50, -23.6}, {3.00, -27.5},
};

double leadMs(double tempo) {
    const auto* end = std::end(leadTable);
    if (tempo <= leadTable[0].tempo)
        return leadTable[0].ms;
    for (const auto* p = leadTable + 1; p != end; ++p) {
        if (tempo <= p->tempo) {
            const double a = (tempo - p[-1].tempo) / (p->tempo - p[-1].tempo);
            return p[-1].ms + a * (p->ms - p[-1].ms);
        }
    }
    return end[-1].ms;
}

// The eased lead moves at most this many input frames per output frame: the place given to
// the frames always rises (the slowest tempo is 0.5), and the largest change is eased in
// within about 130 ms.
constexpr double leadSlew = 0.25;

}  // namespace

TimeStretch::TimeStretch(int sampleRate)
    : touch_(std::make_unique<soundtouch::SoundTouch>()), sampleRate_(std::max(sampleRate, 1)) {
    touch_->setChannels(2);
    touch_->setSampleRate(uint(sampleRate_));
    touch_->setSetting(SETTING_SEQUENCE_MS, sequenceMs);
    touch_->setSetting(SETTING_SEEKWINDOW_MS, seekWindowMs);
    touch_->setSetting(SETTING_OVERLAP_MS, overlapMs);
    touch_->setSetting(SETTING_USE_AA_FILTER, 1);
    touch_->setSetting(SETTING_AA_FILTER_LENGTH, antiAliasTaps);
    touch_->setSetting(SETTING_USE_QUICKSEEK, 0);
    touch_->setTempo(1.0);
    touch_->setPitchSemiTones(0);
    updateLead();
}

TimeStretch::~TimeStretch() = default;

void TimeStretch::setPitchSemitones(int semitones) {
    semitones = std::clamp(semitones, SongAdjust::minSemitones, SongAdjust::maxSemitones);
    if (semitones == semitones_)
        return;
    semitones_ = semitones;
    touch_->setPitchSemiTones(semitones);
    updateLead();
}

void TimeStretch::setTempoPercent(int percent) {
    percent = std::clamp(percent, SongAdjust::minTempoPercent, SongAdjust::maxTempoPercent);
    if (percent == tempoPercent_)
        return;
    tempoPercent_ = percent;
    touch_->setTempo(percent / 100.0);
    updateLead();
}

void TimeStretch::updateLead() {
    // SoundTouch stretches at tempo / pitch and resamples by pitch; a lowered key resamples
    // first, so the stretch's lead is in resampled frames there.
    const double pitch = std::pow(2.0, semitones_ / 12.0);
    const double stretchTempo = tempoPercent_ / 100.0 / pitch;
    leadTarget_ = leadMs(stretchTempo) * sampleRate_ / 1000.0 * std::min(pitch, 1.0);
}

void TimeStretch::put(const float* in, int frames) {
    if (frames <= 0)
        return;
    touch_->putSamples(in, uint(frames));
    framesIn_ += frames;
}

int TimeStretch::receive(float* out, int frames, double* sourceEnds) {
    if (frames <= 0)
        return 0;
    const int got = int(touch_->receiveSamples(out, uint(frames)));
    const double tempo = tempoPercent_ / 100.0;
    for (int i = 0; i < got; ++i) {
        if (tailFrames_ > 0) {
            position_ = --tailFrames_ == 0 ? framesIn_ : position_ + tailStep_;
        } else {
            const double ease = std::clamp(leadTarget_ - leadApplied_, -leadSlew, leadSlew);
            leadApplied_ += ease;
            position_ += tempo + ease;
        }
        position_ = std::min(position_, framesIn_);
        if (sourceEnds)
            sourceEnds[i] = position_;
    }
    return got;
}

int TimeStretch::available() const {
    return int(touch_->numSamples());
}

void TimeStretch::flush() {
    touch_->flush();
    tailFrames_ = int(touch_->numSamples());
    if (tailFrames_ > 0)
        tailStep_ = (framesIn_ - position_) / tailFrames_;
    else
        position_ = framesIn_;
}

int TimeStretch::latencyFrames() const {
    return int(std::lround(framesIn_ - position_));
}

void TimeStretch::clear() {
    touch_->clear();
    framesIn_ = position_ = leadApplied_ = tailStep_ = 0;
    tailFrames_ = 0;
}

// ---------------------------------------------------------------------------------------------

namespace {

constexpr int pullFrames = 512;
constexpr int receiveFrames = 512;
// Enough for SoundTouch's sound to settle (its lead is eased in within about 130 ms).
constexpr int preRollMs = 200;
// The most one frame moves the place in the source: the top tempo and the lead's easing.
constexpr double maxStep = 1.5 + 0.25;

}  // namespace

StretchedSource::StretchedSource(int sampleRate, Source source, int semitones, int tempoPercent,
                                 Threading threading, int ringMs)
    : sampleRate_(std::max(sampleRate, 1)),
      source_(std::move(source)),
      threading_(threading),
      settings_(
          pack(std::clamp(semitones, SongAdjust::minSemitones, SongAdjust::maxSemitones),
               std::clamp(tempoPercent, SongAdjust::minTempoPercent, SongAdjust::maxTempoPercent))),
      capacity_(std::max(sampleRate_ * std::max(ringMs, 1) / 1000, 2 * receiveFrames)),
      aheadFrames_(capacity_ * 9 / 10),
      ring_(size_t(capacity_) * 2),
      ringEnds_(size_t(capacity_)),
      history_(size_t(sampleRate_) * 2),
      fadeFrames_(std::max(1, sampleRate_ * fadeMs / 1000)),
      scratch_(size_t(receiveFrames) * 2),
      scratchNext_(size_t(receiveFrames) * 2),
      ends_(size_t(receiveFrames)),
      endsNext_(size_t(receiveFrames)) {
    const int settings = settings_.load();
    current_ = makeStage(unpackSemitones(settings), unpackTempo(settings));
}

StretchedSource::~StretchedSource() {
    stop();
}

void StretchedSource::start() {
    if (started_)
        return;
    started_ = true;
    fill(threading_ == Threading::Worker ? sampleRate_ * primeMs / 1000 : -1);
    if (threading_ == Threading::Worker)
        worker_ = std::thread(&StretchedSource::run, this);
}

void StretchedSource::stop() {
    {
        std::lock_guard lock(wakeMutex_);
        stopping_.store(true);
    }
    wake_.notify_one();
    if (worker_.joinable())
        worker_.join();
}

void StretchedSource::setPitchSemitones(int semitones) {
    setSettings(semitones, tempoPercent());
}

void StretchedSource::setTempoPercent(int percent) {
    setSettings(pitchSemitones(), percent);
}

void StretchedSource::setSettings(int semitones, int tempoPercent) {
    settings_.store(
        pack(std::clamp(semitones, SongAdjust::minSemitones, SongAdjust::maxSemitones),
             std::clamp(tempoPercent, SongAdjust::minTempoPercent, SongAdjust::maxTempoPercent)));
    settingsChanged_.store(true);
    wake_.notify_one();
}

void StretchedSource::run() {
    std::unique_lock lock(wakeMutex_);
    while (!stopping_.load()) {
        lock.unlock();
        fill();
        lock.lock();
        // A change whose wake-up comes between the look and the wait is taken at the next look.
        wake_.wait_for(lock, std::chrono::milliseconds(wakeMs),
                       [this] { return stopping_.load() || settingsChanged_.load(); });
    }
}

const float* StretchedSource::historyFrame(qint64 frame) const {
    return history_.data() + size_t(frame % qint64(history_.size() / 2)) * 2;
}

StretchedSource::Stage StretchedSource::makeStage(int semitones, int tempoPercent) const {
    Stage stage;
    stage.active = true;
    if (semitones == 0 && tempoPercent == 100)
        return stage;
    stage.stretch = std::make_unique<TimeStretch>(sampleRate_);
    stage.stretch->setPitchSemitones(semitones);
    stage.stretch->setTempoPercent(tempoPercent);
    return stage;
}

int StretchedSource::available(const Stage& stage) const {
    return stage.stretch ? stage.stretch->available() : int(pulled_ - stage.base);
}

int StretchedSource::receive(Stage& stage, float* out, int frames, double* ends) {
    if (stage.stretch) {
        const int got = stage.stretch->receive(out, frames, ends);
        if (ends)
            for (int i = 0; i < got; ++i) ends[i] += double(stage.base);
        return got;
    }
    const int n = int(std::clamp<qint64>(pulled_ - stage.base, 0, frames));
    for (int i = 0; i < n; ++i) {
        std::memcpy(out + 2 * i, historyFrame(stage.base + i), sizeof(float) * 2);
        if (ends)
            ends[i] = double(stage.base + i + 1);
    }
    stage.base += n;
    return n;
}

double StretchedSource::position(const Stage& stage) const {
    return stage.stretch ? double(stage.base) + stage.stretch->position() : double(stage.base);
}

bool StretchedSource::pull() {
    float pulled[pullFrames * 2];
    const int got = source_ ? source_(pulled, pullFrames) : 0;
    if (got <= 0) {
        sourceEnded_ = true;
        return false;
    }
    const qint64 historyFrames = qint64(history_.size() / 2);
    for (int i = 0; i < got; ++i) {
        float* at = history_.data() + size_t((pulled_ + i) % historyFrames) * 2;
        at[0] = pulled[2 * i];
        at[1] = pulled[2 * i + 1];
    }
    pulled_ += got;
    if (current_.stretch)
        current_.stretch->put(pulled, got);
    if (next_.stretch)
        next_.stretch->put(pulled, got);
    return true;
}

void StretchedSource::beginChange() {
    settingsChanged_.store(false);
    const int settings = settings_.load();
    const int semitones = unpackSemitones(settings);
    const int tempo = unpackTempo(settings);
    const bool same = current_.stretch ? semitones == current_.stretch->pitchSemitones() &&
                                             tempo == current_.stretch->tempoPercent()
                                       : semitones == 0 && tempo == 100;
    if (same)
        return;
    Stage fresh = makeStage(semitones, tempo);
    const qint64 historyFrames = qint64(history_.size() / 2);
    const qint64 oldest = std::max<qint64>(0, pulled_ - historyFrames);
    if (!fresh.stretch) {
        // The song as it is goes on exactly where the sound stands.
        fresh.base = std::clamp<qint64>(std::llround(lastEnd_), oldest, pulled_);
    } else {
        // The new SoundTouch starts a little before where the sound written so far stands,
        // from the history, and what it makes of that is dropped: by the time the fade begins,
        // its sound has settled and stands where the old one does, so nothing is skipped,
        // heard twice or smeared.
        const qint64 from = std::clamp<qint64>(
            std::llround(lastEnd_) - qint64(sampleRate_) * preRollMs / 1000, oldest, pulled_);
        std::vector<float> held(size_t(std::max<qint64>(pulled_ - from, 0)) * 2);
        for (qint64 f = from; f < pulled_; ++f)
            std::memcpy(held.data() + size_t(f - from) * 2, historyFrame(f), sizeof(float) * 2);
        fresh.stretch->put(held.data(), int(pulled_ - from));
        fresh.base = from;
        fresh.settling = true;
    }
    next_ = std::move(fresh);
    fadedIn_ = 0;
}

void StretchedSource::fill(int upTo) {
    const int wanted = upTo >= 0 ? std::min(upTo, aheadFrames_) : aheadFrames_;
    for (;;) {
        if (stopping_.load())
            return;
        const quint64 held =
            written_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire);
        const int space = capacity_ - int(held);
        if (space <= 0 || (upTo >= 0 && int(held) >= wanted))
            return;
        // One change at a time, and none while the first fade runs or after the song's end.
        if (!next_.active && settingsChanged_.load() && !sourceEnded_ &&
            outputFrames_ >= fadeFrames_)
            beginChange();

        if (next_.active) {
            if (next_.settling) {
                TimeStretch& fresh = *next_.stretch;
                const double behind = lastEnd_ - position(next_);
                if (behind > 0) {
                    // Whole blocks while they surely end before that point, then frame by
                    // frame.
                    const int n = std::min(
                        {fresh.available(), receiveFrames, std::max(1, int(behind / maxStep))});
                    if (n > 0)
                        fresh.receive(scratchNext_.data(), n);
                    else if (sourceEnded_ || !pull())
                        next_ = Stage();  // the song ended first: no change after all
                    continue;
                }
                next_.settling = false;
            }
            const int n = std::min({space, receiveFrames, fadeFrames_ - fadedIn_,
                                    available(current_), available(next_)});
            if (n > 0) {
                receive(current_, scratch_.data(), n, nullptr);
                receive(next_, scratchNext_.data(), n, endsNext_.data());
                for (int i = 0; i < n; ++i) {
                    const float g = float((fadedIn_ + i + 0.5) / fadeFrames_);
                    for (int c = 0; c < 2; ++c)
                        scratch_[2 * i + c] =
                            scratch_[2 * i + c] * (1 - g) + scratchNext_[2 * i + c] * g;
                }
                writeRing(scratch_.data(), endsNext_.data(), n);
                fadedIn_ += n;
                if (fadedIn_ >= fadeFrames_)
                    current_ = std::exchange(next_, Stage());
                continue;
            }
            // One of the two needs more of the song; at its end the new one simply takes over.
            if (sourceEnded_ || !pull())
                current_ = std::exchange(next_, Stage());
            continue;
        }

        if (available(current_) > 0) {
            const int n =
                receive(current_, scratch_.data(), std::min(space, receiveFrames), ends_.data());
            writeRing(scratch_.data(), ends_.data(), n);
            continue;
        }
        if (flushed_) {
            producerDone_.store(true, std::memory_order_release);
            return;
        }
        if (int(held) >= wanted)
            return;
        if (sourceEnded_ || !pull()) {
            if (current_.stretch)
                current_.stretch->flush();
            flushed_ = true;
        }
    }
}

void StretchedSource::writeRing(const float* frames, const double* ends, int count) {
    const quint64 at = written_.load(std::memory_order_relaxed);
    const qint64 historyFrames = qint64(history_.size() / 2);
    for (int i = 0; i < count; ++i) {
        float left = frames[2 * i], right = frames[2 * i + 1];
        const qint64 k = outputFrames_ + i;
        if (current_.stretch && k < fadeFrames_ && k < pulled_ && pulled_ - k <= historyFrames) {
            // Output frame k starts where source frame k is, near enough within a fade.
            const float g = float((k + 0.5) / fadeFrames_);
            const float* direct = historyFrame(k);
            left = direct[0] * (1 - g) + left * g;
            right = direct[1] * (1 - g) + right * g;
        }
        const size_t slot = size_t((at + quint64(i)) % quint64(capacity_));
        ring_[2 * slot] = left;
        ring_[2 * slot + 1] = right;
        ringEnds_[slot] = ends[i];
    }
    if (count > 0)
        lastEnd_ = ends[count - 1];
    outputFrames_ += count;
    written_.store(at + quint64(count), std::memory_order_release);
}

int StretchedSource::readSome(float* out, int frames) {
    const quint64 from = read_.load(std::memory_order_relaxed);
    const quint64 ready = written_.load(std::memory_order_acquire) - from;
    const int n = int(std::min<quint64>(quint64(frames), ready));
    if (n <= 0)
        return 0;
    const int first = int(from % quint64(capacity_));
    const int before = std::min(n, capacity_ - first);
    std::memcpy(out, ring_.data() + 2 * first, sizeof(float) * 2 * size_t(before));
    std::memcpy(out + 2 * before, ring_.data(), sizeof(float) * 2 * size_t(n - before));
    heard_.store(ringEnds_[size_t((from + quint64(n) - 1) % quint64(capacity_))]);
    read_.store(from + quint64(n), std::memory_order_release);
    return n;
}

int StretchedSource::read(float* out, int frames) {
    if (frames <= 0)
        return 0;
    if (threading_ == Threading::Worker)
        return readSome(out, frames);
    int done = 0;
    while (done < frames) {
        fill();
        const int got = readSome(out + 2 * done, frames - done);
        done += got;
        if (got == 0 && (producerDone_.load() || stopping_.load()))
            break;
    }
    return done;
}

qint64 StretchedSource::sourceFramesHeard() const {
    return qint64(std::llround(heard_.load()));
}

bool StretchedSource::finished() const {
    return producerDone_.load(std::memory_order_acquire) &&
           read_.load(std::memory_order_acquire) == written_.load(std::memory_order_acquire);
}

std::vector<float> StretchedSource::handBack() {
    stop();
    const qint64 historyFrames = qint64(history_.size() / 2);
    const qint64 from = std::max(sourceFramesHeard(), std::max<qint64>(0, pulled_ - historyFrames));
    std::vector<float> rest;
    if (from >= pulled_)
        return rest;
    rest.resize(size_t(pulled_ - from) * 2);
    for (qint64 f = from; f < pulled_; ++f)
        std::memcpy(rest.data() + size_t(f - from) * 2, historyFrame(f), sizeof(float) * 2);
    // The fade takes the stretched frames that would have come next; the rest of the ring is
    // never played, and the clock stays where the output read so far left it.
    const quint64 at = read_.load();
    const quint64 end = written_.load();
    const int fade = int(std::min<quint64>({quint64(fadeFrames_), end - at, rest.size() / 2}));
    for (int i = 0; i < fade; ++i) {
        const float g = float((i + 0.5) / fade);
        const size_t slot = size_t((at + quint64(i)) % quint64(capacity_)) * 2;
        rest[2 * i] = ring_[slot] * (1 - g) + rest[2 * i] * g;
        rest[2 * i + 1] = ring_[slot + 1] * (1 - g) + rest[2 * i + 1] * g;
    }
    read_.store(end);
    return rest;
}
