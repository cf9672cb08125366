#pragma once

// The About window: the program's title, what it is for, a free-use notice and the author's
// name and address. It reads and changes nothing; "ОК" or Enter closes it.

#include "ui/secondary_window.h"

#include <memory>

class QLabel;
class QPushButton;

namespace Ui {
class Form5;
}

class Form5 : public SecondaryWindow {
    Q_OBJECT
public:
    explicit Form5(QWidget* mainWindow);
    ~Form5() override;

private:
    QLabel* programTitle() const;
    QLabel* authorName() const;
    QLabel* authorAddress() const;
    QPushButton* okButton() const;

    std::unique_ptr<Ui::Form5> ui_;
};
