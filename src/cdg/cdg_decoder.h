#pragma once

// The CD+G graphics of a karaoke song: a stream of 24-byte subcode packets, 300 a second, that
// draws into a 300 × 216 memory of 4-bit colour indexes with a 16-colour palette of 4096.
// Only the middle 288 × 192 is shown, moved by the scroll offsets; the rest is the border.
//
// The decoder keeps the state every packet so far has left: the memory, the palette, the border
// and transparent colours and the offsets. It never paints; the screen reads the state whenever
// it draws, so drawing late only skips pictures, never packets.

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <array>
#include <cstddef>

namespace Cdg {

inline constexpr int packetSize = 24;
inline constexpr int packetsPerSecond = 300;
inline constexpr int screenWidth = 300;
inline constexpr int screenHeight = 216;
inline constexpr int visibleWidth = 288;
inline constexpr int visibleHeight = 192;
inline constexpr int borderWidth = 6;    // left and right
inline constexpr int borderHeight = 12;  // top and bottom
inline constexpr int tileWidth = 6;
inline constexpr int tileHeight = 12;
inline constexpr int tileColumns = screenWidth / tileWidth;  // 50
inline constexpr int tileRows = screenHeight / tileHeight;   // 18
inline constexpr int colourCount = 16;

inline constexpr quint8 graphicsCommand = 0x09;  // command byte & 0x3F of a CD+G packet

enum Instruction : quint8 {
    MemoryPreset = 1,
    BorderPreset = 2,
    TileBlock = 6,
    ScrollPreset = 20,
    ScrollCopy = 24,
    DefineTransparent = 28,
    LoadColoursLow = 30,
    LoadColoursHigh = 31,
    TileBlockXor = 38,
};

// The scroll commands of the horizontal and vertical bytes (bits 4-5).
enum Scroll : quint8 { NoScroll = 0, ScrollRightOrDown = 1, ScrollLeftOrUp = 2 };

// The packet that a time in a song has reached.
inline constexpr qint64 packetAtMs(qint64 ms) {
    return ms <= 0 ? 0 : ms * packetsPerSecond / 1000;
}

class CdgDecoder {
public:
    CdgDecoder();

    // The state of a disc before its first packet: all black, colour 0 everywhere.
    void reset();

    // The next bytes of the stream. A packet cut short is kept until the rest arrives; packets
    // that are not CD+G graphics, and instructions this decoder does not know, change nothing.
    void feed(QByteArrayView bytes);

    // The state once the first `packetCount` packets of `file` are decoded (as many as it has,
    // when it has fewer). Going forward decodes only the packets not yet seen; going back, or
    // another file, starts again from the first packet, as the state is what they all left.
    void decodeTo(qint64 packetCount, const QByteArray& file);

    // Packets decoded since the last reset.
    qint64 packets() const { return packets_; }

    // screenWidth × screenHeight colour indexes (0..15), row by row.
    const uchar* pixels() const { return pixels_.data(); }
    uchar pixel(int x, int y) const { return pixels_[std::size_t(y * screenWidth + x)]; }

    // 0xAARRGGBB; the transparent colour, once defined, has alpha 0, every other 0xFF.
    std::array<quint32, colourCount> palette() const;
    int borderColour() const { return border_; }
    int transparentColour() const { return transparent_; }  // -1 while none is defined

    // Where the visible window starts inside the border: shown pixel (x, y) of the 288 × 192
    // is pixel (borderWidth + hOffset() + x, borderHeight + vOffset() + y) of the memory.
    int hOffset() const { return hOffset_; }  // 0..5
    int vOffset() const { return vOffset_; }  // 0..11

    // Grows whenever anything shown changes: the screen repaints only when it moved.
    quint64 changes() const { return changes_; }

private:
    void packet(const uchar* p);
    void memoryPreset(const uchar* data);
    void borderPreset(const uchar* data);
    void tileBlock(const uchar* data, bool exclusiveOr);
    void scroll(const uchar* data, bool copy);
    void loadColours(const uchar* data, int first);

    std::array<uchar, std::size_t(screenWidth* screenHeight)> pixels_{};
    std::array<quint16, colourCount> colours_{};  // 0x0RGB
    int border_ = 0;
    int transparent_ = -1;
    int hOffset_ = 0;
    int vOffset_ = 0;
    // The colour the whole memory holds, or -1: the presets come repeated, and only the first
    // of a run needs to fill the memory.
    int uniform_ = 0;
    qint64 packets_ = 0;
    quint64 changes_ = 0;
    QByteArray pending_;  // the start of a packet cut short by feed()
    // The file decodeTo() decoded last, to know when it is another one.
    const char* source_ = nullptr;
    qsizetype sourceSize_ = 0;
};

}  // namespace Cdg
