// Where the program keeps its files. Every location can be moved by an environment
// variable, which the tests use:
//   user application data    $XDG_CONFIG_HOME   (default ~/.config)
//   common application data  $XDG_DATA_HOME     (default ~/.local/share)
//   private temporary dir    $XDG_RUNTIME_DIR/palvorin, else $TMPDIR/palvorin-<uid> (TMPDIR default /tmp)
// All texts are UTF-8 paths without a trailing slash.
#pragma once

#include <string>

namespace platform {

std::string homeDir();
std::string userDataDir();
std::string commonDataDir();

// The per-user private directory for temporary files, created with mode 0700 when missing.
// Empty when it cannot be made safe (not a directory, a link, another owner, or open to others).
std::string privateTempDir();

// The process's own files in the private temporary directory that must not outlive it (the
// installed certificates' copies, the mail attachments): each is noted when it is made and
// forgotten when its maker removes it; removeTemporaryFiles removes the rest (the program's
// exit, also the one through _exit that releases nothing else). Removing never follows a link.
// Any thread.
void noteTemporaryFile(const std::string& path);
void forgetTemporaryFile(const std::string& path);
void removeTemporaryFiles();

// The running executable (from /proc/self/exe) and its directory.
std::string executablePath();
std::string executableDir();

// The process's current directory, whatever its length; empty when it cannot be had.
std::string currentDirectory();

// Creates a directory and its missing parents with the given mode; true when it exists afterwards.
bool makeDirectories(const std::string& path, unsigned mode = 0755);

} // namespace platform
