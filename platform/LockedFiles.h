// The files this process holds a POSIX record lock on, and the one open of a file by a path that
// never opens one of them:
//
//     const int fd = platform::openFileAt(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
//     if (fd < 0) ... errno as openat(2) gives it, or EBUSY: a file this process holds locked ...
//     std::FILE* file = platform::openFileStream(path, "rb");   // fopen's shape, the same rule
//
// A POSIX record lock (F_SETLK) belongs to the process, and the kernel lets go of it when that
// process closes ANY descriptor of the file, whichever open it came from. The program holds such
// a lock on each note of a driver's first call while the call runs (platform/DriverNotes.h): the
// lock is what tells a second start that the call is still at work. So no road of the process
// may open one of these files, whatever path names it (a file the holder picks in an open dialog
// as a certificate or a CT-API library, a trace file, key store or INI path, a link to one):
// opening and closing it would drop the lock, and a second start would take the running driver
// for one that ended the program.
//
// The rule lives here, in one place: every open of a file by a path (or by a folder's descriptor
// and a name) that may meet an existing file goes through openFileAt or openFileStream, which
// opens the object the path names with O_PATH first (closing an O_PATH descriptor drops no
// POSIX lock: the kernel flushes no locks for such a file), judges it by its device and inode,
// refuses it with EBUSY when it is one of the files held here, and otherwise opens it for real,
// so that the open gives what openat(2) gives for the same flags, the kernel's checks included:
// O_NOFOLLOW (a link at the name gives ELOOP), O_NONBLOCK against a FIFO, O_TRUNC, O_APPEND,
// O_CLOEXEC and the rest as the caller gave them, on the descriptor as openat would set them.
// Without O_CREAT or O_NOFOLLOW that same object is opened through /proc/self/fd/N of the O_PATH
// descriptor (the object judged, never the name looked up again). O_CREAT without O_EXCL makes a
// missing file with O_EXCL (a new file is none of them); a file that is there is opened by its
// name once more, as the kernel's rules for O_CREAT look at the name (a file or FIFO of another
// user in a sticky folder others may write: fs.protected_regular, fs.protected_fifos; a folder
// gives EISDIR), and so is one with O_NOFOLLOW, which openat keeps among the descriptor's status
// flags and an open through /proc cannot carry. That descriptor is judged: where the name has
// come to stand for one of the files held meanwhile, it is kept open while that file is held
// (closing it would drop the lock), closed once the file is let go, and the open refused. An
// open by the name never carries O_TRUNC: the truncation waits until the descriptor is judged,
// and is then the kernel's own, through /proc/self/fd/N of it (by hand for O_NOFOLLOW, as
// below); O_RDONLY|O_TRUNC on a FIFO or device the caller may not write is refused before the
// open, as openat refuses it (a FIFO would wait for a writer). Where /proc is missing, every open
// goes by the name so, and O_TRUNC is done by hand: a folder gives EISDIR, a regular file is
// truncated (for O_RDONLY|O_TRUNC, which truncates too, through a second open for writing,
// judged alike), anything else asks for write access only.
// Opens that can never meet one of these files need none of it and may call openat(2): folders
// (O_DIRECTORY), O_PATH descriptors, new files (O_CREAT | O_EXCL), and the kernel's own files
// (/proc/self/...). While this process holds no lock on a file (no driver's first call running)
// an open costs one atomic load more than openat(2); while it holds one, one O_PATH open and one
// fstat (and for O_CREAT on a file that is there or for O_NOFOLLOW, one open by its name and one
// fstat more, with O_TRUNC one open more).
//
// The files held are noted from the moment each is made (before its lock is taken) until its
// lock has gone (its descriptor closed): a file made with O_EXCL under a random name, so that no
// path can have named it before it was noted. A descriptor the program opened by other means
// (the loader's own open in dlopen: LoadLibraryA judges a path with namesLockedFile first) is
// beyond this rule. A save never puts a file in the place of one of them either: a file renamed
// over it (platform/PosixWrite.h) would leave the lock on a file that no start finds by its name
// any more, so the save is refused with EBUSY.
//
// Any thread; the query takes no lock while no file is held.
#pragma once

#include <cstdio>

#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// Notes the file (device, inode) as one this process holds, or is about to hold, a POSIX record
// lock on (a driver's note), until letGoOfLockedFile: openFileAt and openFileStream refuse it.
void holdLockedFile(dev_t device, ino_t inode);
// Its lock has gone (its descriptor closed): it may be opened again, and the descriptors of it an
// open by name met in a race (kept open while it was held) are closed.
void letGoOfLockedFile(dev_t device, ino_t inode);
// Whether the file is one held (cheap: one atomic load while none is).
bool isLockedFile(dev_t device, ino_t inode);
inline bool isLockedFile(const struct stat& st)
{
    return isLockedFile(st.st_dev, st.st_ino);
}

// openat(2) with the rule above: -1 with errno EBUSY for a file this process holds locked, else
// what openat gives. `folder` is a folder's descriptor or AT_FDCWD; `mode` counts with O_CREAT.
int openFileAt(int folder, const char* path, int flags, mode_t mode = 0);
// fopen(3) with the same rule ("r", "w", "a", each with "+", and "b", "e", "x" as glibc takes
// them; a new file 0666 less the umask). Null with errno EBUSY for a file this process holds
// locked. A stream that may write is unbuffered: no output of the program's waits in it, which a
// driver's helper (a copy of the process) would write again at its exit (platform/ExitGuard.h).
std::FILE* openFileStream(const char* path, const char* mode);
// Whether `path` (links followed) names a file this process holds locked; for a road that opens
// by name itself (the loader), asked right before it does. Looked at with O_PATH only.
bool namesLockedFile(const char* path);

// Test hook: the reopen through /proc/self/fd answers as where /proc is missing (true), so that
// the fallback by name is taken; false: as it is.
void setWithoutProcForTests(bool without);

} // namespace platform
