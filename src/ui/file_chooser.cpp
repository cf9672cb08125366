#include "ui/file_chooser.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QSettings>
#include <QStyle>
#include <QTreeView>

namespace FileChooser {

namespace {

// The detail view's columns, as QFileSystemModel numbers them.
enum Column { sizeColumn = 1, typeColumn = 2, dateColumn = 3 };

QString sizeText(qint64 bytes) {
    const QLocale locale;
    if (bytes >= 1024)
        return locale.formattedDataSize(bytes, 2, QLocale::DataSizeTraditionalFormat);
    // Qt's own Russian says "байты" after every number.
    const qint64 ones = bytes % 10;
    const qint64 tens = bytes % 100;
    const bool few = ones >= 2 && ones <= 4 && (tens < 12 || tens > 14);
    return locale.toString(bytes) + u' ' +
           (few ? QCoreApplication::translate("FileChooser", "байта")
                : QCoreApplication::translate("FileChooser", "байт"));
}

// QFileSystemModel writes sizes and dates in the system's locale, whatever the program's is.
class LocaleColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
            case sizeColumn:
                return files->isDir(source) ? QString() : sizeText(files->size(source));
            case dateColumn:
                return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
            default:
                return QIdentityProxyModel::data(index, role);
        }
    }
};

// QFileDialog keeps its state in QSettings "QtProject", which on Linux is a file in the user's
// configuration folder, read when a dialog is made and written when it is destroyed. Nothing
// else in the program uses QSettings' native format (its settings have a store of their own),
// so that format is pointed where no file can be made: it reads nothing and writes nothing.
// (On Windows and macOS the native format is the registry and the preferences, which Qt lets
// nobody redirect.)
void keepQtStateInMemory() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    static const bool redirected = [] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStringLiteral("/dev/null"));
        return true;
    }();
    (void)redirected;
#endif
}

// The folders visited in the dialogs of this run, handed from one dialog to the next.
QStringList& visitedFolders() {
    static QStringList folders;
    return folders;
}

// Qt sizes the columns for English; the Russian header texts, types and dates are wider. The
// dialog grows by as much as its columns did, and by a scroll bar, which a long folder shows.
void fitColumns(QFileDialog* dialog) {
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view)
        return;
    QHeaderView* header = view->header();
    const QFontMetrics metrics(view->font());
    QStyle* style = view->style();
    // An item's text margins, as the item delegate measures them, and a little air.
    const int margin =
        2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 4;

    QStringList sizes;
    for (qint64 unit = 1; unit <= (Q_INT64_C(1) << 40); unit <<= 10)
        sizes.append(sizeText(unit * 1024 - 1));
    QStringList types{
        QCoreApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms")};
    const QMimeDatabase mime;
    for (const char* name : {"audio/midi", "audio/x-wav", "audio/mpeg", "audio/flac",
                             "audio/x-vorbis+ogg", "text/plain"})
        types.append(mime.mimeTypeForName(QString::fromLatin1(name)).comment());
    const QStringList dates{
        QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(20, 58)), QLocale::ShortFormat)};

    int grown = 0;
    const auto fit = [&](int column, const QStringList& samples) {
        int width = header->sectionSizeHint(column);
        for (const QString& sample : samples)
            width = qMax(width, metrics.horizontalAdvance(sample) + margin);
        if (width > header->sectionSize(column)) {
            grown += width - header->sectionSize(column);
            header->resizeSection(column, width);
        }
    };
    fit(sizeColumn, sizes);
    fit(typeColumn, types);
    fit(dateColumn, dates);
    dialog->resize(
        dialog->width() + grown + style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view),
        dialog->height());
}

// The two lists are read out by their value, a folder or "Midi файлы (*.mid*)", which does
// not say what they choose. Linux screen readers add the label that a list is related to;
// other systems read the list's own name.
void nameLists(QFileDialog* dialog) {
    const struct {
        const char* list;
        const char* label;
        const char* name;
    } lists[] = {
        {"lookInCombo", "lookInLabel", QT_TRANSLATE_NOOP("FileChooser", "Папка")},
        {"fileTypeCombo", "fileTypeLabel", QT_TRANSLATE_NOOP("FileChooser", "Тип файлов")},
    };
    for (const auto& names : lists) {
        auto* list = dialog->findChild<QComboBox*>(QString::fromLatin1(names.list));
        if (!list)
            continue;
        list->setAccessibleName(QCoreApplication::translate("FileChooser", names.name));
        if (auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(names.label));
            label && !label->buddy())
            label->setBuddy(list);
    }
}

}  // namespace

QFileDialog* create(QWidget* parent) {
    keepQtStateInMemory();
    auto* dialog = new QFileDialog(parent);
    // Qt's own dialog rather than the desktop's: only it shows the texts exactly as they are
    // given and speaks Russian through the program's translations.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setViewMode(QFileDialog::Detail);
    dialog->setProxyModel(new LocaleColumns(dialog));
    dialog->setHistory(visitedFolders());
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog] { visitedFolders() = dialog->history(); });
    fitColumns(dialog);
    nameLists(dialog);
    return dialog;
}

void setFilters(QFileDialog* dialog, const QList<Filter>& filters) {
    // The dialog applies the patterns in the brackets of what it is given; the list of types
    // then gets the texts the user reads.
    QStringList applied;
    for (const Filter& filter : filters)
        applied.append(QStringLiteral("(%1)").arg(filter.patterns.join(u' ')));
    dialog->setNameFilters(applied);
    dialog->setFilter(dialog->filter() & ~QDir::Filters(QDir::CaseSensitive));
    if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        for (int i = 0; i < types->count() && i < filters.size(); ++i)
            types->setItemText(i, filters.at(i).text);
    }
}

}  // namespace FileChooser
