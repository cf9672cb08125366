#pragma once

// The start window: the first window on the screen. A click on its frame, picture, title,
// purpose line or notice heading asks for the main window, whose load closes this window; a
// click on the contact link opens a new mail to the author.

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QTimer;

namespace Ui {
class Form1;
}

class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // The text that goes after the address in the contact link.
    static constexpr char mailSubject[] = "Re: Lirovane";

signals:
    void showMainWindowRequested();
    // The window closed, whether by the main window's load or by the user.
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void controlClicked(QWidget* control);
    void controlMouseMoved(QWidget* control);
    void timer1Tick();
    void openContactLink();

    std::unique_ptr<Ui::Form1> ui_;
    QTimer* timer1_;
    QList<QWidget*> controls_;
    // The control a left press went down on; a click is a release over that same control.
    QPointer<QWidget> pressed_;
};
