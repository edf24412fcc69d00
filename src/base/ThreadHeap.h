#pragma once

#include <cstddef>

namespace quenwick
{

// Readies the calling thread's share of the heap for about `bytes` of small allocations.
// The C library grows the heap of a thread other than the main one a page at a time, each step
// a change of the process's memory map that every other thread's page faults wait for: a thread
// that builds a large document would stall the message thread thousands of times. Grown here in
// large steps and handed back, the heap keeps its size ready, and later growth changes no map.
void reserveThreadHeap (size_t bytes);

} // namespace quenwick
