#include "settings/settings_store.h"

#include "settings/ini_document.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

QByteArray readFile(const QString& path, bool* exists) {
    QFile file(path);
    *exists = file.exists();
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The system's reason, in Russian where it is one a user meets.
QString describe(const QString& systemReason) {
    const QString lower = systemReason.toLower();
    if (lower.contains(u"no space left"))
        return QCoreApplication::translate("SettingsStore", "на диске не осталось места");
    if (lower.contains(u"read-only file system"))
        return QCoreApplication::translate("SettingsStore", "диск доступен только для чтения");
    if (lower.contains(u"permission denied") || lower.contains(u"not writable"))
        return QCoreApplication::translate("SettingsStore", "нет прав на запись");
    if (lower.contains(u"quota"))
        return QCoreApplication::translate("SettingsStore", "превышена дисковая квота");
    return systemReason;
}

}  // namespace

QString SettingsStore::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Lirovane/Lirovane.ini");
}

SettingsStore::SettingsStore(QString filePath) : path_(std::move(filePath)) {}

QString SettingsStore::read(const QString& section, const QString& key) const {
    bool exists = false;
    return IniDocument::parse(readFile(path_, &exists)).value(section, key);
}

SettingsStore::ReadReport SettingsStore::inspect() const {
    ReadReport report;
    const QByteArray bytes = readFile(path_, &report.exists);
    report.complete = !report.exists || IniDocument::parse(bytes).complete();
    return report;
}

bool SettingsStore::write(const QString& section, const QList<Value>& values, QString* error) {
    bool exists = false;
    IniDocument doc = IniDocument::parse(readFile(path_, &exists));
    for (const Value& value : values)
        doc.setValue(section, value.first, value.second);

    auto fail = [&](const QString& reason) {
        if (error)
            *error = QCoreApplication::translate("SettingsStore",
                                                 "Не удалось сохранить настройки в файл «%1»: %2.")
                         .arg(QDir::toNativeSeparators(path_), describe(reason));
        return false;
    };

    const QFileInfo info(path_);
    if (!QDir().mkpath(info.absolutePath()))
        return fail(QCoreApplication::translate("SettingsStore", "не удалось создать папку «%1»")
                        .arg(QDir::toNativeSeparators(info.absolutePath())));
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    const QByteArray bytes = doc.serialize();
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(reason);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

QString SettingsStore::takeDamageNotice() { return {}; }
