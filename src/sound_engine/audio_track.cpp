#include "sound_engine/audio_track.h"
#include "sound_engine/midi_bytes.h"

#include "archive/entry_stream.h"
#include "archive/file_kind.h"
#include "archive/song_archive.h"
#include "archive/song_files.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <numeric>
#include <vector>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("AudioTrack", text);
}

// A RIFF MIDI file (RMID) carries a standard MIDI file in its "data" chunk.
QByteArray unwrapRmid(const QByteArray& data) {
    qsizetype pos = 12;
    while (pos + 8 <= data.size()) {
        const quint32 length = qFromLittleEndian<quint32>(data.constData() + pos + 4);
        if (std::memcmp(data.constData() + pos, "data", 4) == 0)
            return data.mid(pos + 8, length);
        pos += 8 + length + (length & 1);
    }
    return {};
}

// Reads a standard MIDI file as FluidSynth's player (2.3) does, so that the file is refused
// exactly when the synthesizer would play nothing of it. It reads only the tracks the header
// counts, so a karaoke file's trailer or padding after them is never looked at; it gives up on
// a chunk that is not a track, on an event cut short and on a malformed event anywhere.
class MidiReader : MidiBytes {
public:
    explicit MidiReader(const QByteArray& data) : MidiBytes(data) {}

    bool playable() {
        if (size_ < 14 || std::memcmp(p_, "MThd", 4) != 0)
            return false;
        // Of the header's length only its last byte is looked at, and the tracks are read
        // from byte 14 on whatever it says.
        if (p_[7] != 6)
            return false;
        if (qint8(p_[9]) > 2)  // the format, read as one signed byte
            return false;
        // The track count is read as signed bytes: from 128 tracks on it comes out negative
        // (no track is read) or far beyond the 128 tracks the player holds.
        const int tracks = p_[10] == 0 && p_[11] < 0x80 ? p_[11] : 0;
        if (tracks == 0)
            return false;
        if (p_[12] & 0x80)
            return false;  // SMPTE time, which FluidSynth does not play
        pos_ = 14;
        for (int i = 0; i < tracks; ++i)
            if (!readTrack())
                return false;
        return true;
    }

private:
    bool readTrack() {
        if (pos_ + 8 > size_)
            return false;
        // Any other chunk makes FluidSynth read lengths until the file ends.
        if (std::memcmp(p_ + pos_, "MTrk", 4) != 0)
            return false;
        // The length as a signed number: a negative one ends the track before its first event.
        const qint32 length = qint32(qFromBigEndian<quint32>(p_ + pos_ + 4));
        pos_ += 8;
        const qint64 start = pos_;
        bool ended = false;
        while (!ended && pos_ - start < length)
            if (!readEvent(&ended))
                return false;
        // The rest of a track that ended early is skipped; past the end of the file is no
        // error for the last track, only beyond what a 32-bit position holds.
        if (pos_ - start < length) {
            pos_ = start + length;
            if (pos_ > std::numeric_limits<qint32>::max())
                return false;
        }
        return true;
    }

    bool readEvent(bool* ended) {
        qint32 delta;
        if (!readNumber(&delta))
            return false;
        int status;
        if (!readStatus(&status))
            return false;
        if (status == 0xF0) {
            qint32 length;
            return readNumber(&length) && skip(length);
        }
        if (status == 0xFF) {
            int type;
            qint32 length;
            if (!readByte(&type) || !readNumber(&length) || !skip(length))
                return false;
            switch (type) {
                case 0x2F:  // end of track
                    *ended = true;
                    return length == 0;
                case 0x51:  // tempo
                    return length == 3;
                case 0x54:  // SMPTE offset
                    return length == 5;
                case 0x58:  // time signature
                    return length == 4;
                case 0x59:  // key signature
                    return length == 2;
                default:
                    return true;
            }
        }
        int data;
        switch (status & 0xF0) {
            case 0xC0:  // program change
            case 0xD0:  // channel pressure
                return readByte(&data);
            case 0xF0:  // system messages other than exclusive, and escaped (0xF7) data
                return false;
            default:
                return readByte(&data) && readByte(&data);
        }
    }
};

// libsndfile reads a sound file inside an archive through these.
sf_count_t streamSize(void* stream) {
    return static_cast<EntryStream*>(stream)->size();
}

sf_count_t streamSeek(sf_count_t offset, int whence, void* stream) {
    return static_cast<EntryStream*>(stream)->seek(offset, whence);
}

sf_count_t streamRead(void* data, sf_count_t bytes, void* stream) {
    // A damaged entry ends the sound there.
    return std::max<sf_count_t>(static_cast<EntryStream*>(stream)->read(data, bytes), 0);
}

sf_count_t streamTell(void* stream) {
    return static_cast<EntryStream*>(stream)->tell();
}

SF_VIRTUAL_IO streamIo = {streamSize, streamSeek, streamRead, nullptr, streamTell};

}  // namespace

bool AudioTrack::validMidi(const QByteArray& data) {
    return MidiReader(data).playable();
}

bool AudioTrack::isMidiHead(const QByteArray& head) {
    return head.startsWith("MThd") || (head.startsWith("RIFF") && head.mid(8, 4) == "RMID");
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

    // The graphics of an MP3+G song play as the sound beside them.
    QString reason;
    const QString soundPath = SongFiles::soundFile(path, &reason);
    if (soundPath.isEmpty())
        return fail(reason);

    QFile file(soundPath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(tr("Нет доступа к файлу."));
    if (file.size() == 0)
        return fail(tr("Файл пуст."));

    std::unique_ptr<AudioTrack> track(new AudioTrack);
    track->path_ = path;
    SF_INFO sfInfo{};
    SNDFILE* sf = nullptr;
    if (fileKind(soundPath) == FileKind::Archive) {
        file.close();
        const auto archive = SongArchive::open(soundPath, &reason);
        if (!archive)
            return fail(reason);
        // The stream keeps the archive open for as long as the track plays.
        track->stream_ = archive->openSound(&reason);
        if (!track->stream_)
            return fail(reason);
        sf = sf_open_virtual(&streamIo, SFM_READ, &sfInfo, track->stream_.get());
        if (!sf)
            return fail(
                tr("Звуковой файл в архиве повреждён или записан в формате, которого "
                   "программа не играет."));
    } else {
        const QByteArray head = file.peek(12);
        if (isMidiHead(head)) {
            const bool rmid = head.startsWith("RIFF");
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
#ifdef _WIN32
        sf = sf_wchar_open(soundPath.toStdWString().c_str(), SFM_READ, &sfInfo);
#else
        sf = sf_open(QFile::encodeName(soundPath).constData(), SFM_READ, &sfInfo);
#endif
        if (!sf)
            return fail(
                tr("Это не музыкальный файл, который может играть программа "
                   "(MIDI, WAV, FLAC, OGG, MP3)."));
    }
    if (sfInfo.channels < 1 || sfInfo.samplerate < 1000 || sfInfo.samplerate > 768000) {
        sf_close(sf);
        return fail(tr("Звуковой файл повреждён."));
    }
    track->kind_ = Kind::Sampled;
    track->file_ = sf;
    track->channels_ = sfInfo.channels;
    track->sampleRate_ = sfInfo.samplerate;
    if (sfInfo.channels != 2) {
        // Allocated once here rather than with every read while the song plays.
        track->scratchFrames_ = maxReadFrames;
        track->scratch_.reset(new float[size_t(maxReadFrames) * size_t(sfInfo.channels)]);
    }
    if (sfInfo.channels > 2)
        track->setDownmix(sf);
    return track;
}

void AudioTrack::setDownmix(sf_private_tag* sf) {
    // Where the file says nothing (a plain WAV file, FLAC, OGG), its channels are taken in the
    // order of WAV's speaker mask.
    static constexpr int wavOrder[] = {
        SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT, SF_CHANNEL_MAP_FRONT_CENTER,
        SF_CHANNEL_MAP_LFE,        SF_CHANNEL_MAP_REAR_LEFT,   SF_CHANNEL_MAP_REAR_RIGHT,
        SF_CHANNEL_MAP_SIDE_LEFT,  SF_CHANNEL_MAP_SIDE_RIGHT,
    };
    const size_t channels = size_t(channels_);
    std::vector<int> map(channels, SF_CHANNEL_MAP_INVALID);
    if (!sf_command(sf, SFC_GET_CHANNEL_MAP_INFO, map.data(), int(sizeof(int) * channels)))
        std::fill(map.begin(), map.end(), SF_CHANNEL_MAP_INVALID);
    for (size_t c = 0; c < channels; ++c)
        if (map[c] == SF_CHANNEL_MAP_INVALID)
            map[c] = c < std::size(wavOrder) ? wavOrder[c] : SF_CHANNEL_MAP_CENTER;

    // The usual downmix: the front pair as it is, centres and surrounds at -3 dB (into both
    // sides, or their own), the LFE left out, as a stereo player of a film's sound does.
    constexpr float minus3dB = 0.70710678f;
    leftGain_.assign(channels, 0.0f);
    rightGain_.assign(channels, 0.0f);
    for (size_t c = 0; c < channels; ++c) {
        float& left = leftGain_[c];
        float& right = rightGain_[c];
        switch (map[c]) {
            case SF_CHANNEL_MAP_LEFT:
            case SF_CHANNEL_MAP_FRONT_LEFT:
            case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
                left = 1.0f;
                break;
            case SF_CHANNEL_MAP_RIGHT:
            case SF_CHANNEL_MAP_FRONT_RIGHT:
            case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
                right = 1.0f;
                break;
            case SF_CHANNEL_MAP_REAR_LEFT:
            case SF_CHANNEL_MAP_SIDE_LEFT:
            case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
            case SF_CHANNEL_MAP_TOP_REAR_LEFT:
                left = minus3dB;
                break;
            case SF_CHANNEL_MAP_REAR_RIGHT:
            case SF_CHANNEL_MAP_SIDE_RIGHT:
            case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
            case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
                right = minus3dB;
                break;
            case SF_CHANNEL_MAP_LFE:
            case SF_CHANNEL_MAP_AMBISONIC_B_X:  // directions, heard only through a decoder
            case SF_CHANNEL_MAP_AMBISONIC_B_Y:
            case SF_CHANNEL_MAP_AMBISONIC_B_Z:
                break;
            default:  // mono, the centres, B-format's W, and what has no name
                left = right = minus3dB;
                break;
        }
    }
    // Scaled so that every channel at full scale at once still reaches no more than full scale.
    const float leftSum = std::accumulate(leftGain_.begin(), leftGain_.end(), 0.0f);
    const float rightSum = std::accumulate(rightGain_.begin(), rightGain_.end(), 0.0f);
    const float scale = 1.0f / std::max({1.0f, leftSum, rightSum});
    for (size_t c = 0; c < channels; ++c) {
        leftGain_[c] *= scale;
        rightGain_[c] *= scale;
    }
}

AudioTrack::~AudioTrack() {
    if (file_)
        sf_close(file_);
}

int AudioTrack::readStereo(float* out, int frames) {
    frames = std::min(frames, maxReadFrames);
    if (!file_ || frames <= 0)
        return 0;
    if (channels_ == 2)
        return int(sf_readf_float(file_, out, frames));
    const int got = int(sf_readf_float(file_, scratch_.get(), frames));
    for (int i = 0; i < got; ++i) {
        const float* frame = scratch_.get() + size_t(i) * size_t(channels_);
        if (channels_ == 1) {
            out[2 * i] = out[2 * i + 1] = frame[0];
            continue;
        }
        float left = 0, right = 0;
        for (int c = 0; c < channels_; ++c) {
            left += leftGain_[size_t(c)] * frame[c];
            right += rightGain_[size_t(c)] * frame[c];
        }
        out[2 * i] = left;
        out[2 * i + 1] = right;
    }
    return got;
}
