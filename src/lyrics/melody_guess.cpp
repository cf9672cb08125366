#include "lyrics/melody_guess.h"

#include "lyrics/midi_file.h"
#include "lyrics/song_words.h"
#include "lyrics/tempo_map.h"

#include <QString>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace Lyrics {

namespace {

constexpr int channels = 16;

// Times from damaged files reach the ends of 64 bits; inside these bounds a time plus or minus
// the window never overflows.
constexpr qint64 farMs = std::numeric_limits<qint64>::max() / 4;

qint64 bounded(qint64 ms) {
    return std::clamp(ms, -farMs, farMs);
}

bool isNoteOn(const MidiEvent& event) {
    // A note-on at velocity 0 is a note-off by the standard's running-status shorthand.
    return (event.status & 0xF0) == 0x90 && event.data2 > 0;
}

// How many of the times in `a` have one in `b` within the window; both sorted.
qsizetype near(const std::vector<qint64>& a, const std::vector<qint64>& b) {
    qsizetype hits = 0;
    size_t j = 0;
    for (const qint64 t : a) {
        while (j < b.size() && b[j] < t - MelodyGuess::windowMs) ++j;
        if (j < b.size() && b[j] <= t + MelodyGuess::windowMs)
            ++hits;
    }
    return hits;
}

int byWords(const MidiFile& file, const SongWords& words, const TempoMap& tempo) {
    std::vector<qint64> syllables;
    for (const Line& line : words.lines)
        for (const Syllable& s : line.syllables) syllables.push_back(bounded(s.startMs));
    std::sort(syllables.begin(), syllables.end());
    syllables.erase(std::unique(syllables.begin(), syllables.end()), syllables.end());
    if (syllables.empty())
        return -1;

    // Every note counts away from the words, so a channel of chords weighs heavier there than
    // a tune of single notes; at the syllables only whether one is struck counts.
    std::array<std::vector<qint64>, channels> notes;
    for (const MidiTrack& track : file.tracks)
        for (const MidiEvent& event : track.events)
            if (isNoteOn(event) && (event.status & 0x0F) != MelodyGuess::percussionChannel)
                notes[event.status & 0x0F].push_back(bounded(tempo.msAtTick(event.tick)));

    struct Score {
        int channel = -1;
        qsizetype hits = 0;   // syllables with a note of the channel
        qsizetype stray = 0;  // notes at no syllable
    };
    std::vector<Score> scores;
    const auto total = qsizetype(syllables.size());
    for (int c = 0; c < channels; ++c) {
        if (notes[c].empty())
            continue;
        std::sort(notes[c].begin(), notes[c].end());
        const qsizetype hits = near(syllables, notes[c]);
        if (hits * 100 < total * MelodyGuess::minSharePercent)
            continue;
        scores.push_back({c, hits, qsizetype(notes[c].size()) - near(notes[c], syllables)});
    }
    if (scores.empty())
        return -1;
    qsizetype most = 0;
    for (const Score& s : scores) most = std::max(most, s.hits);
    const Score* best = nullptr;
    for (const Score& s : scores) {
        if ((most - s.hits) * 100 > total * MelodyGuess::tiePercent)
            continue;
        if (!best || s.stray < best->stray || (s.stray == best->stray && s.hits > best->hits))
            best = &s;
    }
    return best->channel;
}

// How much a track name says "melody": the tune itself first, then the singer's part, then a
// lead, which may be an instrument's; 0 when it says nothing.
int nameRank(const QString& name) {
    static const struct {
        const char16_t* word;
        int rank;
    } words[] = {{u"melody", 3}, {u"мелод", 3}, {u"vocal", 2}, {u"вокал", 2},
                 {u"voice", 2},  {u"голос", 2}, {u"sing", 2},  {u"lead", 1}};
    int rank = 0;
    for (const auto& w : words)
        if (name.contains(QStringView(w.word), Qt::CaseInsensitive))
            rank = std::max(rank, w.rank);
    return rank;
}

int nameRank(QByteArrayView raw, Encoding encoding) {
    if (encoding != Encoding::Auto)
        return nameRank(TextDecoder(encoding)(raw));
    // A name alone is too short to guess its code page from; a word of the list read in the
    // wrong one is no word of the list, so every one may be tried.
    int rank = 0;
    for (const Encoding e :
         {Encoding::Utf8, Encoding::Windows1251, Encoding::Koi8R, Encoding::Cp866})
        rank = std::max(rank, nameRank(TextDecoder(e)(raw)));
    return rank;
}

// The channel that plays most of a track's notes, when one does (a format 0 file has all the
// channels in one track, and its name is the song's); -1 otherwise or when it is percussion.
int trackChannel(const MidiTrack& track) {
    std::array<qsizetype, channels> notes{};
    qsizetype all = 0;
    for (const MidiEvent& event : track.events) {
        if (isNoteOn(event)) {
            ++notes[event.status & 0x0F];
            ++all;
        }
    }
    const auto most = std::max_element(notes.begin(), notes.end());
    const int channel = int(most - notes.begin());
    if (*most * 2 <= all || channel == MelodyGuess::percussionChannel)
        return -1;
    return channel;
}

int byTrackNames(const MidiFile& file, Encoding encoding) {
    int best = -1;
    int bestRank = 0;
    for (int t = 0; t < int(file.tracks.size()); ++t) {
        const QByteArray name = file.trackName(t);
        if (name.isEmpty())
            continue;
        const int rank = nameRank(name, encoding);
        if (rank <= bestRank)
            continue;
        if (const int channel = trackChannel(file.tracks[size_t(t)]); channel >= 0) {
            best = channel;
            bestRank = rank;
        }
    }
    return best;
}

}  // namespace

int guessMelodyChannel(const MidiFile& file, const SongWords& words, const TempoMap& tempo,
                       Encoding names) {
    if (const int channel = byWords(file, words, tempo); channel >= 0)
        return channel;
    return byTrackNames(file, names);
}

}  // namespace Lyrics
