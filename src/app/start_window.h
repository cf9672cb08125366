#pragma once

// The start window: the first window on the screen. A click on its frame, picture, title,
// purpose line or notice heading asks for the main window, whose load closes this window; a
// click on the contact link opens a new mail to the author. From the keyboard the window holds
// the focus itself, Enter or Space asking for the main window, and Tab reaches the contact link.

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <memory>

class QTimer;

// The contact link. The mouse works it through the start window, like every control there; for
// the keyboard and screen readers it is a link of its own: it takes the focus by Tab, shows it,
// and Enter, Space or a screen reader's press follow it.
class ContactLink : public QLabel {
    Q_OBJECT
public:
    explicit ContactLink(QWidget* parent = nullptr);

    // Follows the link, as a click does.
    void activate() { emit activated(); }

signals:
    void activated();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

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
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The designed controls by their roles.
    QWidget* frame() const;
    QLabel* speakerPicture() const;
    QLabel* programTitle() const;
    QLabel* purposeLine() const;
    QLabel* noticeHeading() const;
    QLabel* blinkingWord() const;  // "бесплатно!"
    QLabel* authorName() const;
    ContactLink* contactLink() const;

    void controlClicked(QWidget* control);
    void controlMouseMoved(QWidget* control);
    void blink();
    void openContactLink();

    std::unique_ptr<Ui::Form1> ui_;
    QTimer* blinkTimer_;  // the designed Timer1
    QList<QWidget*> controls_;
    // The control a left press went down on; a click is a release over that same control.
    QPointer<QWidget> pressed_;
};
