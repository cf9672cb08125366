#pragma once

// The About window: the program's title, what it is for, a free-use notice and the author's
// name and address. It reads and changes nothing; "ОК" or Enter closes it.

#include "app/secondary_window.h"

#include <memory>

class Form2;

namespace Ui {
class Form5;
}

class Form5 : public SecondaryWindow {
    Q_OBJECT
public:
    explicit Form5(Form2* mainWindow);
    ~Form5() override;

private:
    std::unique_ptr<Ui::Form5> ui_;
};
