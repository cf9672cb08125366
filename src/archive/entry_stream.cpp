/*
 * Serves reads of a zip entry through libzip while tracking two positions: the one the caller
 * asked for and the one the open handle has reached. A seek changes the first alone, and the next
 * read brings the handle level before taking data. Sequential reads keep both equal and skip that
 * step.
 */
#include "archive/entry_stream.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

constexpr qint64 discardSize = 16 * 1024;

}  // namespace

EntryStream::EntryStream(std::shared_ptr<zip> archive, quint64 index, qint64 size, bool stored)
    : archive_(std::move(archive)),
      index_(index),
      size_(size),
      stored_(stored),
      // Allocated here, not while playing: reading happens on the audio thread.
      discard_(stored ? nullptr : new char[discardSize]) {
    reopen();
}

EntryStream::~EntryStream() {
    // The body runs before the members are destroyed, so the handle closes while archive_ still
    // holds the archive.
    if (file_)
        zip_fclose(file_);
}

bool EntryStream::reopen() {
    if (file_)
        zip_fclose(file_);
    file_ = zip_fopen_index(archive_.get(), index_, 0);
    at_ = 0;
    return file_ != nullptr;
}

bool EntryStream::reachPosition() {
    if (!file_ && !reopen())
        return false;
    if (stored_) {
        if (zip_fseek(file_, pos_, SEEK_SET) != 0)
            return false;
        at_ = pos_;
        return true;
    }
    // Going back from 5000 to 100 reopens, which sets at_ to 0, then discards 100 bytes.
    if (pos_ < at_ && !reopen())
        return false;
    while (at_ < pos_) {
        const zip_int64_t got =
            zip_fread(file_, discard_.get(), zip_uint64_t(std::min(discardSize, pos_ - at_)));
        // 0 means the data ended short of the position; counting it as failure also keeps the loop
        // from spinning.
        if (got <= 0)
            return false;
        at_ += got;
    }
    return true;
}

qint64 EntryStream::read(void* data, qint64 bytes) {
    // The size the archive declares is where the entry ends, however much more it may unpack to.
    bytes = std::min(bytes, size_ - pos_);
    if (bytes <= 0)
        return 0;
    if (at_ != pos_ && !reachPosition())
        return -1;
    if (!file_)
        return -1;
    const zip_int64_t got = zip_fread(file_, data, zip_uint64_t(bytes));
    if (got < 0)
        return -1;
    pos_ += got;
    at_ = pos_;
    return got;
}

qint64 EntryStream::seek(qint64 offset, int whence) {
    qint64 base = 0;
    switch (whence) {
        case SEEK_SET:
            break;
        case SEEK_CUR:
            base = pos_;
            break;
        case SEEK_END:
            if (!stored_)
                return -1;
            base = size_;
            break;
        default:
            return -1;
    }
    // Overflow is tested before the sum is formed, as signed overflow is undefined. A position
    // past size_ is accepted, and read then returns 0.
    if ((offset > 0 && base > std::numeric_limits<qint64>::max() - offset) || base + offset < 0)
        return -1;
    pos_ = base + offset;
    return pos_;
}
