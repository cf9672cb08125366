#pragma once

// MP3+G songs for the tests and the benchmark: zip archives built in memory with libzip (with
// stored, compressed and encrypted entries, names of every kind, and headers that lie), the
// sound files that go in them, written by libsndfile (MP3 through LAME), and a listing of a
// folder to show that nothing was unpacked into it.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace TestArchive {

struct Entry {
    enum class Packing { Deflated, Stored };
    enum class Lock { None, Pkware, Aes };
    QString name;
    QByteArray data;
    Packing packing = Packing::Deflated;
    Lock lock = Lock::None;
};

// A zip archive holding the entries in their order, their names as given (even "../x").
QByteArray makeZip(const QList<Entry>& entries);
// An archive of no entries: only the end of its central directory.
QByteArray emptyZip();
// The archive with the size the named entry unpacks to, as both of its headers give it,
// replaced by size: an archive that lies about what an entry holds.
QByteArray withDeclaredSize(QByteArray archive, const QByteArray& name, quint32 size);
// The archive with a byte of the named entry's data changed, so that its checksum fails.
QByteArray withDamagedData(QByteArray archive, const QByteArray& name);

enum class Format { Wav, Mp3, Ogg, Flac };
// A stereo sound of music's kind (a gliding tone over noise, which packs as badly as music
// does), seconds long, at 44.1 kHz.
QByteArray sound(Format format, double seconds);
// A few CD+G packets; their content does not matter here.
QByteArray graphics(int packets = 300);

QString write(const QString& dir, const QString& name, const QByteArray& bytes);
// Every file and folder under dir with its size and time, to compare before and after.
QStringList listing(const QString& dir);

}  // namespace TestArchive
