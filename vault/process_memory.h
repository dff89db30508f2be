#pragma once
// Memory policy of a process that loads and writes large vaults again and again (the
// app's engine, benchmarks). Memory handed back to the system comes back slowly on
// virtual machines (each new page is faulted in from the host), while memory the
// process keeps is reused at full speed; a vault of a million movements needs several
// hundred megabytes on every load and every write.

namespace fendix {

// Makes malloc keep freed memory for reuse instead of returning it to the system: large
// blocks come from the heap rather than from their own mappings, and the heap is not
// trimmed. Call once at start, before other threads run.
void retainFreedMemory();

}  // namespace fendix
