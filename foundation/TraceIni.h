// Start-up of the frame trace from its INI file.
//
// The file lies in the executable's directory and is named like the executable with the
// extension ".ini". Its section "Trace" holds:
//   File      the trace file: empty, missing or "null" for none; "auto" for
//             <trace directory><program name>_trace.wri; a bare name is put into the trace
//             directory; a path is used as it is
//   FileMode  the fopen mode of the trace file, "a" when empty or missing
//   Options   the trace options (see foundation/ContextCpp.h); without them nothing is traced
//
// The application gives ProductName the program name first, then calls
//     initTraceFromIni(ctx, "", "");
#pragma once

#include <string>

struct TraceContext;

// Resolves the INI path and the trace directory (empty texts: the executable's) and starts
// the trace with the program name from ProductName. The result is readTraceOptions'.
bool initTraceFromIni(TraceContext* caller, const std::string& iniName, const std::string& traceDirectory);

// Creates the trace manager when there is none and reads the options from the INI file.
bool startTraceFromIni(TraceContext* caller, const std::string& iniPath, const std::string& traceDirectory,
                       const std::string& programName);

// Opens the trace file (only when none was opened from an INI file yet) and applies the
// options. False for an empty INI path, or when the trace file cannot be opened (recorded as
// "setTraceFile(%s) failed, errMsg=%s, fnam=%s"; the options are then not read).
// `traceDirectory` is empty or ends in a separator.
bool readTraceOptions(TraceContext* caller, const std::string& iniPath, const std::string& traceDirectory,
                      const std::string& programName);

// Whether a trace file was opened from an INI file; it stays open until the process ends and
// later readings do not open another.
bool traceFileOpenedFromIni();
// Tests only: lets the next readTraceOptions open a trace file again.
void resetTraceFileOpenedForTests();
