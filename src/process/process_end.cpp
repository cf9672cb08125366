/*
 * Hands the exit code to a set handler and returns; otherwise flushes C streams first, since _Exit
 * runs no destructors and may not flush.
 */
#include "process/process_end.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace ProcessEnd {

namespace {

Handler& handler() {
    static Handler handler;
    return handler;
}

}  // namespace

Handler setHandler(Handler instead) {
    return std::exchange(handler(), std::move(instead));
}

void end(int exitCode) {
    if (handler()) {
        handler()(exitCode);
        return;
    }
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

}  // namespace ProcessEnd
