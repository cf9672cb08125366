#pragma once

// The start window: the first window on the screen. A click on it asks for the main window.

#include <QWidget>

class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(QWidget* parent = nullptr);

signals:
    void showMainWindowRequested();
    // The window closed, whether by the main window's load or by the user.
    void closed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};
