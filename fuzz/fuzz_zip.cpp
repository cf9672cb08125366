// Any bytes as a song's zip archive: opened, its graphics read, its sound entry streamed with
// reads of uneven sizes and seeks back and forth, then to the end. No crash, no hang, nothing
// unpacked beside the archive, the graphics never over the cap, and the stream keeps its
// position inside the entry and never gives more than it was asked for.
//
// SongArchive opens files only, as the program needs no more: each input is written to a
// folder of this process's own, in memory where the system has /dev/shm.

#include "archive/entry_stream.h"
#include "archive/song_archive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

namespace {

const QString& folder() {
    static const QTemporaryDir dir((QDir(QStringLiteral("/dev/shm")).exists()
                                        ? QStringLiteral("/dev/shm")
                                        : QDir::tempPath()) +
                                   QStringLiteral("/fuzz_zip-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder for the inputs\n");
        std::abort();
    }
    static const QString path = dir.path();
    return path;
}

void require(bool holds) {
    if (!holds)
        std::abort();
}

// The stream's moves come from the input's own bytes, so that a crash replays.
class Moves {
public:
    Moves(const uint8_t* data, size_t size) {
        for (size_t i = 0; i < size; ++i) state_ = (state_ ^ data[i]) * 0x100000001B3ull;
    }
    quint64 next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // A position at fraction/255 of size, without overflow for any size.
    qint64 within(qint64 size) {
        const qint64 fraction = qint64(next() % 256);
        return size / 255 * fraction + size % 255 * fraction / 255;
    }

private:
    quint64 state_ = 0xCBF29CE484222325ull;
};

constexpr qint64 bufferSize = 70000;
const qint64 readSizes[] = {0, 1, 3, 24, 1000, 4096, 16384, 16385, 65536, bufferSize};

void read(EntryStream& stream, std::vector<char>& buffer, qint64 bytes) {
    const qint64 before = stream.tell();
    // A guard past what is asked for, to see that nothing is written there.
    buffer[size_t(bytes)] = '\x5A';
    const qint64 got = stream.read(buffer.data(), bytes);
    require(got >= -1 && got <= bytes && buffer[size_t(bytes)] == '\x5A');
    require(stream.tell() == before + std::max<qint64>(got, 0));
    require(stream.tell() >= 0 && stream.tell() <= stream.size());
}

void seekTo(EntryStream& stream, qint64 offset, int whence, qint64 expected) {
    const qint64 before = stream.tell();
    const qint64 at = stream.seek(offset, whence);
    require(at == expected && stream.tell() == (at < 0 ? before : at));
}

void stream(EntryStream& stream, Moves& moves) {
    std::vector<char> buffer(size_t(bufferSize) + 1);
    const qint64 size = stream.size();
    require(size >= 0 && stream.tell() == 0);
    for (int move = 0; move < 24; ++move) {
        switch (moves.next() % 6) {
            case 0:
            case 1:
                read(stream, buffer, readSizes[moves.next() % std::size(readSizes)]);
                break;
            case 2:
                read(stream, buffer, qint64(moves.next() % quint64(bufferSize)));
                break;
            case 3: {
                const qint64 target = moves.within(size);
                seekTo(stream, target, SEEK_SET, target);
                break;
            }
            case 4: {
                const qint64 target = moves.within(size);
                seekTo(stream, target - stream.tell(), SEEK_CUR, target);
                break;
            }
            case 5: {
                const qint64 back = moves.within(size);
                seekTo(stream, -back, SEEK_END, stream.compressed() ? -1 : size - back);
                break;
            }
        }
    }
    // Refused moves leave the position where it was.
    seekTo(stream, -1, SEEK_SET, -1);
    seekTo(stream, -stream.tell() - 1, SEEK_CUR, -1);
    seekTo(stream, 0, 42, -1);
    // Past the end nothing is read.
    seekTo(stream, size, SEEK_SET, size);
    const qint64 got = stream.read(buffer.data(), 1);
    require(got == 0 && stream.tell() == size);

    // From the start to the end, never more than the entry declares.
    seekTo(stream, 0, SEEK_SET, 0);
    qint64 total = 0;
    for (;;) {
        const qint64 bytes = readSizes[moves.next() % std::size(readSizes)];
        const qint64 before = stream.tell();
        read(stream, buffer, bytes);
        const qint64 moved = stream.tell() - before;
        if (moved == 0 && bytes > 0)
            break;
        total += moved;
    }
    require(total <= size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = folder() + QStringLiteral("/song.zip");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    QString error;
    std::unique_ptr<SongArchive> archive = SongArchive::open(path, &error);
    require(archive ? error.isEmpty() : !error.isEmpty());
    if (archive) {
        require(!archive->soundName().isEmpty());
        std::unique_ptr<EntryStream> sound = archive->openSound(&error);
        require(sound || !error.isEmpty());
        // Read while the sound is open, as the program does.
        QByteArray graphics;
        QString graphicsError;
        const bool read = archive->readGraphics(&graphics, &graphicsError);
        require(read ? graphicsError.isEmpty() && graphics.size() <= SongArchive::maxGraphicsBytes
                     : graphics.isEmpty() && !graphicsError.isEmpty());
        require(!read || archive->hasGraphics());
        // The stream keeps the archive open after it is gone.
        archive.reset();
        if (sound) {
            Moves moves(data, size);
            stream(*sound, moves);
        }
    }
    // Nothing was unpacked beside it, and the archive is as written.
    const QStringList beside = QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden |
                                                        QDir::System | QDir::NoDotAndDotDot);
    require(beside == QStringList{QStringLiteral("song.zip")});
    require(QFile(path).size() == qint64(size));
    return 0;
}
