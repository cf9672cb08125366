#include "editors/entry_name_editor.h"

#include "entries/entry_table.h"
#include "ui/design_line.h"
#include "ui/design_units.h"

#include "ui_entry_name_editor.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

Form4::Form4(EntryTable& entries, QWidget* mainWindow)
    : SecondaryWindow(mainWindow), ui_(std::make_unique<Ui::Form4>()), entries_(&entries) {
    ui_->setupUi(this);
    setClientSize(7830, 3750);
    Design::setBackgroundColor(this, 0x8000000F);
    // The row captions "1" ... "10" are the designed control array Label1, indexes 0 to 9.
    // They are opaque labels in the button face colour.
    for (int row = 1; row <= EntryTable::count; ++row) {
        auto* caption = findChild<QLabel*>(QStringLiteral("Label1_%1").arg(row - 1));
        Design::setBackgroundColor(caption, 0x8000000F);
        caption->setBuddy(nameBox(row));  // the box is announced by its caption
    }

    // The etched horizontal rule above the buttons.
    (new DesignLine(this, 120, 3120, 7680, 3120, 2, 0x8000000C))
        ->setObjectName(QStringLiteral("Line1"));
    (new DesignLine(this, 120, 3120, 7680, 3120, 1, 0x80000009))
        ->setObjectName(QStringLiteral("Line2"));

    saveButton()->setFocusPolicy(Qt::StrongFocus);
    // Read out, ">>" would be "больше больше".
    saveButton()->setAccessibleName(tr("Сохранить"));
    cancelButton()->setFocusPolicy(Qt::StrongFocus);
    connect(saveButton(), &QPushButton::clicked, this, &Form4::save);
    connect(cancelButton(), &QPushButton::clicked, this, &QWidget::close);
    setCancelButton(cancelButton());

    nameBox(1)->setFocus();
}

Form4::~Form4() = default;

QLineEdit* Form4::nameBox(int row) const {
    return findChild<QLineEdit*>(QStringLiteral("Text%1").arg(row), Qt::FindDirectChildrenOnly);
}

QPushButton* Form4::saveButton() const {
    return ui_->Command1;
}

QPushButton* Form4::cancelButton() const {
    return ui_->Command2;
}

void Form4::load() {
    if (!entries_)
        return;
    for (int row = 1; row <= EntryTable::count; ++row) nameBox(row)->setText(entries_->name(row));
}

void Form4::save() {
    if (entries_) {
        for (int row = 1; row <= EntryTable::count; ++row)
            entries_->setName(row, nameBox(row)->text());
    }
    close();
}
