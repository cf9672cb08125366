#pragma once

// CD+G streams for the graphics tests, benchmark and fuzzers, written packet by packet: each
// instruction with its fields as given (out-of-range ones too), packets of other subcode
// channels, and a long song of the kind real discs carry. Qt Core only.

#include <QByteArray>
#include <QList>

#include <array>

namespace TestCdg {

// A colour of the disc's palette, 4 bits a channel.
struct Rgb4 {
    int r = 0;
    int g = 0;
    int b = 0;
};

class CdgWriter {
public:
    CdgWriter& memoryPreset(int colour, int repeat = 0);
    CdgWriter& borderPreset(int colour);
    // A 6 × 12 tile: bit 5 of each row is its leftmost pixel, set bits in colour1.
    CdgWriter& tile(int colour0, int colour1, int row, int column,
                    const std::array<quint8, 12>& rows, bool exclusiveOr = false);
    // hCommand/vCommand: 0 none, 1 right/down, 2 left/up.
    CdgWriter& scroll(bool copy, int colour, int hCommand, int hOffset, int vCommand, int vOffset);
    CdgWriter& transparent(int colour);
    // Eight colours, into entries 0..7 (high = false) or 8..15.
    CdgWriter& colours(bool high, const std::array<Rgb4, 8>& rgb);
    // A packet as it stands: command, instruction and up to 16 data bytes (from offset 4).
    CdgWriter& raw(quint8 command, quint8 instruction, const QList<quint8>& data = {});

    QByteArray bytes() const { return bytes_; }
    qsizetype packets() const { return bytes_.size() / 24; }

private:
    CdgWriter& graphics(quint8 instruction, const QList<quint8>& data);
    QByteArray bytes_;
};

// A tile of one colour everywhere (rows 0) or its colour1 everywhere (rows 0x3F).
std::array<quint8, 12> solidRows(bool set);
// A tile with a pattern that tells every pixel and row apart from its neighbours.
std::array<quint8, 12> patternRows();

// A song's worth of graphics: `seconds` at 300 packets a second, as karaoke discs draw them
// (presets repeated at the start, palette loads, words drawn tile by tile in normal and XOR
// blocks, scrolls, and the idle packets between).
QByteArray song(int seconds);

}  // namespace TestCdg
