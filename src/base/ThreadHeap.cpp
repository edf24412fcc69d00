#include "base/ThreadHeap.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace quenwick
{

void reserveThreadHeap (size_t bytes)
{
   #if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__)
    // Blocks below the size the library maps on their own, so they come from the thread's heap;
    // a heap holds at most 64 MB, and a thread needing more grows a second one.
    constexpr size_t block = 64 * 1024;
    const auto count = std::min (bytes, (size_t) 56 << 20) / block;
    std::vector<void*> blocks;
    blocks.reserve (count);

    for (size_t i = 0; i < count; ++i)
        if (auto* p = std::malloc (block))
            blocks.push_back (p);

    // Lowest first: each joins the free space before it, and only the last meets the heap's top,
    // so the heap is trimmed once rather than at every block.
    std::sort (blocks.begin(), blocks.end());
    for (auto* p : blocks)
        std::free (p);
   #else
    (void) bytes;
   #endif
}

} // namespace quenwick
