#pragma once

// The caption editor: the main window's title, set on "ОК". With no cancel button, Esc does
// nothing; the title bar's close button leaves the caption as it was.

#include "app/secondary_window.h"

#include <QPointer>

#include <memory>

class Form2;

namespace Ui {
class Form7;
}

class Form7 : public SecondaryWindow {
    Q_OBJECT
public:
    explicit Form7(Form2* mainWindow);
    ~Form7() override;

protected:
    void load() override;

private:
    void applyCaption();

    std::unique_ptr<Ui::Form7> ui_;
    QPointer<Form2> form2_;
};
