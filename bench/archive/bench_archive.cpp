// Figures for MP3+G songs: how much longer the first sound of a 4-minute MP3 takes when it is
// opened from a zip (stored or deflated) or through its .cdg than as a bare file, and what
// reading its graphics costs. The goal is 10 ms over the bare file.
//
//   bench_archive [runs]

#include "archive/song_files.h"
#include "sound_engine/audio_track.h"
#include "step_timing.h"
#include "support/archive_fixtures.h"
#include "support/cdg_fixtures.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace TestArchive;

// Writes one generated song to a temporary directory in four forms, then hands measure() closures
// that each do a complete open and read, so no track or graphics carry over from one step to the
// next. The sound steps share one sample buffer, and every step adds a value it read to a common
// checksum, printed at the end so that the work has a visible result. A step that fails ends the
// process with status 1 instead of leaving its time among the figures.
int main(int argc, char** argv) {
    // Text that is not a number gives 0 from atoi, which the lower bound turns into one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    QTemporaryDir dir;
    const QByteArray mp3 = sound(Format::Mp3, 240);
    const QByteArray cdg = TestCdg::song(240);
    const QString bare = write(dir.path(), QStringLiteral("song.mp3"), mp3);
    const QString beside = write(dir.path(), QStringLiteral("song.cdg"), cdg);
    // Both entries get the same packing, so the sound and graphics figures of an archive compare
    // one method.
    const auto zipped = [&](const char* name, Entry::Packing packing) {
        const QByteArray archive = makeZip({{QStringLiteral("song.mp3"), mp3, packing},
                                            {QStringLiteral("song.cdg"), cdg, packing}});
        std::printf("%s: %lld bytes\n", name, qint64(archive.size()));
        return write(dir.path(), QString::fromLatin1(name), archive);
    };
    const QString stored = zipped("stored.zip", Entry::Packing::Stored);
    const QString deflated = zipped("deflated.zip", Entry::Packing::Deflated);
    std::printf("MP3: 240 s, %lld bytes; CD+G: %lld bytes\n", qint64(mp3.size()),
                qint64(cdg.size()));

    std::vector<float> block(size_t(AudioTrack::maxReadFrames) * 2);
    double checksum = 0;
    const auto firstSound = [&](const QString& path) {
        // The closure runs after firstSound has returned, so it keeps its own copy of path; the
        // buffer and checksum stay shared by reference.
        return [&, path] {
            QString error;
            const auto track = AudioTrack::open(path, &error);
            if (!track || track->readStereo(block.data(), AudioTrack::maxReadFrames) <= 0) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(error));
                std::exit(1);
            }
            checksum += block[4000];
        };
    };
    measure("open + 4096 frames: bare .mp3", runs, firstSound(bare));
    measure("open + 4096 frames: through its .cdg", runs, firstSound(beside));
    measure("open + 4096 frames: stored zip", runs, firstSound(stored));
    measure("open + 4096 frames: deflated zip", runs, firstSound(deflated));

    const auto graphics = [&](const QString& path) {
        return [&, path] {
            const SongFiles::Graphics read = SongFiles::readGraphics(path);
            if (read.status != SongFiles::Graphics::Status::Found) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(read.error));
                std::exit(1);
            }
            checksum += read.data[1000];
        };
    };
    // The path is the .mp3: readGraphics has to reach song.cdg from it, so the two files share a
    // directory and base name.
    measure("readGraphics: .cdg beside the .mp3", runs, graphics(bare));
    measure("readGraphics: stored zip", runs, graphics(stored));
    measure("readGraphics: deflated zip", runs, graphics(deflated));
    std::printf("(checksum %g)\n", checksum);
    return 0;
}
