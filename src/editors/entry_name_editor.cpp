#include "editors/entry_name_editor.h"

#include "app/design_line.h"
#include "app/main_window.h"
#include "app/window_layer.h"

#include "ui_entry_name_editor.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

Form4::Form4(Form2* mainWindow)
    : SecondaryWindow(mainWindow), ui_(std::make_unique<Ui::Form4>()), form2_(mainWindow) {
    ui_->setupUi(this);
    setClientSize(7830, 3750);
    WindowLayer::setBackgroundColor(this, 0x8000000F);
    // The captions are opaque labels in the button face colour.
    for (int i = 0; i < rowCount; ++i) {
        auto* caption = findChild<QLabel*>(QStringLiteral("Label1_%1").arg(i));
        WindowLayer::setBackgroundColor(caption, 0x8000000F);
        caption->setBuddy(box(i + 1));  // the box is announced by its caption
    }

    // The etched horizontal rule above the buttons.
    (new DesignLine(this, 120, 3120, 7680, 3120, 2, 0x8000000C))
        ->setObjectName(QStringLiteral("Line1"));
    (new DesignLine(this, 120, 3120, 7680, 3120, 1, 0x80000009))
        ->setObjectName(QStringLiteral("Line2"));

    ui_->Command1->setFocusPolicy(Qt::StrongFocus);
    ui_->Command2->setFocusPolicy(Qt::StrongFocus);
    connect(ui_->Command1, &QPushButton::clicked, this, &Form4::save);
    connect(ui_->Command2, &QPushButton::clicked, this, &QWidget::close);
    setCancelButton(ui_->Command2);

    ui_->Text1->setFocus();
}

Form4::~Form4() = default;

QLineEdit* Form4::box(int row) const {
    return findChild<QLineEdit*>(QStringLiteral("Text%1").arg(row), Qt::FindDirectChildrenOnly);
}

void Form4::load() {
    if (!form2_)
        return;
    for (int row = 1; row <= rowCount; ++row) box(row)->setText(form2_->entryName(row));
}

void Form4::save() {
    if (form2_) {
        for (int row = 1; row <= rowCount; ++row) form2_->setEntryName(row, box(row)->text());
    }
    close();
}
