/*
 * Translates command APDUs between raw bytes and fields, and writes responses. parse picks the ISO
 * 7816-3 case from the body length and the first body byte, and encode applies the same length
 * rules in reverse.
 */
#include "sim/card/Apdu.h"

namespace sim {

bool Apdu::parse(const Bytes& raw, Apdu& out, std::string& reason)
{
    // Filled locally and moved to out at the end, so a refused command leaves out unchanged.
    Apdu a;
    if (raw.size() < 4) {
        reason = "command shorter than 4 bytes";
        return false;
    }
    a.cla = raw[0];
    a.ins = raw[1];
    a.p1 = raw[2];
    a.p2 = raw[3];
    const std::size_t body = raw.size() - 4;
    const std::uint8_t* b = raw.data() + 4;
    // The single-byte case must come before the test of b[0]: a lone 00 is a short Le of 256, not
    // the start of an extended length.
    if (body == 0) {
        // case 1
    } else if (body == 1) {
        a.hasLe = true;
        a.ne = b[0] == 0 ? 256 : b[0];
    } else if (b[0] != 0) {
        // short case 3 or 4
        const std::size_t lc = b[0];
        // With Lc 02, a body of 3 bytes is case 3 and one of 4 bytes is case 4, its last byte
        // being Le.
        if (body == 1 + lc) {
            a.data.assign(b + 1, b + 1 + lc);
        } else if (body == 2 + lc) {
            a.data.assign(b + 1, b + 1 + lc);
            a.hasLe = true;
            a.ne = b[1 + lc] == 0 ? 256 : b[1 + lc];
        } else {
            reason = "Lc disagrees with the command length";
            return false;
        }
    } else {
        // extended: 00 followed by two bytes
        a.extended = true;
        if (body == 3) {
            const std::size_t le = static_cast<std::size_t>(b[1]) << 8 | b[2];
            a.hasLe = true;
            a.ne = le == 0 ? 65536 : le;
        } else if (body < 3) {
            reason = "extended length field cut short";
            return false;
        } else {
            // An extended Le after data is two bytes without a 00 of its own, hence 3 + lc or 5 +
            // lc.
            const std::size_t lc = static_cast<std::size_t>(b[1]) << 8 | b[2];
            if (lc == 0) {
                reason = "extended Lc of 0";
                return false;
            }
            if (body == 3 + lc) {
                a.data.assign(b + 3, b + 3 + lc);
            } else if (body == 5 + lc) {
                a.data.assign(b + 3, b + 3 + lc);
                const std::size_t le = static_cast<std::size_t>(b[3 + lc]) << 8 | b[4 + lc];
                a.hasLe = true;
                a.ne = le == 0 ? 65536 : le;
            } else {
                reason = "extended Lc disagrees with the command length";
                return false;
            }
        }
    }
    out = std::move(a);
    return true;
}

Bytes Apdu::encode() const
{
    Bytes out{cla, ins, p1, p2};
    // The extended flag is honoured too, so a command parsed as extended is written extended even
    // if it would fit the short form.
    const bool ext = extended || data.size() > 255 || ne > 256;
    if (!data.empty()) {
        // Only the marker and high byte are extra; the low byte is shared with the short form. 300
        // data bytes give 00 01 2C.
        if (ext) {
            out.push_back(0);
            out.push_back(static_cast<std::uint8_t>(data.size() >> 8));
        }
        out.push_back(static_cast<std::uint8_t>(data.size() & 0xFF));
        out.insert(out.end(), data.begin(), data.end());
    }
    if (hasLe) {
        if (ext) {
            // The 00 marker appears once per command; with data present it already stands before
            // Lc.
            if (data.empty())
                out.push_back(0);
            out.push_back(static_cast<std::uint8_t>((ne >> 8) & 0xFF));
        }
        // Masking turns the maximum into zero: 256 becomes 00, and 65536 becomes 00 00.
        out.push_back(static_cast<std::uint8_t>(ne & 0xFF));
    }
    return out;
}

Bytes Response::encode() const
{
    Bytes out = data;
    out.push_back(sw1());
    out.push_back(sw2());
    return out;
}

}  // namespace sim
