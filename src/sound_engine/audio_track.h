#pragma once

// A music file opened for playing: either a standard MIDI file, held in memory, or a sound
// file that libsndfile reads (WAV, FLAC, OGG, MP3), read piece by piece as it plays. An MP3+G
// song plays its sound from the .zip that holds it, or from beside its .cdg.

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class EntryStream;
struct sf_private_tag;

class AudioTrack {
public:
    enum class Kind { Midi, Sampled };

    // Opens the file at path: a music file, a .zip holding one (SongArchive), or a .cdg, whose
    // sound beside it plays. Blocking, so never called on the window thread. On failure
    // returns null and sets *error to a Russian sentence for the user.
    static std::unique_ptr<AudioTrack> open(const QString& path, QString* error);

    ~AudioTrack();
    AudioTrack(const AudioTrack&) = delete;
    AudioTrack& operator=(const AudioTrack&) = delete;

    // Whether a file that starts with head (its first 12 bytes) is opened as MIDI: a standard
    // MIDI file, or one in a RIFF (RMID) wrapper.
    static bool isMidiHead(const QByteArray& head);

    Kind kind() const { return kind_; }
    const QString& path() const { return path_; }

    // Midi: the whole file.
    const QByteArray& midiData() const { return midi_; }

    // Sampled: the file's own rate, and up to frames stereo frames from where reading stands
    // (mono in both channels, more channels mixed down to two), at most maxReadFrames at a
    // time; returns 0 at the end.
    int sampleRate() const { return sampleRate_; }
    int readStereo(float* out, int frames);

    // The largest MIDI file taken: real songs are well under a megabyte.
    static constexpr qint64 maxMidiBytes = 16 * 1024 * 1024;
    static constexpr int maxReadFrames = 4096;

private:
    AudioTrack() = default;
    static bool validMidi(const QByteArray& data);
    void setDownmix(sf_private_tag* file);

    Kind kind_ = Kind::Midi;
    QString path_;
    QByteArray midi_;
    std::unique_ptr<EntryStream> stream_;  // what file_ reads when the sound is in an archive
    sf_private_tag* file_ = nullptr;
    int channels_ = 0;
    int sampleRate_ = 0;
    std::unique_ptr<float[]> scratch_;
    int scratchFrames_ = 0;
    std::vector<float> leftGain_, rightGain_;  // per channel of a file of more than two
};
