/*
 * Turns records of refused paths and reader libraries into English words and trace lines, and
 * holds them in one process-wide store until they are taken. noteRefusal drops repeats, queues new
 * records and marks reader libraries as refused; noteLibraryLoaded lifts that mark, and
 * takeRefusals empties the queue. The store is shared between threads, so its users hold its mutex
 * for each access. The second half decodes UTF-8 strictly and puts text that could disturb a line
 * into the shell's $'…' form; the trace lines and the user and group names pass through it.
 */
#include "platform/Refusals.h"

#include <mutex>
#include <set>
#include <tuple>

#include <grp.h>
#include <pwd.h>
#include <unicode/uchar.h>
#include <unistd.h>

namespace platform {

bool operator==(const RefusalReason& a, const RefusalReason& b)
{
    // The id and text count for every kind, even one whose words use neither, so two reasons can
    // read the same and still be unequal.
    return a.kind == b.kind && a.id == b.id && a.text == b.text;
}

namespace {

// The words of each kind; the ones naming a number have it after the words ("owned by user"
// 1001), "writable by group <gid> through its access list" around it.
struct KindWords {
    RefusalKind kind;
    const char* words;
};
// The order of the entries doesn't matter, as reasonWords searches by kind. A kind found neither
// here nor in the switch of reasonWords shows only its record's text, which is empty by default.
const KindWords WHOLE_WORDS[] = {
    {RefusalKind::writableByOthers, "writable by others"},
    {RefusalKind::openToOthers, "open to others"},
    {RefusalKind::aclUnreadable, "access list cannot be read"},
    {RefusalKind::notFolder, "not a folder"},
    {RefusalKind::notRegularFile, "not a regular file"},
    {RefusalKind::symbolicLink, "a symbolic link"},
    {RefusalKind::symbolicLinkInSharedFolder, "a symbolic link in a folder where others can replace it"},
    {RefusalKind::symbolicLinkMovedIntoStickyFolder,
     "a symbolic link in a sticky folder, which others could have moved in"},
    {RefusalKind::stickySharedFolder, "a sticky folder others can write"},
    {RefusalKind::missingWhereOthersCanMake, "missing where others can make it"},
    {RefusalKind::secondName, "a file with a second name"},
    {RefusalKind::libraryNotFound, "not found"},
    {RefusalKind::libraryRelative, "a relative path"},
    {RefusalKind::libraryNotReadable, "cannot be read"},
    {RefusalKind::libraryNotLoadable, "not a library"},
    {RefusalKind::libraryWithoutCtApi, "no CT-API functions"},
    {RefusalKind::libraryWithoutPkcs11, "no PKCS#11 functions"},
    {RefusalKind::libraryRelativeSearchPath, "a relative folder for its dependencies"},
    {RefusalKind::libraryRelativeDependency, "a relative path for a dependency"},
    {RefusalKind::libraryDependencyUnchecked, "a dependency that cannot be checked"},
    {RefusalKind::libraryTooManyLinks, "more than 40 symbolic links"},
    {RefusalKind::libraryLinkLoop, "symbolic links that lead round in a loop"},
    {RefusalKind::libraryPathTooLong, "a path longer than the system takes"},
    {RefusalKind::libraryEndedProgram, "the program ended while it was called"},
    {RefusalKind::libraryEndedSearch, "the program ended while the reader search called it"},
};

const std::string ACL_ENDING = " through its access list";
const std::string NOT_KNOWN = ", which the user database does not know";
const std::string NOT_LISTED = ", whose members the user database does not list";

} // namespace

std::string reasonWords(const RefusalReason& reason)
{
    // Kinds with fixed words end here; the switch below sees only the rest.
    for (const KindWords& whole : WHOLE_WORDS)
        if (whole.kind == reason.kind)
            return whole.words;
    const std::string id = std::to_string(reason.id);
    switch (reason.kind) {
    case RefusalKind::ownedByUser: return "owned by user " + id;
    case RefusalKind::writableByGroup: return "writable by its group";
    case RefusalKind::groupNotKnown: return "writable by its group" + NOT_KNOWN;
    case RefusalKind::groupNotListed: return "writable by its group" + NOT_LISTED;
    case RefusalKind::aclUser: return "writable by user " + id + ACL_ENDING;
    case RefusalKind::aclGroup: return "writable by group " + id + ACL_ENDING;
    // The endings are joined in this order: for id 1004, "writable by group 1004 through its
    // access list, which the user database does not know".
    case RefusalKind::aclGroupNotKnown: return "writable by group " + id + ACL_ENDING + NOT_KNOWN;
    case RefusalKind::aclGroupNotListed: return "writable by group " + id + ACL_ENDING + NOT_LISTED;
    case RefusalKind::symbolicLinkOfUserInStickyFolder: return "a symbolic link of user " + id + " in a sticky folder";
    case RefusalKind::tooLarge: return "larger than " + id + " bytes";
    // Reached by `other`, whose text is the reason itself, and by `none`.
    default: return reason.text;
    }
}

std::string reasonWords(const RefusalReason& reason, const std::string& folder)
{
    // The folder goes in as it is, without shownPath; refusalTraceLine builds its own wording so
    // that it can escape the folder.
    return folder.empty() ? reasonWords(reason) : "folder " + folder + " " + reasonWords(reason);
}

namespace {

struct Notes {
    std::mutex lock;
    // What has been queued once, as path, folder, kind, id, reason text and lost content. Taking
    // the queue leaves it alone, which is why a refusal isn't queued a second time.
    std::set<std::tuple<std::string, std::string, int, long long, std::string, int>> seen;
    std::vector<Refusal> untold;
    std::set<std::string> libraries;  // names and files of reader libraries not loaded
    std::set<std::string> loaded;     // names and files of reader libraries loaded
    unsigned long long librariesVersion = 0;  // changed with `libraries` and `loaded`
};

// Never destroyed: a thread still running at the exit may note one.
Notes& notes()
{
    // The language runs the initialisation of a local static once, even when several threads come
    // here first together.
    static Notes* const all = new Notes;
    return *all;
}

} // namespace

void noteRefusal(const Refusal& noted)
{
    Refusal refusal = noted;
    // Filled in the copy, before the lock is taken, so a `why` set by the caller is overwritten.
    refusal.why = reasonWords(refusal.reason);
    Notes& all = notes();
    const std::lock_guard<std::mutex> guard(all.lock);
    // Done before the check for repeats: a library loaded meanwhile and refused again must count
    // as refused, though its record isn't queued again.
    if (refusal.lost == RefusedContent::readerLibrary) {
        bool added = all.libraries.insert(refusal.path).second;
        // The insert stands left of the || so that it always runs. Where path and library are the
        // same name, the second insert adds nothing and `added` keeps the first result.
        if (!refusal.library.empty())
            added = all.libraries.insert(refusal.library).second || added;
        if (added)
            ++all.librariesVersion;
    }
    // The library name, the dependency and the place kept in are not part of the key: a second
    // record differing only in these isn't queued, and the first one stands.
    if (all.seen
            .emplace(refusal.path, refusal.folder, static_cast<int>(refusal.reason.kind), refusal.reason.id,
                     refusal.reason.text, static_cast<int>(refusal.lost))
            .second)
        all.untold.push_back(refusal);
}

void noteLibraryRefusal(const std::string& name, const std::string& file, const RefusalReason& reason,
                        const std::string& folder, const std::string& dependency, const std::string& neededBy)
{
    // Without a file the name serves as the path. The empty braces are `why`, which noteRefusal
    // fills.
    noteRefusal(Refusal{file.empty() ? name : file, folder, reason, RefusedContent::readerLibrary, name, {},
                        dependency, neededBy});
}

void noteLibraryLoaded(const std::string& name, const std::string& file)
{
    Notes& all = notes();
    const std::lock_guard<std::mutex> guard(all.lock);
    std::size_t gone = all.libraries.erase(name);
    if (!file.empty())
        gone += all.libraries.erase(file);
    const bool first = all.loaded.insert(name).second;
    if (!file.empty())
        all.loaded.insert(file);
    // A repeated load that lifts no refusal and brings no new name leaves the count alone, so
    // whoever compares versions sees no change.
    if (gone != 0 || first)
        ++all.librariesVersion;
}

std::vector<Refusal> takeRefusals()
{
    Notes& all = notes();
    const std::lock_guard<std::mutex> guard(all.lock);
    std::vector<Refusal> out;
    // The swap hands over the whole queue and leaves it empty under one lock, so a refusal noted
    // by another thread lands either in this batch or in the next.
    out.swap(all.untold);
    return out;
}

bool isLibraryRefused(const std::string& name)
{
    Notes& all = notes();
    const std::lock_guard<std::mutex> guard(all.lock);
    return all.libraries.count(name) != 0;
}

bool isLibraryLoaded(const std::string& name)
{
    Notes& all = notes();
    const std::lock_guard<std::mutex> guard(all.lock);
    return all.loaded.count(name) != 0;
}

unsigned long long libraryRefusalsVersion()
{
    Notes& all = notes();
    const std::lock_guard<std::mutex> guard(all.lock);
    return all.librariesVersion;
}

void forgetRefusalsForTests()
{
    Notes& all = notes();
    const std::lock_guard<std::mutex> guard(all.lock);
    all.seen.clear();
    all.untold.clear();
    all.libraries.clear();
    all.loaded.clear();
    // Raised rather than set back to zero, so that a version remembered from before still differs.
    ++all.librariesVersion;
}

std::string shownUser(long long uid)
{
    const std::string number = std::to_string(uid);
    // An id of -1 stands for none; cast to the unsigned uid_t it would become a huge number and be
    // looked up as a user.
    if (uid < 0)
        return number;
    struct passwd entry {};
    struct passwd* found = nullptr;
    // The strings of `entry` point into this buffer, so it must live until the name has been
    // copied out.
    std::vector<char> buffer(16384);
    // An unknown user is reported as success with a null `found`, so both are tested. Any error, a
    // buffer too small among them, also leaves just the number.
    if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_name == nullptr || *found->pw_name == '\0')
        return number;
    return shownPath(found->pw_name) + " (" + number + ")";
}

std::string shownGroup(long long gid)
{
    const std::string number = std::to_string(gid);
    if (gid < 0)
        return number;
    struct group entry {};
    struct group* found = nullptr;
    // Larger than the user's buffer, since the group's list of members is written into it too.
    std::vector<char> buffer(65536);
    if (::getgrgid_r(static_cast<gid_t>(gid), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->gr_name == nullptr || *found->gr_name == '\0')
        return number;
    return shownPath(found->gr_name) + " (" + number + ")";
}

} // namespace platform

namespace platform {

namespace {

// The code point of the UTF-8 sequence at `at` and its length; length 0 for bytes that are no
// UTF-8 (a stray, overlong or cut sequence, a surrogate).
char32_t decodeAt(const std::string& text, std::size_t at, std::size_t& length)
{
    // Where char is signed, a byte above 0x7F would be negative and fail the range tests below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    // Stays 0 on each early return. Callers must test the length, not the value: a NUL character
    // also decodes to 0, but with length 1.
    length = 0;
    if (first < 0x80) {
        length = 1;
        return first;
    }
    std::size_t count = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, and bytes from 0xF5 up would pass 0x10FFFF,
    // so neither range gets a count.
    if (first >= 0xC2 && first <= 0xDF)
        count = 2;
    else if (first >= 0xE0 && first <= 0xEF)
        count = 3;
    else if (first >= 0xF0 && first <= 0xF4)
        count = 4;
    // Must come before the loop, which reads up to count - 1 bytes past `at`.
    if (count == 0 || at + count > text.size())
        return 0;
    // Keeps the payload bits of the first byte; each later byte adds six. E2 80 8B gives 0x2, then
    // 0x80, then 0x200B.
    char32_t value = first & (count == 2 ? 0x1F : count == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < count; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // The smallest value that needs this many bytes: E0 80 80 decodes to 0, below 0x800, and is
    // refused as overlong.
    const char32_t least = count == 2 ? 0x80 : count == 3 ? 0x800 : 0x10000;
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    length = count;
    return value;
}

// Characters that break, forge or reorder a line, or show nothing: controls, line and
// paragraph separators, the format characters (the bidirectional controls among them), the
// other default-ignorable code points (the Hangul fillers, which take room and show nothing;
// variation selectors), and the blank Braille pattern, which Unicode counts as a symbol.
bool disturbs(char32_t c)
{
    const auto code = static_cast<UChar32>(c);
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x2800 ||
           u_charType(code) == U_FORMAT_CHAR || u_hasBinaryProperty(code, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// A quote or backslash alone doesn't call for escapes here; shellWord looks for its own special
// characters.
bool needsEscapes(const std::string& text)
{
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 0;
        const char32_t c = decodeAt(text, at, length);
        if (length == 0 || disturbs(c))
            return true;
        at += length;
    }
    return false;
}

// Writes exactly `digits` digits, zeros in front: 7 with two digits gives "07". The fixed width
// keeps a hex digit that follows in the text from being read as part of the escape.
std::string hex(unsigned value, int digits)
{
    static const char numerals[] = "0123456789abcdef";
    std::string out;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += numerals[(value >> shift) & 0xF];
    return out;
}

// The shell's $'…' form of the text.
std::string escapedWord(const std::string& text)
{
    std::string out = "$'";
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 0;
        const char32_t c = decodeAt(text, at, length);
        if (length == 0) {
            // Only one byte is consumed, and decoding starts afresh at the next: E2 followed by
            // "(" at the end of the text gives \xe2 and then a plain "(".
            out += "\\x" + hex(static_cast<unsigned char>(text[at]), 2);
            ++at;
            continue;
        }
        // The backslash and the quote disturb no line, but unescaped they would start an escape or
        // end the word.
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        default:
            if (c < 0x80 && disturbs(c))
                out += "\\x" + hex(c, 2);
            else if (disturbs(c) && c <= 0xFFFF)
                out += "\\u" + hex(c, 4);
            else if (disturbs(c))
                out += "\\U" + hex(c, 8);
            else
                out.append(text, at, length);
        }
        at += length;
    }
    return out + "'";
}

} // namespace

std::string shownPath(const std::string& path)
{
    return needsEscapes(path) ? escapedWord(path) : path;
}

std::string refusalTraceLine(const Refusal& refusal)
{
    // Made from the record again, so a refusal that was never noted, with `why` still empty, gets
    // its words too.
    const std::string why = reasonWords(refusal.reason);
    const std::string dependency = refusal.dependency.empty() ? std::string()
                                                              : ", dependency " + shownPath(refusal.dependency) +
                                                                    " of " + shownPath(refusal.neededBy);
    // Where what is lost is kept meanwhile, and the places passed over on the way there.
    std::string kept;
    // Places passed over are told only together with the place taken, for example ", kept in /b,
    // passed over /c (owned by user 1001)".
    if (!refusal.keptIn.empty()) {
        kept = ", kept in " + shownPath(refusal.keptIn);
        for (const PassedOver& passed : refusal.passedOver)
            kept += ", passed over " + shownPath(passed.path) + " (" + shownPath(reasonWords(passed.reason)) + ")";
    }
    if (refusal.folder.empty())
        return shownPath(refusal.path) + " refused (" + shownPath(why) + dependency + ")" + kept;
    return shownPath(refusal.path) + " refused (folder " + shownPath(refusal.folder) + " " + shownPath(why) +
           dependency + ")" + kept;
}

std::string refusalTraceLine(const std::string& path, const std::string& why)
{
    return shownPath(path) + " refused (" + shownPath(why) + ")";
}

std::string shellWord(const std::string& path)
{
    // These characters keep a meaning within double quotes (the ! in interactive shells with
    // history), but are literal in the $'…' form once backslashes are doubled. So /a b becomes "/a
    // b", and /a$b becomes $'/a$b'.
    if (needsEscapes(path) || path.find_first_of("\"$`\\!") != std::string::npos)
        return escapedWord(path);
    return "\"" + path + "\"";
}

} // namespace platform
