#pragma once

// A Standard MIDI File read into its tracks and events, each event at its absolute tick. Takes
// any bytes: what is damaged is skipped or cut short, what could be read is kept, and what was
// wrong is told in problems. Time and memory grow linearly with the file.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <vector>

namespace Lyrics {

struct MidiEvent {
    enum : quint8 { Meta = 0xFF, SysEx = 0xF0, SysExEscape = 0xF7 };
    enum : quint8 {
        MetaText = 0x01,
        MetaTrackName = 0x03,
        MetaLyric = 0x05,
        MetaEndOfTrack = 0x2F,
        MetaTempo = 0x51
    };

    qint64 tick = 0;     // from the start of the track
    quint32 offset = 0;  // where a meta or SysEx event's data lies in MidiFile::bytes
    quint32 length = 0;
    quint8 status = 0;  // 0x80-0xEF a channel event, SysEx, SysExEscape or Meta
    quint8 type = 0;    // a meta event's type
    quint8 data1 = 0;   // a channel event's data bytes
    quint8 data2 = 0;

    bool isMeta(quint8 metaType) const { return status == Meta && type == metaType; }
};

struct MidiTrack {
    std::vector<MidiEvent> events;  // in file order, so ticks never decrease
    qint64 endTick = 0;             // the end-of-track event's tick, or the last event's
};

struct MidiFile {
    int format = 0;
    // Ticks per quarter note; with a negative SMPTE byte in the file, 0 here and the frame
    // rate below instead.
    int ticksPerQuarter = 0;
    int smpteFramesPerSecond = 0;  // 24, 25, 29 (30 drop-frame, 29.97), 30
    int smpteTicksPerFrame = 0;
    std::vector<MidiTrack> tracks;
    QByteArray bytes;      // the whole input; events point into it
    QStringList problems;  // what could not be read, in Russian

    bool isValid() const { return !tracks.empty(); }
    bool isSmpte() const { return smpteFramesPerSecond != 0; }
    QByteArrayView data(const MidiEvent& event) const {
        return QByteArrayView(bytes).sliced(event.offset, event.length);
    }
    // The first track-name event's text of a track, raw.
    QByteArray trackName(int track) const;
};

struct MidiReadOptions {
    // Channel events (notes, controllers and the like) and SysEx; the words and the tempo map
    // need none of them.
    bool channelEvents = true;
};

// A bare SMF ("MThd...") or one wrapped in a RIFF RMID file.
bool looksLikeMidi(QByteArrayView head);
MidiFile readMidi(const QByteArray& bytes, MidiReadOptions options = {});

}  // namespace Lyrics
