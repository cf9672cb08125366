// The CD+G decoder against pictures drawn by the tests' own packet writer: each instruction on
// its own, the order they combine in, seeking, and bytes that are not a clean stream.

#include "cdg/cdg_decoder.h"
#include "support/cdg_fixtures.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <cstring>

using namespace Cdg;
using TestCdg::CdgWriter;
using TestCdg::Rgb4;

namespace {

// The memory as a picture of its own, for comparing and for working out what is expected.
struct Picture {
    // One byte for each pixel, row after row, holding a colour index and not an RGB value. It
    // starts as all zeros, which is also what a fresh decoder holds.
    QByteArray px = QByteArray(screenWidth * screenHeight, '\0');

    // Copies the pixels out, so the picture outlives the decoder: several tests pass a temporary
    // from decoded(). The copy takes px.size() bytes and so relies on the decoder's memory having
    // this same size and row order.
    static Picture of(const CdgDecoder& d) {
        Picture p;
        std::memcpy(p.px.data(), d.pixels(), std::size_t(p.px.size()));
        return p;
    }
    static Picture filled(int colour) {
        Picture p;
        p.px.fill(char(colour));
        return p;
    }
    // The cast to uchar keeps a byte above 127 from coming out negative. Neither at() nor set()
    // checks its coordinates, so callers must stay on the screen.
    int at(int x, int y) const { return uchar(px[y * screenWidth + x]); }
    void set(int x, int y, int c) { px[y * screenWidth + x] = char(c); }
    // Works out a tile without the decoder's help. Row and column count tiles, not pixels, and the
    // colours must already be masked to 0 to 15. With xr set, the tile's colour is combined with
    // what is there: 3 drawn over 5 leaves 6.
    void tile(int row, int column, int c0, int c1, const std::array<quint8, 12>& rows, bool xr) {
        for (int y = 0; y < tileHeight; ++y)
            for (int x = 0; x < tileWidth; ++x) {
                // Bit 5 is the leftmost pixel and bit 0 the rightmost. For a row byte of 0x21, x =
                // 0 tests 0x20 and x = 5 tests 0x01, so both ends get c1 and the four pixels
                // between them get c0.
                const int c = (rows[std::size_t(y)] & (0x20 >> x)) ? c1 : c0;
                const int px0 = column * tileWidth + x;
                const int py0 = row * tileHeight + y;
                set(px0, py0, xr ? at(px0, py0) ^ c : c);
            }
    }
};

// The first pixel that differs, for a message that says where.
QString difference(const Picture& actual, const Picture& expected) {
    // Scans line by line from the top, so the pixel reported is the first in reading order. An
    // empty string means the pictures are equal, which is what COMPARE_PICTURE tests for.
    for (int y = 0; y < screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x)
            if (actual.at(x, y) != expected.at(x, y))
                return QStringLiteral("pixel (%1, %2) is %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(actual.at(x, y))
                    .arg(expected.at(x, y));
    return {};
}

// A macro and not a function, because QVERIFY2 returns from the function it stands in: here that
// ends the test itself and reports the line of the comparison. The do-while makes it a single
// statement, usable under an if without braces.
#define COMPARE_PICTURE(actual, expected)                 \
    do {                                                  \
        const QString why = difference(actual, expected); \
        QVERIFY2(why.isEmpty(), qPrintable(why));         \
    } while (false)

// Feeds the whole stream in one call to a decoder of its own, so nothing carries over from one row
// of test data to the next.
CdgDecoder decoded(const QByteArray& bytes) {
    CdgDecoder d;
    d.feed(bytes);
    return d;
}

// A picture with every tile different: each tile's colours and pattern from its place.
CdgWriter tiled() {
    CdgWriter w;
    for (int row = 0; row < tileRows; ++row)
        for (int column = 0; column < tileColumns; ++column) {
            std::array<quint8, 12> rows = TestCdg::patternRows();
            rows[std::size_t(row % 12)] = quint8(column);
            w.tile(column % 16, (row + 5) % 16, row, column, rows);
        }
    return w;
}

// Uses the same formulas as tiled() for colours and pattern, so the two must be changed together.
// Picture::tile takes row and column first and the writer takes the colours first.
Picture tiledPicture() {
    Picture p;
    for (int row = 0; row < tileRows; ++row)
        for (int column = 0; column < tileColumns; ++column) {
            std::array<quint8, 12> rows = TestCdg::patternRows();
            rows[std::size_t(row % 12)] = quint8(column);
            p.tile(row, column, column % 16, (row + 5) % 16, rows, false);
        }
    return p;
}

// The lower edges are exclusive and the upper ones inclusive: x == borderWidth is already inside,
// while x == screenWidth - borderWidth is border again.
bool inBorder(int x, int y) {
    return x < borderWidth || x >= screenWidth - borderWidth || y < borderHeight ||
           y >= screenHeight - borderHeight;
}

}  // namespace

// Qt Test runs each slot once for every row its _data partner adds. Most tests write a stream with
// CdgWriter, decode it, and compare the memory with a Picture worked out separately; colours,
// offsets and packet counts are read from the decoder directly.
class TestCdgDecoder : public QObject {
    Q_OBJECT

private slots:
    void freshDecoder();
    void memoryPreset_data();
    void memoryPreset();
    void borderPreset_data();
    void borderPreset();
    void tileBlock_data();
    void tileBlock();
    void tileBlockXor_data();
    void tileBlockXor();
    void scroll_data();
    void scroll();
    void transparentColour_data();
    void transparentColour();
    void colourTable_data();
    void colourTable();
    void badInput_data();
    void badInput();
    void seeking_data();
    void seeking();
    void changesOnlyWhenShownStateMoves();
};

void TestCdgDecoder::freshDecoder() {
    const CdgDecoder d;
    COMPARE_PICTURE(Picture::of(d), Picture::filled(0));
    QCOMPARE(d.borderColour(), 0);
    // No transparent colour is -1, because 0 is itself a colour that can be made transparent.
    QCOMPARE(d.transparentColour(), -1);
    QCOMPARE(d.hOffset(), 0);
    QCOMPARE(d.vOffset(), 0);
    // Black with full alpha: before any colour table is loaded, the whole palette is opaque.
    for (quint32 c : d.palette()) QCOMPARE(c, 0xFF000000u);
}

void TestCdgDecoder::memoryPreset_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("colour");

    QTest::newRow("colour 5") << CdgWriter().memoryPreset(5).bytes() << 5;
    QTest::newRow("colour 15, repeat 7") << CdgWriter().memoryPreset(15, 7).bytes() << 15;
    // Only the low four bits name the colour: 0x3A & 0x0F is 0xA.
    QTest::newRow("6-bit byte masked to the colour")
        << CdgWriter().memoryPreset(0x3A).bytes() << 0xA;
    // The preset has to cover the border area as well as the tiles, so nothing of colour 3 may
    // remain.
    QTest::newRow("over tiles and a border")
        << tiled().borderPreset(3).memoryPreset(9).bytes() << 9;
    // A preset may be repeated in a run, but a new colour must be obeyed even though its repeat
    // number starts at 0 again.
    QTest::newRow("run of presets, last colour wins")
        << CdgWriter().memoryPreset(2, 0).memoryPreset(2, 1).memoryPreset(4, 0).bytes() << 4;
    // The tile drawn in between, colour 1 at row 3, column 3, must be wiped by the second preset.
    // A decoder that skips repeats by remembering the last preset colour has to forget it once
    // something is drawn.
    QTest::newRow("back to the colour of an earlier run")
        << CdgWriter()
               .memoryPreset(2)
               .tile(0, 1, 3, 3, TestCdg::solidRows(true))
               .memoryPreset(2)
               .bytes()
        << 2;
}

void TestCdgDecoder::memoryPreset() {
    QFETCH(QByteArray, stream);
    QFETCH(int, colour);
    COMPARE_PICTURE(Picture::of(decoded(stream)), Picture::filled(colour));
}

void TestCdgDecoder::borderPreset_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("border");
    QTest::addColumn<int>("inside");  // -1: the tiled picture

    QTest::newRow("over a preset") << CdgWriter().memoryPreset(2).borderPreset(7).bytes() << 7 << 2;
    // 0x2F & 0x0F is 15. Nothing else was drawn, so the inside keeps the 0 of a fresh decoder.
    QTest::newRow("masked") << CdgWriter().borderPreset(0x2F).bytes() << 0xF << 0;
    QTest::newRow("over tiles, the inside kept") << tiled().borderPreset(12).bytes() << 12 << -1;
    QTest::newRow("the last border wins")
        << CdgWriter().borderPreset(1).borderPreset(6).bytes() << 6 << 0;
}

void TestCdgDecoder::borderPreset() {
    QFETCH(QByteArray, stream);
    QFETCH(int, border);
    QFETCH(int, inside);
    const CdgDecoder d = decoded(stream);
    // The colour is checked on its own as well as in the pixels, since the decoder reports it
    // separately.
    QCOMPARE(d.borderColour(), border);
    // Starts from the picture as it was before the border instruction; the loop then lays the
    // border over it, so a border that spilled inwards would show.
    Picture expected = inside < 0 ? tiledPicture() : Picture::filled(inside);
    for (int y = 0; y < screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x)
            if (inBorder(x, y))
                expected.set(x, y, border);
    COMPARE_PICTURE(Picture::of(d), expected);
}

void TestCdgDecoder::tileBlock_data() {
    QTest::addColumn<int>("colour0");
    QTest::addColumn<int>("colour1");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("pattern");

    QTest::newRow("first visible tile") << 3 << 12 << 1 << 1 << true;
    QTest::newRow("top left, in the border") << 1 << 2 << 0 << 0 << true;
    // Tiles may be drawn in the border too. This is the last valid place: rows run from 0 to 17
    // and columns from 0 to 49.
    QTest::newRow("bottom right, in the border") << 4 << 9 << 17 << 49 << true;
    QTest::newRow("last visible tile") << 14 << 15 << 16 << 48 << true;
    QTest::newRow("solid colour1") << 0 << 11 << 8 << 20 << false;
    // 0x31 becomes 1 and 0x2E becomes 14.
    QTest::newRow("colours masked to 4 bits") << 0x31 << 0x2E << 5 << 7 << true;
}

void TestCdgDecoder::tileBlock() {
    QFETCH(int, colour0);
    QFETCH(int, colour1);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(bool, pattern);
    const auto rows = pattern ? TestCdg::patternRows() : TestCdg::solidRows(true);
    // The background is 6, which no row of the data uses as a tile colour, so a pixel left undrawn
    // or drawn outside the tile is noticed.
    const CdgDecoder d =
        decoded(CdgWriter().memoryPreset(6).tile(colour0, colour1, row, column, rows).bytes());
    Picture expected = Picture::filled(6);
    // The masking is done here because Picture::tile stores the colours as they are given.
    expected.tile(row, column, colour0 & 0xF, colour1 & 0xF, rows, false);
    COMPARE_PICTURE(Picture::of(d), expected);
    // The leftmost pixel is bit 5: the pattern's first row is 0x21, set at both ends.
    if (pattern) {
        // These three read the decoder's pixel() directly, so they hold without relying on
        // Picture::tile.
        QCOMPARE(d.pixel(column * tileWidth, row * tileHeight), colour1 & 0xF);
        QCOMPARE(d.pixel(column * tileWidth + 1, row * tileHeight), colour0 & 0xF);
        QCOMPARE(d.pixel(column * tileWidth + 5, row * tileHeight), colour1 & 0xF);
    }
}

void TestCdgDecoder::tileBlockXor_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("expected");  // the picture's pixels

    const auto pattern = TestCdg::patternRows();
    const auto solid = TestCdg::solidRows(true);

    // Picture::tile takes row, column, colours, while the writer takes colours, row, column. The
    // first tile leaves 5 and 10; the solid one then combines 3 with each pixel, giving 5 ^ 3 = 6
    // and 10 ^ 3 = 9.
    Picture over = Picture::filled(1);
    over.tile(4, 10, 5, 10, pattern, false);
    over.tile(4, 10, 0, 3, solid, true);
    QTest::newRow("colour1 over a normal tile") << CdgWriter()
                                                       .memoryPreset(1)
                                                       .tile(5, 10, 4, 10, pattern)
                                                       .tile(0, 3, 4, 10, solid, true)
                                                       .bytes()
                                                << over.px;

    // Both colours take part, not only colour1: over 7, colour 7 gives 0 and colour 9 gives 14.
    Picture both = Picture::filled(7);
    both.tile(2, 2, 7, 9, pattern, true);
    QTest::newRow("both colours over a preset")
        << CdgWriter().memoryPreset(7).tile(7, 9, 2, 2, pattern, true).bytes() << both.px;

    // XOR undoes itself: 4 ^ 6 is 2, and 2 ^ 6 is 4 again.
    QTest::newRow("twice restores the picture") << CdgWriter()
                                                       .memoryPreset(4)
                                                       .tile(6, 13, 9, 30, pattern, true)
                                                       .tile(6, 13, 9, 30, pattern, true)
                                                       .bytes()
                                                << Picture::filled(4).px;

    // The colours must be masked before the XOR: 0x30 counts as 0 and leaves 15, and 0x3F counts
    // as 15 and gives 0. Unmasked, 15 ^ 0x30 would be 63, beyond the 16 colours.
    Picture masked = Picture::filled(15);
    masked.tile(3, 3, 0x0, 0xF, pattern, true);
    QTest::newRow("masked colours stay in the palette")
        << CdgWriter().memoryPreset(15).tile(0x30, 0x3F, 3, 3, pattern, true).bytes() << masked.px;
}

void TestCdgDecoder::tileBlockXor() {
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, expected);
    Picture want;
    want.px = expected;
    COMPARE_PICTURE(Picture::of(decoded(stream)), want);
}

void TestCdgDecoder::scroll_data() {
    QTest::addColumn<bool>("copy");
    QTest::addColumn<int>("hCommand");
    QTest::addColumn<int>("hOffset");
    QTest::addColumn<int>("vCommand");
    QTest::addColumn<int>("vOffset");
    // The direction the content moves, in pixels: positive dx is right, positive dy is down. A
    // scroll moves by one whole tile, 6 across or 12 down.
    QTest::addColumn<int>("dx");  // where the picture moves
    QTest::addColumn<int>("dy");

    QTest::newRow("preset right") << false << 1 << 0 << 0 << 0 << 6 << 0;
    // The command moves the memory, and the offset is a separate value carried by the same
    // instruction: the picture goes left by 6, not by 9.
    QTest::newRow("preset left") << false << 2 << 3 << 0 << 0 << -6 << 0;
    QTest::newRow("preset down") << false << 0 << 0 << 1 << 0 << 0 << 12;
    QTest::newRow("preset up, offsets") << false << 0 << 5 << 2 << 11 << 0 << -12;
    QTest::newRow("preset left and up") << false << 2 << 0 << 2 << 0 << -6 << -12;
    QTest::newRow("copy right") << true << 1 << 2 << 0 << 0 << 6 << 0;
    QTest::newRow("copy left") << true << 2 << 0 << 0 << 4 << -6 << 0;
    QTest::newRow("copy down") << true << 0 << 0 << 1 << 7 << 0 << 12;
    QTest::newRow("copy up") << true << 0 << 1 << 2 << 0 << 0 << -12;
    QTest::newRow("copy right and down") << true << 1 << 0 << 1 << 0 << 6 << 12;
    // With both commands 0 the memory stays as it is and only the offsets change.
    QTest::newRow("offsets only, copy") << true << 0 << 4 << 0 << 9 << 0 << 0;
    QTest::newRow("offsets only, preset") << false << 0 << 1 << 0 << 2 << 0 << 0;
    QTest::newRow("command 3 scrolls nowhere") << true << 3 << 0 << 3 << 0 << 0 << 0;
}

void TestCdgDecoder::scroll() {
    QFETCH(bool, copy);
    QFETCH(int, hCommand);
    QFETCH(int, hOffset);
    QFETCH(int, vCommand);
    QFETCH(int, vOffset);
    QFETCH(int, dx);
    QFETCH(int, dy);
    // Also sent with the copy scrolls, where the expected picture ignores it: there the edge is
    // filled by what left the other side.
    const int fill = 13;
    const CdgDecoder d =
        decoded(tiled().scroll(copy, fill, hCommand, hOffset, vCommand, vOffset).bytes());
    const Picture before = tiledPicture();
    Picture expected;
    for (int y = 0; y < screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x) {
            // Works backwards from each target pixel to where it came from. Moving right by 6, x =
            // 10 comes from 4, while x = 3 comes from -3: a preset scroll fills that with the
            // colour, a copy scroll wraps it to screenWidth - 3.
            const int fromX = x - dx;
            const int fromY = y - dy;
            const bool outside =
                fromX < 0 || fromX >= screenWidth || fromY < 0 || fromY >= screenHeight;
            if (outside && !copy)
                expected.set(x, y, fill);
            else
                expected.set(x, y,
                             before.at((fromX + screenWidth) % screenWidth,
                                       (fromY + screenHeight) % screenHeight));
        }
    COMPARE_PICTURE(Picture::of(d), expected);
    // The offsets are only reported. They must not shift the pixels, which the comparison above
    // would show.
    QCOMPARE(d.hOffset(), hOffset);
    QCOMPARE(d.vOffset(), vOffset);
}

void TestCdgDecoder::transparentColour_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("transparent");

    QTest::newRow("colour 0") << CdgWriter().transparent(0).bytes() << 0;
    QTest::newRow("colour 9") << CdgWriter().transparent(9).bytes() << 9;
    QTest::newRow("masked") << CdgWriter().transparent(0x3C).bytes() << 0xC;
    QTest::newRow("the last one wins") << CdgWriter().transparent(3).transparent(14).bytes() << 14;
    // The table rewrites entries 0 to 7, entry 2 among them, and the transparency must survive
    // that.
    QTest::newRow("kept over a colour table")
        << CdgWriter().transparent(2).colours(false, {}).bytes() << 2;
}

void TestCdgDecoder::transparentColour() {
    QFETCH(QByteArray, stream);
    QFETCH(int, transparent);
    const CdgDecoder d = decoded(stream);
    QCOMPARE(d.transparentColour(), transparent);
    const auto palette = d.palette();
    // The top byte of an entry is its alpha: 0 for the transparent colour and 0xFF for all the
    // others.
    for (int i = 0; i < colourCount; ++i)
        QCOMPARE(palette[std::size_t(i)] >> 24, i == transparent ? 0u : 0xFFu);
    // The pixels do not change: only how the colour is shown.
    COMPARE_PICTURE(Picture::of(d), Picture::filled(0));
}

void TestCdgDecoder::colourTable_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<quint32>>("palette");  // the 16 entries' RGB, alpha left out

    std::array<Rgb4, 8> low{};
    std::array<Rgb4, 8> high{};
    QList<quint32> lowRgb;
    QList<quint32> highRgb;
    // Every channel value used, each channel told apart from the others.
    for (int i = 0; i < 8; ++i) {
        low[std::size_t(i)] = {i, 15 - i, (i * 5) % 16};
        high[std::size_t(i)] = {15 - 2 * i, i * 2 + 1, (i * 7 + 3) % 16};
        // A 4-bit channel becomes 8 bits by multiplying by 0x11, so 0 stays 0 and 15 becomes 0xFF.
        // Entry 1 has red 1, green 14 and blue 5, which gives 0x11EE55.
        lowRgb << (quint32(i * 0x11) << 16 | quint32((15 - i) * 0x11) << 8 |
                   quint32((i * 5) % 16 * 0x11));
        highRgb << (quint32((15 - 2 * i) * 0x11) << 16 | quint32((i * 2 + 1) * 0x11) << 8 |
                    quint32((i * 7 + 3) % 16 * 0x11));
    }
    // The half of the palette that a table does not load must stay black.
    const QList<quint32> black(8, 0);

    QTest::newRow("low") << CdgWriter().colours(false, low).bytes() << (lowRgb + black);
    QTest::newRow("high") << CdgWriter().colours(true, high).bytes() << (black + highRgb);
    // Loaded in the reverse order, to show that each table touches only its own eight entries.
    QTest::newRow("both") << CdgWriter().colours(true, high).colours(false, low).bytes()
                          << (lowRgb + highRgb);
    QTest::newRow("reloaded") << CdgWriter().colours(false, low).colours(false, {}).bytes()
                              << (black + black);

    // The two top bits of each data byte belong to the subcode's other channels.
    QList<quint8> noisy;
    for (int i = 0; i < 8; ++i) {
        const Rgb4 c = low[std::size_t(i)];
        // A colour takes two bytes: red and the top two bits of green, then the low two bits of
        // green and blue. Entry 1 (1, 14, 5) packs to 0x07 and 0x25, and the extra top bits turn
        // these into 0xC7 and 0xA5.
        noisy << quint8(0xC0 | c.r << 2 | c.g >> 2) << quint8(0x80 | (c.g & 3) << 4 | c.b);
    }
    QTest::newRow("top bits ignored")
        << CdgWriter().raw(0x09, 30, noisy).bytes() << (lowRgb + black);
}

void TestCdgDecoder::colourTable() {
    QFETCH(QByteArray, stream);
    QFETCH(QList<quint32>, palette);
    const auto actual = decoded(stream).palette();
    for (int i = 0; i < colourCount; ++i)
        QCOMPARE(actual[std::size_t(i)], 0xFF000000u | palette[i]);
}

void TestCdgDecoder::badInput_data() {
    QTest::addColumn<QByteArray>("stream");
    // Counts whole packets, including those whose content is ignored; an incomplete one at the end
    // does not count.
    QTest::addColumn<qint64>("packets");
    QTest::addColumn<QByteArray>("expected");  // the picture's pixels; empty: only in range

    const QByteArray black = Picture::filled(0).px;
    const auto solid = TestCdg::solidRows(true);
    QTest::newRow("empty") << QByteArray() << qint64(0) << black;
    QTest::newRow("23 bytes") << CdgWriter().memoryPreset(5).bytes().left(23) << qint64(0) << black;
    // 36 bytes are one packet of 24 and half of the next, so the preset to 9 must not take effect.
    QTest::newRow("a packet and a half")
        << (CdgWriter().memoryPreset(5).memoryPreset(9).bytes().left(36)) << qint64(1)
        << Picture::filled(5).px;
    // 18 is the first row past the end and 31 the largest that five bits can hold. Such a tile is
    // dropped whole, but its packet still counts.
    QTest::newRow("row out of range")
        << CdgWriter().tile(1, 2, 18, 3, solid).tile(1, 2, 31, 3, solid).bytes() << qint64(2)
        << black;
    // The same for columns: 50 is the first past the end, 63 the largest six-bit value.
    QTest::newRow("column out of range")
        << CdgWriter().tile(1, 2, 3, 50, solid).tile(1, 2, 3, 63, solid).bytes() << qint64(2)
        << black;
    // Row bits above the 5 are the subcode's other channels, as in every data byte.
    Picture masked;
    // 0x23 & 0x1F is 3, so the tile lands in row 3 and is not rejected.
    masked.tile(3, 4, 1, 2, solid, false);
    QTest::newRow("row with top bits")
        << CdgWriter().tile(1, 2, 0x23, 4, solid).bytes() << qint64(1) << masked.px;
    // The command is the low six bits and must equal 0x09. These include its neighbours 0x08 and
    // 0x0A, with instructions and data that would otherwise draw.
    QTest::newRow("not CD+G packets") << CdgWriter()
                                             .raw(0x08, 1, {5})
                                             .raw(0x0A, 6, {1, 2, 3, 3, 0x3F})
                                             .raw(0x00, 2, {7})
                                             .raw(0x38, 1, {5})
                                             .bytes()
                                      << qint64(4) << black;
    QTest::newRow("unknown instructions")
        << CdgWriter().raw(0x09, 3, {5}).raw(0x09, 0, {5}).raw(0x09, 63, {5}).bytes() << qint64(3)
        << black;
    // Masked to six bits, 0xC9 is the command 0x09 and 0x41 is instruction 1, the memory preset.
    QTest::newRow("command's top bits are not its own")
        << CdgWriter().raw(0xC9, 0x41, {5}).bytes() << qint64(1) << Picture::filled(5).px;

    // The seed is fixed, so a failing row can be run again with the same bytes.
    QRandomGenerator random(20261222);
    // Two of the sizes leave a partial packet behind: 24 * 7 + 5 is 173 bytes, and only 7 packets
    // are expected from it.
    for (int n : {24 * 7 + 5, 24 * 500, 24 * 3000 + 11}) {
        QByteArray noise(n, '\0');
        for (char& c : noise) c = char(random.bounded(256));
        // Half the packets made CD+G, so that every instruction is hit with nonsense data.
        for (int at = 0; at + 24 <= n; at += 48) noise[at] = char(0x09);
        QTest::newRow(qPrintable(QStringLiteral("random %1 bytes").arg(n)))
            << noise << qint64(n / 24) << QByteArray();
    }
}

void TestCdgDecoder::badInput() {
    QFETCH(QByteArray, stream);
    QFETCH(qint64, packets);
    QFETCH(QByteArray, expected);

    CdgDecoder fed;
    fed.feed(stream);
    CdgDecoder seeked;
    // A target far beyond the stream must stop at its last whole packet. Decoding by feed() and by
    // decodeTo() then has to end in the same state.
    seeked.decodeTo(1 << 30, stream);
    for (const CdgDecoder* d : {&fed, &seeked}) {
        QCOMPARE(d->packets(), packets);
        const Picture actual = Picture::of(*d);
        if (!expected.isEmpty()) {
            Picture want;
            want.px = expected;
            COMPARE_PICTURE(actual, want);
        }
        // The one demand that random data can be held to: whatever arrives, each value stays in
        // the range that a palette lookup or an offset within a tile needs.
        for (char c : actual.px) QVERIFY(uchar(c) < colourCount);
        QVERIFY(d->borderColour() >= 0 && d->borderColour() < colourCount);
        QVERIFY(d->transparentColour() >= -1 && d->transparentColour() < colourCount);
        QVERIFY(d->hOffset() >= 0 && d->hOffset() < tileWidth);
        QVERIFY(d->vOffset() >= 0 && d->vOffset() < tileHeight);
    }
    COMPARE_PICTURE(Picture::of(seeked), Picture::of(fed));
}

void TestCdgDecoder::seeking_data() {
    QTest::addColumn<QList<qint64>>("steps");  // decodeTo these packet counts, in turn

    QTest::newRow("forward") << QList<qint64>{100, 2000, 4000};
    QTest::newRow("back") << QList<qint64>{4000, 1000};
    QTest::newRow("back to the start") << QList<qint64>{3000, 0};
    QTest::newRow("past the end") << QList<qint64>{3000, 1 << 20};
    // The last step goes back by a single packet, the shortest way to end up behind the current
    // position.
    QTest::newRow("back and forth") << QList<qint64>{2500, 300, 2600, 2599};
}

void TestCdgDecoder::seeking() {
    QFETCH(QList<qint64>, steps);
    const QByteArray song = TestCdg::song(15);  // 4500 packets
    CdgDecoder d;
    for (qint64 step : steps) d.decodeTo(step, song);
    // A step past the end is clamped to the 4500 packets of the song, so 1 << 20 gives 4500.
    const qint64 last = std::min<qint64>(steps.last(), song.size() / packetSize);
    QCOMPARE(d.packets(), last);

    // The same state as decoding that much once, and as feeding it in uneven slices.
    CdgDecoder once;
    once.feed(QByteArrayView(song).first(last * packetSize));
    CdgDecoder sliced;
    // The slices are 1, 8, 15, 22, 29, 36, 43, 50, 7, 14 bytes and so on. Most end in the middle
    // of a packet, so feed() has to keep the incomplete part for the next call. The std::min cuts
    // the final slice at the target.
    for (qsizetype at = 0, n = 1; at < last * packetSize; at += n, n = n % 50 + 7)
        sliced.feed(QByteArrayView(song).sliced(at, std::min(n, last * packetSize - at)));
    for (const CdgDecoder* other : {&once, &sliced}) {
        COMPARE_PICTURE(Picture::of(d), Picture::of(*other));
        QCOMPARE(d.palette(), other->palette());
        QCOMPARE(d.borderColour(), other->borderColour());
        QCOMPARE(d.hOffset(), other->hOffset());
        QCOMPARE(d.vOffset(), other->vOffset());
        QCOMPARE(other->packets(), last);
    }

    // Another file is decoded from its own first packet, not on top of this one.
    // Seeking forward in it too: its first packet presets the memory, idle packets follow.
    const QByteArray other =
        CdgWriter().memoryPreset(3).bytes() + QByteArray((last + 20) * packetSize, '\0');
    // The target lies ahead of the current position, so the position alone does not show that the
    // bytes are another file's. Simply going on would read idle packets and keep the song's
    // picture. The other file is longer than last + 10 packets, so nothing is clamped.
    d.decodeTo(last + 10, other);
    QCOMPARE(d.packets(), last + 10);
    COMPARE_PICTURE(Picture::of(d), Picture::filled(3));
}

void TestCdgDecoder::changesOnlyWhenShownStateMoves() {
    CdgDecoder d;
    d.feed(CdgWriter().memoryPreset(2).bytes());
    // The counter's value at the last accepted change. The checks below share it and the decoder,
    // so each one depends on the state left by those before it, and their order matters.
    quint64 seen = d.changes();
    const auto unchanged = [&](const QByteArray& bytes) {
        d.feed(bytes);
        return d.changes() == seen;
    };
    // Moves seen forward, which unchanged() does not do, so that the next check starts from the
    // new count.
    const auto changed = [&](const QByteArray& bytes) {
        d.feed(bytes);
        const bool moved = d.changes() != seen;
        seen = d.changes();
        return moved;
    };
    QVERIFY(unchanged(CdgWriter().raw(0, 0).raw(0x08, 6, {1, 2, 3, 3, 0x3F}).bytes()));
    // The memory is already filled with 2, so repeats of that preset alter nothing.
    QVERIFY(unchanged(CdgWriter().memoryPreset(2, 1).memoryPreset(2, 2).bytes()));
    QVERIFY(unchanged(CdgWriter().tile(1, 2, 18, 0, TestCdg::solidRows(true)).bytes()));
    QVERIFY(changed(CdgWriter().tile(1, 2, 3, 4, TestCdg::solidRows(true)).bytes()));
    // After a drawing, the same preset must fill the memory again.
    QVERIFY(changed(CdgWriter().memoryPreset(2).bytes()));
    COMPARE_PICTURE(Picture::of(d), Picture::filled(2));
    // A scroll without movement still counts when an offset changes, here the horizontal one from
    // 0 to 3. Sent again with the same offset, it must not count.
    QVERIFY(changed(CdgWriter().scroll(true, 0, 0, 3, 0, 0).bytes()));
    QVERIFY(unchanged(CdgWriter().scroll(true, 0, 0, 3, 0, 0).bytes()));
    QVERIFY(changed(CdgWriter().transparent(4).bytes()));
    // Entries 0 to 7 were already black, so loading a table counts as a change even when its
    // colours are the same as before.
    QVERIFY(changed(CdgWriter().colours(false, {}).bytes()));
}

// Provides a main() with no GUI, which is enough as only memory is compared. The moc file is
// included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCdgDecoder)
#include "test_cdg_decoder.moc"
