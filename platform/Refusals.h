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
    readerConfiguration,  // the reader configuration (readers, proxy): not read, not saved; the
                          // defaults apply until the program starts again
    readerChanges,        // the reader configuration's changes (its lock file): not saved
    traceConfiguration,   // the trace configuration: not read
    readerLibrary,        // a reader's library (CT-API library, PKCS#11 module): not loaded
};

struct Refusal {
    std::string path;  // the folder, file or library refused
    // Why, in ProgramFolder's words ("owned by user 1001", "writable by others", "writable by
    // its group", "not a regular file", ...; platform/WriteAccess.h), a folder on the way as
    // "directory <path> <reason>", or "larger than <n> bytes" for a save refused.
    std::string why;
    RefusedContent lost;
};

void noteRefusal(const std::string& path, const std::string& why, RefusedContent lost);
// The refusals noted and not yet taken, in the order they were noted.
std::vector<Refusal> takeRefusals();
// Test hook: forgets every refusal, taken or not, so that it may be noted again.
void forgetRefusalsForTests();

// Whether `text` is a whole reason in the words of foreignReason, ProgramFolder, FileLock and
// the library check ("writable by others", "owned by user 1001", ...).
bool isRefusalReason(const std::string& text);
// A refusal of a folder on the way, "<lead> <path> <reason>" ("folder" from openCheckedFile,
// "directory" from the library check): its path and reason, the reason being the shortest
// whole reason the text ends with after the path. False when `why` is no such text.
bool splitPlacedReason(const std::string& why, const std::string& lead, std::string& path, std::string& reason);

// A path (or any text naming one) as the holder is shown it, in the box and in the trace: as it
// is, or, where it holds a line break, another control character, a bidirectional control
// (U+202E …), a line or paragraph separator or bytes that are no UTF-8, in the shell's $'…'
// form with these escaped (\n, \t, \x1b, \u202e; a backslash and a quote as \\ and \'), so
// that it can neither break a line, nor forge one, nor turn what follows it around.
std::string shownPath(const std::string& path);
// The trace's words for a refusal: "<path> refused (<why>)", both as shownPath shows them.
std::string refusalTraceLine(const std::string& path, const std::string& why);
// A path as one word of a command the holder may paste into a shell: "<path>" where nothing in
// it is special within double quotes, else the $'…' form above.
std::string shellWord(const std::string& path);

} // namespace platform
