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
// partial file in place of the old one. `write` fills the open file (false with errno set on a
// failure). An existing path that is no regular file (after links) is refused. On failure the
// temporary file is removed, the old file is untouched, and errno holds the error.
ReplaceResult replaceFile(const std::string& path, const ReplaceRule& rule, const std::function<bool(int fd)>& write);
ReplaceResult replaceFile(const std::string& path, const ReplaceRule& rule, const void* data, std::size_t size);

// The rule of a hidden temporary name beside the target: "<folder>/.<name>.<process id>-<attempt>".
std::string hiddenTemporaryName(const std::string& target, unsigned attempt);

// An advisory lock (flock) on a lock file, held for the life of the object: writers that take
// the same lock file around their replaceFile calls take turns, in other processes and in this
// one, so that a rule with one fixed temporary name is safe. The lock file is made empty (mode
// 0600) when missing, never through a link, and stays. The lock is waited for at most
// `waitMilliseconds`; false, with errno set, when the file cannot be opened or the lock is not
// had in time.
class FileLock {
public:
    explicit FileLock(const std::string& lockFile, int waitMilliseconds = 10000);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    explicit operator bool() const { return fd >= 0; }

private:
    int fd = -1;
};

} // namespace platform
