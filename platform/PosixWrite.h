// Writing a whole block to a file descriptor, and replacing a file as a whole inside an open
// folder. The road by path, which reaches the folder and follows links, is replaceFile in
// platform/ProgramFolder.h.
#pragma once

#include "platform/Refusals.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// Writes all count bytes, going on after short writes and interrupted calls. False with errno
// set when a write fails.
bool writeAll(int fd, const void* data, std::size_t count);

// Reads from the descriptor's current position to its end, at most `limit` bytes, going on
// after short reads and interrupted calls. False with errno set when a read fails.
bool readUpTo(int fd, std::size_t limit, std::string& out);

// How replaceFile names and sets up the file it writes.
struct ReplaceRule {
    // The temporary file's path for attempt 0, 1, … (at most 100); it must lie in the target's
    // folder. A path that is taken moves on to the next attempt; an empty path ends them.
    std::function<std::string(const std::string& target, unsigned attempt)> temporaryName;
    // Whatever stands at a temporary path, a folder excepted, is a leftover of an earlier write
    // that did not end and is removed first (for a rule with one fixed name; a link is removed,
    // never followed). A folder there is kept, and the attempt moves on.
    bool removeLeftover = false;
    // The written file's permission bits, set exactly (the umask does not apply), from the old
    // file's status (null when there is none). No function, or no value: 0666 less the umask.
    std::function<std::optional<mode_t>(const struct stat* old)> mode;
};

// The outcome of replaceFile: on failure the step that failed ("target", "folder", "create",
// "mode", "write", "flush", "close", "rename") and its errno. "folder": the way to the file's
// folder was refused by the rule (platform/ProgramFolder.h, replaceFile by path; EACCES): the
// link or folder at `refusedAt`, and why (`refusal`). A save by path that met a link at the
// file's name which the table of links does not follow names it in `linkAt` (its path as the
// walk reached it), why it is not followed (`linkRefusal`) and where it led (`linkTarget`: its
// text as read from the link judged, a relative one taken from the link's folder; empty when it
// could not be read): with ok, the saved file took the link's place, and the file it led to is
// unchanged; either way the save never wrote through it. A save refused at the step "target" for
// what stood at the name names it as a record (`notAFile`) with the path where it stood
// (`notAFileAt`), for the caller to tell the holder in words, never by the error's number.
//
// What stood at the name in place of a regular file, refusing the save at the step "target".
enum class NotAFile {
    none,
    link,          // a symbolic link, on a road that follows none (ELOOP)
    folder,        // EISDIR
    fifo,          // a named pipe (EINVAL)
    device,        // a character or block device (EINVAL)
    socket,        // EINVAL
    tooManyLinks,  // the start of a chain of more than 40 links followed one after another (ELOOP)
    linkLoop,      // links that lead back to one already followed (ELOOP)
};
struct ReplaceResult {
    bool ok = false;
    const char* step = "";
    int error = 0;
    std::string temporary;  // the temporary file's path, once one was made
    std::string refusedAt;
    RefusalReason refusal;
    std::string linkAt;
    RefusalReason linkRefusal;
    std::string linkTarget;
    NotAFile notAFile = NotAFile::none;
    std::string notAFileAt;
    explicit operator bool() const { return ok; }
};

// Replaces the file `name` of the folder open as `folder` as a whole: its bytes go to a new file
// beside it (rule), which is flushed to disk (fsync) and then renamed over it (renameat, both
// relative to the folder), so a crash or a failure never leaves a partial file in place of the
// old one. `write` fills the open file (opened for reading and writing; false with errno set on
// a failure). `folderPath` is the folder's path, with or without its final slash, which the
// rule's names are paths below (empty: the rule's names are bare, as for a bare name in the
// current folder). With replaceLink, a link
// at the name is replaced itself, never followed, as a new file (the rule's mode sees no old
// file); without, anything but a regular file at the name, a link included, is refused (ELOOP
// for a link). A folder or some other non-file at the name is refused. On failure the temporary
// file is removed, the old file is untouched, and errno holds the error.
ReplaceResult replaceFileIn(int folder, const std::string& folderPath, const std::string& name,
                            const ReplaceRule& rule, const std::function<bool(int fd)>& write, bool replaceLink);

// The rule of a hidden temporary name beside the target: "<folder>/.<name>.<process id>-<attempt>".
// A name so long that this would pass NAME_MAX (255 bytes) gives only as much of its beginning
// as fits, cut between two characters: a file the system takes gets a temporary name it takes.
std::string hiddenTemporaryName(const std::string& target, unsigned attempt);

} // namespace platform
