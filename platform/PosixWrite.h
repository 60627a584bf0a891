// Writing a whole block to a file descriptor, and replacing a file as a whole.
#pragma once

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

// The outcome of replaceFile: on failure the step that failed ("target", "create", "mode",
// "write", "flush", "close", "rename") and its errno.
struct ReplaceResult {
    bool ok = false;
    const char* step = "";
    int error = 0;
    std::string temporary;  // the temporary file's path, once one was made
    explicit operator bool() const { return ok; }
};

// Replaces the file at `path` as a whole: its bytes go to a new file beside it (rule), which is
// flushed to disk (fsync) and then renamed over it, so a crash or a failure never leaves a
// partial file in place of the old one. `write` fills the open file (opened for reading and
// writing; false with errno set on a failure). A link at the path that root or the holder set,
// in a folder that passes the holder's rule (reached by the checked walk of
// platform/ProgramFolder.h: nobody else can write it or a step to it), stands for the file it
// names: that file is replaced, in its own folder, and the link stays (as editors save); so on
// through a chain of such links, at most 40. Each link is judged and read on one descriptor,
// and the file is written relative to the folder that was judged. Any other link at the name
// (another user's, or one in a folder others can write, where its owner could change between
// two looks) is not followed: it is replaced itself, where the folder lets the holder, as a new
// file (the rule's mode sees no old file). An existing path that is a folder or some other
// non-file is refused. On failure the temporary file is removed, the old file is untouched,
// and errno holds the error. For a file of the program's own folders, ProgramFolder::replaceFile
// (platform/ProgramFolder.h) does the same inside the folder that was checked.
ReplaceResult replaceFile(const std::string& path, const ReplaceRule& rule, const std::function<bool(int fd)>& write);
ReplaceResult replaceFile(const std::string& path, const ReplaceRule& rule, const void* data, std::size_t size);

// replaceFile inside an open folder: the file `name` of the folder open as `folder`, whose path
// is `folderPath` (the rule's names are paths below it). With replaceLink, a link at the name is
// replaced itself, never followed, as a new file; without, anything but a regular file at the
// name, a link included, is refused (ELOOP for a link).
ReplaceResult replaceFileIn(int folder, const std::string& folderPath, const std::string& name,
                            const ReplaceRule& rule, const std::function<bool(int fd)>& write, bool replaceLink);

// The rule of a hidden temporary name beside the target: "<folder>/.<name>.<process id>-<attempt>".
std::string hiddenTemporaryName(const std::string& target, unsigned attempt);

} // namespace platform
