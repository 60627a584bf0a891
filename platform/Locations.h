// Where the program keeps its files. Every location can be moved by an environment
// variable, which the tests use:
//   user application data    $XDG_CONFIG_HOME   (default ~/.config)
//   common application data  $XDG_DATA_HOME     (default ~/.local/share)
//   the program's state      $XDG_STATE_HOME    (default ~/.local/state): what one start leaves
//                            for the next (the notes of reader drivers' first calls,
//                            platform/DriverNotes.h)
//   private temporary dir    $XDG_RUNTIME_DIR/palvorin, else $TMPDIR/palvorin-<uid> (TMPDIR default
//                            /tmp), else $XDG_DATA_HOME/Palvorin/tmp
// All texts are UTF-8 paths without a trailing slash. The files in these folders are reached
// only by the rule of platform/ProgramFolder.h; the temporary files' list is
// platform/TemporaryFiles.h.
#pragma once

#include <string>

namespace platform {

std::string homeDir();
std::string userDataDir();
std::string commonDataDir();
std::string stateDir();

// The desktop folder as xdg-user-dir gives it: XDG_DESKTOP_DIR of user-dirs.dirs in the user's
// configuration folder ("$HOME/..." or an absolute path, a folder that is there), else
// ~/Desktop when that is a folder, else the home directory. The file is opened by the one open
// of platform/LockedFiles.h.
std::string desktopFolder();

// The path of the per-user private directory for temporary files (platform::temporaryFolder),
// made with mode 0700 when missing. Empty when none can be had by the rule.
std::string privateTempDir();

// The running executable (from /proc/self/exe) and its directory.
std::string executablePath();
std::string executableDir();

// The process's current directory, whatever its length; empty when it cannot be had.
std::string currentDirectory();

// Creates a directory and its missing parents with the given mode; true when it exists afterwards.
bool makeDirectories(const std::string& path, unsigned mode = 0755);

// Whether the system takes `path` (UTF-8) by its name: shorter than PATH_MAX (at most 4,095
// bytes) and no name in it longer than NAME_MAX (255 bytes; an umlaut takes two). Every path a
// common dialog gives is held to it (platform/gui/CommDlg.h); one it does not take is told to
// the holder, never taken as a cancel.
bool pathWithinSystemLimits(const std::string& path);

} // namespace platform
