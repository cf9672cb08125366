#include "lyrics/tempo_map.h"

#include "lyrics/midi_file.h"

#include <algorithm>
#include <limits>

namespace Lyrics {

namespace {

// Times stop growing here, well inside 64 bits so that sums of two never overflow.
constexpr qint64 maxTime = std::numeric_limits<qint64>::max() / 4;

// floor(d × numerator / denominator) for d >= 0, without overflow: numerator and denominator
// stay below 2^31, so the remainder's product fits.
qint64 scale(qint64 d, qint64 numerator, qint64 denominator) {
    const qint64 whole = d / denominator;
    const qint64 rest = d % denominator;
    if (numerator != 0 && whole > maxTime / numerator)
        return maxTime;
    return std::min(maxTime, whole * numerator + rest * numerator / denominator);
}

// The last d whose floor(d × denominator / numerator) does not pass w, for w >= 0: the number
// of whole ticks that fit in w µs and the rest of that µs. ceil((w + 1) × n / d) - 1.
qint64 lastFitting(qint64 w, qint64 numerator, qint64 denominator) {
    const qint64 a = w + 1;
    const qint64 whole = a / denominator;
    const qint64 rest = a % denominator;
    if (whole > maxTime / numerator)
        return maxTime;
    return std::min(maxTime,
                    whole * numerator + (rest * numerator + denominator - 1) / denominator - 1);
}

}  // namespace

TempoMap::TempoMap(const MidiFile& file) {
    if (file.isSmpte()) {
        *this = smpte(file.smpteFramesPerSecond, file.smpteTicksPerFrame);
        return;
    }
    QList<QPair<qint64, quint32>> tempos;
    for (const MidiTrack& track : file.tracks) {
        for (const MidiEvent& event : track.events) {
            if (!event.isMeta(MidiEvent::MetaTempo) || event.length < 3)
                continue;
            const QByteArrayView d = file.data(event);
            tempos.append(
                {event.tick, quint32(uchar(d[0])) << 16 | quint32(uchar(d[1])) << 8 | uchar(d[2])});
        }
    }
    build(file.ticksPerQuarter, std::move(tempos));
}

TempoMap::TempoMap(int ticksPerQuarter, const QList<QPair<qint64, quint32>>& tempos) {
    build(ticksPerQuarter, tempos);
}

TempoMap TempoMap::smpte(int framesPerSecond, int ticksPerFrame) {
    TempoMap map;
    map.smpte_ = true;
    framesPerSecond = std::clamp(framesPerSecond, 1, 127);
    ticksPerFrame = std::clamp(ticksPerFrame, 1, 255);
    // "29" is 30 frames with drop-frame counting: 30000 frames in 1001 s.
    map.smpteNumerator_ = framesPerSecond == 29 ? 1001000000 : 1000000;
    map.denominator_ = qint64(framesPerSecond == 29 ? 30000 : framesPerSecond) * ticksPerFrame;
    map.changes_.append(Change{0, 0, 0});
    return map;
}

void TempoMap::build(int ticksPerQuarter, QList<QPair<qint64, quint32>> tempos) {
    denominator_ = ticksPerQuarter > 0 ? ticksPerQuarter : fallbackTicksPerQuarter;
    // Tracks in file order, each in its own order: of two tempos at one tick the later wins.
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    changes_ = {Change{}};
    for (const auto& [tick, tempo] : tempos) {
        if (tempo == 0)
            continue;  // no time would pass at all; such an event is damage
        Change& last = changes_.last();
        const qint64 at = std::max<qint64>(0, tick);
        if (at == last.tick)
            last.usPerQuarter = tempo;
        else if (tempo != last.usPerQuarter)
            changes_.append({at,
                             std::min(maxTime, last.us + scale(at - last.tick, last.usPerQuarter,
                                                               denominator_)),
                             tempo});
    }
}

qint64 TempoMap::usAtTick(qint64 tick) const {
    if (changes_.isEmpty() || tick <= 0)
        return 0;
    if (smpte_)
        return scale(tick, smpteNumerator_, denominator_);
    const auto after = std::upper_bound(changes_.begin(), changes_.end(), tick,
                                        [](qint64 t, const Change& c) { return t < c.tick; });
    const Change& c = *(after - 1);
    return std::min(maxTime, c.us + scale(tick - c.tick, c.usPerQuarter, denominator_));
}

qint64 TempoMap::tickAtUs(qint64 us) const {
    if (changes_.isEmpty() || us < 0)
        return 0;
    us = std::min(us, maxTime);
    if (smpte_)
        return lastFitting(us, denominator_, smpteNumerator_);
    const auto after = std::upper_bound(changes_.begin(), changes_.end(), us,
                                        [](qint64 t, const Change& c) { return t < c.us; });
    const Change& c = *(after - 1);
    return std::min(maxTime, c.tick + lastFitting(us - c.us, denominator_, c.usPerQuarter));
}

qint64 TempoMap::tickAtMs(qint64 ms) const {
    if (ms < 0)
        return 0;
    return tickAtUs(ms > maxTime / 1000 ? maxTime : ms * 1000 + 999);
}

}  // namespace Lyrics
