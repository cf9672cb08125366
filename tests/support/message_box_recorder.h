#pragma once

// Records every message box instead of showing it, and answers it from `answers`, then with
// Ok. While it lives it takes the place of the handler that was there before, which it puts
// back when it goes, so a fixture's recorder may live inside a test's own.

#include "ui/message_box.h"

#include <QList>

class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    QList<Messages::Request> shown;
    QList<QMessageBox::StandardButton> answers;  // taken in turn; then Ok

private:
    Messages::Handler previous_;
};
