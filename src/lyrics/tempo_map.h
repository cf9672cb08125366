#pragma once

// Song time of a MIDI file's ticks: every tempo event of every track, 500000 µs a quarter
// before the first; with SMPTE division, a fixed time per tick and no tempo at all. Integer
// arithmetic throughout, so the same tick always gives the same time and time never runs
// backwards; times too far out for 64 bits stay at the largest one.

#include <QList>
#include <QtGlobal>

namespace Lyrics {

struct MidiFile;

class TempoMap {
public:
    static constexpr quint32 defaultTempo = 500000;  // µs a quarter: 120 beats a minute
    // For a file that gives no ticks per quarter (a damaged header): the commonest value.
    static constexpr int fallbackTicksPerQuarter = 96;

    struct Change {
        qint64 tick = 0;
        qint64 us = 0;  // song time at that tick
        quint32 usPerQuarter = defaultTempo;
    };

    TempoMap() = default;  // no MIDI song: every tick is at 0
    explicit TempoMap(const MidiFile& file);
    // Ticks per quarter and tempo events at their ticks, for callers that have no file.
    TempoMap(int ticksPerQuarter, const QList<QPair<qint64, quint32>>& tempos);
    static TempoMap smpte(int framesPerSecond, int ticksPerFrame);

    bool isValid() const { return !changes_.isEmpty(); }
    bool isSmpte() const { return smpte_; }
    // Where the tempo changes, from tick 0 on; one change at tick 0 at the least.
    const QList<Change>& changes() const { return changes_; }

    qint64 usAtTick(qint64 tick) const;
    qint64 msAtTick(qint64 tick) const { return usAtTick(tick) / 1000; }
    // The last tick whose time (in µs, or in whole ms) is not after the given one.
    qint64 tickAtUs(qint64 us) const;
    qint64 tickAtMs(qint64 ms) const;

private:
    void build(int ticksPerQuarter, QList<QPair<qint64, quint32>> tempos);

    // A tick lasts numerator / denominator µs in a segment: usPerQuarter / ticksPerQuarter,
    // or 1e6 / (frames a second × ticks a frame) with SMPTE.
    qint64 denominator_ = 1;
    qint64 smpteNumerator_ = 0;
    bool smpte_ = false;
    QList<Change> changes_;
};

}  // namespace Lyrics
