#pragma once

// Song files for the words' tests, benchmark and fuzzers, made on the spot: MIDI and KAR files
// event by event (text, lyric, tempo and track-name events, SMPTE time, a RIFF RMID wrapper),
// and text in the code pages Russian files come in. Qt Core only.

#include "lyrics/song_words.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <vector>

namespace TestLyrics {

// A Standard MIDI File. Events are written in tick order per track (in the order they were
// added at one tick), each track closed by its end-of-track event unless told otherwise.
class MidiWriter {
public:
    explicit MidiWriter(int ticksPerQuarter = 480);
    MidiWriter& smpte(int framesPerSecond, int ticksPerFrame);
    MidiWriter& division(quint16 raw);  // any header value, damaged ones too
    MidiWriter& format(int format);
    MidiWriter& runningStatus(bool on);  // channel events share a status byte where they can
    MidiWriter& endOfTrack(bool on);

    // A new track, named by a track-name event at tick 0 when a name is given; its index.
    int addTrack(const QByteArray& name = {});
    MidiWriter& text(int track, qint64 tick, const QByteArray& text);
    MidiWriter& lyric(int track, qint64 tick, const QByteArray& text);
    MidiWriter& tempo(int track, qint64 tick, quint32 usPerQuarter);
    MidiWriter& meta(int track, qint64 tick, quint8 type, const QByteArray& data);
    MidiWriter& sysex(int track, qint64 tick, const QByteArray& data);
    MidiWriter& note(int track, qint64 tick, int key, qint64 length, int channel = 0);
    // A channel event's bytes, status first.
    MidiWriter& channel(int track, qint64 tick, const QByteArray& bytes);
    // Syllables one event each, of type 0x01 (text) or 0x05 (lyric).
    MidiWriter& words(int track, quint8 type, const QList<QPair<qint64, QByteArray>>& syllables);

    QByteArray bytes() const;

private:
    struct Event {
        qint64 tick;
        QByteArray bytes;  // status first
    };
    struct Track {
        std::vector<Event> events;
    };
    quint16 division_;
    int format_ = 1;
    bool runningStatus_ = false;
    bool endOfTrack_ = true;
    std::vector<Track> tracks_;
};

QByteArray variableLength(quint32 value);
// The SMF wrapped as the "data" chunk of a RIFF RMID file.
QByteArray rmid(const QByteArray& smf);
// Text in a code page Qt knows ("windows-1251", "KOI8-R", "IBM866", "UTF-8").
QByteArray encoded(const QString& text, const char* encoding);
QString writeFile(const QString& dir, const QString& name, const QByteArray& bytes);

// A KAR file of at least this many bytes, as they come: @-headers, a "Words" track of
// Windows-1251 syllables in text events with "/" and "\" marks, a melody track under it.
QByteArray largeKar(qsizetype bytes);
// The words as KAR marks would write them: "\\" before the first line of a paragraph, "/"
// before the others.
QString describe(const Lyrics::SongWords& words);

// An LRC file with word times, a repeated line, an offset and headers, UTF-8.
QByteArray sampleLrc();

}  // namespace TestLyrics
