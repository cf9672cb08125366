#pragma once

// The file path editor: the ten entries' file paths, typed or picked with the file chooser,
// written back into the main window only on "Сохранить >>".

#include "app/secondary_window.h"

#include <QPointer>
#include <QString>

#include <memory>

class Form2;
class QFileDialog;
class QLineEdit;

namespace Ui {
class Form3;
}

class Form3 : public SecondaryWindow {
    Q_OBJECT
public:
    static constexpr int rowCount = 10;

    explicit Form3(Form2* mainWindow);
    ~Form3() override;

protected:
    void load() override;

private:
    QLineEdit* box(int row) const;
    void browse(int row);
    void save();

    std::unique_ptr<Ui::Form3> ui_;
    QPointer<Form2> form2_;
    QFileDialog* commonDialog_ = nullptr;  // shared by the ten browse buttons
    // The chooser's file name: empty when the window opens, then the path last confirmed
    // through any row; a cancelled dialog leaves it as it was.
    QString fileName_;
};
