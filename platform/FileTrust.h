// Whether a file or folder is the user's to take settings from: only root and the effective
// user may own it, and nobody else may write it. The reader configuration, the trace
// configuration and the libraries the program loads go by this rule.
//
//     std::string why;
//     const int fd = platform::openOwnFile(path, why);
//     if (fd < 0 && !why.empty())  ... refused: "<path> refused (<why>)" ...
//     if (fd < 0)                  ... not there or not readable: errno ...
#pragma once

#include <string>

#include <sys/stat.h>

namespace platform {

// Why a file or folder is not one that only root and the user control: "owned by user <uid>",
// "writable by others", "writable by its group"; empty when root or the effective user owns it
// and nobody else can write it. With stickyRootFolder, a folder of root's with the sticky bit
// (/tmp) passes whatever its write bits: there nobody else can rename or remove the entries
// that lead on.
std::string foreignReason(const struct stat& st, bool stickyRootFolder = false);

// Whether the folder may hold the user's settings (foreignReason, no sticky exception). With
// makePrivate, a folder of the user's own that others may enter or list is made 0700 first.
// False with the reason in `why`: "not a folder", foreignReason's, or the error of opening it.
bool isPrivateFolder(const std::string& folder, bool makePrivate, std::string& why);

// Opens a file for reading (close-on-exec, no controlling terminal, never blocking on a FIFO in
// its place) without following a link at its end, and checks the open file: a regular file
// that passes foreignReason. Its descriptor; -1 with `why` set when it is refused ("a symbolic
// link", "not a regular file", foreignReason's), or -1 with `why` empty and errno set when it
// cannot be opened (missing, no permission).
int openOwnFile(const std::string& path, std::string& why);

} // namespace platform
