/*
 * Turns a card image into line-based text and back, and moves that text to and from disk. Reading
 * goes from loadImageFile to parseImageText, which cuts the text into lines, has splitLine break
 * them into words and key=value settings, and hands them to a Reader that fills a fresh CardImage.
 * Lines build on earlier ones: the header comes first, and a record line needs its records line
 * before it. Writing runs the other way, from saveImageFile through imageText and writeFiles to
 * writePrivateFile, and keeps that order.
 */
#include "sim/card/ImageText.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sim {

namespace {

constexpr const char* header = "palvorin-card-image 1";
constexpr std::size_t maxFileContent = 65535;
// Counts the lines given to Reader::line. The header, blank lines and comment lines do not count;
// the 4097th item is refused.
constexpr std::size_t maxItems = 4096;

// "pin 3F00 ref=81 value=31" gives the keyword "pin", words {"3F00"}, values {ref: "81", value:
// "31"} and the rest "3F00 ref=81 value=31".
struct Line {
    std::string keyword;
    std::vector<std::string> words;             // positional words after the keyword
    std::map<std::string, std::string> values;  // key=value words
    std::string rest;                           // the text after the keyword
};

// Expects text that starts with a non-blank character, as parseImageText cuts it, so the keyword
// is not empty. Words are split at blanks, so a setting's value cannot hold one; text with blanks
// has to be taken from `rest`.
bool splitLine(const std::string& text, Line& out, std::string& error)
{
    std::istringstream in(text);
    in >> out.keyword;
    const std::size_t at = text.find(out.keyword) + out.keyword.size();
    // With the keyword alone on the line, at + 1 lies past the end and substr would throw: for
    // "option", at is 6 and the size is 6, so the min gives substr(6), which is empty.
    out.rest = text.substr(std::min(at + 1, text.size()));
    std::string word;
    while (in >> word) {
        // The first '=' divides key and value, so "a=b=c" has the key "a" and the value "b=c".
        const std::size_t eq = word.find('=');
        if (eq == std::string::npos) {
            out.words.push_back(word);
        } else if (!out.values.emplace(word.substr(0, eq), word.substr(eq + 1)).second) {
            error = "\"" + word.substr(0, eq) + "\" given twice";
            return false;
        }
    }
    return true;
}

// Takes the whole text or nothing: from_chars accepts no sign, leading blank or "0x" here, and p
// == end refuses trailing characters such as "12x". Overflow of 64 bits shows up in ec. `out` may
// already be changed when a value above the limit returns false.
bool number(const std::string& text, std::uint64_t& out, std::uint64_t limit, int base = 10)
{
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out, base);
    return ec == std::errc() && p == end && out <= limit;
}

// Exactly two hex digits: "0F" gives 15, while "F" and "00F" are refused by their length.
bool hexByte(const std::string& text, std::uint8_t& out)
{
    std::uint64_t v = 0;
    if (text.size() != 2 || !number(text, v, 0xFF, 16))
        return false;
    out = static_cast<std::uint8_t>(v);
    return true;
}

// Leaves `out` as it was when the text is not an access, so callers may pass a node's field
// directly. "pin:81" gives a PIN access with reference 0x81.
bool access(const std::string& text, Access& out)
{
    if (text == "always") {
        out = Access::always();
        return true;
    }
    if (text == "never") {
        out = Access::never();
        return true;
    }
    std::uint8_t ref = 0;
    if (text.rfind("pin:", 0) == 0 && hexByte(text.substr(4), ref)) {
        out = Access::pin(ref);
        return true;
    }
    return false;
}

// The inverse of access(): a kind other than Always and Never is written with its PIN reference in
// two hex digits, the form hexByte takes back.
std::string accessText(const Access& a)
{
    if (a.kind == Access::Always)
        return "always";
    if (a.kind == Access::Never)
        return "never";
    char buf[16];
    std::snprintf(buf, sizeof buf, "pin:%02X", a.pinReference);
    return buf;
}

std::string byteText(std::uint8_t b)
{
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", b);
    return buf;
}

// Applies one parsed line after another to the image it refers to. Image and limits are held by
// reference and have to outlive the reader. A failed line can leave the image half changed, so the
// caller has to drop the image after an error.
class Reader {
public:
    Reader(CardImage& image, const ImageLimits& limits) : image_(image), limits_(limits) {}

    bool line(const Line& l, std::string& error)
    {
        // fail() writes through this pointer, so it must be set before the first check that can
        // fail. It refers to the caller's string and is valid for this call.
        error_ = &error;
        if (++items_ > maxItems)
            return fail("too many items");
        const std::string& k = l.keyword;
        if (k == "personality")
            return personality(l);
        if (k == "protocol")
            return protocol(l);
        if (k == "atr")
            return atr(l);
        if (k == "file-size-tag")
            return sizeTag(l);
        if (k == "option")
            return option(l);
        if (k == "df")
            return df(l);
        if (k == "ef" || k == "records")
            return file(l);
        if (k == "record")
            return record(l);
        if (k == "pin")
            return pin(l);
        if (k == "key")
            return key(l);
        return fail("unknown item \"" + k + "\"");
    }

private:
    // Returns false in every case so that a handler can report and leave in one statement.
    bool fail(const std::string& text)
    {
        *error_ = text;
        return false;
    }

    // Refuses a misspelt setting instead of ignoring it: "trys=3" on a pin line is an error, not a
    // PIN with default tries. Positional words are left to the handler.
    bool onlyKeys(const Line& l, std::initializer_list<const char*> keys)
    {
        for (const auto& [key, value] : l.values) {
            bool known = false;
            for (const char* k : keys)
                known = known || key == k;
            if (!known)
                return fail("unknown setting \"" + key + "\"");
        }
        return true;
    }

    // A missing key counts as success and leaves `out` untouched, so the default stays. A handler
    // that requires the key has to look for it itself. The limit is in bytes, not in hex digits.
    bool hexValue(const Line& l, const char* key, Bytes& out, std::size_t limit)
    {
        auto it = l.values.find(key);
        if (it == l.values.end())
            return true;
        if (!parseHex(it->second, out) || out.size() > limit)
            return fail(std::string("bad ") + key);
        return true;
    }

    // The count of words must match exactly, so a stray word after the path is an error. The size
    // is tested first, which keeps words[0] in range.
    bool pathWord(const Line& l, Path& out, std::size_t words = 1)
    {
        if (l.words.size() != words || !parsePath(l.words[0], out))
            return fail("expected a path like 3F00/DF01");
        return true;
    }

    bool personality(const Line& l)
    {
        if (l.words.size() != 1 || !l.values.empty())
            return fail("expected one personality name");
        image_.personality = l.words[0];
        return true;
    }

    bool protocol(const Line& l)
    {
        if (l.words.size() != 1 || (l.words[0] != "T0" && l.words[0] != "T1"))
            return fail("expected T0 or T1");
        image_.protocol = l.words[0] == "T0" ? Protocol::T0 : Protocol::T1;
        return true;
    }

    bool atr(const Line& l)
    {
        Bytes atr;
        if (l.words.size() != 1 || !parseHex(l.words[0], atr) || atr.empty() || atr.size() > 33)
            return fail("expected an ATR of 1 to 33 bytes");
        image_.atr = atr;
        return true;
    }

    bool sizeTag(const Line& l)
    {
        std::uint8_t tag = 0;
        if (l.words.size() != 1 || !hexByte(l.words[0], tag))
            return fail("expected a one-byte tag");
        image_.fileSizeTag = tag;
        return true;
    }

    bool option(const Line& l)
    {
        // Works on the raw rest of the line because a value may contain blanks: "option greeting
        // hello card" sets greeting to "hello card". A name without a value stores an empty
        // string, and a repeated name replaces the earlier value.
        std::istringstream in(l.rest);
        std::string name;
        in >> name;
        if (name.empty())
            return fail("expected an option name");
        std::string value;
        std::getline(in >> std::ws, value);
        image_.options[name] = value;
        return true;
    }

    // Settings shared by ef and records lines. Those that are missing keep the node's defaults.
    bool fileCommon(const Line& l, FileNode& node)
    {
        if (!hexValue(l, "fci", node.fciExtra, 1024))
            return false;
        if (auto it = l.values.find("read"); it != l.values.end() && !access(it->second, node.read))
            return fail("bad read access");
        if (auto it = l.values.find("update"); it != l.values.end() && !access(it->second, node.update))
            return fail("bad update access");
        if (auto it = l.values.find("sfi"); it != l.values.end()) {
            std::uint64_t v = 0;
            // Short identifiers run from 1 to 30. Zero is refused because a node with sfi 0 counts
            // as having none, both in writeFiles and in the SFI lookup of the commands.
            if (!number(it->second, v, 30) || v == 0)
                return fail("bad sfi");
            node.sfi = static_cast<std::uint8_t>(v);
        }
        return true;
    }

    bool df(const Line& l)
    {
        Path p;
        if (!pathWord(l, p) || !onlyKeys(l, {"name", "fci"}))
            return false;
        // makeDf returns the node in the tree, so the settings below are written straight into it.
        // A "df 3F00" line reaches the root this way, and imageText writes such a line for the
        // root's name and extra FCI.
        FileNode* node = image_.makeDf(p);
        if (!node)
            return fail("path runs through an EF");
        return hexValue(l, "name", node->dfName, 16) && hexValue(l, "fci", node->fciExtra, 1024);
    }

    // Handles both EF forms. The node is built on the side and joins its directory after the last
    // check, so a refused line adds no EF.
    bool file(const Line& l)
    {
        Path p;
        const bool records = l.keyword == "records";
        if (!pathWord(l, p))
            return false;
        if (!(records ? onlyKeys(l, {"kind", "size", "max", "sfi", "read", "update", "fci"})
                      : onlyKeys(l, {"data", "sfi", "read", "update", "fci"})))
            return false;
        // A path of one element is the root itself, which cannot be an EF. The check also keeps
        // the parent path below from being empty.
        if (p.size() < 2)
            return fail("an EF needs a directory");
        FileNode* dir = image_.makeDf(Path(p.begin(), p.end() - 1));
        if (!dir)
            return fail("path runs through an EF");
        // File ids are unique within a directory, whatever the kind: paths name a file by its id
        // alone, so a second one could not be told apart.
        if (dir->child(p.back()))
            return fail("file given twice");
        FileNode node;
        node.fid = p.back();
        if (records) {
            auto kind = l.values.find("kind");
            if (kind == l.values.end() || (kind->second != "fixed" && kind->second != "variable"))
                return fail("expected kind=fixed or kind=variable");
            node.kind = kind->second == "fixed" ? FileKind::LinearFixed : FileKind::LinearVariable;
            std::uint64_t v = 0;
            // A fixed file needs its record size, since record lines and the record commands
            // compare against it. For a variable file the setting is optional.
            if (auto it = l.values.find("size"); it != l.values.end()) {
                if (!number(it->second, v, 255) || v == 0)
                    return fail("bad record size");
                node.recordSize = static_cast<std::size_t>(v);
            } else if (node.kind == FileKind::LinearFixed) {
                return fail("a fixed record file needs size=");
            }
            if (auto it = l.values.find("max"); it != l.values.end()) {
                // max=0 is accepted and means no limit of the file's own; appending then stops at
                // 254 records.
                if (!number(it->second, v, 254))
                    return fail("bad max");
                node.maxRecords = static_cast<std::size_t>(v);
            }
        } else {
            node.kind = FileKind::Transparent;
            if (!hexValue(l, "data", node.content, maxFileContent))
                return false;
        }
        if (!fileCommon(l, node))
            return false;
        // Growing this vector can move the sibling nodes, so a FileNode pointer must not be kept
        // across lines. The handlers look their node up by path instead.
        dir->children.push_back(std::move(node));
        return true;
    }

    // Appends to a file declared on an earlier line; the order of the record lines becomes the
    // record numbers, counted from 1 by the commands.
    bool record(const Line& l)
    {
        Path p;
        if (l.words.size() != 2 || !parsePath(l.words[0], p) || !l.values.empty())
            return fail("expected a path and the record in hex");
        FileNode* node = image_.find(p);
        if (!node || !node->isRecordFile())
            return fail("no record file at " + l.words[0]);
        Bytes data;
        if (!parseHex(l.words[1], data) || data.empty() || data.size() > 255)
            return fail("bad record");
        // For kind=fixed size=16 a record must have 32 hex digits, no more and no fewer.
        if (node->kind == FileKind::LinearFixed && data.size() != node->recordSize)
            return fail("record size differs from the file's");
        // The same ceiling appendRecord keeps, so an image cannot start with more records than a
        // card command could have added.
        if (node->records.size() >= 254)
            return fail("too many records");
        node->records.push_back(std::move(data));
        return true;
    }

    // Collects the PIN in a local object and adds it after the last check. `ref` and `value` are
    // required; the other settings fall back to the defaults of PinObject.
    bool pin(const Line& l)
    {
        PinObject pin;
        if (!pathWord(l, pin.df) ||
            !onlyKeys(l, {"ref", "value", "tries", "max-tries", "puk", "min", "max", "block", "pad"}))
            return false;
        auto ref = l.values.find("ref");
        if (ref == l.values.end() || !hexByte(ref->second, pin.reference))
            return fail("expected ref=XX");
        Bytes value;
        auto v = l.values.find("value");
        if (v == l.values.end() || !parseHex(v->second, value) || value.size() > 64)
            return fail("expected value=HEX");
        pin.value = SecretBytes(std::move(value));
        std::uint64_t n = 0;
        // One row for a decimal setting: its key, the largest value taken and where to store it.
        // The setters capture the local `pin` by reference, so they have to run before it is moved
        // into the image.
        struct Count {
            const char* key;
            std::uint64_t limit;
            std::function<void(std::uint64_t)> set;
        };
        bool triesGiven = false;
        const Count counts[] = {
            {"tries", 15, [&](std::uint64_t x) { pin.tries = static_cast<int>(x); triesGiven = true; }},
            {"max-tries", 15, [&](std::uint64_t x) { pin.maxTries = static_cast<int>(x); }},
            {"min", 64, [&](std::uint64_t x) { pin.minLength = static_cast<std::size_t>(x); }},
            {"max", 64, [&](std::uint64_t x) { pin.maxLength = static_cast<std::size_t>(x); }},
            {"block", 64, [&](std::uint64_t x) { pin.blockLength = static_cast<std::size_t>(x); }},
        };
        for (const Count& c : counts) {
            auto it = l.values.find(c.key);
            if (it == l.values.end())
                continue;
            if (!number(it->second, n, c.limit))
                return fail(std::string("bad ") + c.key);
            c.set(n);
        }
        // Without tries= the PIN starts with its full count: max-tries=5 alone gives 5 tries left.
        // This has to wait until the table is done, because max-tries may change the default
        // maximum.
        if (!triesGiven)
            pin.tries = pin.maxTries;
        // tries=0 passes and describes a blocked PIN; tries=4 with max-tries=3 is refused.
        if (pin.tries > pin.maxTries)
            return fail("tries above max-tries");
        if (auto it = l.values.find("puk"); it != l.values.end()) {
            std::uint8_t puk = 0;
            if (!hexByte(it->second, puk))
                return fail("bad puk");
            pin.pukReference = puk;
        }
        if (auto it = l.values.find("pad"); it != l.values.end() && !hexByte(it->second, pin.padByte))
            return fail("bad pad");
        image_.pins.push_back(std::move(pin));
        return true;
    }

    // Takes the key either as a seed with a bit length or as its components. A line with a seed is
    // read as the first form, and components on it are then ignored.
    bool key(const Line& l)
    {
        KeyObject key;
        // "rsa" is a positional word, so it is found as the second word wherever it stands among
        // the key=value settings.
        if (l.words.size() != 2 || !parsePath(l.words[0], key.df) || l.words[1] != "rsa")
            return fail("expected: key PATH … rsa …");
        if (!onlyKeys(l, {"ref", "pin", "use", "bits", "seed", "n", "e", "d", "p", "q"}))
            return false;
        auto ref = l.values.find("ref");
        if (ref == l.values.end() || !parseHex(ref->second, key.reference) || key.reference.empty() ||
            key.reference.size() > 16)
            return fail("expected ref=HEX");
        if (auto it = l.values.find("pin"); it != l.values.end()) {
            std::uint8_t p = 0;
            if (!hexByte(it->second, p))
                return fail("bad pin");
            key.pinReference = p;
        }
        if (auto it = l.values.find("use"); it != l.values.end()) {
            // use= replaces the default uses rather than adding to them: "use=sign" leaves
            // deciphering and authentication off.
            key.sign = key.decipher = key.authenticate = false;
            std::istringstream uses(it->second);
            std::string use;
            while (std::getline(uses, use, ',')) {
                if (use == "sign")
                    key.sign = true;
                else if (use == "decipher")
                    key.decipher = true;
                else if (use == "auth")
                    key.authenticate = true;
                else
                    return fail("bad use \"" + use + "\"");
            }
        }
        if (l.values.count("seed")) {
            std::uint64_t bits = 0, seed = 0;
            // The count() test must precede at("bits"), which throws for a missing key. With the
            // default limit, 1024 bits pass, 1028 fail for not being whole bytes, and 4104 exceed
            // the limit.
            if (!number(l.values.at("seed"), seed, UINT64_MAX) || !l.values.count("bits") ||
                !number(l.values.at("bits"), bits, limits_.maxKeyBits) || bits < 512 || bits % 8 != 0)
                return fail("expected bits=N (512 to the limit, whole bytes) and seed=N");
            // The same seed and length give the same key on every load, so the text need not carry
            // the components.
            key.key = RsaKey::generate(static_cast<unsigned>(bits), seed);
        } else {
            Bytes n, e, d, p, q;
            // Missing components stay empty here; fromComponents decides whether the set makes a
            // key.
            if (!hexValue(l, "n", n, 1024) || !hexValue(l, "e", e, 1024) || !hexValue(l, "d", d, 1024) ||
                !hexValue(l, "p", p, 512) || !hexValue(l, "q", q, 512))
                return false;
            // The size is checked before the key is built, so an oversized modulus costs no
            // further work. With the default limit of 4096 bits, 512 bytes pass and 513 do not.
            if (n.size() * 8 > limits_.maxKeyBits || !RsaKey::fromComponents(n, e, d, p, q, key.key))
                return fail("the key components do not form a key");
        }
        image_.keys.push_back(std::move(key));
        return true;
    }

    CardImage& image_;
    const ImageLimits& limits_;
    std::string* error_ = nullptr;
    std::size_t items_ = 0;
};

}  // namespace

// Fills a local image and moves it to `out` at the very end, so after an error `out` still holds
// what it held before. The first error ends the parse.
bool parseImageText(const std::string& text, CardImage& out, std::string& error, const ImageLimits& limits)
{
    if (text.size() > limits.maxFileBytes) {
        error = "image text too large";
        return false;
    }
    CardImage image;
    Reader reader(image, limits);
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    bool sawHeader = false;
    while (std::getline(in, raw)) {
        ++number;
        // getline removes the '\n' alone, so text with CRLF line ends would otherwise leave a '\r'
        // in the last word of a line.
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        const std::size_t first = raw.find_first_not_of(" \t");
        // '#' starts a comment only as the first non-blank character; later in a line it belongs
        // to the words. Skipped lines have been counted already, so error messages give the line
        // number an editor shows.
        if (first == std::string::npos || raw[first] == '#')
            continue;
        if (!sawHeader) {
            // The comparison is exact from the first non-blank character on, so a different
            // version number or a trailing blank is refused.
            if (raw.substr(first) != header) {
                error = "line " + std::to_string(number) + ": expected \"" + header + "\"";
                return false;
            }
            sawHeader = true;
            continue;
        }
        Line line;
        std::string why;
        if (!splitLine(raw.substr(first), line, why) || !reader.line(line, why)) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
    }
    if (!sawHeader) {
        error = "not a card image (no header)";
        return false;
    }
    out = std::move(image);
    return true;
}

namespace {

// Writes the children of `node`, not the node itself, depth first. `path` must name `node` on
// entry and does so again on return.
void writeFiles(std::ostringstream& out, const FileNode& node, Path& path)
{
    for (const FileNode& child : node.children) {
        path.push_back(child.fid);
        const std::string p = pathText(path);
        // Settings both EF kinds share. Df has its own code below because df lines accept name and
        // fci alone.
        auto common = [&] {
            if (child.sfi)
                out << " sfi=" << static_cast<int>(child.sfi);
            if (!(child.read == Access::always()))
                out << " read=" << accessText(child.read);
            if (!(child.update == Access::always()))
                out << " update=" << accessText(child.update);
            if (!child.fciExtra.empty())
                out << " fci=" << toHex(child.fciExtra, false);
        };
        switch (child.kind) {
        case FileKind::Df:
            out << "df " << p;
            if (!child.dfName.empty())
                out << " name=" << toHex(child.dfName, false);
            if (!child.fciExtra.empty())
                out << " fci=" << toHex(child.fciExtra, false);
            out << "\n";
            // The directory's own line is out before its content, so a reader finds the DF in
            // place when the files below it follow.
            writeFiles(out, child, path);
            break;
        case FileKind::Transparent:
            out << "ef " << p;
            if (!child.content.empty())
                out << " data=" << toHex(child.content, false);
            common();
            out << "\n";
            break;
        case FileKind::LinearFixed:
        case FileKind::LinearVariable:
            out << "records " << p << " kind=" << (child.kind == FileKind::LinearFixed ? "fixed" : "variable");
            if (child.recordSize)
                out << " size=" << child.recordSize;
            if (child.maxRecords)
                out << " max=" << child.maxRecords;
            common();
            out << "\n";
            // Record lines directly follow the line that declares their file, in record order,
            // because reading appends them one by one.
            for (const Bytes& r : child.records)
                out << "record " << p << " " << toHex(r, false) << "\n";
            break;
        }
        // The breaks above leave just the switch, so each child's id is removed here before the
        // next sibling is added.
        path.pop_back();
    }
}

}  // namespace

// Writes the image in the order the reader needs, and settings without a value are left out. The
// result holds PIN values and private key parts in plain hex, so callers should treat it as a
// secret.
std::string imageText(const CardImage& image)
{
    std::ostringstream out;
    out << header << "\n";
    out << "personality " << image.personality << "\n";
    if (image.protocol)
        out << "protocol " << (*image.protocol == Protocol::T0 ? "T0" : "T1") << "\n";
    if (!image.atr.empty())
        out << "atr " << toHex(image.atr, false) << "\n";
    if (image.fileSizeTag)
        out << "file-size-tag " << byteText(*image.fileSizeTag) << "\n";
    for (const auto& [name, value] : image.options)
        out << "option " << name << " " << value << "\n";
    // writeFiles starts below the root, so a name or extra FCI of the root needs this line of its
    // own. Without either, no line is written.
    if (!image.mf.dfName.empty() || !image.mf.fciExtra.empty()) {
        out << "df 3F00";
        if (!image.mf.dfName.empty())
            out << " name=" << toHex(image.mf.dfName, false);
        if (!image.mf.fciExtra.empty())
            out << " fci=" << toHex(image.mf.fciExtra, false);
        out << "\n";
    }
    Path path{0x3F00};
    writeFiles(out, image.mf, path);
    for (const PinObject& pin : image.pins) {
        // The tries left are written beside the maximum, so a PIN that has lost tries is in the
        // same state after saving and loading.
        out << "pin " << pathText(pin.df) << " ref=" << byteText(pin.reference)
            << " value=" << toHex(pin.value.get(), false) << " tries=" << pin.tries << " max-tries=" << pin.maxTries
            << " min=" << pin.minLength << " max=" << pin.maxLength;
        if (pin.pukReference)
            out << " puk=" << byteText(*pin.pukReference);
        // The pad byte is written together with a block length and left out for a plain PIN.
        if (pin.blockLength)
            out << " block=" << pin.blockLength << " pad=" << byteText(pin.padByte);
        out << "\n";
    }
    for (const KeyObject& key : image.keys) {
        out << "key " << pathText(key.df) << " ref=" << toHex(key.reference, false);
        if (key.pinReference)
            out << " pin=" << byteText(*key.pinReference);
        // Builds the comma list that key() splits again: signing and authentication together give
        // "sign,auth".
        std::string use;
        if (key.sign)
            use += "sign";
        if (key.decipher)
            use += use.empty() ? "decipher" : ",decipher";
        if (key.authenticate)
            use += use.empty() ? "auth" : ",auth";
        if (!use.empty())
            out << " use=" << use;
        out << " rsa";
        // A key made from a seed is written as seed and length, from which loading generates it
        // again; others need all five components.
        if (key.key.seed())
            out << " bits=" << key.key.bits() << " seed=" << *key.key.seed();
        else
            out << " n=" << toHex(key.key.modulus(), false) << " e=" << toHex(key.key.publicExponent(), false)
                << " d=" << toHex(key.key.privateExponent(), false) << " p=" << toHex(key.key.primeP(), false)
                << " q=" << toHex(key.key.primeQ(), false);
        out << "\n";
    }
    return out.str();
}

// Reads with the default limits. `out` changes only on success, and errors start with the path.
bool loadImageFile(const std::string& path, CardImage& out, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::string text;
    char buf[65536];
    // The last read usually gets less than a full buffer and sets the stream's fail state, so
    // gcount() is what keeps those final bytes from being lost.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<std::size_t>(in.gcount()));
        // Checked after each block, so a huge file is given up at most one buffer past the limit
        // instead of being read to its end.
        if (text.size() > ImageLimits{}.maxFileBytes) {
            error = path + ": image text too large";
            return false;
        }
    }
    if (!parseImageText(text, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool saveImageFile(const std::string& path, const CardImage& image, std::string& error)
{
    std::string text = imageText(image);
    const bool ok = writePrivateFile(path, text, error);
    std::fill(text.begin(), text.end(), '\0');
    return ok;
}

// Writes the complete content under a temporary name and syncs it before the rename, so the final
// name does not point to a half-written file. Until the rename, an existing file at `path` is
// unchanged. Empty content gives an empty file.
bool writePrivateFile(const std::string& path, const std::string& content, std::string& error)
{
    // The process id keeps two processes that save to the same path apart.
    const std::string temp = path + ".tmp-" + std::to_string(::getpid());
    // O_EXCL makes an existing file or link of that name an error instead of writing into it. The
    // mode is given at creation, so the content is at no moment in a file with wider permissions.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create " + temp + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    // write may take fewer bytes than offered; `done` carries the loop on from where it stopped.
    // An interruption by a signal before a byte was written is simply retried.
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = "cannot write " + temp + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        error = "cannot write " + temp + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    // rename replaces an existing target in one step, so a reader sees the old or the new content.
    // It cannot cross file systems, which is why the temporary file lies in the same directory.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temp + " to " + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace sim
