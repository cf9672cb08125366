#pragma once

// Counts what the calling thread allocates between start() and stop(): a realtime side must
// allocate nothing. Linking this replaces the test's global operator new and delete.

namespace AllocationCounter {

void start();
// How many allocations the thread made since start().
int stop();

}  // namespace AllocationCounter
