// The holder's words for a reader library named by a relative path, which the program does not
// load: nothing the holder's rule could judge stands behind such a path.
#pragma once

#include <string>

// For "~" or a path beginning with "~/": that "~" is not replaced by the home folder here, and
// the full path to type (the home folder, platform::homeDir, in its place; shown as
// platform::shownPath shows a path). For any other relative path: the general text, which asks
// for the full path or the bare name of a library in the system's library folders.
std::wstring relativeLibraryPathText(const std::string& path);
