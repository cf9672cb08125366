#pragma once

// The caption editor: the main window's title, set on "ОК". With no cancel button, Esc does
// nothing; the title bar's close button leaves the caption as it was.

#include "ui/secondary_window.h"

#include <QPointer>

#include <memory>

class EntryTable;
class QLineEdit;
class QPushButton;

namespace Ui {
class Form7;
}

class Form7 : public SecondaryWindow {
    Q_OBJECT
public:
    Form7(EntryTable& entries, QWidget* mainWindow);
    ~Form7() override;

protected:
    void load() override;

private:
    QLineEdit* captionBox() const;
    QPushButton* okButton() const;
    void applyCaption();

    std::unique_ptr<Ui::Form7> ui_;
    QPointer<EntryTable> entries_;
};
