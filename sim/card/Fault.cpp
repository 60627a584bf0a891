/*
 * Turns a one-line text description into a fault and uses it to replace a card's answer. Parsing
 * works on a local copy and hands it over only when the whole text is good, so a refused text
 * leaves the caller's fault as it was. Matching looks only at the leading command bytes; the nth
 * and times values are set here but not counted here. Building the answer first splits the real
 * one into data and status word, then assembles the replacement from those parts, and the TLV
 * kinds locate an object in the data and rewrite its length field alone.
 */
#include "sim/card/Fault.h"

#include <charconv>
#include <sstream>
#include <vector>

namespace sim {

namespace {

// Succeeds only when the digits use up the whole text, so "12x", an empty text, a sign or a value
// beyond 64 bits is refused. With base 16 a "0x" prefix is refused too, because from_chars stops
// at the x.
bool number(const std::string& text, std::uint64_t& out, int base = 10)
{
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out, base);
    return ec == std::errc() && p == end;
}

// The limit is inclusive, and out keeps its old value on failure. The limit of 1u << 30 used for
// nth and times also keeps the later cast to int in range.
bool smallNumber(const std::string& text, std::size_t& out, std::size_t limit)
{
    std::uint64_t v = 0;
    if (!number(text, v) || v > limit)
        return false;
    out = static_cast<std::size_t>(v);
    return true;
}

// Exactly two digits are needed, so "5" must be written "05". The result is 16 bits wide because
// it is stored in sw, of which the 61 and 6C answers send the low byte.
bool hexByte(const std::string& text, std::uint16_t& out)
{
    std::uint64_t v = 0;
    if (text.size() != 2 || !number(text, v, 16))
        return false;
    out = static_cast<std::uint16_t>(v);
    return true;
}

// Caps the sizes that parse accepts for overlong, random, raw and tlv-past-end. A Fault whose
// fields are set directly does not pass this check.
constexpr std::size_t maxFaultBytes = 65536;

// Position and size of one BER-TLV: tag bytes, length bytes, value.
struct Tlv {
    std::size_t start = 0;
    std::size_t tagSize = 0;
    std::size_t lengthSize = 0;
    std::size_t valueSize = 0;
    int tag = 0;
    bool constructed = false;
};

// Reads one header at pos and accepts it only if the value also ends by end, so callers may slice
// the data by the sizes in out without checking again. On failure out is not touched.
bool readTlv(const Bytes& data, std::size_t pos, std::size_t end, Tlv& out)
{
    if (pos >= end)
        return false;
    Tlv t;
    t.start = pos;
    t.constructed = (data[pos] & 0x20) != 0;
    int tag = data[pos];
    std::size_t p = pos + 1;
    // Low five bits all set mean that a second tag byte follows. Both bytes go into the number, so
    // 7F 49 becomes 0x7F49, the same form that parse gets from the text "7F49". Longer tags are
    // not followed: the byte after the second is taken as the length.
    if ((data[pos] & 0x1F) == 0x1F) {
        if (p >= end)
            return false;
        tag = tag << 8 | data[p];
        ++p;
    }
    t.tag = tag;
    t.tagSize = p - pos;
    if (p >= end)
        return false;
    const std::uint8_t first = data[p];
    if (first < 0x80) {
        t.lengthSize = 1;
        t.valueSize = first;
    } else {
        const std::size_t n = first & 0x7F;
        // Refuses 80 (indefinite length) and more than three length bytes, and makes sure the
        // length bytes lie before end before the loop reads them. For example, 82 01 2C gives n =
        // 2 and a value size of 300.
        if (n == 0 || n > 3 || p + 1 + n > end)
            return false;
        std::size_t v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v = v << 8 | data[p + 1 + i];
        t.lengthSize = 1 + n;
        t.valueSize = v;
    }
    if (p + t.lengthSize + t.valueSize > end)
        return false;
    out = t;
    return true;
}

// Depth-first search in the order of the bytes: an object is compared before its contents, and its
// contents before its next sibling. An unreadable header ends the search at that level, and the
// depth limit of 8 bounds the recursion on deeply nested data.
bool findTlv(const Bytes& data, std::size_t pos, std::size_t end, int tag, int depth, Tlv& out)
{
    while (pos < end && depth < 8) {
        Tlv t;
        if (!readTlv(data, pos, end, t))
            return false;
        if (t.tag == tag) {
            out = t;
            return true;
        }
        const std::size_t valueStart = t.start + t.tagSize + t.lengthSize;
        // A failed search inside a constructed object, even one caused by malformed contents, does
        // not end this loop; it goes on with the next sibling.
        if (t.constructed && findTlv(data, valueStart, valueStart + t.valueSize, tag, depth + 1, out))
            return true;
        pos = valueStart + t.valueSize;
    }
    return false;
}

// Uses the shortest form that holds n: 5 gives 05, 200 gives 81 C8 and 300 gives 82 01 2C. Values
// above 0xFFFFFF would lose their top bits.
Bytes berLength(std::size_t n)
{
    if (n < 0x80)
        return {static_cast<std::uint8_t>(n)};
    if (n < 0x100)
        return {0x81, static_cast<std::uint8_t>(n)};
    if (n < 0x10000)
        return {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    return {0x83, static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

}  // namespace

bool Fault::parse(const std::string& spec, Fault& out, std::string& error)
{
    Fault f;
    bool haveAction = false;
    bool timesGiven = false;
    std::istringstream in(spec);
    std::string word;
    while (in >> word) {
        // Splits at the first '=' and then at the first ','. A word without '=' has an empty
        // value, so "empty" and "empty=" are treated alike.
        const std::size_t eq = word.find('=');
        const std::string key = word.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : word.substr(eq + 1);
        const std::size_t comma = value.find(',');
        const std::string first = value.substr(0, comma);
        const std::string second = comma == std::string::npos ? std::string() : value.substr(comma + 1);
        std::size_t n = 0;
        // Each action branch calls this before it reads its parameters, so a second action is
        // refused even if it repeats the first. It sets error itself, which is why the callers
        // just return false.
        auto action = [&](Kind k) {
            if (haveAction) {
                error = "more than one action in \"" + spec + "\"";
                return false;
            }
            haveAction = true;
            f.kind = k;
            return true;
        };
        if (key == "nth") {
            if (!smallNumber(value, n, 1u << 30) || n == 0) {
                error = "bad nth \"" + value + "\"";
                return false;
            }
            f.nth = n;
        } else if (key == "header") {
            const std::size_t slash = value.find('/');
            // A mask must be as long as the header, since matches indexes both with the same i:
            // "00A4/FF" is refused, "00A4/FFFF" is accepted.
            if (!parseHex(value.substr(0, slash), f.header) || f.header.empty() || f.header.size() > 8 ||
                (slash != std::string::npos &&
                 (!parseHex(value.substr(slash + 1), f.mask) || f.mask.size() != f.header.size()))) {
                error = "bad header \"" + value + "\"";
                return false;
            }
        } else if (key == "times") {
            timesGiven = true;
            if (value == "every") {
                f.times = 0;
            } else if (!smallNumber(value, n, 1u << 30) || n == 0) {
                error = "bad times \"" + value + "\"";
                return false;
            } else {
                f.times = static_cast<int>(n);
            }
        } else if (key == "empty" && value.empty()) {
            if (!action(Kind::Empty))
                return false;
        } else if (key == "one-byte" && value.empty()) {
            if (!action(Kind::OneByte))
                return false;
        } else if (key == "no-sw" && value.empty()) {
            if (!action(Kind::NoStatusWord))
                return false;
        } else if (key == "remove" && value.empty()) {
            if (!action(Kind::Remove))
                return false;
        } else if (key == "remove-after" && value.empty()) {
            if (!action(Kind::RemoveAfter))
                return false;
        } else if (key == "overlong") {
            if (!action(Kind::OverLong))
                return false;
            if (!smallNumber(value, f.count, maxFaultBytes)) {
                error = "bad overlong count \"" + value + "\"";
                return false;
            }
        } else if (key == "random") {
            if (!action(Kind::Random))
                return false;
            std::uint64_t seed = 1;
            if (!smallNumber(first, f.count, maxFaultBytes) || (!second.empty() && !number(second, seed))) {
                error = "bad random \"" + value + "\"";
                return false;
            }
            f.seed = seed;
        } else if (key == "sw") {
            if (!action(Kind::StatusWord))
                return false;
            std::uint64_t v = 0;
            if (first.size() != 4 || !number(first, v, 16) || (!second.empty() && second != "keep")) {
                error = "bad status word \"" + value + "\"";
                return false;
            }
            f.sw = static_cast<std::uint16_t>(v);
            f.keepData = second == "keep";
        } else if (key == "raw") {
            if (!action(Kind::Raw))
                return false;
            if (!parseHex(value, f.raw) || f.raw.size() > maxFaultBytes) {
                error = "bad raw answer \"" + value + "\"";
                return false;
            }
        } else if (key == "spurious61" || key == "spurious6c" || key == "spurious6C") {
            if (!action(key == "spurious61" ? Kind::Spurious61 : Kind::Spurious6C))
                return false;
            if (!hexByte(value, f.sw)) {
                error = "bad length byte \"" + value + "\"";
                return false;
            }
        } else if (key == "tlv-past-end") {
            if (!action(Kind::TlvPastEnd))
                return false;
            std::uint64_t t = 0;
            // A count of 0 is refused because the length would then still be true. The tag needs
            // two or four hex digits; without one, tag stays -1 and the first object of the data
            // is used.
            if (!smallNumber(first, f.count, maxFaultBytes) || f.count == 0 ||
                (!second.empty() && ((second.size() != 2 && second.size() != 4) || !number(second, t, 16)))) {
                error = "bad tlv-past-end \"" + value + "\"";
                return false;
            }
            if (!second.empty())
                f.tag = static_cast<int>(t);
        } else if (key == "tlv-five-length") {
            if (!action(Kind::TlvFiveByteLength))
                return false;
            std::uint64_t t = 0;
            if (!value.empty() && ((value.size() != 2 && value.size() != 4) || !number(value, t, 16))) {
                error = "bad tlv-five-length \"" + value + "\"";
                return false;
            }
            if (!value.empty())
                f.tag = static_cast<int>(t);
        } else {
            error = "unknown word \"" + word + "\"";
            return false;
        }
    }
    if (!haveAction) {
        error = "no action in \"" + spec + "\"";
        return false;
    }
    // Without nth and header the fault applies to the first command. This must come before the
    // next test, which would otherwise see no nth and lift the limit on times: "empty" alone gives
    // nth 1 and times 1, while "header=00B0 empty" gives no nth and times 0.
    if (!f.nth && f.header.empty())
        f.nth = 1;
    if (!timesGiven && !f.nth)
        f.times = 0;
    out = std::move(f);
    return true;
}

bool Fault::matches(const Bytes& command) const
{
    if (header.empty())
        return true;
    if (command.size() < header.size())
        return false;
    for (std::size_t i = 0; i < header.size(); ++i) {
        // The mask is applied to both sides, so header bits outside it have no effect. Header 00
        // B0 with mask FF F0 matches a command starting 00 B1, because both second bytes become
        // B0.
        const std::uint8_t m = mask.empty() ? 0xFF : mask[i];
        if ((command[i] & m) != (header[i] & m))
            return false;
    }
    return true;
}

Bytes Fault::apply(const Bytes& real) const
{
    // An answer shorter than two bytes has no status word to split off; all of it counts as data,
    // and 90 00 stands in for the status.
    const bool hasSw = real.size() >= 2;
    const Bytes data = hasSw ? Bytes(real.begin(), real.end() - 2) : real;
    const Bytes status = hasSw ? Bytes(real.end() - 2, real.end()) : Bytes{0x90, 0x00};
    switch (kind) {
    case Kind::Empty:
    case Kind::Remove:
    case Kind::RemoveAfter:
        return {};
    case Kind::OneByte:
        return {real.empty() ? std::uint8_t{0x90} : real[0]};
    case Kind::NoStatusWord:
        return data;
    case Kind::OverLong: {
        Bytes out = data;
        // Real data longer than count are cut, so exactly count bytes come before the status word.
        // The filler depends on the offset: offset 16 holds A5 ^ 10 = B5.
        if (out.size() > count)
            out.resize(count);
        for (std::size_t i = out.size(); i < count; ++i)
            out.push_back(static_cast<std::uint8_t>(0xA5 ^ (i & 0xFF)));
        out.insert(out.end(), status.begin(), status.end());
        return out;
    }
    case Kind::Random: {
        Bytes out(count);
        // A xorshift generator never leaves state zero, so seed 0 is replaced by a fixed nonzero
        // value. The same seed gives the same bytes, and no status word is added after them.
        std::uint64_t x = seed ? seed : 0x9E3779B97F4A7C15ull;
        for (std::uint8_t& b : out) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            b = static_cast<std::uint8_t>(x >> 24);
        }
        return out;
    }
    case Kind::StatusWord: {
        Bytes out = keepData ? data : Bytes{};
        out.push_back(static_cast<std::uint8_t>(sw >> 8));
        out.push_back(static_cast<std::uint8_t>(sw));
        return out;
    }
    case Kind::Raw:
        return raw;
    case Kind::Spurious61:
        return {0x61, static_cast<std::uint8_t>(sw)};
    case Kind::Spurious6C:
        return {0x6C, static_cast<std::uint8_t>(sw)};
    case Kind::TlvPastEnd:
    case Kind::TlvFiveByteLength: {
        Tlv t;
        // The search covers the data without the status word. If no readable object is found, the
        // real answer goes out unchanged.
        const bool found = tag < 0 ? readTlv(data, 0, data.size(), t) : findTlv(data, 0, data.size(), tag, 0, t);
        if (!found)
            return real;
        Bytes length;
        if (kind == Kind::TlvPastEnd) {
            length = berLength(t.valueSize + count);
        } else {
            const std::size_t v = t.valueSize;
            length = {0x84, static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                      static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
        }
        // Copies up to and including the tag, puts in the new length, then copies the value and
        // all that follows it. With tlv-past-end=5, 70 03 01 02 03 90 00 becomes 70 08 01 02 03 90
        // 00. Lengths of enclosing objects are left as they were.
        Bytes out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(t.start + t.tagSize));
        out.insert(out.end(), length.begin(), length.end());
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(t.start + t.tagSize + t.lengthSize), data.end());
        out.insert(out.end(), status.begin(), status.end());
        return out;
    }
    }
    return real;
}

}  // namespace sim
