#include "app/secondary_window.h"

#include "app/window_layer.h"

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
    setFixedSize(WindowLayer::twips(widthTwips), WindowLayer::twips(heightTwips));
}

void SecondaryWindow::showWindow() {
    if (mainWindow_)
        mainWindow_->setEnabled(false);
    load();
    // A transient of the main window stays off the taskbar and above it. The link is made on
    // the native windows only: a child widget of the main window would be disabled with it.
    create();
    if (mainWindow_ && mainWindow_->windowHandle())
        windowHandle()->setTransientParent(mainWindow_->windowHandle());
    WindowLayer::centreOnScreen(this);
    show();
    WindowLayer::centreOnScreen(this);
    raise();
    activateWindow();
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
    if (mainWindow_)
        mainWindow_->setEnabled(true);
}
