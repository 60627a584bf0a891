// An advisory lock on a lock file beside the file it guards, so that writers of one file take
// turns:
//
//     const platform::FileLock lock(folder.fd(), "lc.cfg.lock");     // in a checked folder
//     if (!lock) ... errno: the lock file cannot be opened, or the lock was not had in time ...
//     ... read the file, change it, replace it ...
//
// The lock (flock) is held for the life of the object: writers that take the same lock file
// around their read-modify-write take turns, in other processes and in this one, so that none
// loses another's change and a rule with one fixed temporary name (platform/PosixWrite.h) is
// safe. The lock file is made empty (mode 0600) when missing, never through a link, and stays;
// only a regular file is taken as one.
#pragma once

#include <string>

namespace platform {

class FileLock {
public:
    // The lock file `name` in the folder open as `folder` (a ProgramFolder's descriptor). The
    // lock is waited for at most `waitMilliseconds`.
    FileLock(int folder, const std::string& name, int waitMilliseconds = 10000);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // False, with errno set, when the file cannot be opened or the lock is not had in time.
    explicit operator bool() const { return fd >= 0; }
    // Why the lock file was refused: something else than a regular file stands at its name (a
    // link, a folder, a FIFO: "not a regular file"); empty when it was none of these. Nobody
    // takes turns on such a thing: every writer of the file fails until it is removed.
    const std::string& refusal() const { return refused; }

private:
    void take(int file, int waitMilliseconds);

    int fd = -1;
    std::string refused;
};

} // namespace platform
