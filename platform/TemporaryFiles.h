// The program's temporary files, kept in the private temporary folder (platform::temporaryFolder,
// platform/ProgramFolder.h):
//
// - The process's own files that must not outlive it (the installed certificates' copies, the
//   support mail's attachment): each is noted when it is made and forgotten when its maker
//   removes it; removeTemporaryFiles removes the rest at the program's exit (also the one through
//   _exit that releases nothing else). Removing never follows a link.
// - Copies handed to another program (the mail program's copy of an attachment) live in the
//   folder "handed-over" below it and stay after the program ends, since the other program may
//   still read them then: a later start of the program removes those older than a day
//   (removeOldHandedOverFiles).
//
// Any thread.
#pragma once

#include "platform/ProgramFolder.h"

#include <chrono>
#include <string>

namespace platform {

void noteTemporaryFile(const std::string& path);
void forgetTemporaryFile(const std::string& path);
void removeTemporaryFiles();

// The folder for copies handed to another program, made when missing (mode 0700); a link in its
// place is refused, never followed.
ProgramFolder handedOverFolder();
// Removes the copies in that folder last changed more than `age` ago (platform::Clock): only
// what the program made there (regular files of the holder's, mode 0600, without another name);
// links and anything else stay. The program's start calls it.
void removeOldHandedOverFiles(std::chrono::seconds age = std::chrono::hours(24));

} // namespace platform
