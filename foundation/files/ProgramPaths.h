// Where the program runs: the private temporary directory, the executable's (or a loaded
// module's) directory and file name, and the installation directory; with the thin system
// wrappers that the file layer uses (thread id, sleep, errno). The wide formatter under
// wformat, vswprintfPI, is in foundation/core/UniString.h.
#pragma once

#include "foundation/core/UniString.h"
#include "platform/Win32Types.h"

#include <cstdarg>
#include <string>

// The private per-user directory for temporary files (mode 0700), ending in "/"; empty when
// no safe directory can be had.
UniString getTempPath();

// The directory (without a final "/") or the file name of the executable, or of the loaded
// module named `moduleName` ("NAME.dll" names are mapped as the library loader maps them).
bool getExecDir(const std::string& moduleName, std::string& directory);
bool getExecName(const std::string& moduleName, std::string& fileName);

// The installation directory ending in "/": the text value named `name` under the local
// machine's key "SOFTWARE\<name>" in the registry, taken whole up to the system's limit
// (PATH_MAX), else the executable's directory; empty when neither can be had. The form without
// arguments uses the program name.
std::string getInstallationPath(const std::string& name);
std::string getInstallationPath();

void currentThreadId(DWORD& value);
void sleepMs(DWORD milliseconds);
int lastErrno();
