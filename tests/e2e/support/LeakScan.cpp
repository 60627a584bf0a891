/*
 * Finds secrets made of decimal digits in files by comparing raw bytes. The caller takes a
 * snapshot before and after a run, gives both to changedFiles and passes the resulting paths to
 * scanFiles. That function reads each file whole, expands each secret through secretForms and
 * keeps the first accepted match of each form, and describe turns the findings into text. A
 * snapshot holds only size, time and hash, so the scan reads the files again and sees their
 * content at that later moment.
 */
#include "support/LeakScan.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace e2e {

namespace {

// Binary mode keeps each byte as stored, so an index into the result is also an offset in the
// file. A file that cannot be opened gives an empty string, as an empty file does.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::uint64_t fnv1a(const std::string& data)
{
    std::uint64_t h = 1469598103934665603ull;
    // The unsigned loop variable keeps bytes from 0x80 up from being sign-extended before the XOR.
    // The product wraps modulo 2^64, which is well defined for unsigned types.
    for (unsigned char c : data) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string hexOf(const std::string& bytes, bool upper, bool blanks)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Blanks go between bytes only: 12 34 gives "12 34" with none at the end, so a match does
        // not depend on what follows the last byte.
        if (blanks && i)
            out.push_back(' ');
        const auto b = static_cast<unsigned char>(bytes[i]);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Digits packed two to a byte, the last half filled with F.
std::string packedBcd(const std::string& digits, std::size_t minBytes = 0)
{
    std::string nibbles = digits;
    // Evens out the count first, then fills up to minBytes: "12345" becomes 12 34 5F, and "1234"
    // with minBytes 7 becomes 12 34 FF FF FF FF FF.
    while (nibbles.size() % 2 || nibbles.size() / 2 < minBytes)
        nibbles.push_back('F');
    std::string out;
    for (std::size_t i = 0; i < nibbles.size(); i += 2) {
        auto v = [](char c) { return c == 'F' ? 15 : c - '0'; };
        out.push_back(static_cast<char>((v(nibbles[i]) << 4) | v(nibbles[i + 1])));
    }
    return out;
}

} // namespace

Snapshot snapshot(const std::vector<std::string>& roots)
{
    Snapshot out;
    for (const std::string& root : roots) {
        std::error_code ec;
        if (!fs::exists(root, ec))
            continue;
        // The error_code overloads do not throw on a file system error. An error ends the walk of
        // this root only, since ec is declared anew for the next one.
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code e2;
            // is_regular_file follows links, so a link to a file passes the first test and needs
            // the second one to be left out.
            if (!it->is_regular_file(e2) || it->is_symlink(e2))
                continue;
            const std::string path = it->path().string();
            // Overlapping roots can reach the same path twice; the first state is kept and the
            // file is not hashed again.
            if (out.count(path))
                continue;
            FileState s;
            s.size = it->file_size(e2);
            s.modified = static_cast<std::int64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(it->last_write_time(e2).time_since_epoch()).count());
            s.hash = fnv1a(readAll(path));
            out[path] = s;
        }
    }
    return out;
}

std::vector<std::string> changedFiles(const Snapshot& before, const Snapshot& after)
{
    std::vector<std::string> out;
    // Walks `after` only, so a file deleted in between is not reported. The paths come out sorted,
    // in map order.
    for (const auto& [path, state] : after) {
        auto b = before.find(path);
        if (b == before.end() || !(b->second == state))
            out.push_back(path);
    }
    return out;
}

std::vector<SecretForm> secretForms(const std::string& digits)
{
    std::vector<SecretForm> out;
    std::string utf16;
    for (char c : digits) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    const std::string bcd = packedBcd(digits);
    // The first byte holds the digit count in its low half: "1234" gives 0x24, and the whole block
    // is 24 12 34 FF FF FF FF FF.
    std::string block(1, static_cast<char>(0x20 | (digits.size() & 15)));
    block += packedBcd(digits, 7);
    const std::pair<const char*, std::string> raw[] = {
        {"ASCII", digits}, {"UTF-16LE", utf16}, {"packed BCD", bcd}, {"format-2 PIN block", block}};
    std::set<std::string> seen;
    // Equal byte strings are kept once, under the name that came first. For "1234" the hex of the
    // packed BCD without blanks is "1234" again and is dropped in favour of "ASCII".
    auto add = [&](std::string name, std::string bytes) {
        if (seen.insert(bytes).second)
            out.push_back({std::move(name), std::move(bytes)});
    };
    for (const auto& [name, bytes] : raw) {
        add(name, bytes);
        for (bool upper : {false, true})
            for (bool blanks : {false, true})
                add(std::string("hex of ") + name + (blanks ? ", blanks" : "") + (upper ? ", upper case" : ", lower case"),
                    hexOf(bytes, upper, blanks));
    }
    return out;
}

namespace {

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// A short form of digits and blanks (the digits themselves, their packed BCD as hex with
// blanks: up to eight characters) turns up by chance in a trace of some megabytes, inside
// longer numbers, addresses and hex dumps; it counts only where it stands alone, with no hex
// digit before or after it and, with blanks, no further byte of a dump. The longer forms
// (hex of ASCII, the PIN block) find a secret inside a dump.
bool chanceProne(const std::string& bytes)
{
    // The test looks at the bytes, not at the form's name. "12 34 56" has eight characters and
    // qualifies, and so does "31323334", the hex of ASCII "1234"; the UTF-16LE form of "1234" is
    // eight bytes too, but its zero bytes rule it out.
    return bytes.size() <= 8 &&
           std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c >= '0' && c <= '9') || c == ' '; });
}

bool standsAlone(const std::string& data, std::size_t at, const std::string& form)
{
    const std::size_t n = form.size();
    const bool blanks = form.find(' ') != std::string::npos;
    if (at > 0 && isHexDigit(data[at - 1]))
        return false;
    if (at + n < data.size() && isHexDigit(data[at + n]))
        return false;
    if (blanks) {
        // a byte of a dump: two hex digits, a blank on the side of the form, no letter or
        // digit on the other
        const auto isByte = [&](std::size_t i) {
            return i + 1 < data.size() && isHexDigit(data[i]) && isHexDigit(data[i + 1]) &&
                   (i == 0 || !std::isalnum(static_cast<unsigned char>(data[i - 1]))) &&
                   (i + 2 >= data.size() || !std::isalnum(static_cast<unsigned char>(data[i + 2])));
        };
        // at >= 3 keeps the unsigned index from wrapping below zero. For the form "12 34", the
        // text "ab 12 34" is refused here and "12 34 ab" by the next test, while "12 34 ok"
        // passes.
        if (at >= 3 && data[at - 1] == ' ' && isByte(at - 3))
            return false;
        if (at + n < data.size() && data[at + n] == ' ' && isByte(at + n + 1))
            return false;
    }
    return true;
}

} // namespace

std::vector<Finding> scanFiles(const std::vector<std::string>& files,
                               const std::vector<std::pair<std::string, std::string>>& secrets)
{
    std::vector<Finding> out;
    for (const std::string& file : files) {
        const std::string data = readAll(file);
        for (const auto& [label, digits] : secrets)
            for (const SecretForm& form : secretForms(digits)) {
                const bool prone = chanceProne(form.bytes);
                // A refused match does not end the search: it goes on one byte later, so
                // overlapping matches are tried too. The first accepted one ends it, which leaves
                // at most one finding per file, secret and form.
                for (std::size_t at = data.find(form.bytes); at != std::string::npos;
                     at = data.find(form.bytes, at + 1)) {
                    if (!prone || standsAlone(data, at, form.bytes)) {
                        out.push_back({file, label, form.name, at});
                        break;
                    }
                }
            }
    }
    return out;
}

// One line per finding; no findings give an empty string.
std::string describe(const std::vector<Finding>& findings)
{
    std::ostringstream s;
    for (const Finding& f : findings)
        s << f.file << ": the " << f.secret << " as " << f.form << " at offset " << f.offset << "\n";
    return s.str();
}

} // namespace e2e
