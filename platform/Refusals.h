// Refused folders and files of the holder's (platform/ProgramFolder.h), and reader libraries
// not loaded, kept as records until the holder has been told:
//
//     // the checked open notes its own refusals (ProgramFolder, openCheckedFile, temporaryFolder);
//     // a reader library not loaded is noted by the one that loads it, under its stored name:
//     platform::noteLibraryRefusal(name, file, {platform::RefusalKind::libraryNotFound});
//     platform::noteLibraryLoaded(name, file);   // a later round loaded it after all
//     ...
//     for (const platform::Refusal& r : platform::takeRefusals())   // the GUI thread, at its tick
//         ... one box naming each folder or file, why, what to change and what is not kept ...
//
// A refusal travels as a record (what kind of reason, whose, which path, which folder on the
// way) from where it is made to the box; its English words (reasonWords) are made from the
// record for the trace, and never read back. The same refusal is noted once per process, so the
// holder hears of each once per start. Any thread.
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
    registry,             // a registry hive: not read, its values' defaults apply
    mailAttachment,       // the folder of copies handed to the mail program: the support mail
                          // goes without its attachment
    temporaryFiles,       // a temporary folder: the program's temporary files go elsewhere
    errorReports,         // the error reports' folder: reports not kept there
    installedSettings,    // the installation's copy of the settings: a new settings file
                          // starts empty
    loaderConfiguration,  // a file of the system loader's configuration: not read, so the
                          // folders it names are not searched for reader libraries
    libraryFolder,        // a folder searched for reader libraries (one the loader's
                          // configuration lists, the CT-API folder of the reader search): not
                          // searched
    heldDriver,           // a reader's driver that ended the program (platform/DriverNotes.h):
                          // not called until the holder tries it again
    driverNotes,          // the notes of drivers' first calls: none kept, so a driver that ends
                          // the program is called again at the next start
    driverNotesForAWhile, // the notes folder: its notes are kept in the private temporary folder,
                          // which may not outlive the session (Refusal::keptIn names it)
    driverNotesKept,      // the notes folder: its notes are kept in the private temporary
                          // folder's last place, the data folder's (Refusal::keptIn), which
                          // outlives the session, the places before it passed over
};


// Why a folder, file or library was refused or not loaded.
enum class RefusalKind {
    none,  // not refused
    // The holder's rule (platform/WriteAccess.h, platform/ProgramFolder.h); `id` as noted.
    ownedByUser,              // id: the owner
    writableByOthers,
    openToOthers,             // a temporary folder of root's, or one that could not be closed
    writableByGroup,          // id: its group; another user belongs to it
    groupNotKnown,            // id: its group, which the user database does not know
    groupNotListed,           // id: its group, whose members the user database does not list
    aclUser,                  // id: the user a named entry of its access list lets write
    aclGroup,                 // id: the group a named entry lets write (another user in it)
    aclGroupNotKnown,         // id: such a group, which the user database does not know
    aclGroupNotListed,        // id: such a group, whose members it does not list
    aclUnreadable,            // its access list cannot be read
    notFolder,
    notRegularFile,
    symbolicLink,             // a link at the name of one of the program's own files or folders,
                              // which it opens through no link (the holder's own neither)
    // A link is judged by who can move it (platform/ProgramFolder.h): none is followed in a
    // folder others can write. In one that no sticky bit guards for root and the holder (one
    // without the sticky bit, or another user's, who may move every entry of hers), any of them
    // can rename another link into its place, whoever owns it; in a sticky folder of root's or
    // the holder's that others can write, another user's link is hers to point elsewhere (id:
    // its owner), and the holder's own or root's may have been moved in by any of them from a
    // folder they can write (a team folder): the sticky bit keeps nobody from moving an entry in.
    symbolicLinkInSharedFolder,
    symbolicLinkOfUserInStickyFolder,
    symbolicLinkMovedIntoStickyFolder,
    // A folder with the sticky bit that others can write (/tmp): meant to be shared, so the place
    // is what to change, never the folder. Told in place of the holder's rule's reason above.
    stickySharedFolder,
    // What the loader would open is missing, and others could make it: its first missing step
    // lies in a sticky folder they can write (a vendor's leftover search folder below /tmp).
    missingWhereOthersCanMake,
    secondName,               // a file with a second name (a hard link)
    tooLarge,                 // id: the largest size in bytes a save may have
    // A reader library not loaded for another reason (platform/DynLib.h).
    libraryNotFound,
    libraryRelative,
    libraryNotReadable,
    libraryNotLoadable,
    libraryWithoutCtApi,
    libraryWithoutPkcs11,
    libraryRelativeSearchPath,  // its RUNPATH or RPATH names the working folder
    libraryRelativeDependency,  // a dependency named by a relative path (from the working folder)
    libraryDependencyUnchecked, // a dependency whose own dependencies cannot be followed (no
                                // readable library, or nested too deep)
    libraryTooManyLinks,        // its path runs through more than 40 symbolic links (a chain at
                                // its name, or links on its way, which may go round in a loop)
    libraryLinkLoop,            // the links at its name lead back to one already followed
    libraryPathTooLong,         // its path is longer than the system takes one
                                // (pathWithinSystemLimits: 4,095 bytes, 255 for a name)
    // A driver held back (platform/DriverNotes.h): the program ended during its call at an
    // earlier start, setting up a stored reader, or in the reader search.
    libraryEndedProgram,
    libraryEndedSearch,
    other,  // `text` says why (an error's text)
};

struct RefusalReason {
    RefusalKind kind = RefusalKind::none;
    long long id = -1;  // the user, group or size the kind names; -1 for none
    std::string text;   // other: the words
};
bool operator==(const RefusalReason& a, const RefusalReason& b);

// A place passed over on the way to the one a content is kept in meanwhile: which, and why (a
// folder another user made first: ownedByUser, that user).
struct PassedOver {
    std::string path;
    RefusalReason reason;
};

// The English words of a reason, for traces: "owned by user 1001", "writable by others",
// "writable by its group", "writable by user 1004 through its access list", "access list cannot
// be read", "larger than 65536 bytes", "not found"...
std::string reasonWords(const RefusalReason& reason);
// The same for a reason met at `folder` on the way to what was asked for: "folder <folder>
// <words>"; the words alone for an empty folder (the item itself).
std::string reasonWords(const RefusalReason& reason, const std::string& folder);

struct Refusal {
    std::string path;    // the folder, file or library not used
    std::string folder;  // the folder on its way that was refused; empty when `path` itself was
    RefusalReason reason;
    RefusedContent lost = RefusedContent::settings;
    // A reader library: its name as the reader is stored (a path or a bare file name); `path` is
    // the file it stood for, or the name when none was found.
    std::string library;
    // For the trace: reasonWords(reason), filled when it is noted. The box reads the record,
    // never these.
    std::string why;
    // A reader library refused for what the loader would open for one of its dependencies: that
    // dependency (its path, or its entry as written) and the library that needs it.
    std::string dependency {};
    std::string neededBy {};
    // What is lost kept elsewhere meanwhile (the notes of drivers' calls): that folder, and the
    // places passed over on the way to it. A place of the temporary folder passed over for a
    // later one (lost temporaryFiles): the place taken instead.
    std::string keptIn {};
    std::vector<PassedOver> passedOver {};
};

void noteRefusal(const Refusal& refusal);
// A reader library not loaded: `name` as stored (a path, or a bare name), `file` the file it
// stood for (empty when none), why, and the folder or link on its way that the rule refused
// (empty for the file itself); for a refusal met on the way to one of its dependencies, that
// dependency and the library that needs it.
void noteLibraryRefusal(const std::string& name, const std::string& file, const RefusalReason& reason,
                        const std::string& folder = {}, const std::string& dependency = {},
                        const std::string& neededBy = {});
// A reader library loaded (platform/DynLib.h), at its first load or after all (the holder mended
// what was refused, and a later round loaded it): `name` as stored and its file are no longer
// refused, and count as loaded. What was noted stays told.
void noteLibraryLoaded(const std::string& name, const std::string& file = {});
// The refusals noted and not yet taken, in the order they were noted.
std::vector<Refusal> takeRefusals();
// Whether the reader library stored as `name` (or its file) was noted as not loaded in this
// process, and not loaded since.
bool isLibraryRefused(const std::string& name);
// Whether the reader library stored as `name` (or its file) was loaded in this process: a load
// by this name has come to its end. A library stays loaded (platform/DynLib.h).
bool isLibraryLoaded(const std::string& name);
// A count that changes whenever a reader library comes to be noted as not loaded, as loaded
// again, or as loaded for the first time under a name: a page that shows which are not loaded
// shows them anew when it changed.
unsigned long long libraryRefusalsVersion();
// Test hook: forgets every refusal, taken or not, so that it may be noted again.
void forgetRefusalsForTests();

// The trace's words for a refusal: "<path> refused (<why>)", or for one refused on its way
// "<path> refused (folder <folder> <why>)", paths as shownPath shows them; one refused for a
// dependency ends in ", dependency <dependency> of <neededBy>)". The second form is for failures
// that are no refusal (an error's text).
std::string refusalTraceLine(const Refusal& refusal);
std::string refusalTraceLine(const std::string& path, const std::string& why);

// A user or group as the holder is shown it: "nachbar (1004)" where the user database knows
// the number, else the number alone; the name as shownPath shows it.
std::string shownUser(long long uid);
std::string shownGroup(long long gid);

// A path (or any text naming one) as the holder is shown it, in the box and in the trace: as it
// is, or, where it holds a line break, another control character, a character that shows
// nothing (a Unicode format character: zero-width space, byte-order mark, soft hyphen, word
// joiner, the bidirectional controls U+202E …; any other default-ignorable code point, the
// Hangul fillers U+115F, U+1160, U+3164 and U+FFA0 among them; the blank Braille pattern
// U+2800), a line or paragraph separator or bytes that are no UTF-8, in the shell's $'…' form
// with these escaped (\n, \t, \x1b, \u200b, \U000e0001; a backslash and a quote as \\ and \'),
// so that it can neither break a line, nor forge one, nor hide a character, nor turn what
// follows it around.
std::string shownPath(const std::string& path);
// A path as one word of a command the holder may paste into a shell: "<path>" where nothing in
// it is special within double quotes, else the $'…' form above.
std::string shellWord(const std::string& path);

} // namespace platform
