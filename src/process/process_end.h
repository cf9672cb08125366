#pragma once

// Ends the process at once: no close handler runs, every window and the music go with it.
// Tests put a handler in its place to see the request instead.

#include <functional>

namespace ProcessEnd {

void end(int exitCode = 0);

// Called instead of the real end; an empty handler brings the real end back. Returns the
// handler that was there before.
using Handler = std::function<void(int exitCode)>;
Handler setHandler(Handler handler);

}  // namespace ProcessEnd
