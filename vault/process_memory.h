#pragma once
// Memory settings for the vault's large loads. Memory handed back to the system comes
// back slowly on virtual machines (each new page is faulted in from the host), while
// memory the process keeps is reused at full speed.

#include <cstddef>
#include <vector>

namespace fendix {

// A setting for the vault benchmark, which loads and writes large vaults again and again.
// The app and fendix-cli do not use it: vault_bench, with and without it
// (--release-freed-memory), spends the same time loading or synchronising a vault of 10k
// movements, and gains only from 100k on (a load of 100k: 26 ms of CPU against 153 ms,
// no fresh page against 16 500), far past a household's ledger, while a process holding
// its peak memory and one malloc arena would cost every user memory and threads.
//
// Makes malloc keep freed memory for reuse instead of returning it to the system: large
// blocks come from the heap rather than from their own mappings, and the heap is not
// trimmed. Call once at start, before other threads run.
void retainFreedMemory();

// Asks for huge pages over the untouched block [data, data + bytes) (adviseHugePages):
// the faults of fresh memory are what a large load pays most for here. Blocks under a
// few MiB are left alone.
void preferLargePages(void* data, std::size_t bytes);

// The same over the spare capacity of a vector just reserved.
template <typename T>
void preferLargePages(std::vector<T>& v) {
  preferLargePages(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}

}  // namespace fendix
