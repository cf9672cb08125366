#include "ui/secondary_window.h"

#include "ui/design_units.h"
#include "ui/window_placement.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QWindow>

SecondaryWindow::SecondaryWindow(QWidget* mainWindow)
    : QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      mainWindow_(mainWindow) {
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setSizeGripEnabled(false);
}

SecondaryWindow::~SecondaryWindow() {
    unload();
}

void SecondaryWindow::setClientSize(int widthTwips, int heightTwips) {
    setFixedSize(Design::twips(widthTwips), Design::twips(heightTwips));
}

void SecondaryWindow::showWindow() {
    if (mainWindow_) {
        // Disabling a window takes the focus from its control, which would leave the main
        // window to give it to its first control when it comes back.
        mainWindowFocus_ = mainWindow_->focusWidget();
        mainWindow_->setEnabled(false);
    }
    load();
    // A transient of the main window stays off the taskbar and above it. The link is made on
    // the native windows only: a child widget of the main window would be disabled with it.
    create();
    if (mainWindow_ && mainWindow_->windowHandle())
        windowHandle()->setTransientParent(mainWindow_->windowHandle());
    centreOnScreen(this);
    show();
    centreOnScreen(this);
    raise();
    activateWindow();
    // The focus is shown from the start, not only after the first Tab. (Set before the window
    // is shown, the mark does not survive the showing.)
    setAttribute(Qt::WA_KeyboardFocusChange);
}

void SecondaryWindow::closeEvent(QCloseEvent* event) {
    // QDialog's own close handling would route through reject(), which here may do nothing;
    // a secondary window never refuses to close.
    unload();
    event->accept();
}

void SecondaryWindow::reject() {
    if (cancelButton_)
        cancelButton_->click();
}

void SecondaryWindow::unload() {
    if (unloaded_)
        return;
    unloaded_ = true;
    if (!mainWindow_)
        return;
    mainWindow_->setEnabled(true);
    mainWindow_->setAttribute(Qt::WA_KeyboardFocusChange);
    QWidget* focus = mainWindowFocus_;
    if (focus && focus->window() == mainWindow_ && focus->isVisibleTo(mainWindow_) &&
        focus->isEnabled())
        focus->setFocus(Qt::OtherFocusReason);
    // The main window takes the keyboard again, whether or not the desktop hands it back.
    if (isActiveWindow() && mainWindow_->isVisible())
        mainWindow_->activateWindow();
}
