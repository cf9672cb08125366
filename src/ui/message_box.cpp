/*
 * Every message ends in ask(Request), which lets an installed handler answer it or else runs a
 * modal box and returns the button chosen.
 */
#include "ui/message_box.h"

#include <QAbstractButton>

#include <utility>

namespace Messages {

namespace {

// Local to the function, so it is constructed at its first use, however early setHandler() is
// called.
Handler& handler() {
    static Handler handler;
    return handler;
}

}  // namespace

Handler setHandler(Handler answer) {
    return std::exchange(handler(), std::move(answer));
}

QMessageBox::StandardButton ask(Request request) {
    // Filled in before the handler is asked, so it sees the title the box would show.
    if (request.title.isEmpty())
        request.title = QString::fromLatin1(applicationTitle);
    if (handler())
        return handler()(request);
    QMessageBox box(request.icon, request.title, request.text, request.buttons, request.parent);
    // button() returns null for a button the box does not have; its text is skipped.
    for (const auto& [button, text] : request.buttonTexts)
        if (QAbstractButton* shown = box.button(button))
            shown->setText(text);
    if (request.escapeButton != QMessageBox::NoButton)
        box.setEscapeButton(request.escapeButton);
    return QMessageBox::StandardButton(box.exec());
}

QMessageBox::StandardButton ask(QWidget* parent, const QString& text, QMessageBox::Icon icon,
                                QMessageBox::StandardButtons buttons, const QString& title) {
    return ask(Request{parent, title, text, icon, buttons, {}, QMessageBox::NoButton});
}

void show(QWidget* parent, const QString& text, QMessageBox::Icon icon, const QString& title) {
    ask(parent, text, icon, QMessageBox::Ok, title);
}

}  // namespace Messages
