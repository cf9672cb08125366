#include "app/start_window.h"

#include <QCloseEvent>

Form1::Form1(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form1"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(553, 367);
}

void Form1::mousePressEvent(QMouseEvent*) { emit showMainWindowRequested(); }

void Form1::closeEvent(QCloseEvent* event) {
    emit closed();
    event->accept();
}
