#include "editors/file_path_editor.h"

#include "entries/entry_table.h"
#include "ui/design_line.h"
#include "ui/design_units.h"
#include "ui/file_chooser.h"

#include "ui_file_path_editor.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>

namespace {

// The chooser's file types. Each text keeps the blanks it was designed with; the patterns say
// on Linux what the texts' brackets meant where they were written: "*.*" is every file, names
// without a dot included, and a KAR file is a MIDI file. The karaoke type comes after the
// designed ones: karaoke discs' graphics (.cdg beside a song, or both in a .zip) are songs too.
struct FileType {
    const char* text;
    const char* patterns;
};
const FileType fileTypes[] = {
    {QT_TRANSLATE_NOOP("Form3", "Midi файлы (*.mid*) "), "*.mid* *.kar"},
    {QT_TRANSLATE_NOOP("Form3", " Wav файлы (*.wav*) "), "*.wav*"},
    {QT_TRANSLATE_NOOP("Form3", " Все файлы (*.*) "), "*"},
    {QT_TRANSLATE_NOOP("Form3", "Караоке (*.kar *.cdg *.zip)"), "*.kar *.cdg *.zip"},
};

// The folder of the file chosen last in any file path editor of this run.
QString& lastFolder() {
    static QString folder;
    return folder;
}

bool isFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// Where the chooser opens for a row: the folder of the row's path, if it names one that exists;
// else the folder chosen from last; else the user's music folder, or home without one. Never
// the working folder, which a relative path would name.
QString startFolder(const QString& rowPath) {
    const QFileInfo row(rowPath);
    if (!rowPath.isEmpty() && row.isAbsolute() && isFolder(row.absolutePath()))
        return row.absolutePath();
    if (isFolder(lastFolder()))
        return lastFolder();
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return isFolder(music) ? music : QDir::homePath();
}

}  // namespace

Form3::Form3(EntryTable& entries, QWidget* mainWindow)
    : SecondaryWindow(mainWindow), ui_(std::make_unique<Ui::Form3>()), entries_(&entries) {
    ui_->setupUi(this);
    setClientSize(7680, 3795);
    Design::setBackgroundColor(this, 0x00C0C0C0);

    // The etched vertical rule between the rows and the two buttons.
    (new DesignLine(this, 6000, 120, 6000, 3720, 2, 0x8000000C))
        ->setObjectName(QStringLiteral("Line1"));
    (new DesignLine(this, 6000, 120, 6000, 3720, 1, 0x8000000E))
        ->setObjectName(QStringLiteral("Line2"));

    for (int row = 1; row <= EntryTable::count; ++row) {
        QPushButton* button = browseButton(row);
        button->setFocusPolicy(Qt::StrongFocus);
        // "???" and a bare number say nothing to a screen reader.
        button->setAccessibleName(tr("Выбрать файл для записи %1").arg(row));
        pathBox(row)->setAccessibleName(tr("Путь к файлу записи %1").arg(row));
        connect(button, &QPushButton::clicked, this, [this, row] { browse(row); });
    }
    saveButton()->setFocusPolicy(Qt::StrongFocus);
    // Read out, ">>" would be "больше больше".
    saveButton()->setAccessibleName(tr("Сохранить"));
    cancelButton()->setFocusPolicy(Qt::StrongFocus);
    connect(saveButton(), &QPushButton::clicked, this, &Form3::save);
    connect(cancelButton(), &QPushButton::clicked, this, &QWidget::close);
    setCancelButton(cancelButton());

    pathBox(1)->setFocus();
}

QFileDialog* Form3::fileChooser() {
    // The designed common dialog control, CommonDialog1, made at the first "???": a dialog
    // made hidden with the window would hand screen readers the focus of its own controls
    // each time the window opens.
    if (fileChooser_)
        return fileChooser_;
    fileChooser_ = FileChooser::create(this);
    fileChooser_->setObjectName(QStringLiteral("CommonDialog1"));
    fileChooser_->setWindowTitle(tr("Добавление MIDI файла в Lirovane"));
    fileChooser_->setFileMode(QFileDialog::ExistingFile);
    fileChooser_->setAcceptMode(QFileDialog::AcceptOpen);
    QList<FileChooser::Filter> filters;
    for (const FileType& type : fileTypes)
        filters.append({tr(type.text), QString::fromLatin1(type.patterns).split(u' ')});
    FileChooser::setFilters(fileChooser_, filters);
    return fileChooser_;
}

Form3::~Form3() = default;

QLineEdit* Form3::pathBox(int row) const {
    return findChild<QLineEdit*>(QStringLiteral("Text%1").arg(row), Qt::FindDirectChildrenOnly);
}

// The designed browse buttons are Command3 ... Command12, beside rows 1 to 10.
QPushButton* Form3::browseButton(int row) const {
    return findChild<QPushButton*>(QStringLiteral("Command%1").arg(row + 2),
                                   Qt::FindDirectChildrenOnly);
}

QPushButton* Form3::saveButton() const {
    return ui_->Command1;
}

QPushButton* Form3::cancelButton() const {
    return ui_->Command2;
}

void Form3::load() {
    if (!entries_)
        return;
    for (int row = 1; row <= EntryTable::count; ++row) pathBox(row)->setText(entries_->file(row));
}

void Form3::browse(int row) {
    QFileDialog* chooser = fileChooser();
    const QString folder = startFolder(pathBox(row)->text());
    chooser->setDirectory(folder);
    // The chooser's file name: the one confirmed last, whole when the chooser opens elsewhere.
    auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!fileName_.isEmpty() && QFileInfo(fileName_).absolutePath() == folder)
        chooser->selectFile(fileName_);
    else if (name)
        name->setText(QDir::toNativeSeparators(fileName_));
    // The first filter is active on every opening, whatever was chosen last time.
    chooser->selectNameFilter(tr(fileTypes[0].text));
    if (chooser->exec() != QDialog::Accepted)
        return;  // a cancel keeps what the user typed in the box
    const QStringList chosen = chooser->selectedFiles();
    if (chosen.isEmpty())
        return;
    fileName_ = chosen.first();
    lastFolder() = QFileInfo(fileName_).absolutePath();
    pathBox(row)->setText(fileName_);
    // The path is read out where it landed, not left behind a "???" that has the focus.
    pathBox(row)->setFocus(Qt::OtherFocusReason);
}

void Form3::save() {
    if (entries_) {
        for (int row = 1; row <= EntryTable::count; ++row)
            entries_->setFile(row, pathBox(row)->text());
    }
    close();
}
