#pragma once

// The entry name editor: the ten entries' names, written back into the entry table only on
// "Сохранить >>".

#include "ui/secondary_window.h"

#include <QPointer>

#include <memory>

class EntryTable;
class QLineEdit;
class QPushButton;

namespace Ui {
class Form4;
}

class Form4 : public SecondaryWindow {
    Q_OBJECT
public:
    Form4(EntryTable& entries, QWidget* mainWindow);
    ~Form4() override;

protected:
    void load() override;

private:
    QLineEdit* nameBox(int row) const;
    QPushButton* saveButton() const;
    QPushButton* cancelButton() const;
    void save();

    std::unique_ptr<Ui::Form4> ui_;
    QPointer<EntryTable> entries_;
};
