/*
 * Copies the entry table's caption into a text box in load() and writes the text back in
 * applyCaption() when the button is clicked. Both check entries_ first, since the QPointer turns
 * null once the table is destroyed.
 */
#include "editors/caption_editor.h"

#include "entries/entry_table.h"
#include "ui/design_units.h"

#include "ui_caption_editor.h"

#include <QLineEdit>
#include <QPushButton>

Form7::Form7(EntryTable& entries, QWidget* mainWindow)
    : SecondaryWindow(mainWindow), ui_(std::make_unique<Ui::Form7>()), entries_(&entries) {
    ui_->setupUi(this);
    setClientSize(5820, 2565);
    Design::setBackgroundColor(this, 0x8000000F);

    ui_->Label1->setBuddy(captionBox());  // the box is announced by its caption
    okButton()->setFocusPolicy(Qt::StrongFocus);
    connect(okButton(), &QPushButton::clicked, this, &Form7::applyCaption);

    captionBox()->setFocus();
}

Form7::~Form7() = default;

QLineEdit* Form7::captionBox() const {
    return ui_->Text1;
}

QPushButton* Form7::okButton() const {
    return ui_->Command1;
}

void Form7::load() {
    if (entries_)
        captionBox()->setText(entries_->caption());
}

void Form7::applyCaption() {
    // Exactly as typed: an empty text leaves the title bar empty.
    if (entries_)
        entries_->setCaption(captionBox()->text());
    // Runs even when the table is gone, so the button still dismisses the window.
    close();
}
