#include "platform/Refusals.h"

#include <mutex>
#include <set>
#include <tuple>

namespace platform {
namespace {

struct Notes {
    std::mutex lock;
    std::set<std::tuple<std::string, std::string, int>> seen;
    std::vector<Refusal> untold;
};

// Never destroyed: a thread still running at the exit may note one.
Notes& notes()
{
    static Notes* const all = new Notes;
    return *all;
}

} // namespace

void noteRefusal(const std::string& path, const std::string& why, RefusedContent lost)
{
    Notes& all = notes();
    const std::lock_guard<std::mutex> guard(all.lock);
    if (all.seen.emplace(path, why, static_cast<int>(lost)).second)
        all.untold.push_back(Refusal{path, why, lost});
}

std::vector<Refusal> takeRefusals()
{
    Notes& all = notes();
    const std::lock_guard<std::mutex> guard(all.lock);
    std::vector<Refusal> out;
    out.swap(all.untold);
    return out;
}

void forgetRefusalsForTests()
{
    Notes& all = notes();
    const std::lock_guard<std::mutex> guard(all.lock);
    all.seen.clear();
    all.untold.clear();
}

} // namespace platform

namespace platform {
namespace {

bool digitsFollow(const std::string& text, const std::string& prefix, std::string* rest = nullptr)
{
    if (text.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::size_t end = prefix.size();
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    if (end == prefix.size())
        return false;
    if (rest != nullptr)
        *rest = text.substr(end);
    else if (end != text.size())
        return false;
    return true;
}

} // namespace

bool isRefusalReason(const std::string& text)
{
    for (const char* whole : {"writable by others", "open to others", "not a folder", "not a directory",
                              "not a regular file", "a symbolic link", "a symbolic link in a folder others can write",
                              "a file with a second name", "cannot be read", "access list cannot be read"})
        if (text == whole)
            return true;
    if (digitsFollow(text, "owned by user ") || digitsFollow(text, "a symbolic link of user "))
        return true;
    std::string rest;
    if (digitsFollow(text, "writable by user ", &rest))
        return rest == " through its access list";
    if (text.compare(0, 21, "writable by its group") == 0)
        rest = text.substr(21);
    else if (!digitsFollow(text, "writable by group ", &rest) || rest.compare(0, 24, " through its access list") != 0)
        return false;
    else
        rest = rest.substr(24);
    return rest.empty() || rest == ", which the user database does not know" ||
           rest == ", whose members the user database does not list";
}

bool splitPlacedReason(const std::string& why, const std::string& lead, std::string& path, std::string& reason)
{
    const std::string start = lead + " ";
    if (why.compare(0, start.size(), start) != 0)
        return false;
    for (std::size_t blank = why.find(' ', start.size()); blank != std::string::npos; blank = why.find(' ', blank + 1)) {
        if (blank > start.size() && isRefusalReason(why.substr(blank + 1))) {
            path = why.substr(start.size(), blank - start.size());
            reason = why.substr(blank + 1);
            return true;
        }
    }
    return false;
}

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

// Characters that break, forge or reorder a line: controls, line and paragraph separators and
// the bidirectional controls.
bool disturbs(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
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
            else if (disturbs(c))
                out += "\\u" + hex(c, 4);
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
