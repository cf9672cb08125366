#pragma once

// What every secondary window shares: a fixed dialog border with only the close button, no
// taskbar button, centred on the screen when it opens, and the main window disabled for as
// long as it is open. A window is created for each opening and destroyed when it closes; the
// main window's control that had the focus when it opened has it again then.

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>

class QAbstractButton;

class SecondaryWindow : public QDialog {
    Q_OBJECT
public:
    // mainWindow is disabled while this window is open, and the window is its transient, which
    // keeps it off the taskbar. The window deletes itself when it closes.
    explicit SecondaryWindow(QWidget* mainWindow);
    ~SecondaryWindow() override;

    // Runs load(), then shows the window modeless in the centre of the screen.
    void showWindow();

protected:
    // Fills what changes from the designed contents; the main window is already disabled.
    virtual void load() {}

    // The client area's designed size, in twips.
    void setClientSize(int widthTwips, int heightTwips);
    // The button that Esc clicks; without one, Esc does nothing.
    void setCancelButton(QAbstractButton* button) { cancelButton_ = button; }

    QWidget* mainWindow() const { return mainWindow_; }

    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void unload();

    QPointer<QWidget> mainWindow_;
    QPointer<QWidget> mainWindowFocus_;
    QPointer<QAbstractButton> cancelButton_;
    bool unloaded_ = false;
};
