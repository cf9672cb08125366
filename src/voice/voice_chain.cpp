/*
 * Turns mono microphone blocks into a stereo voice that is added to what the output buffer already
 * holds. The setters only store atomics, which process() picks up once per call before cutting the
 * block into chunks that fit the buffers sized by prepare(). Each sample is bounded, weighed for
 * howling and scaled by a gliding gain, then fed to each reverb still ringing, and the sum is
 * limited. After a change of echo the old reverb rings out while the new one fades in, so several
 * may run at once.
 */
#include "voice/voice_chain.h"

#include <algorithm>
#include <cmath>

namespace {

// At least 1, since the results serve as divisors. 10 ms at 48000 Hz gives 480 frames.
int framesOf(double milliseconds, int rate) {
    return std::max(1, int(std::lround(milliseconds * rate / 1000.0)));
}

// A capture device may hand over more than full scale, or, broken, something that is not a
// number at all, which would stay in the echo's loops for good.
float sane(float sample) {
    if (std::fabs(sample) <= 1.0f)
        return sample;
    // A NaN fails the test above and both of these, and so becomes 0.
    return sample > 0 ? 1.0f : sample < 0 ? -1.0f : 0.0f;
}

}  // namespace

static_assert(std::atomic<float>::is_always_lock_free, "the setters must never wait");

VoiceChain::VoiceChain() = default;

void VoiceChain::prepare(int rate) {
    rate_ = std::max(rate, 0);
    if (rate_ == 0)
        return;
    for (int e = 1; e < echoCount; ++e) {
        EchoStage& stage = stages_[size_t(e)];
        stage.reverb.prepare(rate, Reverb::design(Echo(e)), chunkFrames);
        // Its lines have just been zeroed, so clearState() below need not clear them again.
        stage.ringing = false;
    }
    glideFrames_ = framesOf(gainGlideMs, rate);
    sendStep_ = 1.0f / float(framesOf(echoFadeMs, rate));
    howlWindowFrames_ = framesOf(howlWindowMs, rate);
    howlLimitFrames_ = framesOf(howlMs, rate);
    // In releaseMs the limiter's distance from its goal shrinks to 1/e, about 37 %.
    releaseCoefficient_ = float(std::exp(-1000.0 / (releaseMs * rate)));
    dry_.assign(chunkFrames, 0.0f);
    send_.assign(chunkFrames, 0.0f);
    voice_.assign(size_t(chunkFrames) * 2, 0.0f);
    gainChangesSeen_ = gainChanges_.load(std::memory_order_acquire);
    howlFactor_ = 1.0f;
    resetAsked_.store(false, std::memory_order_relaxed);
    clearState();
}

void VoiceChain::setGain(double factor) {
    // clamp would let a NaN through, so it is made 0 first.
    const float value = float(std::clamp(std::isnan(factor) ? 0.0 : factor, 0.0, 2.0));
    // Setting the same value again is no change and does not undo a howl cut. The target is stored
    // before the count goes up, so whoever sees the new count also sees the new target.
    if (gainTarget_.exchange(value, std::memory_order_acq_rel) != value)
        gainChanges_.fetch_add(1, std::memory_order_release);
}

void VoiceChain::setEcho(Echo echo) {
    echoAsked_.store(std::clamp(int(echo), 0, echoCount - 1), std::memory_order_release);
}

void VoiceChain::reset() {
    resetAsked_.store(true, std::memory_order_release);
}

bool VoiceChain::takeHowlCut() {
    return howlCutTold_.exchange(false, std::memory_order_acq_rel);
}

// howlFactor_ is left alone: a reset does not give back what the howl guard cut.
void VoiceChain::clearState() {
    for (EchoStage& stage : stages_) {
        if (stage.ringing)
            stage.reverb.clear();
        stage.ringing = false;
        stage.send = 0;
        stage.silentFrames = 0;
    }
    limiterGain_ = 1.0f;
    howlEnergy_ = 0;
    howlWindowFill_ = 0;
    howlRunFrames_ = 0;
    fresh_ = true;
}

// Runs on each process() call, so an unchanged goal must return early, or the glide would start
// over each time. A new goal glides from wherever the gain is now: 1.0 to 0.5 over 100 frames is a
// step of -0.005.
void VoiceChain::retarget(float goal) {
    if (fresh_) {
        gain_ = gainGoal_ = goal;
        gainStepsLeft_ = 0;
        return;
    }
    if (goal == gainGoal_)
        return;
    gainGoal_ = goal;
    gainStepsLeft_ = glideFrames_;
    gainStep_ = (goal - gain_) / float(glideFrames_);
}

void VoiceChain::takeControls() {
    if (resetAsked_.exchange(false, std::memory_order_acq_rel))
        clearState();
    const unsigned changes = gainChanges_.load(std::memory_order_acquire);
    if (changes != gainChangesSeen_) {
        // The singer's own choice: the guard gives it back, and a full second before it cuts.
        gainChangesSeen_ = changes;
        howlFactor_ = 1.0f;
        howlRunFrames_ = 0;
    }
    retarget(gainTarget_.load(std::memory_order_acquire) * howlFactor_);

    const Echo asked = Echo(echoAsked_.load(std::memory_order_acquire));
    // After clearState() even an unchanged echo goes on from here, as its stage was stopped.
    if (asked == echoNow_ && !fresh_)
        return;
    echoNow_ = asked;
    if (asked != Echo::None) {
        EchoStage& stage = stages_[size_t(asked)];
        // The send keeps its level, so an echo chosen again in mid-fade climbs from there.
        stage.ringing = true;
        stage.silentFrames = 0;
    }
    // Before the first sound, there is no tail to ring out, nor a way to fade open.
    if (fresh_)
        for (size_t e = 0; e < stages_.size(); ++e) stages_[e].send = e == size_t(asked) ? 1 : 0;
}

void VoiceChain::followGain() {
    if (gainStepsLeft_ == 0)
        return;
    gain_ += gainStep_;
    // Lands exactly on the goal, whatever rounding the steps gathered.
    if (--gainStepsLeft_ == 0)
        gain_ = gainGoal_;
}

// Judges whole windows by their energy, sparing the square root, and adds up consecutive loud
// ones; a quiet window starts the run over. With windows of 300 frames and a limit of 1000, the
// fourth loud one (1200) cuts. The run then restarts, so a howl that persists is cut again, down
// to the minimum.
void VoiceChain::hearHowl(float sample) {
    howlEnergy_ += double(sample) * sample;
    if (++howlWindowFill_ < howlWindowFrames_)
        return;
    const bool loud = howlEnergy_ >= howlRms * howlRms * howlWindowFrames_;
    howlEnergy_ = 0;
    howlWindowFill_ = 0;
    // With no gain the voice reaches no speaker, and no loop can form.
    if (!loud || gainGoal_ == 0) {
        howlRunFrames_ = 0;
        return;
    }
    howlRunFrames_ += howlWindowFrames_;
    if (howlRunFrames_ <= howlLimitFrames_)
        return;
    howlRunFrames_ = 0;
    if (howlFactor_ <= minimumHowlFactor)
        return;
    howlFactor_ = std::max(howlFactor_ * howlCut, minimumHowlFactor);
    retarget(gainTarget_.load(std::memory_order_acquire) * howlFactor_);
    howlCutTold_.store(true, std::memory_order_release);
}

void VoiceChain::process(const float* mic, float* out, int frames) {
    if (rate_ == 0 || frames <= 0)
        return;
    takeControls();
    while (frames > 0) {
        const int n = std::min(frames, chunkFrames);
        processChunk(mic, out, n);
        mic += n;
        out += 2 * n;
        frames -= n;
    }
}

void VoiceChain::processChunk(const float* mic, float* out, int frames) {
    float* dry = dry_.data();
    for (int i = 0; i < frames; ++i) {
        const float sample = sane(mic[i]);
        hearHowl(sample);
        followGain();
        dry[i] = sample * gain_;
    }
    fresh_ = false;

    float* voice = voice_.data();
    for (int i = 0; i < frames; ++i) voice[2 * i] = voice[2 * i + 1] = dry[i];
    float* send = send_.data();
    for (size_t e = 1; e < stages_.size(); ++e) {
        EchoStage& stage = stages_[e];
        if (!stage.ringing)
            continue;
        const float target = e == size_t(echoNow_) ? 1.0f : 0.0f;
        float level = stage.send;
        if (level == target) {
            if (target == 1.0f)
                std::copy(dry, dry + frames, send);
            else
                std::fill(send, send + frames, 0.0f);
        } else {
            for (int i = 0; i < frames; ++i) {
                // min and max stop exactly at the target, which the equality test above relies on
                // to end the fade.
                level = target > level ? std::min(target, level + sendStep_)
                                       : std::max(target, level - sendStep_);
                send[i] = dry[i] * level;
            }
            stage.send = level;
        }
        // Runs on a silent send too, or the tail would break off.
        stage.reverb.process(send, voice, frames);
        if (level != 0.0f) {
            stage.silentFrames = 0;
        } else if ((stage.silentFrames += frames) >= stage.reverb.ringOutFrames()) {
            // The tail is 120 dB down: what is left of it stays in the lines, unheard, for
            // when this echo is chosen again.
            stage.ringing = false;
        }
    }
    limit(out, frames);
}

void VoiceChain::limit(float* out, int frames) {
    const float* voice = voice_.data();
    for (int i = 0; i < frames; ++i) {
        const float left = voice[2 * i];
        const float right = voice[2 * i + 1];
        const float peak = std::max(std::fabs(left), std::fabs(right));
        const float wanted = peak > ceiling ? ceiling / peak : 1.0f;
        limiterGain_ =
            wanted < limiterGain_ ? wanted : wanted + (limiterGain_ - wanted) * releaseCoefficient_;
        // Only rounding could take a sample past the ceiling here.
        out[2 * i] += std::clamp(left * limiterGain_, -ceiling, ceiling);
        out[2 * i + 1] += std::clamp(right * limiterGain_, -ceiling, ceiling);
    }
}
