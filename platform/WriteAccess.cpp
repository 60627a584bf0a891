#include "platform/WriteAccess.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <endian.h>
#include <grp.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {

GroupMembers lookUpGroupMembers(gid_t gid)
{
    const uid_t holder = ::geteuid();
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    struct group entry {};
    struct group* found = nullptr;
    while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found == nullptr)
        return GroupMembers::unknownGroup;
    std::vector<std::string> supplementary;
    for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member)
        supplementary.emplace_back(*member);

    // Its primary members: every user whose group it is.
    bool holderIsMember = false;
    {
        // The user database is walked through one shared position.
        static std::mutex walking;
        const std::lock_guard<std::mutex> guard(walking);
        std::vector<char> line(16384);
        struct passwd user {};
        struct passwd* next = nullptr;
        ::setpwent();
        for (;;) {
            const int error = ::getpwent_r(&user, line.data(), line.size(), &next);
            if (error == ERANGE && line.size() < (1u << 20)) {
                line.resize(line.size() * 2);
                continue;
            }
            if (error != 0 || next == nullptr)
                break;
            if (user.pw_gid != gid)
                continue;
            if (user.pw_uid != holder) {
                ::endpwent();
                return GroupMembers::others;
            }
            holderIsMember = true;
        }
        ::endpwent();
    }
    // Its supplementary members, by name: a name that is not the holder's is another user's
    // (also when the holder has no entry to compare with).
    if (!supplementary.empty()) {
        std::vector<char> line(16384);
        struct passwd user {};
        struct passwd* me = nullptr;
        while (::getpwuid_r(holder, &user, line.data(), line.size(), &me) == ERANGE && line.size() < (1u << 20))
            line.resize(line.size() * 2);
        for (const std::string& member : supplementary)
            if (me == nullptr || member != me->pw_name)
                return GroupMembers::others;
        holderIsMember = true;
    }
    return holderIsMember ? GroupMembers::holderAlone : GroupMembers::holderNotListed;
}

namespace {

// The answers of the user database, per holder and group: asked once per process.
struct GroupAnswers {
    std::mutex lock;
    std::map<std::pair<uid_t, gid_t>, GroupMembers> known;
    GroupLookup lookup;
};

// Never destroyed: a thread still running at the exit may ask.
GroupAnswers& groupAnswers()
{
    static GroupAnswers* const answers = new GroupAnswers;
    return *answers;
}

GroupMembers membersOf(gid_t gid)
{
    GroupAnswers& answers = groupAnswers();
    // Held while asking, so that threads asking at once ask once.
    const std::lock_guard<std::mutex> guard(answers.lock);
    // The holder is part of the question: a child that took another user's identity asks anew.
    const std::pair<uid_t, gid_t> key(::geteuid(), gid);
    const auto found = answers.known.find(key);
    if (found != answers.known.end())
        return found->second;
    const GroupMembers members = answers.lookup ? answers.lookup(gid) : lookUpGroupMembers(gid);
    answers.known.emplace(key, members);
    return members;
}

// Writable by the group `gid` (its own, or a named entry of its access list), with what is
// known of the group's members; none when the holder is its one member.
RefusalReason groupReason(bool named, gid_t gid)
{
    const long long id = gid;
    switch (membersOf(gid)) {
    case GroupMembers::holderAlone: return {};
    case GroupMembers::others: break;
    case GroupMembers::unknownGroup:
        return {named ? RefusalKind::aclGroupNotKnown : RefusalKind::groupNotKnown, id, {}};
    case GroupMembers::holderNotListed:
        return {named ? RefusalKind::aclGroupNotListed : RefusalKind::groupNotListed, id, {}};
    }
    return {named ? RefusalKind::aclGroup : RefusalKind::writableByGroup, id, {}};
}

struct AclEntry {
    unsigned tag;
    unsigned perm;
    std::uint32_t id;
};

enum class AclState { none, read, unreadable };

// The access ACL of the item open as `fd`: the value of the extended attribute
// "system.posix_acl_access" as the kernel keeps it. A descriptor opened with O_PATH carries no
// attributes of its own: its item is read through /proc/self/fd. No attribute, or a filesystem
// without ACLs: none.
AclState readAccessAcl(int fd, std::string& bytes)
{
    static const char name[] = "system.posix_acl_access";
    bytes.assign(512, '\0');
    ssize_t length = -1;
    for (int attempt = 0; attempt < 4; ++attempt) {
        length = ::fgetxattr(fd, name, bytes.data(), bytes.size());
        if (length < 0 && errno == EBADF) {
            const std::string path = "/proc/self/fd/" + std::to_string(fd);
            length = ::getxattr(path.c_str(), name, bytes.data(), bytes.size());
        }
        if (length >= 0 || errno != ERANGE)
            break;
        bytes.resize(bytes.size() * 8);
    }
    if (length < 0)
        return errno == ENODATA || errno == ENOTSUP ? AclState::none : AclState::unreadable;
    bytes.resize(static_cast<std::size_t>(length));
    return AclState::read;
}

// The entries of an access ACL in the kernel's format (a version, then tag, permissions and id
// per entry, little-endian), only when it is a list the kernel takes (acl_valid's rules): one
// entry each for the owner, the owning group and others; named users and groups each named once,
// and a mask beside them; no unknown tag, no permission beyond read, write and execute. False
// for anything else: what such a list grants is not known.
bool parseAccessAcl(std::string_view bytes, std::vector<AclEntry>& entries)
{
    constexpr std::size_t header = sizeof(posix_acl_xattr_header);
    constexpr std::size_t entry = sizeof(posix_acl_xattr_entry);
    if (bytes.size() < header || (bytes.size() - header) % entry != 0)
        return false;
    posix_acl_xattr_header version {};
    std::memcpy(&version, bytes.data(), header);
    if (le32toh(version.a_version) != POSIX_ACL_XATTR_VERSION)
        return false;
    int owners = 0;
    int owningGroups = 0;
    int others = 0;
    int masks = 0;
    std::set<std::uint32_t> users;
    std::set<std::uint32_t> groups;
    for (std::size_t at = header; at < bytes.size(); at += entry) {
        posix_acl_xattr_entry raw {};
        std::memcpy(&raw, bytes.data() + at, entry);
        const AclEntry read{le16toh(raw.e_tag), le16toh(raw.e_perm), le32toh(raw.e_id)};
        if ((read.perm & ~static_cast<unsigned>(ACL_READ | ACL_WRITE | ACL_EXECUTE)) != 0)
            return false;
        switch (read.tag) {
        case ACL_USER_OBJ: ++owners; break;
        case ACL_GROUP_OBJ: ++owningGroups; break;
        case ACL_OTHER: ++others; break;
        case ACL_MASK: ++masks; break;
        case ACL_USER:
            if (!users.insert(read.id).second)
                return false;
            break;
        case ACL_GROUP:
            if (!groups.insert(read.id).second)
                return false;
            break;
        default: return false;
        }
        entries.push_back(read);
    }
    // A mask without named entries is taken, as the kernel and acl_valid take it (setfacl makes
    // one): it bounds the owning group as the group bits would.
    const bool named = !users.empty() || !groups.empty();
    return owners == 1 && owningGroups == 1 && others == 1 && masks <= 1 && (!named || masks == 1);
}

// Who besides the holder can write by the ACL's entries: its named users, the owning group and
// its named groups, each with the mask.
RefusalReason aclReason(const std::vector<AclEntry>& entries, const struct stat& st)
{
    unsigned mask = ACL_READ | ACL_WRITE | ACL_EXECUTE;
    for (const AclEntry& entry : entries)
        if (entry.tag == ACL_MASK)
            mask = entry.perm;
    const auto writes = [mask](const AclEntry& entry) { return (entry.perm & mask & ACL_WRITE) != 0; };
    // A user entry first: it needs no look-up. Root's grants nothing new: root may write anyway.
    for (const AclEntry& entry : entries)
        if (entry.tag == ACL_USER && writes(entry) && entry.id != ::geteuid() && entry.id != 0)
            return {RefusalKind::aclUser, static_cast<long long>(entry.id), {}};
    for (const AclEntry& entry : entries) {
        if (!writes(entry))
            continue;
        RefusalReason why;
        if (entry.tag == ACL_GROUP_OBJ)
            why = groupReason(false, st.st_gid);
        else if (entry.tag == ACL_GROUP)  // group 0 too: belonging to root's group makes nobody root
            why = groupReason(true, entry.id);
        if (refuses(why))
            return why;
    }
    return {};
}

} // namespace

RefusalReason foreignRefusal(int fd, const struct stat& st, bool stickyRootFolder)
{
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return {RefusalKind::ownedByUser, static_cast<long long>(st.st_uid), {}};
    if (stickyRootFolder && S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0)
        return {};
    if ((st.st_mode & S_IWOTH) != 0)
        return {RefusalKind::writableByOthers, -1, {}};
    // Without the group-write bit nobody but the owner writes: with an ACL that bit is its mask,
    // which bounds every named entry and the owning group.
    if ((st.st_mode & S_IWGRP) == 0)
        return {};
    std::string bytes;
    switch (readAccessAcl(fd, bytes)) {
    case AclState::none: return groupReason(false, st.st_gid);
    case AclState::unreadable: return {RefusalKind::aclUnreadable, -1, {}};
    case AclState::read: break;
    }
    return accessListRefusal(bytes, st);
}

RefusalReason accessListRefusal(std::string_view bytes, const struct stat& st)
{
    std::vector<AclEntry> entries;
    if (!parseAccessAcl(bytes, entries))
        return {RefusalKind::aclUnreadable, -1, {}};
    return aclReason(entries, st);
}

std::string accessListReason(std::string_view bytes, const struct stat& st)
{
    const RefusalReason why = accessListRefusal(bytes, st);
    return refuses(why) ? reasonWords(why) : std::string();
}

std::string foreignReason(int fd, const struct stat& st, bool stickyRootFolder)
{
    const RefusalReason why = foreignRefusal(fd, st, stickyRootFolder);
    return refuses(why) ? reasonWords(why) : std::string();
}

void setGroupLookupForTests(GroupLookup lookup)
{
    GroupAnswers& answers = groupAnswers();
    const std::lock_guard<std::mutex> guard(answers.lock);
    answers.lookup = std::move(lookup);
    answers.known.clear();
}

} // namespace platform
