#pragma once

// Finding the editors the way the user meets them: opened from the main window's menu, by the
// designed names of the windows and their boxes.

#include <QList>
#include <QString>

#include <functional>

class QDialog;
class QFileDialog;
class QLineEdit;
class QWidget;

namespace EditorHelpers {

// The menu item that opens the editor named form ("Form3", "Form4" or "Form7").
QString menuItemOf(const QString& form);
// The visible editors named form.
QList<QDialog*> openEditors(const QString& form);
// Triggers the editor's menu item of window; the editor, when exactly one is open.
QDialog* openEditor(QWidget* window, const QString& form);
// The editor's box "Text<n>".
QLineEdit* box(QWidget* editor, int n);

// Clicks the file path editor's browse button of row and runs answer on its file chooser
// (CommonDialog1) while the click waits for it. Whatever answer leaves open is cancelled, so a
// failed check cannot hang the test. Returns whether the chooser was seen on the screen.
bool runChooser(QWidget* editor, int row, const std::function<void(QFileDialog*)>& answer);

}  // namespace EditorHelpers
