/*
 * Builds a CD+G stream in memory, one 24-byte packet per call. The drawing methods pack their
 * fields into data bytes and go through graphics to raw, which appends to bytes_ and returns the
 * writer, so that calls can be chained. song uses the same methods to draw a repeatable
 * pseudo-random stream of an exact length.
 */
#include "support/cdg_fixtures.h"

namespace TestCdg {

namespace {

constexpr int packetSize = 24;
constexpr quint8 graphicsCommand = 0x09;

}  // namespace

CdgWriter& CdgWriter::raw(quint8 command, quint8 instruction, const QList<quint8>& data) {
    QByteArray p(packetSize, '\0');
    p[0] = char(command);
    p[1] = char(instruction);
    // Bytes 2, 3 and 20 to 23 stay zero. Short data are padded with zeros and anything past 16
    // bytes is dropped, so the packet size never varies.
    for (int i = 0; i < 16 && i < data.size(); ++i) p[4 + i] = char(data[i]);
    bytes_ += p;
    return *this;
}

CdgWriter& CdgWriter::graphics(quint8 instruction, const QList<quint8>& data) {
    return raw(graphicsCommand, instruction, data);
}

CdgWriter& CdgWriter::memoryPreset(int colour, int repeat) {
    return graphics(1, {quint8(colour), quint8(repeat)});
}

CdgWriter& CdgWriter::borderPreset(int colour) {
    return graphics(2, {quint8(colour)});
}

CdgWriter& CdgWriter::tile(int colour0, int colour1, int row, int column,
                           const std::array<quint8, 12>& rows, bool exclusiveOr) {
    // Four fields and twelve rows fill the 16 data bytes exactly.
    QList<quint8> data{quint8(colour0), quint8(colour1), quint8(row), quint8(column)};
    for (quint8 r : rows) data.append(r);
    return graphics(exclusiveOr ? 38 : 6, data);
}

CdgWriter& CdgWriter::scroll(bool copy, int colour, int hCommand, int hOffset, int vCommand,
                             int vOffset) {
    // The command goes above the offset's four bits: command 2 with offset 3 is 0x23.
    return graphics(copy ? 24 : 20, {quint8(colour), quint8(hCommand << 4 | hOffset),
                                     quint8(vCommand << 4 | vOffset)});
}

CdgWriter& CdgWriter::transparent(int colour) {
    return graphics(28, {quint8(colour)});
}

CdgWriter& CdgWriter::colours(bool high, const std::array<Rgb4, 8>& rgb) {
    QList<quint8> data;
    for (const Rgb4& c : rgb) {
        // Twelve bits are spread over two six-bit bytes, with green split between them: r 15, g
        // 10, b 5 gives 0x3E and 0x25.
        data.append(quint8((c.r & 0xF) << 2 | (c.g >> 2 & 3)));
        data.append(quint8((c.g & 3) << 4 | (c.b & 0xF)));
    }
    return graphics(high ? 31 : 30, data);
}

std::array<quint8, 12> solidRows(bool set) {
    std::array<quint8, 12> rows{};
    rows.fill(set ? 0x3F : 0);
    return rows;
}

std::array<quint8, 12> patternRows() {
    return {0x21, 0x12, 0x0C, 0x3F, 0x00, 0x2A, 0x15, 0x30, 0x03, 0x38, 0x07, 0x24};
}

QByteArray song(int seconds) {
    CdgWriter w;
    const qsizetype total = qsizetype(seconds) * 300;
    std::array<Rgb4, 8> low{};
    std::array<Rgb4, 8> high{};
    for (int i = 0; i < 8; ++i) {
        low[std::size_t(i)] = {i * 2, 15 - i, i};
        high[std::size_t(i)] = {15 - i * 2, i, 15 - i};
    }
    for (int i = 0; i < 16; ++i) w.memoryPreset(0, i);
    for (int i = 0; i < 4; ++i) w.borderPreset(1);
    w.colours(false, low).colours(true, high);
    quint32 state = 12345;
    const auto next = [&state] {
        // The low bits of such a generator repeat after a few steps, so the upper 16 are used. The
        // fixed start makes repeated calls return the same song.
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    while (w.packets() < total) {
        const quint32 pick = next() % 100;
        // Of 100 picks, 15 are XOR tiles, 30 normal tiles, one a scroll, one a palette load and 53
        // idle packets.
        if (pick < 45) {
            std::array<quint8, 12> rows{};
            for (quint8& r : rows) r = quint8(next() & 0x3F);
            // Rows 1 to 16 and columns 1 to 48 keep the tiles off the border.
            w.tile(int(next() % 16), int(next() % 16), 1 + int(next() % 16), 1 + int(next() % 48),
                   rows, pick < 15);
        } else if (pick < 46) {
            w.scroll(pick % 2 == 0, 0, 0, int(next() % 6), 2, int(next() % 12));
        } else if (pick < 47) {
            w.colours(next() % 2 == 1, next() % 2 ? low : high);
        } else {
            w.raw(0, 0);  // the idle packets between drawings
        }
    }
    // The opening alone is 22 packets, so for 0 seconds the cut leaves nothing.
    return w.bytes().left(total * packetSize);
}

}  // namespace TestCdg
