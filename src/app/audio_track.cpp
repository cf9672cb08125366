/*
 * Turns a path into a playable track, choosing by the first bytes of the file and not by its
 * extension. MIDI is checked and kept whole in memory; anything else goes to libsndfile and is
 * read piece by piece while playing. open() returns either a complete track or null with a
 * translated reason, and readStereo() then delivers sampled tracks as left and right pairs.
 */
#include "app/audio_track.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("AudioTrack", text);
}

quint32 bigEndian32(const char* p) {
    return qFromBigEndian<quint32>(p);
}
quint16 bigEndian16(const char* p) {
    return qFromBigEndian<quint16>(p);
}

// A RIFF MIDI file (RMID) carries a standard MIDI file in its "data" chunk.
QByteArray unwrapRmid(const QByteArray& data) {
    // The chunks begin after "RIFF", a four-byte size and the form type, 12 bytes together.
    qsizetype pos = 12;
    while (pos + 8 <= data.size()) {
        const quint32 length = qFromLittleEndian<quint32>(data.constData() + pos + 4);
        if (std::memcmp(data.constData() + pos, "data", 4) == 0)
            return data.mid(pos + 8, length);
        pos += 8 + length + (length & 1);
    }
    // Without a "data" chunk the result is empty, which validMidi() rejects as shorter than 14
    // bytes.
    return {};
}

}  // namespace

bool AudioTrack::validMidi(const QByteArray& data) {
    // 14 bytes are the chunk name, its length and three 16-bit fields, so the fixed reads below,
    // up to offset 13, stay inside the data.
    if (data.size() < 14 || !data.startsWith("MThd"))
        return false;
    const char* p = data.constData();
    const quint32 headerLength = bigEndian32(p + 4);
    if (headerLength < 6 || bigEndian16(p + 8) > 2 || bigEndian16(p + 12) == 0)
        return false;
    // Positions are 64-bit so that a 32-bit chunk length cannot wrap them. With the usual header
    // length of 6 the first track chunk is looked for at offset 14; a longer header is skipped
    // whole.
    qint64 pos = 8 + qint64(headerLength);
    int tracks = 0;
    while (pos + 8 <= data.size()) {
        const qint64 length = bigEndian32(p + pos + 4);
        if (pos + 8 + length > data.size())
            return false;  // a chunk runs past the end: the file was cut short
        if (std::memcmp(p + pos, "MTrk", 4) == 0)
            ++tracks;
        pos += 8 + length;
    }
    // Chunks of other kinds are stepped over, and the track count in the header is not compared
    // with the number found.
    return tracks > 0;
}

std::unique_ptr<AudioTrack> AudioTrack::open(const QString& path, QString* error) {
    auto fail = [error](const QString& reason) {
        *error = reason;
        return std::unique_ptr<AudioTrack>();
    };
    const QFileInfo info(path);
    if (!info.exists())
        return fail(tr("Файл не найден."));
    if (info.isDir())
        return fail(tr("Это папка, а не файл."));
    // Pipes and devices could make reading wait forever or never end.
    if (!info.isFile())
        return fail(tr("Это не обычный файл."));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(tr("Нет доступа к файлу."));
    if (file.size() == 0)
        return fail(tr("Файл пуст."));

    std::unique_ptr<AudioTrack> track(new AudioTrack);
    track->path_ = path;
    // peek() leaves the position at the start, so readAll() below still returns the whole file.
    const QByteArray head = file.peek(12);
    const bool rmid = head.startsWith("RIFF") && head.mid(8, 4) == "RMID";
    if (head.startsWith("MThd") || rmid) {
        if (file.size() > maxMidiBytes)
            return fail(tr("MIDI-файл слишком велик."));
        QByteArray data = file.readAll();
        if (rmid)
            data = unwrapRmid(data);
        if (!validMidi(data))
            return fail(tr("MIDI-файл повреждён."));
        track->kind_ = Kind::Midi;
        track->midi_ = data;
        return track;
    }
    file.close();

    SF_INFO sfInfo{};
#ifdef _WIN32
    SNDFILE* sf = sf_wchar_open(path.toStdWString().c_str(), SFM_READ, &sfInfo);
#else
    SNDFILE* sf = sf_open(QFile::encodeName(path).constData(), SFM_READ, &sfInfo);
#endif
    if (!sf)
        return fail(
            tr("Это не музыкальный файл, который может играть программа "
               "(MIDI, WAV, FLAC, OGG, MP3)."));
    if (sfInfo.channels < 1 || sfInfo.samplerate < 1000 || sfInfo.samplerate > 768000) {
        // The track does not own the handle yet, so its destructor would not close it on this
        // path.
        sf_close(sf);
        return fail(tr("Звуковой файл повреждён."));
    }
    track->kind_ = Kind::Sampled;
    track->file_ = sf;
    track->channels_ = sfInfo.channels;
    track->sampleRate_ = sfInfo.samplerate;
    if (sfInfo.channels != 2) {
        // Allocated here, not while playing: reading happens on the audio thread.
        track->scratchFrames_ = maxReadFrames;
        track->scratch_.reset(new float[size_t(maxReadFrames) * size_t(sfInfo.channels)]);
    }
    return track;
}

AudioTrack::~AudioTrack() {
    if (file_)
        sf_close(file_);
}

// Returns the frames written, which may be fewer than asked for: one call gives at most
// maxReadFrames, and 0 means the end or no open sound file.
int AudioTrack::readStereo(float* out, int frames) {
    frames = std::min(frames, maxReadFrames);
    if (!file_ || frames <= 0)
        return 0;
    if (channels_ == 2)
        return int(sf_readf_float(file_, out, frames));
    const int got = int(sf_readf_float(file_, scratch_.get(), frames));
    for (int i = 0; i < got; ++i) {
        // Mono is repeated on both sides, and of more than two channels just the first two are
        // heard. With 6 channels, frame 2 starts at scratch index 12 and fills out[4] and out[5].
        const float* frame = scratch_.get() + size_t(i) * size_t(channels_);
        out[2 * i] = frame[0];
        out[2 * i + 1] = channels_ == 1 ? frame[0] : frame[1];
    }
    return got;
}
