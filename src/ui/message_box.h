#pragma once

// The program's message boxes: modal, an icon, the given buttons. Tests answer them through
// setHandler instead of a person.

#include <QList>
#include <QMessageBox>
#include <QPair>
#include <QString>

#include <functional>

class QWidget;

namespace Messages {

// The title of every box that brings none of its own. It is the application title the design
// gave the program, which differs from the program's name that its windows carry.
inline constexpr char applicationTitle[] = "Pelmodor";

struct Request {
    QWidget* parent = nullptr;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    // Words of the box's own for some of its buttons, so that they answer its question.
    QList<QPair<QMessageBox::StandardButton, QString>> buttonTexts;
    // The button Esc chooses. Without one the box guesses, and among Retry and Discard it
    // finds none, so Esc would do nothing.
    QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
};

void show(QWidget* parent, const QString& text, QMessageBox::Icon icon, const QString& title = {});
QMessageBox::StandardButton ask(QWidget* parent, const QString& text, QMessageBox::Icon icon,
                                QMessageBox::StandardButtons buttons, const QString& title = {});
// The same with everything a request can say; an empty title is the application title.
QMessageBox::StandardButton ask(Request request);

// Answers every box instead of showing it; an empty handler brings the real box back.
// Returns the handler that was there before.
using Handler = std::function<QMessageBox::StandardButton(const Request&)>;
Handler setHandler(Handler handler);

}  // namespace Messages
