// Any bytes through the MIDI reader, the tempo map, the words and the melody's guess: no crash,
// no hang, ticks and times that never run backwards, words in order, a channel that can be one.

#include "fuzz_checks.h"
#include "lyrics/melody_guess.h"
#include "lyrics/midi_file.h"
#include "lyrics/midi_words.h"
#include "lyrics/tempo_map.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Lyrics;
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const MidiFile file = readMidi(bytes);
    const TempoMap tempo(file);
    for (const MidiTrack& track : file.tracks) {
        qint64 tick = 0;
        qint64 us = 0;
        for (const MidiEvent& event : track.events) {
            if (event.tick < tick || qint64(event.offset) + event.length > bytes.size())
                std::abort();
            tick = event.tick;
            const qint64 at = tempo.usAtTick(tick);
            if (at < us || tempo.tickAtUs(at) < tick)
                std::abort();
            us = at;
        }
    }
    // The encoding from the last byte, so that every one is tried as well as the guess.
    const auto encoding = Encoding(size ? data[size - 1] % 6 : 0);
    const MidiWords words = readMidiWords(file, tempo, encoding);
    checkWords(words.words);
    const int melody = guessMelodyChannel(file, words.words, tempo, encoding);
    if (melody < -1 || melody > 15 || melody == MelodyGuess::percussionChannel)
        std::abort();
    return 0;
}
