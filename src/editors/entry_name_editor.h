#pragma once

// The entry name editor: the ten entries' names, written back into the main window only on
// "Сохранить >>".

#include "app/secondary_window.h"

#include <QPointer>

#include <memory>

class Form2;
class QLineEdit;

namespace Ui {
class Form4;
}

class Form4 : public SecondaryWindow {
    Q_OBJECT
public:
    static constexpr int rowCount = 10;

    explicit Form4(Form2* mainWindow);
    ~Form4() override;

protected:
    void load() override;

private:
    QLineEdit* box(int row) const;
    void save();

    std::unique_ptr<Ui::Form4> ui_;
    QPointer<Form2> form2_;
};
