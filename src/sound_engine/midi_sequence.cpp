/*
 * Turns the bytes of a MIDI file into one array of events in order of time, with the SysEx bytes
 * and the list of presets beside it. SequenceReader reads the tracks one after another into arrays
 * of their own, and merge() then joins them. Running status, banks and used channels live in the
 * reader and carry over from track to track, so a reader serves one file only. Damage in a track
 * ends the reading, but the events before it are kept.
 */
#include "sound_engine/midi_sequence.h"

#include "sound_engine/midi_bytes.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Channels count from 0 here, so this is the one MIDI calls channel 10.
constexpr int percussionChannel = 9;
constexpr int checkEvery = 4096;  // events between two looks at the cancel flag

class SequenceReader : MidiBytes {
public:
    SequenceReader(const QByteArray& data, const std::atomic<bool>* cancel)
        : MidiBytes(data), cancel_(cancel) {}

    std::unique_ptr<MidiSequence> read() {
        // The 14 bytes are the chunk's name, its length and three 16-bit fields: format, track
        // count and division. The size is tested first so that the comparison stays inside the
        // data.
        if (size_ < 14 || std::memcmp(p_, "MThd", 4) != 0)
            return nullptr;
        // Only counts up to 127 are taken: bytes 00 05 give 5, while 00 80 gives 0 and so a
        // sequence without events.
        const int tracks = p_[10] == 0 && p_[11] < 0x80 ? p_[11] : 0;
        auto sequence = std::make_unique<MidiSequence>();
        sequence_ = sequence.get();
        // A set top bit marks time counted in SMPTE frames, which becomes 0; bytes 01 E0 give 480
        // ticks a quarter note.
        sequence->division = (p_[12] & 0x80) ? 0 : qFromBigEndian<quint16>(p_ + 12);
        pos_ = 14;
        std::vector<std::vector<MidiSequenceEvent>> read(size_t(std::max(tracks, 0)));
        for (auto& track : read) {
            if (!readTrack(track))
                break;  // what was read of the file before the damage plays
            if (cancelled())
                return nullptr;
        }
        if (!merge(read, sequence->events))
            return nullptr;
        // A channel may play without any program change, so program 0 in the last bank of each
        // used channel is listed too, unless it is there already. The percussion channel gives 128
        // << 7 = 16384.
        for (int channel = 0; channel < 16; ++channel)
            if (!usedChannel_[channel])
                continue;
            else if (std::find(sequence->presets.begin(), sequence->presets.end(),
                               bankOf(channel) << 7) == sequence->presets.end())
                sequence->presets.push_back(bankOf(channel) << 7);
        return sequence;
    }

private:
    bool cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }

    // A bank select on the percussion channel is stored but has no effect here.
    int bankOf(int channel) const { return channel == percussionChannel ? 128 : bank_[channel]; }

    bool readTrack(std::vector<MidiSequenceEvent>& events) {
        if (pos_ + 8 > size_ || std::memcmp(p_ + pos_, "MTrk", 4) != 0)
            return false;
        // The length comes from the file and may be wrong, even negative after the cast, so the
        // reserve clamps it to the bytes left: 3000 declared with 900 left reserves 300 events.
        const qint32 length = qint32(qFromBigEndian<quint32>(p_ + pos_ + 4));
        pos_ += 8;
        const qint64 start = pos_;
        // A guess from the bytes: most events take three or four.
        events.reserve(size_t(std::clamp<qint64>(length, 0, size_ - pos_) / 3));
        quint64 tick = 0;
        bool ended = false;
        while (!ended && pos_ - start < length) {
            if (!readEvent(&tick, &ended, events))
                return false;
            if (events.size() % checkEvery == 0 && cancelled())
                return false;
        }
        // An end-of-track event may come before the declared length is used up; the next track is
        // looked for where that length ends.
        if (pos_ - start < length)
            pos_ = start + length;
        return true;
    }

    // A tick beyond 32 bits stays at the maximum instead of wrapping to a small one, which would
    // break the rising order merge() relies on.
    void add(std::vector<MidiSequenceEvent>& events, quint64 tick, uint8_t status, uint8_t data1,
             uint8_t data2, uint32_t value = 0) {
        const auto at = uint32_t(std::min<quint64>(tick, std::numeric_limits<uint32_t>::max()));
        events.push_back({at, value, status, data1, data2, 0});
    }

    // Reads one delta time and the event after it. False means the track cannot be read further.
    bool readEvent(quint64* tick, bool* ended, std::vector<MidiSequenceEvent>& events) {
        qint32 delta;
        if (!readNumber(&delta))
            return false;
        *tick += quint32(delta);
        // Done before the event's kind is known, so events that are not kept, end of track among
        // them, still extend the song.
        sequence_->endTick =
            std::max(sequence_->endTick, uint32_t(std::min<quint64>(*tick, UINT32_MAX)));
        int status;
        if (!readStatus(&status))
            return false;
        if (status == 0xF0) {
            qint32 length;
            if (!readNumber(&length) || length > size_ - pos_)
                return false;
            const unsigned char* data = p_ + pos_;
            pos_ += length;
            qint32 kept = length;
            if (kept > 0 && data[kept - 1] == 0xF7)
                --kept;
            // The length has to fit in the two data bytes: 300 is 0x012C, stored as 0x2C and 0x01.
            // Empty or longer messages are passed over without failing the track.
            if (kept > 0 && kept <= 0xFFFF) {
                // Taken before the insert, so it points at this message's first byte.
                const auto offset = uint32_t(sequence_->sysex.size());
                sequence_->sysex.insert(sequence_->sysex.end(), data, data + kept);
                add(events, *tick, MidiSequenceEvent::SysEx, uint8_t(kept & 0xFF),
                    uint8_t(kept >> 8), offset);
            }
            return true;
        }
        if (status == 0xFF) {
            int type;
            qint32 length;
            if (!readByte(&type) || !readNumber(&length) || length > size_ - pos_)
                return false;
            const unsigned char* data = p_ + pos_;
            pos_ += length;
            if (type == 0x2F) {
                *ended = true;
                return length == 0;
            }
            // Bytes 07 A1 20 give 500000 microseconds a quarter note, which is 120 beats a minute.
            if (type == 0x51 && length == 3) {
                const uint32_t tempo = uint32_t(data[0]) << 16 | uint32_t(data[1]) << 8 | data[2];
                add(events, *tick, MidiSequenceEvent::Tempo, 0, 0, tempo);
            }
            return true;
        }
        int data1 = 0, data2 = 0;
        // Program change and channel pressure carry one data byte, the other channel events two.
        // F0 and FF were handled above, so any other system status ends the track as damaged.
        switch (status & 0xF0) {
            case 0xC0:
            case 0xD0:
                if (!readByte(&data1))
                    return false;
                break;
            case 0xF0:
                return false;
            default:
                if (!readByte(&data1) || !readByte(&data2))
                    return false;
                break;
        }
        const int channel = status & 0x0F;
        if ((status & 0xF0) == 0xB0 && data1 == 0)
            bank_[channel] = data2 & 0x7F;
        // Bank 1 with program 5 gives 1 << 7 | 5 = 133. Each preset is listed once.
        if ((status & 0xF0) == 0xC0) {
            const int preset = bankOf(channel) << 7 | (data1 & 0x7F);
            auto& presets = sequence_->presets;
            if (std::find(presets.begin(), presets.end(), preset) == presets.end())
                presets.push_back(preset);
        }
        usedChannel_[channel] = true;
        add(events, *tick, uint8_t(status), uint8_t(data1 & 0x7F), uint8_t(data2 & 0x7F));
        return true;
    }

    // The tracks in one array in order of time; at one tick the earlier track's events first,
    // as FluidSynth's player sends them.
    bool merge(std::vector<std::vector<MidiSequenceEvent>>& tracks,
               std::vector<MidiSequenceEvent>& out) {
        size_t total = 0;
        for (const auto& track : tracks) total += track.size();
        // A single track is already in order, so it is moved without copying.
        if (tracks.size() == 1) {
            out = std::move(tracks.front());
            return true;
        }
        out.reserve(total);
        std::vector<size_t> next(tracks.size(), 0);
        // Each round takes the earliest waiting event. Tracks with ticks 0, 480 and 0, 240 come
        // out as 0, 0, 240, 480. While out is short of total some track still has an event, so
        // best ends up a valid index.
        while (out.size() < total) {
            size_t best = tracks.size();
            for (size_t t = 0; t < tracks.size(); ++t)
                if (next[t] < tracks[t].size() &&
                    (best == tracks.size() ||
                     tracks[t][next[t]].tick < tracks[best][next[best]].tick))
                    best = t;
            out.push_back(tracks[best][next[best]++]);
            if (out.size() % checkEvery == 0 && cancelled())
                return false;
        }
        return true;
    }

    const std::atomic<bool>* cancel_;
    MidiSequence* sequence_ = nullptr;
    int bank_[16] = {};
    bool usedChannel_[16] = {};
};

}  // namespace

std::unique_ptr<MidiSequence> readMidiSequence(const QByteArray& smf,
                                               const std::atomic<bool>* cancel) {
    return SequenceReader(smf, cancel).read();
}
