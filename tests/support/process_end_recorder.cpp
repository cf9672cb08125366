/*
 * Counts end requests and keeps the latest exit code; nested recorders must be destroyed innermost
 * first.
 */
#include "support/process_end_recorder.h"

ProcessEndRecorder::ProcessEndRecorder()
    : previous_(ProcessEnd::setHandler([this](int exitCode) {
          ++count;
          lastExitCode = exitCode;
      })) {}

ProcessEndRecorder::~ProcessEndRecorder() {
    ProcessEnd::setHandler(std::move(previous_));
}
