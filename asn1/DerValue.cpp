/*
 * Turns the content octets of one primitive universal value into text and refuses content that
 * breaks the type's DER rule. readDerValue empties the text, picks a reader by the identifier and
 * empties the text again on refusal, so a false result comes with no text. The two time readers
 * share the digit and calendar checks, and boolean text goes through the public readDerBoolean. No
 * state is kept between calls.
 */
#include "asn1/DerValue.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/StringValue.h"
#include "foundation/text/TextConversions.h"

#include <string>
#include <vector>

namespace {

void appendAscii(const std::string& ascii, std::u32string& text)
{
    // Widens char by char without decoding, so the input must be plain ASCII.
    text.append(ascii.begin(), ascii.end());
}

bool readBoolean(ASN1Bytes content, std::u32string& text)
{
    bool value = false;
    if (!readDerBoolean(content, value))
        return false;
    appendAscii(value ? TRUE_DESCR : FALSE_DESCR, text);
    return true;
}

// Two's complement in its fewest octets, as signed decimal.
bool readInteger(ASN1Bytes content, std::u32string& text)
{
    const int size = content.size();
    if (size == 0)
        return false;
    // A first octet that only repeats the sign is refused: 00 7F must be written 7F. 00 80 passes,
    // since 80 alone would be negative.
    if (size > 1 && ((content[0] == 0x00 && content[1] < 0x80) || (content[0] == 0xFF && content[1] >= 0x80)))
        return false;
    std::string decimal;
    if (content[0] < 0x80) {
        bigIntegerBytesToDecimal(content.data(), size, decimal);
        appendAscii(decimal, text);
        return true;
    }
    // The magnitude of a negative number: its octets inverted, plus one.
    std::vector<BYTE> magnitude(content.begin(), content.end());
    for (BYTE& octet : magnitude)
        octet = static_cast<BYTE>(~octet);
    // The carry moves left only while an octet wraps to 00: FF 00 inverts to 00 FF, becomes 01 00
    // and reads as -256. It cannot leave the front, because the inverted first octet is at most
    // 7F.
    for (auto it = magnitude.rbegin(); it != magnitude.rend(); ++it)
        if (++*it != 0)
            break;
    bigIntegerBytesToDecimal(magnitude.data(), size, decimal);
    text += U'-';
    appendAscii(decimal, text);
    return true;
}

bool readBitString(ASN1Bytes content, std::u32string& text)
{
    const int size = content.size();
    if (size == 0 || content[0] > 7 || (size == 1 && content[0] != 0))
        return false;
    const int unused = content[0];
    // The unused low bits of the last octet must be zero: with a count of 4 the mask is 0F, so F0
    // passes and F8 fails.
    if (size > 1 && (content[size - 1] & ((1 << unused) - 1)) != 0)
        return false;
    text.reserve(static_cast<std::size_t>(size - 1) * 8);
    for (int i = 1; i < size; ++i)
        for (int bit = 7; bit >= 0; --bit)
            text += (content[i] >> bit) & 1 ? U'1' : U'0';
    // The loop wrote the unused bits as well, and they stand last: 04 F0 gives 11110000, cut to
    // 1111. With no bit octets the count is 0, so the size cannot go below zero.
    text.resize(text.size() - static_cast<std::size_t>(unused));
    return true;
}

void readOctets(ASN1Bytes content, std::u32string& text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    text.reserve(static_cast<std::size_t>(content.size()) * 3);
    for (const BYTE octet : content) {
        text += static_cast<char32_t>(digits[octet >> 4]);
        text += static_cast<char32_t>(digits[octet & 0x0F]);
        text += U' ';
    }
}

bool readObjectIdentifier(ASN1Bytes content, std::u32string& text)
{
    std::string arcs;
    if (!objectIdentifierText(content, arcs))
        return false;
    appendAscii(arcs, text);
    return true;
}

// The two digits at `at` as a number within [low, high]; -1 otherwise.
int field(ASN1Bytes content, int at, int low, int high)
{
    // Reads two octets without a size check of its own; both time readers test the size first.
    const BYTE tens = content[at];
    const BYTE ones = content[at + 1];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9')
        return -1;
    const int value = (tens - '0') * 10 + (ones - '0');
    return value >= low && value <= high ? value : -1;
}

// Month, day, hour, minute and second from `at` (MMDDhhmmss) in their ranges for the year.
bool validDateAndTime(ASN1Bytes content, int at, int year)
{
    const int month = field(content, at, 1, 12);
    if (month < 0)
        return false;
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2000 is a leap year and 1900 is not, so the caller must pass the full year, not its last two
    // digits.
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    const int lastDay = days[month - 1] + (month == 2 && leap ? 1 : 0);
    // Seconds end at 59, so a leap second written as 60 is refused.
    return field(content, at + 2, 1, lastDay) >= 0 && field(content, at + 4, 0, 23) >= 0 &&
           field(content, at + 6, 0, 59) >= 0 && field(content, at + 8, 0, 59) >= 0;
}

bool readUtcTime(ASN1Bytes content, std::u32string& text)
{
    if (content.size() != 13 || content[12] != 'Z')
        return false;
    const int year = field(content, 0, 0, 99);
    if (year < 0)
        return false;
    // 70 becomes 1970 and 69 becomes 2069.
    const bool nineteen = year >= 70;
    if (!validDateAndTime(content, 2, (nineteen ? 1900 : 2000) + year))
        return false;
    text = nineteen ? U"19" : U"20";
    text.append(content.begin(), content.end());
    return true;
}

bool readGeneralizedTime(ASN1Bytes content, std::u32string& text)
{
    const int size = content.size();
    if (size < 15 || content[size - 1] != 'Z')
        return false;
    const int century = field(content, 0, 0, 99);
    const int year = field(content, 2, 0, 99);
    if (century < 0 || year < 0 || !validDateAndTime(content, 4, century * 100 + year))
        return false;
    // Fourteen digits and Z make 15 octets; a point and one digit more make 17, the shortest form
    // with a fraction. 20240101120000.5Z passes, while an ending of .50Z or .Z fails.
    if (size > 15) {
        // A fraction: '.', digits, the last of them no 0.
        if (content[14] != '.' || size < 17 || content[size - 2] == '0')
            return false;
        for (int i = 15; i < size - 1; ++i)
            if (content[i] < '0' || content[i] > '9')
                return false;
    }
    text.assign(content.begin(), content.end());
    return true;
}

} // namespace

bool readDerBoolean(ASN1Bytes content, bool& value)
{
    if (content.size() != 1 || (content[0] != 0x00 && content[0] != 0xFF))
        return false;
    value = content[0] == 0xFF;
    return true;
}

bool isDerValueIdentifier(BYTE identifier)
{
    switch (identifier) {
    // Keep this list equal to the cases of readDerValue, or a type would be announced that cannot
    // be read.
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x0A: case 0x17: case 0x18:
        return true;
    default:
        return false;
    }
}

bool readDerValue(BYTE identifier, ASN1Bytes content, std::u32string& text)
{
    text.clear();
    bool read = false;
    switch (identifier) {
    case 0x01:
        read = readBoolean(content, text);
        break;
    case 0x02:
    case 0x0A:
        read = readInteger(content, text);
        break;
    case 0x03:
        read = readBitString(content, text);
        break;
    case 0x04:
        readOctets(content, text);
        read = true;
        break;
    case 0x05:
        // Success leaves the text empty here, so only the result tells a NULL from a refusal.
        read = content.size() == 0;
        break;
    case 0x06:
        read = readObjectIdentifier(content, text);
        break;
    case 0x17:
        read = readUtcTime(content, text);
        break;
    case 0x18:
        read = readGeneralizedTime(content, text);
        break;
    default:
        break;
    }
    if (!read)
        text.clear();
    return read;
}
