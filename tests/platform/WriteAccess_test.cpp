// The access list is judged only when it is one the kernel would take: a list built any other
// way grants what nobody knows and is refused as unreadable; a named entry for root grants
// nothing root could not do anyway and passes.
#include "platform/WriteAccess.h"

#include "support/AccessList.h"
#include "support/OtherUser.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/posix_acl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Entry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
};

void appendLittleEndian(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The extended attribute's value as the kernel keeps it.
std::string accessList(std::initializer_list<Entry> entries, std::uint32_t version = 2)
{
    std::string out;
    appendLittleEndian(out, version, 4);
    for (const Entry& entry : entries) {
        appendLittleEndian(out, entry.tag, 2);
        appendLittleEndian(out, entry.perm, 2);
        appendLittleEndian(out, entry.id, 4);
    }
    return out;
}

constexpr std::uint16_t rwx = ACL_READ | ACL_WRITE | ACL_EXECUTE;
constexpr std::uint16_t rx = ACL_READ | ACL_EXECUTE;
constexpr std::uint16_t r = ACL_READ;
const Entry owner{ACL_USER_OBJ, rwx, 0};
const Entry owningGroup{ACL_GROUP_OBJ, rx, 0};
const Entry others{ACL_OTHER, r, 0};
const Entry mask{ACL_MASK, rwx, 0};
constexpr std::uint32_t someone = 4242;   // another user
constexpr std::uint32_t aGroup = 5001;    // a group another user belongs to
const std::string unreadable = "access list cannot be read";

struct Row {
    const char* what;
    std::string bytes;
    std::string why;  // empty: nobody else can write
};

std::vector<Row> rows()
{
    const std::string valid = accessList({owner, owningGroup, others});
    return {
        {"the three entries every list has", valid, ""},
        {"a mask without named entries (setfacl makes one)", accessList({owner, owningGroup, mask, others}), ""},
        {"no entries", accessList({}), unreadable},
        {"no owning group entry", accessList({owner, others}), unreadable},
        {"two owner entries", accessList({owner, owner, owningGroup, others}), unreadable},
        {"no others entry", accessList({owner, owningGroup}), unreadable},
        {"a named user without a mask", accessList({owner, {ACL_USER, r, someone}, owningGroup, others}),
         unreadable},
        {"two masks", accessList({owner, {ACL_USER, r, someone}, owningGroup, mask, mask, others}), unreadable},
        {"an unknown tag", accessList({owner, owningGroup, {0x40, r, 0}, others}), unreadable},
        {"one user named twice",
         accessList({owner, {ACL_USER, r, someone}, {ACL_USER, r, someone}, owningGroup, mask, others}),
         unreadable},
        {"one group named twice",
         accessList({owner, owningGroup, {ACL_GROUP, r, aGroup}, {ACL_GROUP, r, aGroup}, mask, others}),
         unreadable},
        {"a permission beyond read, write and execute", accessList({owner, {ACL_GROUP_OBJ, 0x10, 0}, others}),
         unreadable},
        {"a version the kernel does not write", accessList({owner, owningGroup, others}, 1), unreadable},
        {"a part of an entry", valid.substr(0, valid.size() - 3), unreadable},
        {"a named entry for root that can write", accessList({owner, {ACL_USER, rwx, 0}, owningGroup, mask, others}),
         ""},
        {"a named entry for another user that can write",
         accessList({owner, {ACL_USER, rwx, someone}, owningGroup, mask, others}),
         "writable by user " + std::to_string(someone) + " through its access list"},
        {"a named entry for root's group that can write: its members are not root",
         accessList({owner, owningGroup, {ACL_GROUP, rwx, 0}, mask, others}),
         "writable by group 0 through its access list"},
    };
}

// The index + 1 of the first row judged otherwise than it says, for the running holder; 0 when
// every row holds. The item is the holder's, its group one whose one member is the holder.
int firstWrongRow(gid_t privateGroup)
{
    struct stat st {};
    st.st_uid = ::geteuid();
    st.st_gid = privateGroup;
    st.st_mode = S_IFREG | 0670;
    const std::vector<Row> table = rows();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (platform::accessListReason(table[i].bytes, st) != table[i].why)
            return static_cast<int>(i) + 1;
    return 0;
}

} // namespace

// Each row is judged for the tests' holder and, where the tests run as root, for another
// holder: the entry for root passes for a holder who is not root as well.
TEST(AccessList, OnlyAListTheKernelWouldTakeIsJudged)
{
    const gid_t privateGroup = 5005;
    platform::setGroupLookupForTests([](gid_t group) {
        return group == privateGroup ? platform::GroupMembers::holderAlone : platform::GroupMembers::others;
    });
    struct stat st {};
    st.st_uid = ::geteuid();
    st.st_gid = privateGroup;
    st.st_mode = S_IFREG | 0670;
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(platform::accessListReason(row.bytes, st), row.why);
    }
    if (unprivilegedUser() && ::geteuid() == 0) {
        const int wrong = runAsUnprivileged([&] { return firstWrongRow(privateGroup); });
        EXPECT_EQ(wrong, 0) << (wrong > 0 ? rows()[static_cast<std::size_t>(wrong) - 1].what : "no child");
    }
    platform::setGroupLookupForTests(nullptr);
}

// On a real file: the holder's file with a write entry for root, read from its descriptor as the
// kernel keeps it, is the holder's alone; one for another user is not.
TEST(AccessList, AWriteEntryForRootPassesOnTheHoldersFile)
{
    NEED_OTHER_USER(holder);
    ScratchDir dir;
    NEED_ACLS(dir.path());
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::pair<std::string, std::string> cases[] = {
        {"u:0:rwx,g::r-x", ""},
        {"u:" + std::to_string(someone) + ":rwx,g::r-x",
         "writable by user " + std::to_string(someone) + " through its access list"},
    };
    for (const auto& [entries, why] : cases) {
        SCOPED_TRACE(entries);
        const std::string file = dir / "settings.ini";
        writeText(file, "x");
        ASSERT_EQ(::chown(file.c_str(), *holder, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        ASSERT_TRUE(setAccessList(file, entries));
        const int code = runAsUnprivileged([&] {
            const int fd = ::open(file.c_str(), O_PATH | O_CLOEXEC);
            struct stat st {};
            if (fd < 0 || ::fstat(fd, &st) != 0)
                return 2;
            const std::string seen = platform::foreignReason(fd, st);
            ::close(fd);
            return seen == why ? 0 : 1;
        });
        EXPECT_EQ(code, 0);
        ASSERT_EQ(::unlink(file.c_str()), 0);
    }
}
