#include "lyrics/midi_file.h"

#include <algorithm>
#include <limits>

namespace Lyrics {

namespace {

// A damaged file may hold thousands of broken tracks; the first few say enough.
constexpr int maxProblems = 20;

quint32 be32(const uchar* p) {
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

quint32 le32(const uchar* p) {
    return quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0];
}

class Reader {
public:
    Reader(MidiFile& file, const MidiReadOptions& options)
        : file_(file),
          options_(options),
          data_(reinterpret_cast<const uchar*>(file.bytes.constData())) {}

    void read(qsizetype begin, qsizetype end);

private:
    void problem(const QString& text) {
        if (file_.problems.size() < maxProblems)
            file_.problems.append(text);
    }
    void readHeader(qsizetype body, qsizetype length);
    // Reads one track's events from begin up to end; returns where it stopped (just after the
    // end-of-track event, when it had one).
    qsizetype readTrack(qsizetype begin, qsizetype end, bool& ended, bool& cut);
    // A variable-length quantity; false at the end of the data.
    bool readNumber(qsizetype& pos, qsizetype end, quint32& value) const;

    MidiFile& file_;
    const MidiReadOptions& options_;
    const uchar* data_;
};

bool Reader::readNumber(qsizetype& pos, qsizetype end, quint32& value) const {
    // Four bytes at most by the format; a longer one is read to its end all the same, so that
    // the events after it are found, and holds the largest four-byte value.
    quint64 number = 0;
    while (pos < end) {
        const uchar b = data_[pos++];
        number = std::min<quint64>(number << 7 | (b & 0x7F), 0x0FFFFFFF);
        if (!(b & 0x80)) {
            value = quint32(number);
            return true;
        }
    }
    return false;
}

void Reader::readHeader(qsizetype body, qsizetype length) {
    const uchar* h = data_ + body;
    if (length >= 2)
        file_.format = h[0] << 8 | h[1];
    if (length < 6) {
        problem(QStringLiteral("Заголовок файла MIDI неполон."));
        return;
    }
    const quint16 division = quint16(h[4] << 8 | h[5]);
    if (division & 0x8000) {
        file_.smpteFramesPerSecond = -int(qint8(division >> 8));
        file_.smpteTicksPerFrame = division & 0xFF;
        if (file_.smpteTicksPerFrame == 0)
            file_.smpteFramesPerSecond = 0;
    } else {
        file_.ticksPerQuarter = division;
    }
    if (file_.ticksPerQuarter == 0 && file_.smpteFramesPerSecond == 0)
        problem(
            QStringLiteral("Файл MIDI не говорит, сколько в нём тиков на четверть; "
                           "время слов примерное."));
}

qsizetype Reader::readTrack(qsizetype begin, qsizetype end, bool& ended, bool& cut) {
    MidiTrack track;
    qsizetype pos = begin;
    qint64 tick = 0;
    quint8 running = 0;
    ended = cut = false;
    while (pos < end && !ended) {
        quint32 delta;
        if (!readNumber(pos, end, delta) || pos >= end) {
            cut = true;
            break;
        }
        tick += delta;
        quint8 status = data_[pos];
        if (status & 0x80) {
            ++pos;
        } else if (running) {
            status = running;
        } else {
            ++pos;  // a data byte with no status to run on: nothing can be made of it
            continue;
        }
        MidiEvent event;
        event.tick = tick;
        event.status = status;
        if (status < 0xF0) {
            // Meta and SysEx events keep the running status: a valid file never needs it
            // cancelled, and some files rely on it.
            running = status;
            const int need = (status & 0xE0) == 0xC0 ? 1 : 2;  // program change, pressure
            if (end - pos < need) {
                cut = true;
                break;
            }
            event.data1 = data_[pos] & 0x7F;
            if (need == 2)
                event.data2 = data_[pos + 1] & 0x7F;
            pos += need;
            if (options_.channelEvents)
                track.events.push_back(event);
        } else if (status == MidiEvent::Meta || status == MidiEvent::SysEx ||
                   status == MidiEvent::SysExEscape) {
            if (status == MidiEvent::Meta) {
                if (pos >= end) {
                    cut = true;
                    break;
                }
                event.type = data_[pos++];
            }
            quint32 length;
            if (!readNumber(pos, end, length)) {
                cut = true;
                break;
            }
            if (length > quint64(end - pos)) {
                cut = true;
                length = quint32(end - pos);  // keep what there is of it
            }
            event.offset = quint32(pos);
            event.length = length;
            pos += length;
            if (status == MidiEvent::Meta || options_.channelEvents)
                track.events.push_back(event);
            ended = event.isMeta(MidiEvent::MetaEndOfTrack);
        } else {
            // System common and real-time messages have no place in a file; step over the data
            // bytes they would carry.
            const int need = status == 0xF2 ? 2 : (status == 0xF1 || status == 0xF3) ? 1 : 0;
            pos = std::min(pos + need, end);
        }
    }
    track.endTick = tick;
    file_.tracks.push_back(std::move(track));
    return pos;
}

void Reader::read(qsizetype begin, qsizetype end) {
    if (end - begin < 8 || QByteArrayView(data_ + begin, 4) != "MThd") {
        problem(QStringLiteral("Это не файл MIDI."));
        return;
    }
    const quint32 headerLength = be32(data_ + begin + 4);
    const qsizetype headerBody = begin + 8;
    qsizetype pos;
    if (headerLength <= quint64(end - headerBody)) {
        readHeader(headerBody, headerLength);
        pos = headerBody + headerLength;
    } else {
        // A length past the end is a damaged field, not a header that long.
        readHeader(headerBody, std::min<qsizetype>(6, end - headerBody));
        pos = headerBody + std::min<qsizetype>(6, end - headerBody);
    }

    const QByteArrayView all(data_, end);
    while (end - pos >= 8) {
        const QByteArrayView id(data_ + pos, 4);
        const quint32 length = be32(data_ + pos + 4);
        const qsizetype body = pos + 8;
        const bool whole = length <= quint64(end - body);
        if (id == "MTrk") {
            bool ended, cut;
            const qsizetype stop = readTrack(body, whole ? body + length : end, ended, cut);
            const int number = int(file_.tracks.size());
            if (!whole)
                problem(QStringLiteral("Дорожка %1 длиннее, чем осталось файла; прочитано то, "
                                       "что есть.")
                            .arg(number));
            else if (cut)
                problem(QStringLiteral("Дорожка %1 обрывается посреди события.").arg(number));
            // A wrong length past the end may still be followed by the next track, right
            // after this one's end.
            pos = whole ? body + length : ended ? stop : end;
        } else if (std::all_of(id.begin(), id.end(),
                               [](char c) { return c >= 0x20 && c < 0x7F; }) &&
                   whole) {
            pos = body + length;  // a chunk of some other kind
        } else {
            // Not a chunk at all: a track whose length was wrong ran on here. Look for the next.
            const qsizetype next = all.indexOf(QByteArrayView("MTrk"), pos + 1);
            if (next < 0)
                break;
            pos = next;
        }
    }
    if (file_.tracks.empty())
        problem(QStringLiteral("В файле MIDI нет ни одной дорожки."));
}

}  // namespace

QByteArray MidiFile::trackName(int track) const {
    if (track < 0 || track >= int(tracks.size()))
        return {};
    for (const MidiEvent& event : tracks[size_t(track)].events)
        if (event.isMeta(MidiEvent::MetaTrackName))
            return data(event).toByteArray();
    return {};
}

bool looksLikeMidi(QByteArrayView head) {
    return head.startsWith("MThd") ||
           (head.size() >= 12 && head.startsWith("RIFF") && head.sliced(8, 4) == "RMID");
}

MidiFile readMidi(const QByteArray& bytes, MidiReadOptions options) {
    MidiFile file;
    file.bytes = bytes;
    // Events point into the file with 32-bit offsets; no MIDI file comes near that size.
    const qsizetype size = std::min<qsizetype>(bytes.size(), std::numeric_limits<quint32>::max());
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    qsizetype begin = 0, end = size;
    if (size >= 12 && QByteArrayView(data, 4) == "RIFF" && QByteArrayView(data + 8, 4) == "RMID") {
        // RIFF chunks: little-endian lengths, padded to even; the SMF is the "data" chunk.
        qsizetype pos = 12;
        begin = -1;
        while (size - pos >= 8) {
            const quint32 length = le32(data + pos + 4);
            const qsizetype body = pos + 8;
            if (QByteArrayView(data + pos, 4) == "data") {
                begin = body;
                end = length <= quint64(size - body) ? body + qsizetype(length) : size;
                break;
            }
            if (length > quint64(size - body))
                break;
            pos = body + qsizetype(length) + (length & 1);
        }
        if (begin < 0)
            begin = std::max<qsizetype>(0, QByteArrayView(bytes).first(size).indexOf("MThd"));
    }
    Reader(file, options).read(begin, end);
    return file;
}

}  // namespace Lyrics
