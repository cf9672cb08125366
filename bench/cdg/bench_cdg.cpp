// Figures for the karaoke disc graphics: a generated 4-minute .cdg (72 000 packets) decoded
// from the start, as a seek back or the first look at a song does, and fed in the slices a
// player's clock hands over. The goal is 20 ms for the whole song.
//
//   bench_cdg [runs]

#include "cdg/cdg_decoder.h"
#include "step_timing.h"
#include "support/cdg_fixtures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const QByteArray file = TestCdg::song(240);
    std::printf("song: %lld packets, %lld bytes\n", qint64(file.size() / Cdg::packetSize),
                qint64(file.size()));

    Cdg::CdgDecoder decoder;
    quint64 checksum = 0;
    measure("decodeTo the end, from the start", runs, [&] {
        decoder.reset();
        decoder.decodeTo(file.size() / Cdg::packetSize, file);
        checksum += decoder.pixels()[Cdg::screenWidth * 100 + 150];
    });
    measure("feed in 40 ms slices (12 packets)", runs, [&] {
        decoder.reset();
        for (qsizetype at = 0; at < file.size(); at += 12 * Cdg::packetSize)
            decoder.feed(QByteArrayView(file).sliced(
                at, std::min<qsizetype>(12 * Cdg::packetSize, file.size() - at)));
        checksum += decoder.pixels()[Cdg::screenWidth * 100 + 150];
    });
    std::printf("(checksum %llu)\n", static_cast<unsigned long long>(checksum));
    return 0;
}
