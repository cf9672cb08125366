#include "editors/caption_editor.h"

#include "app/main_window.h"
#include "app/window_layer.h"

#include "ui_caption_editor.h"

#include <QLineEdit>
#include <QPushButton>

Form7::Form7(Form2* mainWindow)
    : SecondaryWindow(mainWindow), ui_(std::make_unique<Ui::Form7>()), form2_(mainWindow) {
    ui_->setupUi(this);
    setClientSize(5820, 2565);
    WindowLayer::setBackgroundColor(this, 0x8000000F);

    ui_->Label1->setBuddy(ui_->Text1);  // the box is announced by its caption
    ui_->Command1->setFocusPolicy(Qt::StrongFocus);
    connect(ui_->Command1, &QPushButton::clicked, this, &Form7::applyCaption);

    ui_->Text1->setFocus();
}

Form7::~Form7() = default;

void Form7::load() {
    if (form2_)
        ui_->Text1->setText(form2_->windowTitle());
}

void Form7::applyCaption() {
    // Exactly as typed: an empty text leaves the title bar empty.
    if (form2_)
        form2_->setWindowTitle(ui_->Text1->text());
    close();
}
