/*
 * Converts bytes to and from hexadecimal text, joins byte strings, and overwrites and compares
 * secret ones.
 */
#include "sim/card/Bytes.h"


namespace sim {

namespace {
int digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
}  // namespace

bool parseHex(std::string_view text, Bytes& out)
{
    Bytes result;
    result.reserve(text.size() / 2);
    // Holds the first digit of a pair, or -1 between pairs. Separators are accepted only between
    // pairs: "90 00" parses, "9 0" does not.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == ':' || c == '\t' || c == '\n' || c == '\r') {
            if (high >= 0)
                return false;
            continue;
        }
        const int d = digit(c);
        if (d < 0)
            return false;
        if (high < 0) {
            high = d;
        } else {
            result.push_back(static_cast<std::uint8_t>(high * 16 + d));
            high = -1;
        }
    }
    if (high >= 0)
        return false;
    // Reached only on success, so out keeps its old content when the text is refused; empty text
    // succeeds with no bytes.
    out.swap(result);
    return true;
}

Bytes hex(std::string_view text)
{
    Bytes out;
    // The result is ignored: malformed text gives empty Bytes, just as empty text does.
    parseHex(text, out);
    return out;
}

std::string toHex(const Bytes& data, bool blanks)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(data.size() * 3);
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (blanks && i > 0)
            out += ' ';
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0x0F];
    }
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

void wipe(Bytes& data)
{
    // Writing through volatile keeps the compiler from dropping the stores as dead; it must
    // precede clear, which sets the size to 0.
    volatile std::uint8_t* p = data.data();
    for (std::size_t i = 0; i < data.size(); ++i)
        p[i] = 0;
    data.clear();
}

bool SecretBytes::equals(const std::uint8_t* data, std::size_t size) const
{
    if (size != value_.size())
        return false;
    // Differences are gathered over the full length, so the loop does not stop at the first
    // mismatch.
    std::uint8_t diff = 0;
    for (std::size_t i = 0; i < size; ++i)
        diff |= static_cast<std::uint8_t>(data[i] ^ value_[i]);
    return diff == 0;
}

}  // namespace sim
