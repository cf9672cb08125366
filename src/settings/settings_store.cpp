/*
 * Loads the INI file afresh for each read or write, parses it through a one-entry cache and, for a
 * write, merges the new values into what the file holds now before replacing it whole. Both paths
 * pass through noteDamage(), which keeps a copy of a damaged file and prepares one notice for the
 * user. write() goes on only if noteDamage() agrees, so contents that were not understood are not
 * lost. The mutable fields carry the cache, the last copy and the last reported fault from call to
 * call.
 */
#include "settings/settings_store.h"

#include "settings/ini_document.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("SettingsStore", text);
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Qt's and the system's texts, in Russian where they are ones a user meets. They may come
// already translated, so the reason is worked out from the file system where possible.
QString describeSystemReason(const QString& systemReason) {
    // Lower-cased once so that the English fragments match in whatever case the system writes
    // them; a text that matches none is returned unchanged.
    const QString lower = systemReason.toLower();
    if (lower.contains(u"no space left"))
        return tr("на диске не осталось места");
    if (lower.contains(u"read-only file system"))
        return tr("диск доступен только для чтения");
    if (lower.contains(u"permission denied") || lower.contains(u"not writable"))
        return tr("нет прав на запись");
    if (lower.contains(u"quota"))
        return tr("превышена дисковая квота");
    return systemReason;
}

// Why a file in `folder` could not be written, found by asking the file system itself.
QString writeFailureReason(const QString& folder, const QString& path, qint64 bytesNeeded,
                           const QString& systemReason) {
#ifdef Q_OS_UNIX
    const QByteArray folderName = QFile::encodeName(folder);
    struct statvfs fs {};
    // If this query fails, none of the checks below run and the system's own text is used. The
    // space check counts blocks open to ordinary users: with 4096-byte blocks and 10000 bytes to
    // write, less than 14096 free bytes is reported as a full disk.
    if (::statvfs(folderName.constData(), &fs) == 0) {
        // Tested before the permissions, because access() for writing also fails on a read-only
        // file system and would give the wrong reason.
        if (fs.f_flag & ST_RDONLY)
            return tr("диск доступен только для чтения");
        if (QFileInfo::exists(path) && ::access(QFile::encodeName(path).constData(), W_OK) != 0)
            return tr("файл доступен только для чтения");
        // Creating or renaming a file inside a folder takes both write and search permission on
        // the folder.
        if (::access(folderName.constData(), W_OK | X_OK) != 0)
            return tr("нет прав на запись в папку «%1»").arg(native(folder));
        // Room for the new file next to the old one, with a block to spare.
        if (qint64(fs.f_bavail) * qint64(fs.f_frsize) < bytesNeeded + qint64(fs.f_frsize))
            return tr("на диске не осталось места");
    }
#else
    Q_UNUSED(folder);
    Q_UNUSED(path);
    Q_UNUSED(bytesNeeded);
#endif
    return describeSystemReason(systemReason);
}

// Makes a rename in `folder` survive a power cut: the folder's entry is flushed too.
void syncFolder(const QString& folder) {
#ifdef Q_OS_UNIX
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

// Writes bytes to path whole or not at all. On failure, *reason says why, in Russian.
bool writeWhole(const QString& path, const QByteArray& bytes, QString* reason) {
    const QString folder = QFileInfo(path).absolutePath();
    QSaveFile file(path);
    // Unbuffered, and flushed before the commit: QSaveFile commits a file whose buffered write
    // failed (a full disk), replacing the old file with an empty one.
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    // Each step runs only if the one before succeeded, and a write that took fewer bytes than
    // given counts as a failure.
    ok = ok && file.write(bytes) == bytes.size() && file.flush();
    // Taken before cancelWriting(), which puts an error text of its own in place of the real
    // cause.
    const QString openOrWriteError = ok ? QString() : file.errorString();
    if (!ok) {
        file.cancelWriting();
        *reason = writeFailureReason(folder, path, bytes.size(), openOrWriteError);
        return false;
    }
    if (!file.commit()) {
        *reason = writeFailureReason(folder, path, bytes.size(), file.errorString());
        return false;
    }
    // Comes after the rename, since that is the folder change to be flushed. Its outcome is not
    // checked: the new file is already in place, so the write still counts as done.
    syncFolder(folder);
    return true;
}

// Removes what stores killed between QSaveFile's link of its temporary file and the rename
// left behind: "Lirovane.ini." and six random letters and digits. A name of six lower-case
// letters (say, a copy called "backup") is one a person gave and stays.
void removeLeftovers(const QString& path) {
    const QFileInfo info(path);
    static const QRegularExpression temporary(QStringLiteral("^[A-Za-z0-9]{6}$"));
    static const QRegularExpression chosen(QStringLiteral("^[a-z]{6}$"));
    const QString prefix = info.fileName() + u'.';
    // Each question mark stands for one character, so "Lirovane.ini.aB3xY9" is a candidate, while
    // a copy named with ".damaged-" and a stamp is too long to be one.
    const QFileInfoList candidates = info.absoluteDir().entryInfoList(
        {prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& candidate : candidates) {
        const QString tail = candidate.fileName().mid(prefix.size());
        if (candidate.isSymLink() || !temporary.match(tail).hasMatch() ||
            chosen.match(tail).hasMatch())
            continue;
        QFile::remove(candidate.absoluteFilePath());
    }
}

}  // namespace

QString SettingsStore::defaultPath() {
    // The generic location is used because Qt adds no organisation or application name to it; the
    // folder is spelled out here instead.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Lirovane/Lirovane.ini");
}

SettingsStore::SettingsStore(QString filePath) : path_(std::move(filePath)) {}

// A missing file comes back with exists false, readable true and no bytes, so callers treat it as
// an empty document rather than a failure.
SettingsStore::Contents SettingsStore::load() const {
    Contents contents;
    const QFileInfo info(path_);
    contents.exists = info.exists();
    if (!contents.exists)
        return contents;
    // Clears the bytes too, so that a part read before the failure is never parsed as if it were
    // the whole file.
    auto unreadable = [&](const QString& reason) {
        contents.readable = false;
        contents.readError = reason;
        contents.bytes.clear();
        return contents;
    };
    if (info.isDir())
        return unreadable(tr("на его месте папка"));
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
#ifdef Q_OS_UNIX
        if (::access(QFile::encodeName(path_).constData(), R_OK) != 0)
            return unreadable(tr("нет прав на чтение"));
#endif
        return unreadable(file.errorString());
    }
    contents.bytes = file.readAll();
    // readAll() returns whatever it got before an error, so only error() tells a broken read from
    // a short or empty file.
    if (file.error() != QFileDevice::NoError)
        return unreadable(file.errorString());
    return contents;
}

// On success both backupPath_ and copiedBytes_ are set, which lets noteDamage() recognise the same
// damage next time. On failure both keep their former values.
bool SettingsStore::keepCopy(const QByteArray& bytes, QString* reason) const {
    const QFileInfo info(path_);
    const QString prefix = info.fileName() + QStringLiteral(".damaged-");
    // A copy kept by an earlier run of the same damaged file serves again.
    const QDir folder = info.absoluteDir();
    const QFileInfoList earlier =
        folder.entryInfoList({prefix + u'*'}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& candidate : earlier) {
        // Sizes are compared first so that a file of another length is not read at all.
        if (candidate.size() != bytes.size())
            continue;
        QFile file(candidate.absoluteFilePath());
        if (file.open(QIODevice::ReadOnly) && file.readAll() == bytes) {
            backupPath_ = candidate.absoluteFilePath();
            copiedBytes_ = bytes;
            return true;
        }
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = folder.filePath(prefix + stamp);
    // Two different damaged contents within one second would get the same stamp; the later copy
    // then gets "-2", "-3" and so on, and no earlier copy is overwritten.
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = folder.filePath(prefix + stamp + QStringLiteral("-%1").arg(n));
    if (!writeWhole(name, bytes, reason))
        return false;
    backupPath_ = name;
    copiedBytes_ = bytes;
    return true;
}

// Returns true when the file may be replaced: it is missing, whole, or damaged with a copy kept.
// The order of the branches matters, as an unreadable file has no bytes to copy and must be
// refused before keepCopy() is tried.
bool SettingsStore::noteDamage(const Contents& contents, bool complete, QString* reason) const {
    if (!contents.exists || (contents.readable && complete))
        return true;
    QString fault;
    QString notice;
    bool kept = false;
    if (!contents.readable) {
        *reason = contents.readError;
        fault = QStringLiteral("unreadable ") + contents.readError;
        notice = tr("Не удалось прочитать файл настроек «%1»: %2. Настройки не загружены; пока "
                    "файл не читается, он не будет перезаписан.")
                     .arg(native(path_), contents.readError);
    } else if (!copiedBytes_.isNull() && copiedBytes_ == contents.bytes &&
               QFileInfo::exists(backupPath_)) {
        // These very bytes were copied before and the copy is still there, so no new copy or
        // notice is made. If the copy has been deleted, the next branch makes another.
        return true;
    } else if ((kept = keepCopy(contents.bytes, reason))) {
        fault = QStringLiteral("copied ") + backupPath_;
        notice = tr("Файл настроек «%1» повреждён: загружено то, что удалось прочитать. Копия "
                    "повреждённого файла сохранена как «%2».")
                     .arg(native(path_), native(backupPath_));
    } else {
        fault = QStringLiteral("not copied ") + *reason;
        notice = tr("Файл настроек «%1» повреждён: загружено то, что удалось прочитать. Сохранить "
                    "копию повреждённого файла не удалось (%2), поэтому он не будет перезаписан.")
                     .arg(native(path_), *reason);
    }
    // The fault text includes the reason or the copy's path, so repeated reads of one fault stay
    // silent while a different fault brings a new notice. reportedFault_ outlives the taking of
    // the notice for this purpose.
    if (fault != reportedFault_) {
        reportedFault_ = fault;
        notice_ = notice;
    }
    return kept;
}

std::shared_ptr<const IniDocument> SettingsStore::parse(const QByteArray& bytes) const {
    // The null test matters on first use: parsedBytes_ starts empty and would equal the bytes of a
    // missing file, giving back a null document.
    if (!parsed_ || parsedBytes_ != bytes) {
        parsed_ = std::make_shared<const IniDocument>(IniDocument::parse(bytes));
        parsedBytes_ = bytes;
    }
    return parsed_;
}

QString SettingsStore::read(const QString& section, const QString& key) const {
    const Contents contents = load();
    const std::shared_ptr<const IniDocument> doc = parse(contents.bytes);
    QString ignored;
    // The reason is dropped because a read goes on regardless: an unreadable file was loaded as no
    // bytes.
    noteDamage(contents, doc->complete(), &ignored);
    return doc->value(section, key);
}

// Changes nothing on disk and raises no notice; a copy is named only if an earlier read() or
// write() made or found it for these same bytes.
SettingsStore::ReadReport SettingsStore::inspect() const {
    const Contents contents = load();
    ReadReport report;
    report.exists = contents.exists;
    report.readable = contents.readable;
    report.complete = contents.readable && parse(contents.bytes)->complete();
    if (report.exists && !report.complete && copiedBytes_ == contents.bytes &&
        QFileInfo::exists(backupPath_))
        report.backupPath = backupPath_;
    return report;
}

bool SettingsStore::write(const QString& section, const QList<Value>& values, QString* error) {
    return write(QList<SectionValues>{{section, values}}, error);
}

bool SettingsStore::write(const QList<SectionValues>& sections, QString* error) {
    auto fail = [&](const QString& reason) {
        if (error)
            *error =
                tr("Не удалось сохранить настройки в файл «%1»: %2.").arg(native(path_), reason);
        return false;
    };

    const Contents contents = load();
    // A copy of the cached document, so the changes below leave the cache matching the bytes it
    // was parsed from.
    IniDocument doc = *parse(contents.bytes);
    QString reason;
    if (!noteDamage(contents, doc.complete(), &reason)) {
        if (!contents.readable)
            return fail(tr("файл не удалось прочитать (%1), а его прежнее содержимое было бы "
                           "потеряно")
                            .arg(reason));
        return fail(tr("файл повреждён, а сохранить его копию не удалось (%1)").arg(reason));
    }
    for (const SectionValues& part : sections)
        for (const Value& value : part.values)
            doc.setValue(part.section, value.first, value.second);
    const QByteArray bytes = doc.serialize();

    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder)) {
        // errno is read at once, before another call can overwrite it.
        const QString systemReason = QString::fromLocal8Bit(std::strerror(errno));
        QString existing = folder;
        // Climbs to the nearest folder that exists, since the file system can't be asked about a
        // missing one. With "/home/u/.config" missing, the check lands on "/home/u"; the root is
        // its own parent, which ends the loop.
        while (!QFileInfo::exists(existing) && QFileInfo(existing).absolutePath() != existing)
            existing = QFileInfo(existing).absolutePath();
        return fail(
            tr("не удалось создать папку «%1»: %2")
                .arg(native(folder), writeFailureReason(existing, QString(), 4096, systemReason)));
    }
    if (!writeWhole(path_, bytes, &reason))
        return fail(reason);
    // Reached only after the new file is in place, so a failed write removes no leftovers.
    removeLeftovers(path_);
    return true;
}

QString SettingsStore::takeDamageNotice() {
    // Hands over the notice and empties it in one step, so the next call gives empty text until a
    // new fault is noted.
    return std::exchange(notice_, QString());
}
