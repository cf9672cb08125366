#include "app/performance_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Leaves room within the 255 bytes most file systems allow a name for the date, the time, a
// number and ".flac".
constexpr qsizetype longestNameBytes = 200;

bool refusedInName(char32_t c) {
    // Separators, and what Windows does not take in a name: the file must open there too.
    return c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' ||
           c == u'<' || c == u'>' || c == u'|';
}

QString safeName(const QString& entryName) {
    QString name;
    name.reserve(entryName.size());
    const QChar* p = entryName.constData();
    const QChar* end = p + entryName.size();
    while (p < end) {
        char32_t c = p->unicode();
        qsizetype units = 1;
        if (p->isHighSurrogate() && p + 1 < end && p[1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(p[0], p[1]);
            units = 2;
        } else if (p->isSurrogate()) {
            c = u'_';  // half a pair encodes to nothing a file system takes
        }
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            name += u' ';
        else if (refusedInName(c))
            name += u'_';
        else if (units == 2)
            name.append(p, 2);
        else
            name += QChar(c);
        p += units;
    }
    // A leading dot hides the file, and "." and ".." are no names at all.
    qsizetype lead = 0;
    while (lead < name.size() && (name.at(lead) == u'.' || name.at(lead).isSpace())) ++lead;
    name = name.mid(lead).trimmed();

    if (name.toUtf8().size() > longestNameBytes) {
        qsizetype bytes = 0;
        qsizetype cut = 0;
        while (cut < name.size()) {
            const qsizetype units = name.at(cut).isHighSurrogate() && cut + 1 < name.size() ? 2 : 1;
            const qsizetype size = QStringView(name).mid(cut, units).toUtf8().size();
            if (bytes + size > longestNameBytes)
                break;
            bytes += size;
            cut += units;
        }
        name = name.left(cut).trimmed();
    }
    if (name.isEmpty())
        name = QCoreApplication::translate("PerformanceFile", "Исполнение");
    return name;
}

bool taken(const QString& path) {
    const QFileInfo info(path);
    // A link that leads nowhere takes the name as well.
    return info.exists() || info.isSymLink();
}

}  // namespace

QString performanceFolder() {
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (music.isEmpty())
        music = QDir::homePath() + QStringLiteral("/Music");
    return QDir(music).filePath(QStringLiteral("Lirovane"));
}

QString performanceFilePath(const QString& folder, const QString& entryName,
                            const QDateTime& when) {
    const QDateTime moment = when.isValid() ? when : QDateTime::currentDateTime();
    const QString base = QDir(folder).filePath(
        safeName(entryName) + u' ' + moment.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")));
    const QString extension = QStringLiteral(".flac");
    QString path = base + extension;
    for (int number = 2; taken(path) && number < 10000; ++number)
        path = base + QStringLiteral(" (%1)").arg(number) + extension;
    return path;
}
