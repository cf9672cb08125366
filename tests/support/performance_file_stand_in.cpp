// Where a performance is recorded, for the tests to build until the program's own source of
// these two functions is here: the same declarations, the plainest definitions.

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <QString>

QString performanceFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::MusicLocation))
        .filePath(QStringLiteral("Lirovane"));
}

QString performanceFilePath(const QString& folder, const QString& entryName,
                            const QDateTime& when) {
    return QDir(folder).filePath(entryName + u' ' +
                                 when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")) +
                                 QStringLiteral(".flac"));
}
