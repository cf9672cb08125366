#pragma once

// The help window: a heading and four paragraphs on how to use the program, in a text box that
// can be read, scrolled, selected and copied but not changed. It has no button; the title
// bar's close button closes it.

#include "ui/secondary_window.h"

#include <memory>

class QLabel;
class QPlainTextEdit;

namespace Ui {
class Form6;
}

class Form6 : public SecondaryWindow {
    Q_OBJECT
public:
    explicit Form6(QWidget* mainWindow);
    ~Form6() override;

    // The help text as it is kept: paragraphs joined by CR LF CR LF, ending with one CR LF.
    static QString helpText();

protected:
    void load() override;

private:
    QLabel* heading() const;
    QWidget* headingPanel() const;
    QPlainTextEdit* helpBox() const;

    std::unique_ptr<Ui::Form6> ui_;
};
