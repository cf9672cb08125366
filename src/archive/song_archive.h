#pragma once

// A song packed in a zip archive: one sound file (MP3, OGG, FLAC or WAV) and, if it has them,
// its CD+G graphics, anywhere in the archive's folders. Read in place: nothing is unpacked to
// disk, and no entry's name is ever used as a path.
//
// An archive and the streams opened from it are used by one thread at a time.

#include <QByteArray>
#include <QString>

#include <memory>

#include "archive/entry_stream.h"

struct zip;

class SongArchive {
public:
    enum class Fault {
        NotZip,
        Damaged,
        Unreadable,
        NoSound,
        MidiInside,
        SeveralSounds,
        SeveralGraphics,
        Encrypted,
        UnsafeName,
        UnknownCompression,
        NoGraphics,
        GraphicsTooBig,
    };
    // A Russian sentence for the user.
    static QString message(Fault fault);

    // The largest .cdg taken: a 4-minute song's graphics are about 1.7 MB.
    static constexpr qint64 maxGraphicsBytes = 64 * 1024 * 1024;

    // Opens the archive and finds its song's entries, reading none of them yet. On failure
    // returns null and sets *error to message() of what is wrong: the file is no zip or is
    // damaged, it holds no sound file or more than one, the sound is encrypted or packed in a
    // way libzip cannot unpack, or a sound or .cdg entry's name leads out of the archive
    // ("../", a root, a drive), which only an archive made to do harm has.
    static std::unique_ptr<SongArchive> open(const QString& path, QString* error);

    ~SongArchive();
    SongArchive(const SongArchive&) = delete;
    SongArchive& operator=(const SongArchive&) = delete;

    // The entries' names inside the archive.
    const QString& soundName() const { return soundName_; }
    const QString& graphicsName() const { return graphicsName_; }
    // Whether there is a .cdg entry (which readGraphics may still refuse).
    bool hasGraphics() const { return graphics_.found; }

    // The sound entry for reading. Null with *error set when it cannot be read.
    std::unique_ptr<EntryStream> openSound(QString* error) const;
    // The .cdg entry's bytes, at most maxGraphicsBytes whatever its header says. False with
    // *error set when there is none, it is encrypted or too big, or its data are damaged.
    bool readGraphics(QByteArray* data, QString* error) const;

private:
    struct Entry {
        bool found = false;
        quint64 index = 0;
        qint64 size = 0;
        bool stored = false;
        bool encrypted = false;
        bool unpackable = true;
    };

    SongArchive() = default;
    bool findSong(Fault* fault);

    std::shared_ptr<zip> zip_;
    Entry sound_;
    Entry graphics_;
    bool severalGraphics_ = false;
    QString soundName_;
    QString graphicsName_;
};
