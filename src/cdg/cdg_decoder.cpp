/*
 * Turns a stream of 24-byte packets into picture state that callers read back through the
 * accessors. Bytes enter through feed(), which takes pieces of any length, or decodeTo(), which
 * works on a whole file, and both hand complete packets to packet(). That counts the packet,
 * strips its data to six bits and passes it to the handler for its instruction. The handlers share
 * pixels_ and uniform_, so a handler that draws must keep uniform_ true to the memory, and they
 * raise changes_ to tell readers to repaint.
 */
#include "cdg/cdg_decoder.h"

#include <algorithm>
#include <cstring>

namespace Cdg {

namespace {

constexpr int instructionOffset = 1;
constexpr int dataOffset = 4;
constexpr int dataSize = 16;
constexpr uchar low6 = 0x3F;
constexpr uchar low4 = 0x0F;

}  // namespace

CdgDecoder::CdgDecoder() {
    reset();
}

void CdgDecoder::reset() {
    pixels_.fill(0);
    colours_.fill(0);
    border_ = 0;
    transparent_ = -1;
    hOffset_ = 0;
    vOffset_ = 0;
    uniform_ = 0;
    packets_ = 0;
    pending_.clear();
    source_ = nullptr;
    sourceSize_ = 0;
    // Raised rather than zeroed, so a reader comparing it with the value it saw last notices the
    // reset too.
    ++changes_;
}

void CdgDecoder::feed(QByteArrayView bytes) {
    // A packet begun by an earlier call is completed first. With 10 bytes pending and 40 arriving,
    // 14 finish that packet, the next 24 are decoded in place and the last 2 become the new
    // pending_.
    if (!pending_.isEmpty()) {
        const qsizetype take = std::min<qsizetype>(packetSize - pending_.size(), bytes.size());
        pending_.append(bytes.data(), take);
        bytes = bytes.sliced(take);
        if (pending_.size() < packetSize)
            return;
        packet(reinterpret_cast<const uchar*>(pending_.constData()));
        pending_.clear();
    }
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype whole = bytes.size() / packetSize;
    for (qsizetype i = 0; i < whole; ++i) packet(p + i * packetSize);
    if (const qsizetype rest = bytes.size() % packetSize)
        pending_ = QByteArray(bytes.data() + whole * packetSize, rest);
}

void CdgDecoder::decodeTo(qint64 packetCount, const QByteArray& file) {
    const qint64 target = std::clamp<qint64>(packetCount, 0, file.size() / packetSize);
    // Decoding can't be undone, so a target behind packets_ replays from packet 0. A half packet
    // left by feed() forces the same restart.
    if (file.constData() != source_ || file.size() != sourceSize_ || target < packets_ ||
        !pending_.isEmpty()) {
        reset();
        source_ = file.constData();
        sourceSize_ = file.size();
    }
    const auto* p = reinterpret_cast<const uchar*>(file.constData());
    while (packets_ < target) packet(p + packets_ * packetSize);
}

std::array<quint32, colourCount> CdgDecoder::palette() const {
    std::array<quint32, colourCount> argb{};
    for (int i = 0; i < colourCount; ++i) {
        const quint32 c = colours_[std::size_t(i)];
        // Multiplying by 0x11 repeats the four bits in both halves of the byte: 0xA becomes 0xAA,
        // and 0xF becomes 0xFF, so full intensity stays full.
        const quint32 r = ((c >> 8) & 0xF) * 0x11;
        const quint32 g = ((c >> 4) & 0xF) * 0x11;
        const quint32 b = (c & 0xF) * 0x11;
        const quint32 alpha = i == transparent_ ? 0u : 0xFFu;
        argb[std::size_t(i)] = alpha << 24 | r << 16 | g << 8 | b;
    }
    return argb;
}

void CdgDecoder::packet(const uchar* p) {
    // Counted before the command check, because packets that draw nothing still take up their
    // place in the stream; the loop in decodeTo() also ends only because every call advances this.
    ++packets_;
    if ((p[0] & low6) != graphicsCommand)
        return;
    uchar data[dataSize];
    // The upper two bits of each byte are dropped here, so the handlers can rely on values from 0
    // to 63.
    for (int i = 0; i < dataSize; ++i) data[i] = p[dataOffset + i] & low6;
    switch (p[instructionOffset] & low6) {
        case MemoryPreset:
            memoryPreset(data);
            break;
        case BorderPreset:
            borderPreset(data);
            break;
        case TileBlock:
            tileBlock(data, false);
            break;
        case TileBlockXor:
            tileBlock(data, true);
            break;
        case ScrollPreset:
            scroll(data, false);
            break;
        case ScrollCopy:
            scroll(data, true);
            break;
        case DefineTransparent:
            if (transparent_ != (data[0] & low4)) {
                transparent_ = data[0] & low4;
                ++changes_;
            }
            break;
        case LoadColoursLow:
            loadColours(data, 0);
            break;
        case LoadColoursHigh:
            loadColours(data, 8);
            break;
        default:
            break;
    }
}

void CdgDecoder::memoryPreset(const uchar* data) {
    const int colour = data[0] & low4;
    if (uniform_ == colour)
        return;
    pixels_.fill(uchar(colour));
    uniform_ = colour;
    ++changes_;
}

void CdgDecoder::borderPreset(const uchar* data) {
    const auto colour = uchar(data[0] & low4);
    border_ = colour;
    uchar* px = pixels_.data();
    std::memset(px, colour, std::size_t(screenWidth * borderHeight));
    std::memset(px + (screenHeight - borderHeight) * screenWidth, colour,
                std::size_t(screenWidth * borderHeight));
    for (int y = borderHeight; y < screenHeight - borderHeight; ++y) {
        uchar* row = px + y * screenWidth;
        std::memset(row, colour, borderWidth);
        std::memset(row + screenWidth - borderWidth, colour, borderWidth);
    }
    // Painting the border in the colour the memory already holds leaves it uniform; any other
    // colour makes it mixed, and the next memory preset must fill again.
    if (uniform_ != colour)
        uniform_ = -1;
    ++changes_;
}

void CdgDecoder::tileBlock(const uchar* data, bool exclusiveOr) {
    const int row = data[2] & 0x1F;
    const int column = data[3];
    // Five bits allow rows up to 31 and six bits columns up to 63, so this check is what keeps the
    // writes below inside pixels_.
    if (row >= tileRows || column >= tileColumns)
        return;
    const uchar colours[2] = {uchar(data[0] & low4), uchar(data[1] & low4)};
    uchar* px = pixels_.data() + row * tileHeight * screenWidth + column * tileWidth;
    for (int y = 0; y < tileHeight; ++y, px += screenWidth) {
        const uchar bits = data[4 + y];
        for (int x = 0; x < tileWidth; ++x) {
            // Bit 5 is the leftmost pixel: bits 100001 put the second colour at x = 0 and x = 5
            // and the first colour between them.
            const uchar c = colours[(bits >> (tileWidth - 1 - x)) & 1];
            // Both operands are below 16, so the result of the XOR is still a valid colour index.
            px[x] = exclusiveOr ? uchar(px[x] ^ c) : c;
        }
    }
    uniform_ = -1;
    ++changes_;
}

void CdgDecoder::scroll(const uchar* data, bool copy) {
    const auto fill = uchar(data[0] & low4);
    const int hCommand = (data[1] >> 4) & 3;
    const int vCommand = (data[2] >> 4) & 3;
    // Offsets beyond the size of a tile are masked into it: the window never leaves the memory.
    const int hOffset = std::min(data[1] & 0x07, tileWidth - 1);
    // Clamped, not wrapped: 15 becomes 11 here, as 7 becomes 5 above.
    const int vOffset = std::min(data[2] & low4, tileHeight - 1);

    int dx = 0;
    int dy = 0;
    if (hCommand == ScrollRightOrDown)
        dx = tileWidth;
    else if (hCommand == ScrollLeftOrUp)
        dx = -tileWidth;
    if (vCommand == ScrollRightOrDown)
        dy = tileHeight;
    else if (vCommand == ScrollLeftOrUp)
        dy = -tileHeight;

    bool changed = hOffset != hOffset_ || vOffset != vOffset_;
    hOffset_ = hOffset;
    vOffset_ = vOffset;
    if (dx != 0 || dy != 0) {
        // Each pixel comes from (x - dx, y - dy); what falls off one side comes back on the other
        // for a copy, and is the preset colour for a preset.
        std::array<uchar, std::size_t(screenWidth * screenHeight)> moved;
        // The moved picture is built in a second buffer because source and target rows overlap.
        // That buffer starts uninitialised, so each branch must write the full width of its row.
        for (int y = 0; y < screenHeight; ++y) {
            int from = y - dy;
            const bool outsideRows = from < 0 || from >= screenHeight;
            // Adding the height first keeps the remainder from going negative: with dy = 12, row 0
            // has from = -12 and wraps to row 204.
            from = (from + screenHeight) % screenHeight;
            uchar* to = moved.data() + y * screenWidth;
            if (outsideRows && !copy) {
                std::memset(to, fill, screenWidth);
                continue;
            }
            const uchar* src = pixels_.data() + from * screenWidth;
            if (dx > 0) {
                // With dx = 6, source columns 0 to 293 land on 6 to 299, and columns 294 to 299
                // are the ones that wrap to the left edge.
                std::memcpy(to + dx, src, std::size_t(screenWidth - dx));
                if (copy)
                    std::memcpy(to, src + screenWidth - dx, std::size_t(dx));
                else
                    std::memset(to, fill, std::size_t(dx));
            } else if (dx < 0) {
                const int n = -dx;
                std::memcpy(to, src + n, std::size_t(screenWidth - n));
                if (copy)
                    std::memcpy(to + screenWidth - n, src, std::size_t(n));
                else
                    std::memset(to + screenWidth - n, fill, std::size_t(n));
            } else {
                std::memcpy(to, src, screenWidth);
            }
        }
        pixels_ = moved;
        // A copy only rearranges pixels, so a uniform memory stays uniform; a preset keeps it so
        // only when the fill is that same colour.
        if (!copy && uniform_ != fill)
            uniform_ = -1;
        changed = true;
    }
    if (changed)
        ++changes_;
}

void CdgDecoder::loadColours(const uchar* data, int first) {
    for (int i = 0; i < 8; ++i) {
        // Two six-bit values carry one colour as rrrrgg and ggbbbb: 0x2D and 0x23 give r = 0xB, g
        // = 6 and b = 3, stored as 0xB63.
        const int high = data[2 * i];
        const int low = data[2 * i + 1];
        const int r = (high >> 2) & 0xF;
        const int g = ((high & 3) << 2) | ((low >> 4) & 3);
        const int b = low & 0xF;
        colours_[std::size_t(first + i)] = quint16(r << 8 | g << 4 | b);
    }
    ++changes_;
}

}  // namespace Cdg
