#pragma once
// Large buffers filled once, as a statement's table and lines are, cost one page
// fault per 4 KiB page as they are first written. Advising the kernel to back them
// with huge pages (where it allows that on request) makes those faults 512 times
// fewer. Only advice: nothing changes where the kernel declines.

#include <cstddef>

namespace fendix {

// Advises huge pages for the whole 2 MiB pages inside [data, data + bytes).
void adviseHugePages(const void* data, std::size_t bytes);

}  // namespace fendix
