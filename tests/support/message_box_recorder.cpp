/*
 * Installs a handler that captures the recorder itself, so nested recorders must be destroyed
 * innermost first.
 */
#include "support/message_box_recorder.h"

MessageBoxRecorder::MessageBoxRecorder()
    : previous_(Messages::setHandler([this](const Messages::Request& request) {
          shown.append(request);
          return answers.isEmpty() ? QMessageBox::Ok : answers.takeFirst();
      })) {}

MessageBoxRecorder::~MessageBoxRecorder() {
    Messages::setHandler(std::move(previous_));
}
