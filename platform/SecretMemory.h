// Keeping secrets out of core dumps.
//
// The program holds PINs and keys in memory and its fatal stop ends in abort(): at start it
// turns core dumps off for the whole process (disableCoreDumps: PR_SET_DUMPABLE 0, which also
// keeps other processes of the user from attaching or reading /proc/<pid>/mem, and RLIMIT_CORE
// 0), as key agents do. Wiping buffers of secrets also mark their storage (the whole pages
// inside a block of a page or more) as not to be dumped, for a process that dumps after all.
#pragma once

#include <cstddef>

namespace platform {

// Sets PR_SET_DUMPABLE to 0 and the core size limit (soft and hard) to 0. True when both held.
bool disableCoreDumps();
// Whether the process may dump core (PR_GET_DUMPABLE).
bool isDumpable();

// MADV_DONTDUMP / MADV_DODUMP on the whole pages inside [p, p + n); nothing for a block
// smaller than a page.
void excludeFromCoreDumps(void* p, std::size_t n);
void includeInCoreDumps(void* p, std::size_t n);

} // namespace platform
