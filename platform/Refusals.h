// Refused folders and files of the holder's (platform/ProgramFolder.h), and refused reader
// libraries, kept until the holder has been told:
//
//     if (!folder && folder.refused())
//         platform::noteRefusal(folder.failedAt(), folder.why(), platform::RefusedContent::settings);
//     ...
//     for (const platform::Refusal& r : platform::takeRefusals())   // the GUI thread, at its tick
//         ... one box naming each folder or file, why, what to change and what is not kept ...
//
// Whoever meets a refusal notes it besides tracing it; the same path, reason and content is
// noted once per process, so the holder hears of each once per start. Any thread.
#pragma once

#include <string>
#include <vector>

namespace platform {

// What the holder loses while the folder or file stays refused.
enum class RefusedContent {
    settings,             // the settings file (the language): not read, not saved
    columnWidths,         // the column-width file: not read, not saved
    readerConfiguration,  // the reader configuration (readers, proxy): not read, not saved
    traceConfiguration,   // the trace configuration: not read
    readerLibrary,        // a reader's CT-API library: not loaded
};

struct Refusal {
    std::string path;  // the folder, file or library refused
    // Why, in ProgramFolder's words ("owned by user 1001", "writable by others", "writable by
    // its group", "not a regular file", ...) or "larger than <n> bytes" for a save refused.
    std::string why;
    RefusedContent lost;
};

void noteRefusal(const std::string& path, const std::string& why, RefusedContent lost);
// The refusals noted and not yet taken, in the order they were noted.
std::vector<Refusal> takeRefusals();
// Test hook: forgets every refusal, taken or not, so that it may be noted again.
void forgetRefusalsForTests();

} // namespace platform
