#pragma once

// The file path editor: the ten entries' file paths, typed or picked with the file chooser,
// written back into the entry table only on "Сохранить >>".

#include "ui/secondary_window.h"

#include <QPointer>
#include <QString>

#include <memory>

class EntryTable;
class QFileDialog;
class QLineEdit;
class QPushButton;

namespace Ui {
class Form3;
}

class Form3 : public SecondaryWindow {
    Q_OBJECT
public:
    Form3(EntryTable& entries, QWidget* mainWindow);
    ~Form3() override;

protected:
    void load() override;

private:
    QLineEdit* pathBox(int row) const;
    QPushButton* browseButton(int row) const;
    QPushButton* saveButton() const;
    QPushButton* cancelButton() const;
    QFileDialog* fileChooser();
    void browse(int row);
    void save();

    std::unique_ptr<Ui::Form3> ui_;
    QPointer<EntryTable> entries_;
    QFileDialog* fileChooser_ = nullptr;  // made at the first "???", then shared by all ten
    // The chooser's file name: empty when the window opens, then the path last confirmed
    // through any row; a cancelled dialog leaves it as it was.
    QString fileName_;
};
