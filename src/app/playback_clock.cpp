#include "app/playback_clock.h"

#include "sound_client/sound_player.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>

PlaybackClock::PlaybackClock(const SoundPlayer& sound, Lyrics::TempoMap tempo,
                             std::function<qint64()> now)
    : sound_(sound), tempo_(std::move(tempo)), now_(std::move(now)) {
    if (!now_)
        now_ = [] {
            return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
        };
}

qint64 PlaybackClock::positionMs() const {
    const SoundPosition position = sound_.position();
    using Kind = SoundPosition::Kind;
    if (position.kind == Kind::Nothing)
        return 0;
    qint64 rendered = position.kind == Kind::Midi && tempo_.isValid()
                          ? tempo_.msAtTick(position.midiTick)
                          : position.sampledMs;
    // The device renders a buffer at a time; in between, the sound goes on at its own pace. A
    // render that is late by more than the device holds means the sound stalls too, so the
    // carry stops there. With no device (latency 0) there is nothing to carry.
    // The device's delay is wall time; at another tempo the song moves on faster or slower
    // than that.
    const qint64 latency = qint64(position.latencyMs) * position.tempoPercent / 100;
    if (!position.paused && latency > 0) {
        const qint64 sinceMs = (now_() - position.renderedAtNs) / 1000000;
        rendered += std::clamp<qint64>(sinceMs * position.tempoPercent / 100, 0, latency);
    }
    return std::max<qint64>(0, rendered - latency);
}
