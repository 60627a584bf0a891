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
    return a.kind == b.kind && a.id == b.id && a.text == b.text;
}

namespace {

// The words of each kind; the ones naming a number have it after the words ("owned by user"
// 1001), "writable by group <gid> through its access list" around it.
struct KindWords {
    RefusalKind kind;
    const char* words;
};
const KindWords WHOLE_WORDS[] = {
    {RefusalKind::writableByOthers, "writable by others"},
    {RefusalKind::openToOthers, "open to others"},
    {RefusalKind::aclUnreadable, "access list cannot be read"},
    {RefusalKind::notFolder, "not a folder"},
    {RefusalKind::notRegularFile, "not a regular file"},
    {RefusalKind::symbolicLink, "a symbolic link"},
    {RefusalKind::symbolicLinkInSharedFolder, "a symbolic link in a folder others can write"},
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
};

const std::string ACL_ENDING = " through its access list";
const std::string NOT_KNOWN = ", which the user database does not know";
const std::string NOT_LISTED = ", whose members the user database does not list";

// The number that `text` holds from `at` on, up to `end` (the whole rest for npos); -1 when it
// is none.
long long numberIn(const std::string& text, std::size_t at, std::size_t end = std::string::npos)
{
    if (end == std::string::npos)
        end = text.size();
    if (at >= end || end - at > 18)
        return -1;
    long long value = 0;
    for (std::size_t i = at; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

std::string reasonWords(const RefusalReason& reason)
{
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
    case RefusalKind::aclGroupNotKnown: return "writable by group " + id + ACL_ENDING + NOT_KNOWN;
    case RefusalKind::aclGroupNotListed: return "writable by group " + id + ACL_ENDING + NOT_LISTED;
    case RefusalKind::symbolicLinkOfUser: return "a symbolic link of user " + id;
    case RefusalKind::tooLarge: return "larger than " + id + " bytes";
    default: return reason.text;
    }
}

RefusalReason reasonFromWords(const std::string& words)
{
    for (const KindWords& whole : WHOLE_WORDS)
        if (words == whole.words)
            return {whole.kind, -1, {}};
    const auto numbered = [&](const std::string& prefix, const std::string& suffix, RefusalKind kind,
                              RefusalReason& out) {
        if (!startsWith(words, prefix) || !endsWith(words, suffix) || words.size() < prefix.size() + suffix.size())
            return false;
        const long long id = numberIn(words, prefix.size(), words.size() - suffix.size());
        if (id < 0)
            return false;
        out = {kind, id, {}};
        return true;
    };
    RefusalReason out;
    if (numbered("owned by user ", "", RefusalKind::ownedByUser, out) ||
        numbered("a symbolic link of user ", "", RefusalKind::symbolicLinkOfUser, out) ||
        numbered("larger than ", " bytes", RefusalKind::tooLarge, out) ||
        numbered("writable by user ", ACL_ENDING, RefusalKind::aclUser, out) ||
        numbered("writable by group ", ACL_ENDING, RefusalKind::aclGroup, out) ||
        numbered("writable by group ", ACL_ENDING + NOT_KNOWN, RefusalKind::aclGroupNotKnown, out) ||
        numbered("writable by group ", ACL_ENDING + NOT_LISTED, RefusalKind::aclGroupNotListed, out))
        return out;
    if (words == "writable by its group")
        return {RefusalKind::writableByGroup, -1, {}};
    if (words == "writable by its group" + NOT_KNOWN)
        return {RefusalKind::groupNotKnown, -1, {}};
    if (words == "writable by its group" + NOT_LISTED)
        return {RefusalKind::groupNotListed, -1, {}};
    return {RefusalKind::other, -1, words};
}

namespace {

struct Notes {
    std::mutex lock;
    std::set<std::tuple<std::string, std::string, int, long long, std::string, int>> seen;
    std::vector<Refusal> untold;
    std::set<std::string> libraries;  // names and files of reader libraries not loaded
};

// Never destroyed: a thread still running at the exit may note one.
Notes& notes()
{
    static Notes* const all = new Notes;
    return *all;
}

// Whether the kind is one of the holder's rule, which a folder on the way may have.
bool ruleKind(RefusalKind kind)
{
    return kind > RefusalKind::none && kind < RefusalKind::tooLarge;
}

// A folder on the way in the words of the earlier callers: "<lead> <path> <reason>", the reason
// the shortest whole reason of the rule the words end with (no reason of the rule ends in
// another, so a folder name that ends in reason words stays whole).
bool placedReason(const std::string& why, Refusal& refusal)
{
    for (const char* lead : {"directory ", "folder "}) {
        const std::string start = lead;
        if (!startsWith(why, start))
            continue;
        for (std::size_t blank = why.rfind(' '); blank != std::string::npos && blank > start.size();
             blank = why.rfind(' ', blank - 1)) {
            const RefusalReason reason = reasonFromWords(why.substr(blank + 1));
            if (ruleKind(reason.kind)) {
                refusal.folder = why.substr(start.size(), blank - start.size());
                refusal.reason = reason;
                return true;
            }
        }
    }
    return false;
}

// A dependency's refusal in the load's words: "dependency <dependency> of <needed by>: <reason
// or placed reason>", the library that needs it a path from the root.
bool dependencyReason(const std::string& why, Refusal& refusal)
{
    const std::string lead = "dependency ";
    if (!startsWith(why, lead))
        return false;
    for (std::size_t colon = why.find(": ", lead.size()); colon != std::string::npos; colon = why.find(": ", colon + 1)) {
        const std::size_t of = why.rfind(" of /", colon);
        if (of == std::string::npos || of < lead.size())
            continue;
        Refusal inner;
        const std::string rest = why.substr(colon + 2);
        inner.reason = reasonFromWords(rest);
        if (inner.reason.kind == RefusalKind::other && !placedReason(rest, inner))
            continue;
        refusal.reason = inner.reason;
        refusal.folder = inner.folder;
        refusal.dependency = why.substr(lead.size(), of - lead.size());
        refusal.neededBy = why.substr(of + 4, colon - of - 4);
        return true;
    }
    return false;
}

} // namespace

void noteRefusal(const Refusal& noted)
{
    Refusal refusal = noted;
    if (refusal.why.empty())
        refusal.why = reasonWords(refusal.reason);
    Notes& all = notes();
    const std::lock_guard<std::mutex> guard(all.lock);
    if (refusal.lost == RefusedContent::readerLibrary) {
        all.libraries.insert(refusal.path);
        if (!refusal.library.empty())
            all.libraries.insert(refusal.library);
    }
    if (all.seen
            .emplace(refusal.path, refusal.folder, static_cast<int>(refusal.reason.kind), refusal.reason.id,
                     refusal.reason.text, static_cast<int>(refusal.lost))
            .second)
        all.untold.push_back(refusal);
}

void noteLibraryRefusal(const std::string& name, const std::string& file, const RefusalReason& reason,
                        const std::string& folder)
{
    noteRefusal(Refusal{file.empty() ? name : file, folder, reason, RefusedContent::readerLibrary, name, {}});
}

Refusal refusalFromWords(const std::string& path, const std::string& why, RefusedContent lost)
{
    Refusal refusal{path, {}, reasonFromWords(why), lost, lost == RefusedContent::readerLibrary ? path : "", why};
    if (refusal.reason.kind == RefusalKind::other && !placedReason(why, refusal))
        dependencyReason(why, refusal);
    return refusal;
}

void noteRefusal(const std::string& path, const std::string& why, RefusedContent lost)
{
    noteRefusal(refusalFromWords(path, why, lost));
}

std::vector<Refusal> takeRefusals()
{
    Notes& all = notes();
    const std::lock_guard<std::mutex> guard(all.lock);
    std::vector<Refusal> out;
    out.swap(all.untold);
    return out;
}

bool isLibraryRefused(const std::string& name)
{
    Notes& all = notes();
    const std::lock_guard<std::mutex> guard(all.lock);
    return all.libraries.count(name) != 0;
}

void forgetRefusalsForTests()
{
    Notes& all = notes();
    const std::lock_guard<std::mutex> guard(all.lock);
    all.seen.clear();
    all.untold.clear();
    all.libraries.clear();
}

std::string shownUser(long long uid)
{
    const std::string number = std::to_string(uid);
    if (uid < 0)
        return number;
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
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
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    length = 0;
    if (first < 0x80) {
        length = 1;
        return first;
    }
    std::size_t count = 0;
    if (first >= 0xC2 && first <= 0xDF)
        count = 2;
    else if (first >= 0xE0 && first <= 0xEF)
        count = 3;
    else if (first >= 0xF0 && first <= 0xF4)
        count = 4;
    if (count == 0 || at + count > text.size())
        return 0;
    char32_t value = first & (count == 2 ? 0x1F : count == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < count; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    const char32_t least = count == 2 ? 0x80 : count == 3 ? 0x800 : 0x10000;
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    length = count;
    return value;
}

// Characters that break, forge or reorder a line, or show nothing: controls, line and
// paragraph separators, and the format characters (the bidirectional controls among them).
bool disturbs(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR;
}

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
            out += "\\x" + hex(static_cast<unsigned char>(text[at]), 2);
            ++at;
            continue;
        }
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
    const std::string why = reasonWords(refusal.reason);
    const std::string dependency = refusal.dependency.empty() ? std::string()
                                                              : ", dependency " + shownPath(refusal.dependency) +
                                                                    " of " + shownPath(refusal.neededBy);
    if (refusal.folder.empty())
        return shownPath(refusal.path) + " refused (" + shownPath(why) + dependency + ")";
    return shownPath(refusal.path) + " refused (folder " + shownPath(refusal.folder) + " " + shownPath(why) +
           dependency + ")";
}

std::string refusalTraceLine(const std::string& path, const std::string& why)
{
    return shownPath(path) + " refused (" + shownPath(why) + ")";
}

std::string shellWord(const std::string& path)
{
    if (needsEscapes(path) || path.find_first_of("\"$`\\!") != std::string::npos)
        return escapedWord(path);
    return "\"" + path + "\"";
}

} // namespace platform
