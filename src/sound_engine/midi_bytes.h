#pragma once

// A cursor over the bytes of a standard MIDI file, as both of the engine's readers of one take
// them: AudioTrack's check of what FluidSynth would play, and the sequence the engine plays.

#include <QByteArray>
#include <QtGlobal>

class MidiBytes {
protected:
    explicit MidiBytes(const QByteArray& data)
        : p_(reinterpret_cast<const unsigned char*>(data.constData())), size_(data.size()) {}

    bool readByte(int* value) {
        if (pos_ >= size_)
            return false;
        *value = p_[pos_++];
        return true;
    }

    // A variable-length number of at most four bytes.
    bool readNumber(qint32* value) {
        *value = 0;
        for (int i = 0; i < 4; ++i) {
            int c;
            if (!readByte(&c))
                return false;
            *value = (*value << 7) | (c & 0x7F);
            if (!(c & 0x80))
                return true;
        }
        return false;
    }

    // An event's status byte. A data byte in its place means the running status, which
    // FluidSynth keeps across tracks and after meta and system events too.
    bool readStatus(int* status) {
        if (!readByte(status))
            return false;
        if (*status < 0x80) {
            if (runningStatus_ < 0)
                return false;
            --pos_;
            *status = runningStatus_;
        }
        runningStatus_ = *status;
        return true;
    }

    bool skip(qint32 length) {
        if (length > size_ - pos_)
            return false;
        pos_ += length;
        return true;
    }

    const unsigned char* p_;
    qint64 size_;
    qint64 pos_ = 0;
    int runningStatus_ = -1;
};
