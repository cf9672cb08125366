/*
 * Finds the sound and reads the graphics of a song from a single path, choosing the way by
 * fileKind(). soundFile() and graphicsBeside() both look for neighbours through
 * besideWithExtension(). readGraphics() goes through SongArchive for a zip and readFile() for a
 * loose file, and both ways end in found(), which turns empty data into a failure. No state is
 * kept between calls.
 */
#include "archive/song_files.h"

#include "archive/file_kind.h"
#include "archive/song_archive.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace SongFiles {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("SongFiles", text);
}

// The file beside path of the same base name with extension (lower case) in any case, or
// empty. Every spelling is tried, the usual ones first, as a folder of thousands of songs
// would take longer to list.
QString besideWithExtension(const QString& path, QStringView extension) {
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot in a folder's name is no extension: in "a.b/song" the dot at 1 lies before the slash
    // at 3.
    if (dot < 0 || dot < path.lastIndexOf(u'/'))
        return {};
    const QString base = path.left(dot + 1);
    // One bit for each letter, set for upper case. Three letters give all = 7, and for "cdg" the
    // value 5 (bits 0 and 2) spells "CdG".
    const unsigned all = (1u << extension.size()) - 1;
    const auto spelled = [&](unsigned upper) {
        QString name = base;
        for (qsizetype i = 0; i < extension.size(); ++i)
            name += upper & (1u << i) ? extension[i].toUpper() : extension[i];
        return name;
    };
    for (unsigned upper : {0u, all})
        if (const QString name = spelled(upper); QFileInfo(name).isFile())
            return name;
    // 0 and all have been tried above, so only the mixed spellings are left.
    for (unsigned upper = 1; upper < all; ++upper)
        if (const QString name = spelled(upper); QFileInfo(name).isFile())
            return name;
    return {};
}

Graphics failed(const QString& error) {
    return {Graphics::Status::Failed, {}, error};
}

Graphics found(const QByteArray& data) {
    if (data.isEmpty())
        return failed(tr("Файл графики CD+G пуст."));
    return {Graphics::Status::Found, data, {}};
}

Graphics readFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return failed(tr("Файл графики CD+G не найден."));
    // Pipes and devices could make reading wait forever or never end.
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return failed(tr("Не удалось прочитать файл графики CD+G."));
    const QString tooBig = SongArchive::message(SongArchive::Fault::GraphicsTooBig);
    if (file.size() > SongArchive::maxGraphicsBytes)
        return failed(tooBig);
    // Read up to one byte over, in case the file grew since.
    const QByteArray data = file.read(SongArchive::maxGraphicsBytes + 1);
    // A read that fails partway can still return bytes, so the error is checked before the data
    // are used.
    if (file.error() != QFileDevice::NoError)
        return failed(tr("Не удалось прочитать файл графики CD+G."));
    if (data.size() > SongArchive::maxGraphicsBytes)
        return failed(tooBig);
    return found(data);
}

}  // namespace

QString soundFile(const QString& path, QString* error) {
    // Any other path comes back as given, without a check that the file exists.
    if (fileKind(path) != FileKind::Graphics)
        return path;
    // The array's order decides: with both song.mp3 and song.wav present, the MP3 is taken.
    for (QStringView extension : soundExtensions)
        if (QString sound = besideWithExtension(path, extension); !sound.isEmpty())
            return sound;
    *error =
        tr("Рядом с файлом графики CD+G нет звукового файла с тем же именем "
           "(MP3, OGG, FLAC, WAV).");
    return {};
}

QString graphicsBeside(const QString& soundPath) {
    return besideWithExtension(soundPath, u"cdg");
}

Graphics readGraphics(const QString& path) {
    switch (fileKind(path)) {
        case FileKind::Archive: {
            QString error;
            const auto archive = SongArchive::open(path, &error);
            if (!archive)
                return failed(error);
            // A default Graphics has the status None, so a zip without graphics is no failure.
            if (!archive->hasGraphics())
                return {};
            QByteArray data;
            if (!archive->readGraphics(&data, &error))
                return failed(error);
            return found(data);
        }
        case FileKind::Graphics:
            return readFile(path);
        case FileKind::Sound: {
            const QString graphics = graphicsBeside(path);
            return graphics.isEmpty() ? Graphics{} : readFile(graphics);
        }
        default:
            return {};
    }
}

}  // namespace SongFiles
