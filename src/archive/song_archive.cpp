/*
 * Opens a zip through libzip, picks its one sound entry and at most one graphics entry, and hands
 * out their contents on request. open() takes a handle from openZip(), gives it to a shared
 * pointer and runs findSong(), which fills the fields that openSound() and readGraphics() later
 * rely on. What goes wrong travels as a Fault and becomes text only in message(). A sound that
 * cannot be used refuses the whole archive, while a graphics entry that is encrypted, too big or
 * ambiguous is refused only in readGraphics(), so the sound stays available.
 */
#include "archive/song_archive.h"

#include "archive/file_kind.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QFile>

#include <zip.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("SongArchive", text);
}

// The part of an entry's name after its folders. Archives made on Windows may separate them
// with backslashes.
QByteArrayView fileNameOf(QByteArrayView name) {
    // lastIndexOf() gives -1 when there is no separator, so slash + 1 is then 0 and the whole name
    // is kept.
    const qsizetype slash = std::max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
    return name.sliced(slash + 1);
}

QByteArrayView withoutExtension(QByteArrayView name) {
    const qsizetype dot = name.lastIndexOf('.');
    // The dot must come after the first character of the file name. In "a/.cdg" the name has 6
    // bytes and its last part 4, so a dot at 2 is not above 2 and nothing is cut; a dot in a
    // folder's name fails the same test.
    return dot > name.size() - fileNameOf(name).size() ? name.first(dot) : name;
}

// Whether unpacking the entry where its name says would put it outside the archive's folder.
bool leadsOut(QByteArrayView name) {
    if (name.startsWith('/') || name.startsWith('\\') || (name.size() >= 2 && name[1] == ':'))
        return true;
    qsizetype start = 0;
    // Runs one step past the last byte so that the final part is compared too. "a/../b" splits
    // into "a", ".." and "b" and is caught at the second; "a..b" is a single part and passes.
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '/' && name[i] != '\\')
            continue;
        if (name.sliced(start, i - start) == "..")
            return true;
        start = i + 1;
    }
    return false;
}

// What macOS adds to the archives it makes: a "._" resource file for every file, under
// __MACOSX/. It would count as a second sound file.
bool isMacMetadata(QByteArrayView name) {
    return name.startsWith("__MACOSX/") || fileNameOf(name).startsWith("._");
}

SongArchive::Fault openFault(int code, const QString& path) {
    switch (code) {
        case ZIP_ER_NOZIP: {
            // A file that starts as an archive does but has no end of one was cut short.
            QFile file(path);
            // A file that cannot be opened, or has fewer than four bytes, compares unequal and is
            // reported as NotZip.
            const bool begun = file.open(QIODevice::ReadOnly) && file.read(4) == "PK\x03\x04";
            return begun ? SongArchive::Fault::Damaged : SongArchive::Fault::NotZip;
        }
        case ZIP_ER_OPEN:
        case ZIP_ER_NOENT:
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
            return SongArchive::Fault::Unreadable;
        default:
            return SongArchive::Fault::Damaged;
    }
}

zip_t* openZip(const QString& path, int* code) {
#ifdef _WIN32
    zip_error_t error;
    zip_error_init(&error);
    // The path goes in as UTF-16, so names outside the system's code page can be opened as well.
    zip_source_t* source =
        zip_source_win32w_create(reinterpret_cast<const wchar_t*>(path.utf16()), 0, -1, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    // libzip takes over the source only when the opening succeeds; after a failure it is still
    // ours to free.
    if (source && !archive)
        zip_source_free(source);
    *code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    return archive;
#else
    return zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, code);
#endif
}

}  // namespace

QString SongArchive::message(Fault fault) {
    switch (fault) {
        case Fault::NotZip:
            return tr("Файл не является ZIP-архивом.");
        case Fault::Damaged:
            return tr("ZIP-архив повреждён или записан не до конца.");
        case Fault::Unreadable:
            return tr("Нет доступа к архиву.");
        case Fault::NoSound:
            return tr("В архиве нет звукового файла (MP3, OGG, FLAC, WAV).");
        case Fault::MidiInside:
            return tr("MIDI-файлы из архива программа не играет: распакуйте его.");
        case Fault::SeveralSounds:
            return tr("В архиве несколько звуковых файлов, и неясно, какой из них играть.");
        case Fault::SeveralGraphics:
            return tr(
                "В архиве несколько файлов графики CD+G, и неясно, какой из них "
                "показывать.");
        case Fault::Encrypted:
            return tr(
                "Файл в архиве защищён паролем. Распакуйте архив и откройте файл из "
                "папки.");
        case Fault::UnsafeName:
            return tr(
                "В архиве есть файл, имя которого ведёт за пределы архива. Такой архив "
                "программа не открывает.");
        case Fault::UnknownCompression:
            return tr("Файл в архиве сжат способом, который программа не знает.");
        case Fault::NoGraphics:
            return tr("В архиве нет файла графики CD+G.");
        case Fault::GraphicsTooBig:
            return tr("Файл графики CD+G слишком велик.");
    }
    // Reached only by a value outside the enum, as each named Fault returns above.
    return {};
}

std::unique_ptr<SongArchive> SongArchive::open(const QString& path, QString* error) {
    int code = ZIP_ER_OK;
    zip_t* opened = openZip(path, &code);
    if (!opened) {
        *error = message(openFault(code, path));
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<SongArchive> archive(new SongArchive);
    // Discarded, never closed: closing would write back any change.
    archive->zip_.reset(opened, zip_discard);
    // Has no value until findSong() fails; each of its paths that returns false writes the fault
    // first.
    Fault fault;
    if (!archive->findSong(&fault)) {
        *error = message(fault);
        return nullptr;
    }
    return archive;
}

SongArchive::~SongArchive() = default;

bool SongArchive::findSong(Fault* fault) {
    struct Graphics {
        QByteArrayView name;
        Entry entry;
        QString shownName;
    };
    // Candidates are kept until the loop ends, because the sound whose name decides between them
    // may come later in the archive.
    std::vector<Graphics> graphics;
    QByteArrayView soundRawName;
    bool midi = false;
    zip_t* archive = zip_.get();
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
    // unsigned bound.
    for (zip_uint64_t i = 0; i < zip_uint64_t(std::max<zip_int64_t>(count, 0)); ++i) {
        // The name's bytes as stored: they point into the archive's directory, which lives as
        // long as the archive.
        const char* raw = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
        if (!raw)
            continue;
        const QByteArrayView name(raw);
        if (name.endsWith('/') || isMacMetadata(name))
            continue;
        // Latin-1 maps each byte to one character, so a name in any encoding converts without
        // error, and an ASCII extension is still recognised.
        const FileKind kind = fileKind(QString::fromLatin1(fileNameOf(name)));
        // Only remembered, to choose the message when no sound turns up; MIDI beside a sound is
        // ignored.
        if (kind == FileKind::Midi)
            midi = true;
        if (kind != FileKind::Sound && kind != FileKind::Graphics)
            continue;
        // Only sound and graphics entries get this far, so such a name on any other file does not
        // refuse the archive.
        if (leadsOut(name)) {
            *fault = Fault::UnsafeName;
            return false;
        }
        zip_stat_t stat;
        if (zip_stat_index(archive, i, 0, &stat) != 0) {
            *fault = Fault::Damaged;
            return false;
        }
        Entry entry;
        entry.found = true;
        entry.index = i;
        // Capped before the cast, so that a size beyond the signed range does not become negative
        // and pass the limit in readGraphics().
        entry.size = qint64(std::min<zip_uint64_t>(stat.size, std::numeric_limits<qint64>::max()));
        entry.stored = stat.comp_method == ZIP_CM_STORE;
        entry.encrypted = stat.encryption_method != ZIP_EM_NONE;
        // The 0 asks whether libzip can unpack this method, not whether it can pack with it.
        entry.unpackable = zip_compression_method_supported(stat.comp_method, 0) != 0;
        // This name, converted to UTF-8 by libzip's guess, is only for showing; the matching below
        // uses the stored bytes.
        const QString shownName = QString::fromUtf8(zip_get_name(archive, i, ZIP_FL_ENC_GUESS));
        if (kind == FileKind::Graphics) {
            graphics.push_back({name, entry, shownName});
            continue;
        }
        if (sound_.found) {
            *fault = Fault::SeveralSounds;
            return false;
        }
        sound_ = entry;
        soundRawName = name;
        soundName_ = shownName;
    }
    if (!sound_.found) {
        *fault = midi ? Fault::MidiInside : Fault::NoSound;
        return false;
    }
    if (sound_.encrypted) {
        *fault = Fault::Encrypted;
        return false;
    }
    if (!sound_.unpackable) {
        *fault = Fault::UnknownCompression;
        return false;
    }

    // Of several .cdg files the one named as the sound is the song's.
    const auto sameName = [&graphics,
                           stem = withoutExtension(soundRawName)](const Graphics& candidate) {
        // A lone .cdg is taken whatever it is called. Among several, the whole stored name less
        // its extension must match, folders included: "x/Song.CDG" goes with "x/song.mp3" but not
        // with "y/song.mp3". If more than one matches, the first in the archive wins.
        return graphics.size() == 1 ||
               withoutExtension(candidate.name).compare(stem, Qt::CaseInsensitive) == 0;
    };
    const auto chosen = std::find_if(graphics.begin(), graphics.end(), sameName);
    if (chosen != graphics.end()) {
        graphics_ = chosen->entry;
        graphicsName_ = chosen->shownName;
    } else if (!graphics.empty()) {
        // No entry is chosen here, so the index and size stay at their defaults. readGraphics()
        // must therefore test severalGraphics_ before it looks at any other field, or it would
        // read entry 0.
        graphics_.found = true;
        severalGraphics_ = true;
    }
    return true;
}

std::unique_ptr<EntryStream> SongArchive::openSound(QString* error) const {
    // Encryption and compression need no check here, as findSong() has already refused a sound
    // that fails either.
    std::unique_ptr<EntryStream> stream(
        new EntryStream(zip_, sound_.index, sound_.size, sound_.stored));
    if (!stream->file_) {
        *error = message(Fault::Damaged);
        return nullptr;
    }
    return stream;
}

bool SongArchive::readGraphics(QByteArray* data, QString* error) const {
    const auto fail = [error](Fault fault) {
        *error = message(fault);
        return false;
    };
    if (!graphics_.found)
        return fail(Fault::NoGraphics);
    if (severalGraphics_)
        return fail(Fault::SeveralGraphics);
    if (graphics_.encrypted)
        return fail(Fault::Encrypted);
    if (!graphics_.unpackable)
        return fail(Fault::UnknownCompression);
    // The claimed size is tested before anything is allocated, which also bounds the reserve()
    // below.
    if (graphics_.size > maxGraphicsBytes)
        return fail(Fault::GraphicsTooBig);

    zip_file_t* file = zip_fopen_index(zip_.get(), graphics_.index, 0);
    if (!file)
        return fail(Fault::Damaged);
    constexpr qsizetype chunk = 64 * 1024;
    QByteArray bytes;
    // The spare chunk is room for the last read, the one that finds the end, so an entry of the
    // claimed size never makes the buffer move.
    bytes.reserve(graphics_.size + chunk);
    for (;;) {
        const qsizetype before = bytes.size();
        // The buffer grows by a chunk and is then cut to what arrived. For 70000 bytes in full
        // reads its size goes 65536, 131072, 70000, 135536 and back to 70000, where a read of 0
        // ends the loop.
        bytes.resize(before + chunk);
        const zip_int64_t got = zip_fread(file, bytes.data() + before, chunk);
        bytes.resize(before + std::max<qsizetype>(got, 0));
        if (got < 0) {
            zip_fclose(file);
            return fail(Fault::Damaged);
        }
        if (got == 0)
            break;
        // A header may claim less than the entry unpacks to: the reading stops all the same.
        if (bytes.size() > maxGraphicsBytes) {
            zip_fclose(file);
            return fail(Fault::GraphicsTooBig);
        }
    }
    // *data is set only after the entry has been read to its end, so a failure leaves it
    // untouched.
    zip_fclose(file);
    *data = bytes;
    return true;
}
