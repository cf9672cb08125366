#include "editors/file_path_editor.h"

#include "app/design_line.h"
#include "app/main_window.h"
#include "app/window_layer.h"

#include "ui_file_path_editor.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Each description keeps the blanks it was designed with.
const char* const filterTexts[] = {
    QT_TRANSLATE_NOOP("Form3", "Midi файлы (*.mid*) "),
    QT_TRANSLATE_NOOP("Form3", " Wav файлы (*.wav*) "),
    QT_TRANSLATE_NOOP("Form3", " Все файлы (*.*) "),
};

}  // namespace

Form3::Form3(Form2* mainWindow)
    : SecondaryWindow(mainWindow), ui_(std::make_unique<Ui::Form3>()), form2_(mainWindow) {
    ui_->setupUi(this);
    setClientSize(7680, 3795);
    WindowLayer::setBackgroundColor(this, 0x00C0C0C0);

    // The etched vertical rule between the rows and the two buttons.
    (new DesignLine(this, 6000, 120, 6000, 3720, 2, 0x8000000C))
        ->setObjectName(QStringLiteral("Line1"));
    (new DesignLine(this, 6000, 120, 6000, 3720, 1, 0x8000000E))
        ->setObjectName(QStringLiteral("Line2"));

    for (int row = 1; row <= rowCount; ++row) {
        auto* button = findChild<QPushButton*>(QStringLiteral("Command%1").arg(row + 2));
        button->setFocusPolicy(Qt::StrongFocus);
        // "???" and a bare number say nothing to a screen reader.
        button->setAccessibleName(tr("Выбрать файл для записи %1").arg(row));
        findChild<QLineEdit*>(QStringLiteral("Text%1").arg(row))
            ->setAccessibleName(tr("Путь к файлу записи %1").arg(row));
        connect(button, &QPushButton::clicked, this, [this, row] { browse(row); });
    }
    ui_->Command1->setFocusPolicy(Qt::StrongFocus);
    ui_->Command2->setFocusPolicy(Qt::StrongFocus);
    connect(ui_->Command1, &QPushButton::clicked, this, &Form3::save);
    connect(ui_->Command2, &QPushButton::clicked, this, &QWidget::close);
    setCancelButton(ui_->Command2);

    // Qt's own dialog rather than the desktop's: only it shows the filter descriptions exactly
    // as written, speaks Russian through the program's translations, and can be driven by the
    // tests the same way the user drives it.
    commonDialog_ = new QFileDialog(this);
    commonDialog_->setObjectName(QStringLiteral("CommonDialog1"));
    commonDialog_->setOption(QFileDialog::DontUseNativeDialog, true);
    commonDialog_->setWindowTitle(tr("Добавление MIDI файла в Lirovane"));
    commonDialog_->setFileMode(QFileDialog::ExistingFile);
    commonDialog_->setAcceptMode(QFileDialog::AcceptOpen);
    QStringList filters;
    for (const char* text : filterTexts) filters.append(tr(text));
    // QFileDialog takes its patterns from the filters with their blanks squeezed out, and would
    // show them squeezed too; the list it shows gets the texts back as designed.
    commonDialog_->setNameFilters(filters);
    if (auto* types = commonDialog_->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        for (int i = 0; i < types->count() && i < filters.size(); ++i)
            types->setItemText(i, filters.at(i));
    }

    ui_->Text1->setFocus();
}

Form3::~Form3() = default;

QLineEdit* Form3::box(int row) const {
    return findChild<QLineEdit*>(QStringLiteral("Text%1").arg(row), Qt::FindDirectChildrenOnly);
}

void Form3::load() {
    if (!form2_)
        return;
    for (int row = 1; row <= rowCount; ++row) box(row)->setText(form2_->entryFile(row));
}

void Form3::browse(int row) {
    if (!fileName_.isEmpty())
        commonDialog_->selectFile(fileName_);
    // The first filter is active on every opening, whatever was chosen last time.
    commonDialog_->selectNameFilter(tr(filterTexts[0]));
    if (commonDialog_->exec() != QDialog::Accepted)
        return;  // a cancel keeps what the user typed in the box
    const QStringList chosen = commonDialog_->selectedFiles();
    if (chosen.isEmpty())
        return;
    fileName_ = chosen.first();
    box(row)->setText(fileName_);
}

void Form3::save() {
    if (form2_) {
        for (int row = 1; row <= rowCount; ++row) form2_->setEntryFile(row, box(row)->text());
    }
    close();
}
