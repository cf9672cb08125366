#pragma once

// One entry of a zip archive read as a file: a size, a position, reads and seeks, as a sound
// library's virtual file wants them. Nothing is unpacked to disk or held in memory beyond a
// small buffer; the entry is read from the archive as reading goes.
//
// Seeks only move the position; the entry is read up to it on the next read. A stored entry
// jumps there at once; a compressed one reads on and throws away what lies between, and starts
// over from the beginning for a seek back.

#include <QtGlobal>

#include <memory>

struct zip;
struct zip_file;

class EntryStream {
public:
    ~EntryStream();
    EntryStream(const EntryStream&) = delete;
    EntryStream& operator=(const EntryStream&) = delete;

    qint64 size() const { return size_; }
    qint64 tell() const { return pos_; }
    bool compressed() const { return !stored_; }

    // Up to bytes from the position on; 0 at or past the end, -1 when the entry is damaged.
    qint64 read(void* data, qint64 bytes);
    // whence as for fseek. Returns the new position, or -1 for a position before the start and
    // for any seek from the end of a compressed entry: reaching that end means unpacking all
    // of it, so whoever seeks there only to look (mpg123 looks for an ID3v1 tag) is told no.
    qint64 seek(qint64 offset, int whence);

private:
    friend class SongArchive;
    EntryStream(std::shared_ptr<zip> archive, quint64 index, qint64 size, bool stored);
    bool reopen();
    bool reachPosition();

    std::shared_ptr<zip> archive_;  // kept open as long as the stream lives
    zip_file* file_ = nullptr;
    quint64 index_ = 0;
    qint64 size_ = 0;
    qint64 pos_ = 0;  // where the next read starts
    qint64 at_ = 0;   // where the entry's reading stands
    bool stored_ = false;
    std::unique_ptr<char[]> discard_;  // what a seek forward in a compressed entry passes over
};
