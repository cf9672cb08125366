#pragma once

// Where the sound and the CD+G graphics of an MP3+G song are, for the path of an entry:
//   song.zip   both inside the archive (SongArchive);
//   song.mp3   the sound, with song.cdg beside it if there is one (OGG, FLAC, WAV alike);
//   song.cdg   the graphics, with the sound of the same base name beside it.
// The base name is matched exactly, the extension in any case: Song.mp3 goes with Song.CDG.

#include <QByteArray>
#include <QString>

namespace SongFiles {

// The file that holds the sound of the entry at path: for a .cdg, the sound file of the same
// base name beside it (MP3, OGG, FLAC, WAV); for anything else the path itself (a .zip holds
// its sound inside). Empty, with *error set to a Russian sentence, when a .cdg has no sound
// beside it.
QString soundFile(const QString& path, QString* error);

// The .cdg of the same base name beside the sound file at soundPath, or empty when none is.
QString graphicsBeside(const QString& soundPath);

struct Graphics {
    enum class Status { Found, None, Failed };
    Status status = Status::None;
    QByteArray data;  // Found: the CD+G packets as the file holds them
    QString error;    // Failed: a Russian sentence for the user
};

// The CD+G graphics of the entry at path: Found with the bytes; None for a song that has none
// (a sound file alone, a zip without a .cdg, MIDI and anything else); Failed when there are
// graphics but they cannot be taken (unreadable, empty, over SongArchive::maxGraphicsBytes,
// a damaged or refused archive). Blocking and independent of any other call: for a worker
// thread.
Graphics readGraphics(const QString& path);

}  // namespace SongFiles
