/*
 * Opens editor windows through the main window's menu actions and answers the file chooser behind
 * a browse button. openEditor turns a form name into an action, triggers it and then searches the
 * visible top-level widgets for the result. runChooser arms its timers before it clicks, because
 * the click does not return while the chooser is open.
 */
#include "support/editor_helpers.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace EditorHelpers {

QString menuItemOf(const QString& form) {
    if (form == QLatin1String("Form3"))
        return QStringLiteral("mnuPutMidi");
    if (form == QLatin1String("Form4"))
        return QStringLiteral("mnuOptionsWindow");
    return QStringLiteral("mnuCaption");
}

QList<QDialog*> openEditors(const QString& form) {
    QList<QDialog*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == form && widget->isVisible())
            if (auto* dialog = qobject_cast<QDialog*>(widget))
                found.append(dialog);
    return found;
}

QDialog* openEditor(QWidget* window, const QString& form) {
    window->findChild<QAction*>(menuItemOf(form))->trigger();
    const QList<QDialog*> found = openEditors(form);
    // Two open editors of one form give null just as none does.
    return found.size() == 1 ? found.first() : nullptr;
}

QLineEdit* box(QWidget* editor, int n) {
    return editor->findChild<QLineEdit*>(QStringLiteral("Text%1").arg(n),
                                         Qt::FindDirectChildrenOnly);
}

bool runChooser(QWidget* editor, int row, const std::function<void(QFileDialog*)>& answer) {
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* chooser = editor->findChild<QFileDialog*>(QStringLiteral("CommonDialog1"));
        // The chooser may exist before it is visible, so the poll waits for both.
        if (seen || !chooser || !chooser->isVisible())
            return;
        seen = true;
        poll.stop();
        answer(chooser);
        if (chooser->isVisible())
            chooser->reject();
    });
    poll.start();
    // Covers a chooser the poll never finds: after ten seconds the active modal dialog is
    // rejected, whichever it is, and seen stays false.
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            modal->reject();
    });
    failsafe.start(10000);
    // Button names run two ahead of the rows: row 0 is Command2.
    auto* button = editor->findChild<QPushButton*>(QStringLiteral("Command%1").arg(row + 2));
    QTest::mouseClick(button, Qt::LeftButton);
    return seen;
}

}  // namespace EditorHelpers
