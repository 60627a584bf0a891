// Who besides root and the holder (the effective user) can change a file or folder: the rule by
// which the program takes its own files and folders (platform/ProgramFolder.h) and the reader
// libraries it loads (platform/DynLib.h).
//
//     struct stat st {};
//     if (::fstat(fd, &st) == 0)
//         if (const std::string why = platform::foreignReason(fd, st); !why.empty())
//             ... refused: "owned by user 1001", "writable by others", "writable by its group" ...
//
// Write access is judged as the kernel grants it:
// - the owner: root or the holder;
// - others' write bit;
// - the group: a group-write bit is harmless when the group's one member is the holder (a user
//   private group, as under umask 002). Its members are asked of the user database once per
//   group and process (the answer does not change within a start), and only for an item whose
//   group-write bit is set;
// - a POSIX access ACL (read from the same descriptor): the group bits of the mode are then the
//   ACL's mask, and a named user or group entry that can write (with the mask) makes the item
//   writable by that user or group, which is harmless only for the holder and a group whose one
//   member is the holder. A filesystem without ACLs has none.
// Any thread.
#pragma once

#include "platform/Refusals.h"

#include <functional>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// Why the item open as `fd` (any descriptor, O_PATH too) with the status `st` is not one that
// only root and the holder control; empty when it is:
//   "owned by user <uid>"
//   "writable by others"
//   "writable by its group"                      another user belongs to it
//   "writable by its group, which the user database does not know"
//   "writable by its group, whose members the user database does not list"
//                                                (the holder is not named as a member either: a
//                                                directory service that does not enumerate)
//   "writable by user <uid> through its access list"
//   "writable by group <gid> through its access list" (and the two endings above)
//   "access list cannot be read"               (also one the kernel would not take)
// With stickyRootFolder, a folder of root's with the sticky bit passes whatever its write bits.
std::string foreignReason(int fd, const struct stat& st, bool stickyRootFolder = false);
// The same as a record (platform/Refusals.h): the kind, and the user or group it names (the
// item's own group for writableByGroup and its two endings); kind none when nobody else
// controls the item. foreignReason gives its words.
RefusalReason foreignRefusal(int fd, const struct stat& st, bool stickyRootFolder = false);
// Whether a reason of foreignRefusal refuses.
inline bool refuses(const RefusalReason& why)
{
    return why.kind != RefusalKind::none;
}

// The part of foreignReason that judges an item's access ACL: `bytes` is the value of its
// extended attribute "system.posix_acl_access" as the kernel keeps it, `st` the item's status.
// A list is judged only when it is one the kernel takes (acl_valid's rules: one entry each for
// the owner, the owning group and others; each named user and group once, with a mask beside
// them; no unknown tag or permission); any other is "access list cannot be read". A named entry
// for root passes (root may write anyway); one for group 0 is judged by its members like any
// group's.
std::string accessListReason(std::string_view bytes, const struct stat& st);
// The same as a record.
RefusalReason accessListRefusal(std::string_view bytes, const struct stat& st);

// What the user database says of a group's members: the holder is its one member; another user
// belongs to it; the group is not known; or it names no member at all, the holder neither (an
// empty group, or a directory service that does not enumerate its users).
enum class GroupMembers { holderAlone, others, unknownGroup, holderNotListed };

// The user database's answer for a group (getgrgid_r, then one walk of getpwent_r for the
// users whose primary group it is).
GroupMembers lookUpGroupMembers(gid_t group);

// Test hook: the lookup asked instead of the user database (none: the user database again).
// The answers kept so far are forgotten either way.
using GroupLookup = std::function<GroupMembers(gid_t group)>;
void setGroupLookupForTests(GroupLookup lookup);

} // namespace platform
