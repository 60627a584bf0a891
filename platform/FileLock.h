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
// safe. The lock file is made empty when missing, never through a link, and stays; only a
// regular file is taken as one. It is 0600 by explicit mode, whatever the umask: a lock file of
// the holder's with one name that an earlier version made by the umask (0400 under umask 0277,
// which the holder then cannot open) is made 0600; one the holder cannot open otherwise (another
// user's, one with a second name) is refused, so that the failed save is told.
#pragma once

#include "platform/Refusals.h"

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
    // link, a folder, a FIFO: notRegularFile), or a file the holder cannot open that is not the
    // holder's to change (ownedByUser with the owner, secondName, or the error of the change as
    // other); kind none when it was none of these. Nobody takes turns on such a thing: every
    // writer of the file fails until it is removed.
    const RefusalReason& refusal() const { return refused; }

private:
    // The lock file the holder may not open, made 0600 when it is the holder's with one name and
    // opened; -1 otherwise (with the refusal set when it is not the holder's to change).
    int reopenPrivately(int folder, const std::string& name);
    void take(int file, int waitMilliseconds);

    int fd = -1;
    RefusalReason refused;
};

} // namespace platform
