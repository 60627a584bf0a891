#include "platform/SecretMemory.h"

#include <cstdint>

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The whole pages inside the block: advice applies to pages, and a page shared with another
// allocation must keep its own setting.
void advisePages(void* p, std::size_t n, int advice)
{
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    if (p == nullptr || page == 0 || n < page)
        return;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t end = (start + n) & ~(page - 1);
    if (first < end)
        (void)::madvise(reinterpret_cast<void*>(first), end - first, advice);
}

} // namespace

namespace platform {

bool disableCoreDumps()
{
    const bool notDumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    const struct rlimit none {0, 0};
    const bool noCore = ::setrlimit(RLIMIT_CORE, &none) == 0;
    return notDumpable && noCore;
}

bool isDumpable()
{
    return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1;
}

void excludeFromCoreDumps(void* p, std::size_t n)
{
    advisePages(p, n, MADV_DONTDUMP);
}

void includeInCoreDumps(void* p, std::size_t n)
{
    advisePages(p, n, MADV_DODUMP);
}

} // namespace platform
