// The holder's words for a refused folder, file or library (platform/Refusals.h), from the
// loaded catalog: why it was refused and what to change, and what is not kept meanwhile.
//
//     DlgWarnBox box;
//     box.warn(UniString(refusalsText(platform::takeRefusals())));
#pragma once

#include "platform/Refusals.h"

#include <string>
#include <vector>

// Why and what to do, for one refusal: the user or group it names by name where the user
// database knows it (with the number), the command it suggests naming the refused folder or
// file (the folder on the way, when it was that) as one shell word (platform::shellWord). A
// reader library not loaded for another reason (not found, a relative path, ...) is told in
// the reader dialog's words for it; a driver held back (platform/DriverNotes.h) with where to
// try it again or get rid of it.
std::wstring refusalReasonText(const platform::Refusal& refusal);
// The commands the texts of these refusals suggest (chmod, setfacl: each the last line of its
// reason's text), each once: lines a box shows whole, never broken (DlgMessageBox::wholeLines).
std::vector<std::wstring> refusalCommands(const std::vector<platform::Refusal>& refusals);
// The whole text: the introduction, then for each folder or file refused (in the order first
// noted; shown as platform::shownPath shows it) the libraries it lay on the way to, the reason
// with what to do, and each content not kept; then the reader libraries not found, each with
// what to do. Empty for no refusals.
std::wstring refusalsText(const std::vector<platform::Refusal>& refusals);
// A link at the name a save went to that the save did not follow (one in a folder others can
// write: platform::replaceFile by path names it, and the file it led to, in its result): the
// link by its path, what became of it and of the file it led to (`target`, shown as
// platform::shownPath shows it; empty when it could not be read), and why the program follows no
// such link. `replaced`: the saved file took the link's place; else the link stays where a
// sticky folder kept the save from replacing it (a `target` is then named).
std::wstring linkAtSaveNameText(const std::string& link, const std::string& target, bool replaced);
