/*
 * Builds song files in memory for the tests: MIDI, KAR, RMID and LRC. MidiWriter collects events
 * per track in whatever order they are added, each as finished bytes with an absolute tick, and
 * the named event methods end in meta or channel. Only bytes() sorts them, turns ticks into deltas
 * and writes the chunks. It works on copies, so a writer can be written out, extended and written
 * out again, which largeKar relies on.
 */
#include "support/lyrics_fixtures.h"

#include <QFile>
#include <QStringEncoder>

#include <algorithm>

namespace TestLyrics {

namespace {

// Appends the low bytes of value, highest first; anything above them is dropped. 600000 in 3 bytes
// gives 09 27 C0.
void be(QByteArray& out, quint32 value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += char(value >> (8 * i));
}

}  // namespace

// Seven bits to a byte, built from the lowest group upwards, with the high bit set on all but the
// last byte. 200 gives 81 48, and 0 still gives one byte, 00.
QByteArray variableLength(quint32 value) {
    QByteArray out(1, char(value & 0x7F));
    while (value >>= 7) out.prepend(char(0x80 | (value & 0x7F)));
    return out;
}

MidiWriter::MidiWriter(int ticksPerQuarter) : division_(quint16(ticksPerQuarter)) {}

MidiWriter& MidiWriter::smpte(int framesPerSecond, int ticksPerFrame) {
    // The negated frame rate fills the high byte, whose set top bit marks SMPTE time: 25 frames of
    // 40 ticks give E7 28.
    division_ = quint16(quint8(-framesPerSecond) << 8 | quint8(ticksPerFrame));
    return *this;
}

MidiWriter& MidiWriter::division(quint16 raw) {
    division_ = raw;
    return *this;
}

MidiWriter& MidiWriter::format(int format) {
    format_ = format;
    return *this;
}

MidiWriter& MidiWriter::runningStatus(bool on) {
    runningStatus_ = on;
    return *this;
}

MidiWriter& MidiWriter::endOfTrack(bool on) {
    endOfTrack_ = on;
    return *this;
}

int MidiWriter::addTrack(const QByteArray& name) {
    tracks_.emplace_back();
    const int track = int(tracks_.size()) - 1;
    // Null and empty differ here: an empty name that is not null still writes a name event, of
    // length 0.
    if (!name.isNull())
        meta(track, 0, 0x03, name);
    return track;
}

MidiWriter& MidiWriter::text(int track, qint64 tick, const QByteArray& text) {
    return meta(track, tick, 0x01, text);
}

MidiWriter& MidiWriter::lyric(int track, qint64 tick, const QByteArray& text) {
    return meta(track, tick, 0x05, text);
}

MidiWriter& MidiWriter::tempo(int track, qint64 tick, quint32 usPerQuarter) {
    QByteArray data;
    be(data, usPerQuarter, 3);
    return meta(track, tick, 0x51, data);
}

MidiWriter& MidiWriter::meta(int track, qint64 tick, quint8 type, const QByteArray& data) {
    QByteArray bytes;
    bytes += char(0xFF);
    bytes += char(type);
    bytes += variableLength(quint32(data.size()));
    bytes += data;
    tracks_[size_t(track)].events.push_back({tick, bytes});
    return *this;
}

// The length counts data alone, without the F0. No closing F7 is added, so data has to bring it
// where it is wanted.
MidiWriter& MidiWriter::sysex(int track, qint64 tick, const QByteArray& data) {
    QByteArray bytes(1, char(0xF0));
    bytes += variableLength(quint32(data.size()));
    bytes += data;
    tracks_[size_t(track)].events.push_back({tick, bytes});
    return *this;
}

// channel is ORed into the status byte, so it must be 0 to 15. The note-off is added second and
// therefore stays behind its note-on even when length is 0.
MidiWriter& MidiWriter::note(int track, qint64 tick, int key, qint64 length, int channel) {
    const char on[] = {char(0x90 | channel), char(key), 100};
    const char off[] = {char(0x80 | channel), char(key), 0};
    this->channel(track, tick, QByteArray(on, 3));
    return this->channel(track, tick + length, QByteArray(off, 3));
}

MidiWriter& MidiWriter::channel(int track, qint64 tick, const QByteArray& bytes) {
    tracks_[size_t(track)].events.push_back({tick, bytes});
    return *this;
}

MidiWriter& MidiWriter::words(int track, quint8 type,
                              const QList<QPair<qint64, QByteArray>>& syllables) {
    for (const auto& [tick, text] : syllables) meta(track, tick, type, text);
    return *this;
}

QByteArray MidiWriter::bytes() const {
    QByteArray out("MThd");
    be(out, 6, 4);
    be(out, quint32(format_), 2);
    be(out, quint32(tracks_.size()), 2);
    be(out, division_, 2);
    for (const Track& track : tracks_) {
        std::vector<Event> events = track.events;
        // The sort must be stable: events at one tick keep the order they were added in, which
        // keeps a track's name ahead of other events at tick 0.
        std::stable_sort(events.begin(), events.end(),
                         [](const Event& a, const Event& b) { return a.tick < b.tick; });
        // Takes the tick of the last event, so its delta is 0; a track without events ends at tick
        // 0.
        if (endOfTrack_)
            events.push_back(
                {events.empty() ? 0 : events.back().tick, QByteArray("\xFF\x2F\x00", 3)});
        QByteArray body;
        qint64 tick = 0;
        char status = 0;
        for (const Event& e : events) {
            // Events at ticks 480 and 600 are written with deltas 480 and 120.
            body += variableLength(quint32(e.tick - tick));
            tick = e.tick;
            // Reads the first byte unchecked, so an event must hold at least its status.
            const bool channelEvent = uchar(e.bytes[0]) < 0xF0;
            // Meta and SysEx events cancel the running status.
            body +=
                runningStatus_ && channelEvent && e.bytes[0] == status ? e.bytes.mid(1) : e.bytes;
            // With running status on, a second 90 in a row is left out. Zero equals no real
            // status, so the channel event after a meta or SysEx event is written whole.
            status = channelEvent ? e.bytes[0] : char(0);
        }
        out += "MTrk";
        be(out, quint32(body.size()), 4);
        out += body;
    }
    return out;
}

QByteArray rmid(const QByteArray& smf) {
    auto le = [](QByteArray& out, quint32 v) {
        for (int i = 0; i < 4; ++i) out += char(v >> (8 * i));
    };
    QByteArray data("data");
    le(data, quint32(smf.size()));
    data += smf;
    // RIFF chunks are padded to an even length. The chunk's own size leaves the pad out, the outer
    // size counts it: a 101-byte SMF gives 101 and 4 + 110 = 114.
    if (smf.size() % 2)
        data += '\0';
    QByteArray out("RIFF");
    le(out, quint32(4 + data.size()));
    out += "RMID";
    out += data;
    return out;
}

QByteArray encoded(const QString& text, const char* encoding) {
    QStringEncoder encoder(encoding);
    return encoder.encode(text);
}

// The path comes back even when the file could not be opened; an existing file is overwritten.
QString writeFile(const QString& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir + u'/' + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

QByteArray largeKar(qsizetype bytes) {
    const QStringList verse = {
        QStringLiteral("\\Ка"), QStringLiteral("лин"),  QStringLiteral("ка, "),
        QStringLiteral("ка"),   QStringLiteral("лин"),  QStringLiteral("ка, "),
        QStringLiteral("ка"),   QStringLiteral("лин"),  QStringLiteral("ка "),
        QStringLiteral("мо"),   QStringLiteral("я!"),   QStringLiteral("/В "),
        QStringLiteral("са"),   QStringLiteral("ду "),  QStringLiteral("я"),
        QStringLiteral("го"),   QStringLiteral("да "),  QStringLiteral("ма"),
        QStringLiteral("лин"),  QStringLiteral("ка, "), QStringLiteral("ма"),
        QStringLiteral("лин"),  QStringLiteral("ка "),  QStringLiteral("мо"),
        QStringLiteral("я!"),
    };
    MidiWriter kar(120);
    const int header = kar.addTrack("Soft Karaoke");
    kar.text(header, 0, "@KMIDI KARAOKE FILE").text(header, 0, "@V0100");
    kar.text(header, 0, encoded(QStringLiteral("@IФайл для проверки"), "windows-1251"));
    const int words = kar.addTrack("Words");
    kar.text(words, 0, "@LRUS");
    kar.text(words, 0, encoded(QStringLiteral("@TКалинка"), "windows-1251"));
    kar.text(words, 0, encoded(QStringLiteral("@TИван Ларионов"), "windows-1251"));
    const int melody = kar.addTrack("Melody");
    kar.tempo(melody, 0, 600000);
    qint64 tick = 480;
    // Each pass adds 200 syllables, eight rounds of the 25-entry verse, so the file always ends on
    // a full verse. When the headers alone reach the size asked for, no syllable is added.
    for (qsizetype i = 0; kar.bytes().size() < bytes; ++i) {
        // Whole verses between checks of the size: the file is written out for each check.
        for (int s = 0; s < 200; ++s, tick += 120) {
            kar.text(words, tick, encoded(verse[(i * 200 + s) % verse.size()], "windows-1251"));
            // 100 ticks of sound in a step of 120, so melody notes never overlap.
            kar.note(melody, tick, 60 + s % 12, 100, 1);
        }
    }
    return kar.bytes();
}

QString describe(const Lyrics::SongWords& words) {
    QString out;
    for (const Lyrics::Line& line : words.lines) {
        out += QChar(line.startsParagraph ? u'\\' : u'/');
        out += line.text();
    }
    return out;
}

QByteArray sampleLrc() {
    // Also covers a closing word time with no word after it (06.40) and a timed line without text
    // (10.00).
    return QStringLiteral(
               "[ti:Калинка]\n"
               "[ar:Иван Ларионов]\n"
               "[offset:+250]\n"
               "[00:01.00]Калинка, калинка, калинка моя,\n"
               "[00:04.00]<00:04.00>В <00:04.20>са<00:04.50>ду <00:04.90>я<00:05.10>го"
               "<00:05.30>да <00:05.60>ма<00:05.80>лин<00:06.00>ка<00:06.40>\n"
               "[00:07.00][00:15.50]малинка моя.\n"
               "[00:10.00]\n"
               "[00:11.00]Ах, под сосною, под зелёною\n")
        .toUtf8();
}

}  // namespace TestLyrics
