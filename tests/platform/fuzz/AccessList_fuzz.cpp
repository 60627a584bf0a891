// Fuzz target of the access-list judge: the input is the value of an item's extended attribute
// "system.posix_acl_access". Whatever the bytes, the answer is empty or one of the judge's
// reasons, never a crash.
#include "platform/WriteAccess.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        // The user database is not asked: every group holds another user.
        platform::setGroupLookupForTests([](gid_t) { return platform::GroupMembers::others; });
        return true;
    }();
    (void)quiet;
    struct stat st {};
    st.st_uid = ::geteuid();
    st.st_gid = 5005;
    st.st_mode = S_IFREG | 0660;
    const std::string why =
        platform::accessListReason(std::string_view(reinterpret_cast<const char*>(data), size), st);
    if (!why.empty() && why.rfind("writable by ", 0) != 0 && why != "access list cannot be read")
        std::abort();
    return 0;
}
