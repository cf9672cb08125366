// Writes the zip fuzzer's seeds: small song archives of the kinds the tests make, good ones
// and refused ones, so that every way through the reader starts from a real archive.
//   write_zip_seeds DIR  ->  DIR/zip/*

#include "archive/song_archive.h"
#include "support/archive_fixtures.h"

#include "seed_file.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>

using namespace TestArchive;
using Packing = Entry::Packing;
using Lock = Entry::Lock;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_zip_seeds DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/zip");
    QDir().mkpath(dir);

    // Short, so that the fuzzer's inputs stay small: the reader does not look into the sound.
    const QByteArray wav = sound(Format::Wav, 0.02);
    const QByteArray cdg = graphics(40);
    const QString song = QStringLiteral("song.wav");
    const QString songCdg = QStringLiteral("song.cdg");
    const QByteArray deflated = makeZip({{song, wav}, {songCdg, cdg}});
    const QByteArray stored =
        makeZip({{song, wav, Packing::Stored}, {songCdg, cdg, Packing::Stored}});

    writeSeed(dir, "deflated.zip", deflated);
    writeSeed(dir, "stored.zip", stored);
    writeSeed(dir, "folder.zip",
              makeZip({{QStringLiteral("Karaoke/"), {}},
                       {QStringLiteral("Karaoke/Artist - Song.WAV"), wav},
                       {QStringLiteral("Karaoke\\Artist - Song.cdg"), cdg, Packing::Stored},
                       {QStringLiteral("__MACOSX/Karaoke/._Artist - Song.WAV"), "resource"}}));
    writeSeed(dir, "two-sounds.zip", makeZip({{QStringLiteral("a.wav"), wav}, {song, wav}}));
    writeSeed(dir, "two-graphics.zip",
              makeZip({{song, wav}, {QStringLiteral("other.cdg"), cdg}, {songCdg, cdg}}));
    writeSeed(dir, "locked.zip",
              makeZip({{song, wav, Packing::Deflated, Lock::Pkware},
                       {songCdg, cdg, Packing::Stored, Lock::Aes}}));
    writeSeed(dir, "empty.zip", emptyZip());
    writeSeed(dir, "midi.zip", makeZip({{QStringLiteral("song.kar"), "MThd"}}));
    writeSeed(dir, "leads-out.zip",
              makeZip({{QStringLiteral("karaoke/../../song.wav"), wav}, {songCdg, cdg}}));
    writeSeed(dir, "cut.zip", deflated.left(deflated.size() / 2));
    writeSeed(dir, "claims-more.zip", withDeclaredSize(deflated, song.toUtf8(), 1u << 30));
    writeSeed(dir, "claims-less.zip", withDeclaredSize(stored, song.toUtf8(), 100));
    writeSeed(
        dir, "graphics-too-big.zip",
        withDeclaredSize(stored, songCdg.toUtf8(), quint32(SongArchive::maxGraphicsBytes + 1)));
    writeSeed(dir, "damaged.zip", withDamagedData(stored, songCdg.toUtf8()));
    return 0;
}
