// The holder's words for a refused folder, file or library (platform/Refusals.h), from the
// loaded catalog: why it was refused and what to change, and what is not kept meanwhile.
//
//     DlgWarnBox box;
//     box.warn(UniString(refusalsText(platform::takeRefusals())));
#pragma once

#include "platform/Refusals.h"

#include <string>
#include <vector>

// Why and what to do, for a refusal at `path` in ProgramFolder's or the library check's words
// ("owned by user 1001", "writable by its group", "directory /opt/x writable by others", ...).
// A folder named in the reason (a library's) is the one the change is for. The command it
// suggests names the path as one shell word (platform::shellWord).
// A reader library not loaded for another reason (platform/DynLib.h: "not found", "a relative
// path", ...) is told in the reader dialog's words for it.
std::wstring refusalReasonText(const std::string& path, const std::string& why);
// The whole text: the introduction, then for each path (in the order first noted) the path (as
// platform::shownPath shows it), the reason with what to do, and each content not kept; empty
// for no refusals.
std::wstring refusalsText(const std::vector<platform::Refusal>& refusals);
