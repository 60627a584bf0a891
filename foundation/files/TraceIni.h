// Start-up of the frame trace from its INI file.
//
// The file lies in the executable's directory and is named like the executable with the
// extension ".ini"; when there is none there, the file of that name in the user's
// configuration directory ($XDG_CONFIG_HOME/Palvorin/) is read, and the trace directory is
// then that directory. Its section "Trace" holds:
//   File      the trace file: empty, missing or "null" for none; "auto" for
//             <trace directory><program name>_trace.wri; a bare name is put into the trace
//             directory; a path is used as it is
//   FileMode  the fopen mode of the trace file, "a" when empty or missing
//   Options   the trace options (see foundation/core/ContextCpp.h); without them nothing is traced
//
// The file names a file to write, so it is read only by the rule of the program's files
// (platform/ProgramFolder.h): it and every folder on its way belong to the user or root and
// nobody else can write them (a folder of root's with the sticky bit on the way excepted), no
// link is followed that another user could have made, it is no link itself, and its text is
// read from the descriptor that was checked, never from its path again. A refused file is
// traced and said on stderr ("trace configuration refused: <path> (<reason>)", a folder's reason
// as "folder <path> <reason>"), and nothing is traced. The trace file it names is
// opened without following a link and only when it is new or a trace file of the program's own
// making (setConfiguredTraceFile: its first line is the trace file header).
//
// The application gives ProductName the program name first, then calls
//     initTraceFromIni(ctx, "", "");
#pragma once

#include <string>

struct TraceContext;

// Resolves the INI path and the trace directory (empty texts: the executable's) and starts
// the trace with the program name from ProductName (ContextCpp::start). The result is
// ContextCpp::readTraceOptions'.
bool initTraceFromIni(TraceContext* caller, const std::string& iniName, const std::string& traceDirectory);

// The program's INI file as initTraceFromIni(ctx, "", "") reads it: <executable>.ini beside the
// executable, else the file of that name in $XDG_CONFIG_HOME/Palvorin/ when it exists there.
// Other settings of the program (the TCOS 3.0 key store, the null PIN) live in it too:
// readProgramIni gives its path and its text, read by the rule above; false when there is none
// or it is refused. Its readers take the text (IniDictionary over the text), never the path.
bool readProgramIni(std::string& path, std::string& text);
// The path alone (also when there is no file there yet); empty when the executable's name
// cannot be had or the file is refused.
std::string programIniPath();

// Whether a trace file was opened from an INI file; it stays open until the process ends and
// later readings do not open another.
bool traceFileOpenedFromIni();
// Tests only: lets the next ContextCpp::readTraceOptions open a trace file again.
void resetTraceFileOpenedForTests();
