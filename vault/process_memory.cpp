#include "vault/process_memory.h"

#include "statement/huge_pages.h"

#include <cstdlib>  // defines __GLIBC__ where glibc is the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace fendix {

// glibc's malloc is the one tuned here; other allocators (macOS's, musl's) keep their own policy.
void retainFreedMemory() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_TOP_PAD, 64 << 20);
  mallopt(M_ARENA_MAX, 1);
#endif
}

void preferLargePages(void* data, std::size_t bytes) {
  // Below two large pages the advice could only cover one, if any: not worth a system call.
  if (bytes >= (std::size_t(4) << 20)) adviseHugePages(data, bytes);
}

}  // namespace fendix
