/*
 * Makes archive and sound test data as byte arrays, with libzip and libsndfile doing the encoding.
 * An archive usually starts in makeZip, and its bytes can then go through withDeclaredSize or
 * withDamagedData, which take their own copy, patch a few bytes without changing the length and
 * return it. Both find the place to patch through forEachHeader, which searches for signatures
 * instead of reading the central directory. write puts bytes on disk, and listing turns a folder
 * into sorted lines that can be compared.
 */
#include "support/archive_fixtures.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <sndfile.h>
#include <zip.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace TestArchive {

QByteArray makeZip(const QList<Entry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    // zip_close gives up the archive's reference to the buffer. This second one keeps the finished
    // bytes alive for reading back, until zip_source_free below.
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    Q_ASSERT(archive);
    for (const Entry& entry : entries) {
        // The data are read when the archive is closed, from the caller's entries.
        zip_source_t* source =
            zip_source_buffer(archive, entry.data.constData(), zip_uint64_t(entry.data.size()), 0);
        // With ZIP_FL_OVERWRITE a repeated name replaces the earlier entry and returns its index,
        // so a list with duplicates yields one entry holding the last data.
        const zip_int64_t index = zip_file_add(archive, entry.name.toUtf8().constData(), source,
                                               ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        Q_ASSERT(index >= 0);
        zip_set_file_compression(
            archive, zip_uint64_t(index),
            entry.packing == Entry::Packing::Stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        if (entry.lock != Entry::Lock::None)
            zip_file_set_encryption(
                archive, zip_uint64_t(index),
                entry.lock == Entry::Lock::Aes ? ZIP_EM_AES_256 : ZIP_EM_TRAD_PKWARE, "secret");
    }
    // Packing and encryption happen here, not in the calls above, so the entries have to outlive
    // this line. A successful close also frees the archive handle, which leaves target as the way
    // to the result.
    const int closed = zip_close(archive);
    Q_ASSERT(closed == 0);
    Q_UNUSED(closed);

    QByteArray bytes;
    // The size is not known beforehand: seek to the end, take the position as the size, then go
    // back and read it all.
    if (zip_source_open(target) == 0) {
        zip_source_seek(target, 0, SEEK_END);
        bytes.resize(qsizetype(zip_source_tell(target)));
        zip_source_seek(target, 0, SEEK_SET);
        zip_source_read(target, bytes.data(), zip_uint64_t(bytes.size()));
        zip_source_close(target);
    }
    zip_source_free(target);
    zip_error_fini(&error);
    return bytes;
}

QByteArray emptyZip() {
    // An end record without a comment is 22 bytes long. The zeros after its signature say no
    // entries, no directory size and no offset.
    QByteArray end(22, '\0');
    end.replace(0, 4, "PK\x05\x06");
    return end;
}

namespace {

// Calls change(header offset, name offset) for each local (PK 3 4) and central (PK 1 2) header
// of the entry named name.
template <typename Change>
void forEachHeader(QByteArray& archive, const QByteArray& name, Change change) {
    struct Kind {
        const char* signature;
        int nameLength;  // where the name's length is, from the header's start
        int nameAt;
    };
    for (const Kind kind : {Kind{"PK\x03\x04", 26, 30}, Kind{"PK\x01\x02", 28, 46}}) {
        // A signature may also turn up inside packed data, so a match counts once the name at its
        // expected place agrees too. The search runs afresh after each change, which may therefore
        // edit bytes but should keep the length.
        for (qsizetype at = archive.indexOf(kind.signature); at >= 0;
             at = archive.indexOf(kind.signature, at + 4)) {
            const auto* header = reinterpret_cast<const uchar*>(archive.constData() + at);
            const int length = qFromLittleEndian<quint16>(header + kind.nameLength);
            // The second argument is true for a local header, whose name starts at 30, and false
            // for a central one.
            if (archive.mid(at + kind.nameAt, length) == name)
                change(at, kind.nameAt == 30);
        }
    }
}

}  // namespace

QByteArray withDeclaredSize(QByteArray archive, const QByteArray& name, quint32 size) {
    forEachHeader(archive, name, [&](qsizetype at, bool local) {
        qToLittleEndian(size, archive.data() + at + (local ? 22 : 24));
    });
    return archive;
}

QByteArray withDamagedData(QByteArray archive, const QByteArray& name) {
    forEachHeader(archive, name, [&](qsizetype at, bool local) {
        if (!local)
            return;
        const auto* header = reinterpret_cast<const uchar*>(archive.constData() + at);
        // The data follow the 30 fixed bytes, the name and the extra field: with a 5-byte name and
        // no extra field they start at at + 35. The entry must hold some data, or the byte belongs
        // to what comes next.
        const qsizetype data = at + 30 + qFromLittleEndian<quint16>(header + 26) +
                               qFromLittleEndian<quint16>(header + 28);
        archive[data] = char(archive[data] ^ 0x5A);
    });
    return archive;
}

QByteArray sound(Format format, double seconds) {
    constexpr int rate = 44100;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sound"));
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    switch (format) {
        case Format::Wav:
            info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
            break;
        case Format::Mp3:
            info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
            break;
        case Format::Ogg:
            info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
            break;
        case Format::Flac:
            info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
            break;
    }
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    Q_ASSERT(file);
    if (format == Format::Mp3) {
        // A middle bit rate, about 120 kbit/s for this sound.
        double level = 0.5;
        // The encoder takes its level before the first samples are written, so this cannot move
        // below the loop.
        sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    const int frames = int(rate * seconds);
    constexpr int block = 4096;
    std::vector<float> samples(size_t(block) * 2);
    quint32 noise = 1;
    double phase = 0;
    for (int done = 0; done < frames; done += block) {
        // The last block is cut to what is left: one second is ten blocks of 4096 and one of 3140
        // frames.
        const int count = std::min(block, frames - done);
        for (int i = 0; i < count; ++i) {
            const double t = double(done + i) / rate;
            // The pitch glides between 110 and 330 Hz. Adding up the phase step by step keeps the
            // wave unbroken while the frequency changes.
            phase += 2 * M_PI * 220 * (1 + 0.5 * std::sin(t)) / rate;
            noise = noise * 1664525u + 1013904223u;
            // Shifting leaves 24 bits, which a float holds exactly, so the hiss runs from -0.1 to
            // just under 0.1.
            const float hiss = float(noise >> 8) / float(1 << 24) * 0.2f - 0.1f;
            const float value = float(0.3 * std::sin(phase)) + hiss;
            samples[size_t(2 * i)] = value;
            samples[size_t(2 * i + 1)] = 0.8f * value - hiss;
        }
        sf_writef_float(file, samples.data(), count);
    }
    // Closing writes out what the encoder still holds and completes the header, so it comes before
    // the file is read.
    sf_close(file);
    QFile written(path);
    written.open(QIODevice::ReadOnly);
    return written.readAll();
}

QByteArray graphics(int packets) {
    QByteArray bytes(qsizetype(packets) * 24, '\0');
    // Each 24-byte packet begins with 0x09; the other bytes stay within six bits, as at i = 10,
    // where 70 & 0x3F is 6.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i % 24 == 0 ? 0x09 : (i * 7) & 0x3F);
    return bytes;
}

QString write(const QString& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir + u'/' + name;
    // The name may contain folders of its own, so the file's parent is created rather than just
    // dir.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

QStringList listing(const QString& dir) {
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        entries << QStringLiteral("%1 %2 %3")
                       .arg(info.filePath())
                       .arg(info.size())
                       .arg(info.lastModified().toMSecsSinceEpoch());
    }
    // Directory order is up to the file system; sorting makes two listings of an unchanged folder
    // equal.
    entries.sort();
    return entries;
}

}  // namespace TestArchive
