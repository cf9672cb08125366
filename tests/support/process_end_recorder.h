#pragma once

// Records requests to end the process instead of ending it. Like the message box recorder it
// puts the handler that was there before back when it goes.

#include "process/process_end.h"

class ProcessEndRecorder {
public:
    ProcessEndRecorder();
    ~ProcessEndRecorder();
    ProcessEndRecorder(const ProcessEndRecorder&) = delete;
    ProcessEndRecorder& operator=(const ProcessEndRecorder&) = delete;

    int count = 0;
    int lastExitCode = -1;

private:
    ProcessEnd::Handler previous_;
};
