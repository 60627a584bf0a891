#include "catalogs/RefusalTexts.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "catalogs/RelativeLibraryText.h"
#include "platform/TextConv.h"

#include <algorithm>
#include <utility>
#include <iterator>

namespace {

// The catalog's text with its "%s" filled in turn by the values; an empty value takes the blank
// before it along (a group noted in words has no number: "Seine Gruppe darf").
std::wstring filled(int key, const std::vector<std::string>& values)
{
    std::wstring text = getDlgMsg(key);
    std::size_t at = 0;
    for (const std::string& value : values) {
        at = text.find(L"%s", at);
        if (at == std::wstring::npos)
            break;
        const std::wstring unit = platform::utf8ToWide(value);
        const bool blankBefore = unit.empty() && at > 0 && text[at - 1] == L' ';
        const std::size_t from = blankBefore ? at - 1 : at;
        text.replace(from, blankBefore ? 3 : 2, unit);
        at = from + unit.size();
    }
    return text;
}

// The group a reason names, as shownGroup shows it; nothing for a group noted without number.
std::string group(const platform::RefusalReason& reason)
{
    return reason.id < 0 ? std::string() : platform::shownGroup(reason.id);
}

int lostKey(platform::RefusedContent lost)
{
    switch (lost) {
    case platform::RefusedContent::settings: return DLG_REFUSED_LOST_SETTINGS;
    case platform::RefusedContent::columnWidths: return DLG_REFUSED_LOST_WIDTHS;
    case platform::RefusedContent::readerConfiguration: return DLG_REFUSED_LOST_READERS;
    case platform::RefusedContent::readerChanges: return DLG_REFUSED_LOST_READER_CHANGES;
    case platform::RefusedContent::traceConfiguration: return DLG_REFUSED_LOST_TRACE;
    case platform::RefusedContent::readerLibrary: return DLG_REFUSED_LOST_LIBRARY;
    case platform::RefusedContent::registry: return DLG_REFUSED_LOST_REGISTRY;
    case platform::RefusedContent::mailAttachment: return DLG_REFUSED_LOST_MAIL;
    case platform::RefusedContent::temporaryFiles: return DLG_REFUSED_LOST_TEMPORARY;
    case platform::RefusedContent::errorReports: return DLG_REFUSED_LOST_REPORTS;
    case platform::RefusedContent::installedSettings: return DLG_REFUSED_LOST_INSTALLED;
    case platform::RefusedContent::heldDriver: return DLG_REFUSED_LOST_HELD_DRIVER;
    case platform::RefusedContent::driverNotes: return DLG_REFUSED_LOST_DRIVER_NOTES;
    case platform::RefusedContent::driverNotesForAWhile: return DLG_REFUSED_LOST_DRIVER_NOTES_FOR_A_WHILE;
    case platform::RefusedContent::driverNotesKept: return DLG_REFUSED_LOST_DRIVER_NOTES_KEPT_IN;
    case platform::RefusedContent::loaderConfiguration: return DLG_REFUSED_LOST_LOADER_CONFIG;
    case platform::RefusedContent::libraryFolder: return DLG_REFUSED_LOST_LIBRARY_FOLDER;
    }
    return DLG_REFUSED_LOST_SETTINGS;
}

// Why a reader's library was not loaded (platform/DynLib.h), in the words the reader dialog
// uses for the same reason.
struct LibraryReason {
    platform::RefusalKind kind;
    std::wstring (*text)(int);
    int key;
};
const LibraryReason LIBRARY_REASONS[] = {
    {platform::RefusalKind::libraryNotFound, getCardIfcMsg, CARDIFC_PIFC_ERROR_DLL_NOT_FOUND},
    {platform::RefusalKind::libraryTooManyLinks, getDlgMsg, DLG_LIBRARY_TOO_MANY_LINKS},
    {platform::RefusalKind::libraryLinkLoop, getDlgMsg, DLG_LIBRARY_LINK_LOOP},
    {platform::RefusalKind::libraryPathTooLong, getDlgMsg, DLG_LIBRARY_PATH_TOO_LONG},
    {platform::RefusalKind::libraryRelative, getDlgMsg, DLG_CTAPI_RELATIVE_PATH},
    {platform::RefusalKind::libraryNotReadable, getDlgMsg, DLG_EXECUTE_ERROR_ACCESSDENIED},
    {platform::RefusalKind::libraryNotLoadable, getCardIfcMsg, CARDIFC_PIFC_ERROR_DLL_INIT_FAILED},
    {platform::RefusalKind::libraryWithoutCtApi, getDlgMsg, DLG_CTAPI_NO_FUNCTIONS},
    {platform::RefusalKind::libraryWithoutPkcs11, getDlgMsg, DLG_LIBRARY_NO_PKCS11},
    {platform::RefusalKind::libraryRelativeSearchPath, getDlgMsg, DLG_LIBRARY_RELATIVE_SEARCH_PATH},
    {platform::RefusalKind::libraryRelativeDependency, getDlgMsg, DLG_LIBRARY_RELATIVE_DEPENDENCY},
    {platform::RefusalKind::libraryDependencyUnchecked, getDlgMsg, DLG_LIBRARY_DEPENDENCY_UNCHECKED},
};

// The place of a content's text among those of one path.
int lostOrder(int key)
{
    static const int order[] = {DLG_REFUSED_LOST_READERS,        DLG_REFUSED_LOST_READER_CHANGES,
                                DLG_REFUSED_LOST_SETTINGS,       DLG_REFUSED_LOST_INSTALLED,
                                DLG_REFUSED_LOST_WIDTHS,         DLG_REFUSED_LOST_TRACE,
                                DLG_REFUSED_LOST_REGISTRY,       DLG_REFUSED_LOST_LOADER_CONFIG,
                                DLG_REFUSED_LOST_LIBRARY_FOLDER, DLG_REFUSED_LOST_LIBRARY,
                                DLG_REFUSED_LOST_HELD_DRIVER,    DLG_REFUSED_LOST_MAIL,
                                DLG_REFUSED_LOST_TEMPORARY,      DLG_REFUSED_LOST_REPORTS,
                                DLG_REFUSED_LOST_DRIVER_NOTES,   DLG_REFUSED_LOST_DRIVER_NOTES_FOR_A_WHILE,
                                DLG_REFUSED_LOST_DRIVER_NOTES_KEPT_IN};
    return static_cast<int>(std::find(std::begin(order), std::end(order), key) - std::begin(order));
}

// The folder or file the rule refused: the folder on the way, or the item itself.
const std::string& refusedAt(const platform::Refusal& refusal)
{
    return refusal.folder.empty() ? refusal.path : refusal.folder;
}

bool missingLibrary(const platform::Refusal& refusal)
{
    return refusal.reason.kind == platform::RefusalKind::libraryNotFound;
}

// What the program makes itself when it is missing: its own folders and files. A reader
// library, the loader's configuration, a folder of libraries, the trace configuration, a
// registry hive and the installation's settings are the holder's or the system's.
bool madeByProgram(platform::RefusedContent lost)
{
    using platform::RefusedContent;
    switch (lost) {
    case RefusedContent::settings:
    case RefusedContent::columnWidths:
    case RefusedContent::readerConfiguration:
    case RefusedContent::readerChanges:
    case RefusedContent::mailAttachment:
    case RefusedContent::temporaryFiles:
    case RefusedContent::errorReports:
    case RefusedContent::driverNotes:
    case RefusedContent::driverNotesForAWhile:
    case RefusedContent::driverNotesKept: return true;
    case RefusedContent::traceConfiguration:
    case RefusedContent::readerLibrary:
    case RefusedContent::registry:
    case RefusedContent::installedSettings:
    case RefusedContent::loaderConfiguration:
    case RefusedContent::libraryFolder:
    case RefusedContent::heldDriver: break;
    }
    return false;
}

// Whether the box names, below a folder on the way, the items it lay on the way to: those the
// text of what is lost does not name (a library, a folder of libraries, a loader configuration
// file).
bool namedOnTheWay(platform::RefusedContent lost)
{
    return lost == platform::RefusedContent::readerLibrary || lost == platform::RefusedContent::libraryFolder ||
           lost == platform::RefusedContent::loaderConfiguration;
}

template <typename T>
bool contains(const std::vector<T>& list, const T& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// A place of the private temporary folder passed over for a later one (its record names the
// place taken): the holder never chose it.
bool passedOverTemporaryFolder(const platform::Refusal& refusal)
{
    return refusal.lost == platform::RefusedContent::temporaryFiles && !refusal.keptIn.empty();
}

// What is lost meanwhile, in words. A temporary folder passed over: where the temporary files go
// instead. Notes kept elsewhere: where (the place of the private temporary folder's chain taken,
// for a while or kept), and each place passed over on the way there that the box does not tell
// in an entry of its own (`entries`), with whose it is where another user made it first: a
// folder the holder never chose, with nothing to mend (no remedy of the holder's rule is told
// for it).
std::wstring lostText(const platform::Refusal& refusal, const std::vector<std::string>& entries)
{
    using platform::RefusedContent;
    if (passedOverTemporaryFolder(refusal))
        return filled(DLG_REFUSED_LOST_TEMPORARY_KEPT_IN, {platform::shownPath(refusal.keptIn)});
    const bool elsewhere =
        refusal.lost == RefusedContent::driverNotesForAWhile || refusal.lost == RefusedContent::driverNotesKept;
    if (!elsewhere || refusal.keptIn.empty())
        return getDlgMsg(lostKey(refusal.lost));
    std::wstring text = filled(refusal.lost == RefusedContent::driverNotesKept ? DLG_REFUSED_LOST_DRIVER_NOTES_KEPT_IN
                                                                               : DLG_REFUSED_LOST_DRIVER_NOTES_FOR_A_WHILE_IN,
                               {platform::shownPath(refusal.keptIn)});
    for (const platform::PassedOver& passed : refusal.passedOver)
        if (!contains(entries, passed.path))
            text += L"\n" + (passed.reason.kind == platform::RefusalKind::ownedByUser
                             ? filled(DLG_REFUSED_PASSED_OVER_USER,
                                      {platform::shownPath(passed.path), platform::shownUser(passed.reason.id)})
                             : filled(DLG_REFUSED_PASSED_OVER, {platform::shownPath(passed.path)}));
    return text;
}

// The line that names the dependency a library was refused for, and the library that needs it
// where that is not the library itself.
std::wstring dependencyLine(const platform::Refusal& refusal)
{
    if (refusal.neededBy == refusal.path)
        return filled(DLG_REFUSED_VIA_OWN_DEPENDENCY, {platform::shownPath(refusal.dependency)});
    return filled(DLG_REFUSED_VIA_DEPENDENCY,
                  {platform::shownPath(refusal.dependency), platform::shownPath(refusal.neededBy)});
}

} // namespace

std::wstring refusalReasonText(const platform::Refusal& refusal)
{
    using platform::RefusalKind;
    const platform::RefusalReason& reason = refusal.reason;
    for (const LibraryReason& library : LIBRARY_REASONS)
        if (reason.kind == library.kind) {
            std::wstring text = getDlgMsg(DLG_REFUSED_OTHER);
            if (const std::size_t at = text.find(L"%s"); at != std::wstring::npos)
                text.replace(at, 2, reason.kind == RefusalKind::libraryRelative
                                        ? relativeLibraryPathText(refusal.library.empty() ? refusal.path : refusal.library)
                                        : library.text(library.key));
            return text;
        }
    // The command suggested names what was refused as one word a shell takes as it is.
    const std::string word = platform::shellWord(refusedAt(refusal));
    const std::string id = std::to_string(reason.id);
    switch (reason.kind) {
    // A temporary folder another user made first, passed over: nothing to copy or hand over.
    case RefusalKind::ownedByUser:
        return filled(passedOverTemporaryFolder(refusal) && refusal.folder.empty() ? DLG_REFUSED_MADE_FIRST
                                                                                   : DLG_REFUSED_OWNER,
                      {platform::shownUser(reason.id)});
    case RefusalKind::writableByOthers:
    case RefusalKind::openToOthers: return filled(DLG_REFUSED_WRITABLE_BY_OTHERS, {word});
    case RefusalKind::writableByGroup:
        return filled(DLG_REFUSED_WRITABLE_BY_GROUP, {group(reason), word});
    case RefusalKind::groupNotKnown: return filled(DLG_REFUSED_GROUP_UNKNOWN, {group(reason), word});
    case RefusalKind::groupNotListed:
        return filled(DLG_REFUSED_GROUP_UNLISTED, {group(reason), word});
    case RefusalKind::aclUser: return filled(DLG_REFUSED_ACL_USER, {platform::shownUser(reason.id), id, word});
    case RefusalKind::aclGroup:
    case RefusalKind::aclGroupNotKnown:
    case RefusalKind::aclGroupNotListed:
        return filled(DLG_REFUSED_ACL_GROUP, {group(reason), id, word});
    case RefusalKind::aclUnreadable: return filled(DLG_REFUSED_ACL_UNREADABLE, {word});
    case RefusalKind::symbolicLinkOfUserInStickyFolder:
        return filled(DLG_REFUSED_LINK_OF_USER, {platform::shownUser(reason.id)});
    case RefusalKind::symbolicLinkInSharedFolder: return getDlgMsg(DLG_REFUSED_LINK_IN_SHARED_FOLDER);
    case RefusalKind::symbolicLinkMovedIntoStickyFolder: return getDlgMsg(DLG_REFUSED_LINK_MOVED_IN);
    case RefusalKind::symbolicLink: return getDlgMsg(DLG_REFUSED_LINK);
    // Never a change of the shared folder: the place is what to change.
    case RefusalKind::stickySharedFolder: return getDlgMsg(DLG_REFUSED_STICKY_FOLDER);
    case RefusalKind::missingWhereOthersCanMake: return getDlgMsg(DLG_REFUSED_MISSING_WHERE_OTHERS_MAKE);
    case RefusalKind::notFolder:
    case RefusalKind::notRegularFile:
        return getDlgMsg(madeByProgram(refusal.lost) ? DLG_REFUSED_KIND : DLG_REFUSED_KIND_NOT_OURS);
    case RefusalKind::secondName: return getDlgMsg(DLG_REFUSED_SECOND_NAME);
    case RefusalKind::tooLarge: return getDlgMsg(DLG_REFUSED_TOO_LARGE);
    // A driver held back: where to try it again, or to get rid of it.
    case RefusalKind::libraryEndedProgram: return getDlgMsg(DLG_REFUSED_ENDED_PROGRAM);
    case RefusalKind::libraryEndedSearch: return getDlgMsg(DLG_REFUSED_ENDED_SEARCH);
    default: return filled(DLG_REFUSED_OTHER, {platform::shownPath(platform::reasonWords(reason))});
    }
}

std::vector<std::wstring> refusalCommands(const std::vector<platform::Refusal>& refusals)
{
    using platform::RefusalKind;
    std::vector<std::wstring> commands;
    for (const platform::Refusal& refusal : refusals) {
        switch (refusal.reason.kind) {
        case RefusalKind::writableByOthers:
        case RefusalKind::openToOthers:
        case RefusalKind::writableByGroup:
        case RefusalKind::groupNotKnown:
        case RefusalKind::groupNotListed:
        case RefusalKind::aclUser:
        case RefusalKind::aclGroup:
        case RefusalKind::aclGroupNotKnown:
        case RefusalKind::aclGroupNotListed:
        case RefusalKind::aclUnreadable: break;
        default: continue;
        }
        const std::wstring text = refusalReasonText(refusal);
        const std::size_t lineStart = text.rfind(L'\n');
        const std::wstring command = lineStart == std::wstring::npos ? text : text.substr(lineStart + 1);
        if (!command.empty() && !contains(commands, command))
            commands.push_back(command);
    }
    return commands;
}

std::wstring refusalsText(const std::vector<platform::Refusal>& refusals)
{
    if (refusals.empty())
        return {};
    // Each folder or file refused once, in the order first noted; the libraries not found apart.
    std::vector<std::string> refused;
    std::vector<std::string> missing;
    for (const platform::Refusal& refusal : refusals) {
        std::vector<std::string>& list = missingLibrary(refusal) ? missing : refused;
        if (!contains(list, refusedAt(refusal)))
            list.push_back(refusedAt(refusal));
    }
    std::wstring text;
    if (!refused.empty())
        text = getDlgMsg(DLG_REFUSED_INTRO);
    for (const std::string& at : refused) {
        text += L"\n\n" + platform::utf8ToWide(platform::shownPath(at));
        std::vector<std::string> libraries;
        std::vector<std::vector<std::wstring>> dependencies;  // of each library, the lines naming them
        std::vector<std::wstring> ownDependencies;            // of the item itself
        std::vector<std::wstring> reasons;
        std::vector<std::pair<int, std::wstring>> lost;  // each content's key, and its words
        // A folder or file that is not the program's own for one of the refusals is told as such
        // for all.
        const platform::Refusal* told = nullptr;
        for (const platform::Refusal& refusal : refusals)
            if (!missingLibrary(refusal) && refusedAt(refusal) == at &&
                (told == nullptr || !madeByProgram(refusal.lost)))
                told = &refusal;
        for (const platform::Refusal& refusal : refusals) {
            if (missingLibrary(refusal) || refusedAt(refusal) != at)
                continue;
            const std::wstring dependency = refusal.dependency.empty() ? std::wstring() : dependencyLine(refusal);
            // The libraries (and folders and files of the loader's) the folder lay on the way to:
            // the reader each library stands for is lost; with each library, the dependency of it
            // that the folder lay on the way to.
            if (namedOnTheWay(refusal.lost) && !refusal.folder.empty()) {
                if (!contains(libraries, refusal.path)) {
                    libraries.push_back(refusal.path);
                    dependencies.emplace_back();
                }
                std::vector<std::wstring>& lines = dependencies[static_cast<std::size_t>(
                    std::find(libraries.begin(), libraries.end(), refusal.path) - libraries.begin())];
                if (!dependency.empty() && !contains(lines, dependency))
                    lines.push_back(dependency);
            } else if (!dependency.empty() && !contains(ownDependencies, dependency)) {
                ownDependencies.push_back(dependency);
            }
            // Each reason once, however many roads met the folder.
            platform::Refusal judged = refusal;
            judged.lost = told->lost;
            if (const std::wstring reason = refusalReasonText(judged); !contains(reasons, reason))
                reasons.push_back(reason);
            const int key = lostKey(refusal.lost);
            if (std::none_of(lost.begin(), lost.end(), [&](const auto& l) { return l.first == key; }))
                lost.emplace_back(key, lostText(refusal, refused));
        }
        for (const std::wstring& dependency : ownDependencies)
            text += L"\n" + dependency;
        if (!libraries.empty()) {
            // A path the loader would search that is missing is no folder on the way: it is where
            // the loader looks for them.
            text += L"\n" + getDlgMsg(told->reason.kind == platform::RefusalKind::missingWhereOthersCanMake
                                          ? DLG_REFUSED_SEARCHED_FOR
                                          : DLG_REFUSED_ON_THE_WAY);
            for (std::size_t i = 0; i < libraries.size(); ++i) {
                text += L"\n" + platform::utf8ToWide(platform::shownPath(libraries[i]));
                for (const std::wstring& dependency : dependencies[i])
                    text += L"\n" + dependency;
            }
        }
        for (const std::wstring& reason : reasons)
            text += L"\n" + reason;
        // What applies meanwhile in a fixed order: the reader configuration's defaults first.
        std::stable_sort(lost.begin(), lost.end(),
                         [](const auto& a, const auto& b) { return lostOrder(a.first) < lostOrder(b.first); });
        for (const auto& [key, words] : lost)
            text += L"\n" + words;
    }
    if (!missing.empty()) {
        if (!text.empty())
            text += L"\n\n";
        text += getDlgMsg(DLG_REFUSED_MISSING_INTRO);
        for (const std::string& path : missing)
            text += L"\n\n" + platform::utf8ToWide(platform::shownPath(path)) + L"\n" +
                    getDlgMsg(DLG_REFUSED_MISSING_REMEDY) + L"\n" + getDlgMsg(DLG_REFUSED_LOST_LIBRARY);
    }
    return text;
}

std::wstring linkAtSaveNameText(const std::string& link, const std::string& target, bool replaced)
{
    const int key = !replaced ? DLG_SAVE_LINK_NOT_REPLACED : target.empty() ? DLG_SAVE_LINK_REPLACED : DLG_SAVE_LINK_REPLACED_TO;
    return platform::utf8ToWide(platform::shownPath(link)) + L"\n" + filled(key, {platform::shownPath(target)}) + L"\n" +
           getDlgMsg(DLG_SAVE_LINK_NOT_FOLLOWED);
}
