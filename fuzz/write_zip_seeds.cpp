// Writes the zip fuzzer's seeds: small song archives of the kinds the tests make, good ones
// and refused ones, so that every way through the reader starts from a real archive.
//   write_zip_seeds DIR  ->  DIR/zip/*

#include "archive/song_archive.h"
#include "support/archive_fixtures.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>

using namespace TestArchive;
using Packing = Entry::Packing;
using Lock = Entry::Lock;

namespace {

void write(const QString& dir, const char* name, const QByteArray& bytes) {
    QFile file(dir + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
}

}  // namespace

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

    write(dir, "deflated.zip", deflated);
    write(dir, "stored.zip", stored);
    write(dir, "folder.zip",
          makeZip({{QStringLiteral("Karaoke/"), {}},
                   {QStringLiteral("Karaoke/Artist - Song.WAV"), wav},
                   {QStringLiteral("Karaoke\\Artist - Song.cdg"), cdg, Packing::Stored},
                   {QStringLiteral("__MACOSX/Karaoke/._Artist - Song.WAV"), "resource"}}));
    write(dir, "two-sounds.zip", makeZip({{QStringLiteral("a.wav"), wav}, {song, wav}}));
    write(dir, "two-graphics.zip",
          makeZip({{song, wav}, {QStringLiteral("other.cdg"), cdg}, {songCdg, cdg}}));
    write(dir, "locked.zip",
          makeZip({{song, wav, Packing::Deflated, Lock::Pkware},
                   {songCdg, cdg, Packing::Stored, Lock::Aes}}));
    write(dir, "empty.zip", emptyZip());
    write(dir, "midi.zip", makeZip({{QStringLiteral("song.kar"), "MThd"}}));
    write(dir, "leads-out.zip",
          makeZip({{QStringLiteral("karaoke/../../song.wav"), wav}, {songCdg, cdg}}));
    write(dir, "cut.zip", deflated.left(deflated.size() / 2));
    write(dir, "claims-more.zip", withDeclaredSize(deflated, song.toUtf8(), 1u << 30));
    write(dir, "claims-less.zip", withDeclaredSize(stored, song.toUtf8(), 100));
    write(dir, "graphics-too-big.zip",
          withDeclaredSize(stored, songCdg.toUtf8(), quint32(SongArchive::maxGraphicsBytes + 1)));
    write(dir, "damaged.zip", withDamagedData(stored, songCdg.toUtf8()));
    return 0;
}
