#pragma once

// A standard MIDI file read off the realtime thread into one flat array of the events that
// sound, every track merged in order of time, for the engine's own sequencer to play straight
// into the synthesizer. Its reading follows FluidSynth's player (2.3), which AudioTrack's check
// mirrors, so that whatever AudioTrack accepts plays as FluidSynth's player would play it. The
// reading can be abandoned between any two pieces of work: a newer press drops a large file
// within a few milliseconds instead of waiting for it.

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct MidiSequenceEvent {
    enum : uint8_t { Tempo = 0xFF, SysEx = 0xF0 };
    uint32_t tick;
    // Tempo: microseconds a quarter note; SysEx: where its bytes start in MidiSequence::sysex.
    uint32_t value;
    uint8_t status;  // a channel event's status byte, Tempo or SysEx
    uint8_t data1;
    uint8_t data2;
    uint8_t unused;
    uint32_t length() const { return uint32_t(data1) | uint32_t(data2) << 8; }  // SysEx bytes
};

struct MidiSequence {
    std::vector<MidiSequenceEvent> events;  // ticks never decrease
    std::vector<char> sysex;                // the SysEx events' bytes, without the leading 0xF0
    int division = 0;                       // ticks a quarter note; 0: the time stands still
    uint32_t endTick = 0;                   // the last event's tick, end of track included
    // The presets the song selects: bank << 7 | program per channel's program change, with
    // the bank select that came before it (128 on the percussion channel).
    std::vector<int> presets;
};

// Null when abandoned (*cancel became true) or when nothing could be read.
std::unique_ptr<MidiSequence> readMidiSequence(const QByteArray& smf,
                                               const std::atomic<bool>* cancel = nullptr);
