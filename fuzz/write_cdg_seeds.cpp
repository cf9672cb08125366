// Writes the CD+G fuzzer's seeds: every instruction once, and a few seconds of a song.
//   write_cdg_seeds DIR  ->  DIR/cdg/*

#include "support/cdg_fixtures.h"

#include "seed_file.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>

using namespace TestCdg;

// Builds one packet stream in memory, saves it whole and cut short, and adds a generated song
// beside them.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_cdg_seeds DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/cdg");
    QDir().mkpath(dir);

    std::array<Rgb4, 8> colours{};
    // Each component stays within 0 to 15: i = 7 gives {7, 8, 14}.
    for (int i = 0; i < 8; ++i) colours[std::size_t(i)] = {i, 15 - i, i * 2};
    CdgWriter every;
    every.memoryPreset(1, 0)
        .borderPreset(2)
        .colours(false, colours)
        .colours(true, colours)
        .tile(3, 4, 1, 1, patternRows())
        .tile(5, 6, 1, 1, patternRows(), true)
        .scroll(false, 7, 1, 2, 2, 5)
        .scroll(true, 0, 2, 0, 1, 11)
        .transparent(8)
        .raw(0x08, 6, {1, 2, 3, 4});
    writeSeed(dir, "every.cdg", every.bytes());
    writeSeed(dir, "song.cdg", song(5));
    // Seven bytes are fewer than a 24-byte CD+G packet holds, so this seed ends inside a packet.
    writeSeed(dir, "cut.cdg", every.bytes().left(every.bytes().size() - 7));
    return 0;
}
