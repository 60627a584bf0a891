/*
 * Reads and judges the identifier octets of a BER/DER value without keeping any state. The
 * functions take the octets as a view and work on them alone, so each can be called by itself and
 * in any order. Empty input is allowed throughout and has a fixed answer. The small type number
 * comes from a table lookup, and the DER check builds on the class and form functions.
 */
#include "asn1/ASN1Identifier.h"

namespace {

// Type number by the low five bits of the last identifier octet.
struct TypeNumberRow {
    int lowBits;
    int typeNumber;
};

constexpr TypeNumberRow typeNumberTable[] = {
    {1, ASN1_TYPE_BOOLEAN},
    {2, ASN1_TYPE_INTEGER},
    {3, ASN1_TYPE_BIT_STRING},
    {4, ASN1_TYPE_OCTET_STRING},
    {5, ASN1_TYPE_NULL},
    {6, ASN1_TYPE_OBJECT_IDENTIFIER},
    {10, ASN1_TYPE_ENUMERATED},
    {16, ASN1_TYPE_SEQUENCE},
    {17, ASN1_TYPE_SET},
    {19, ASN1_TYPE_PRINTABLE_STRING},
    {20, ASN1_TYPE_T61_STRING},
    {22, ASN1_TYPE_IA5_STRING},
    {24, ASN1_TYPE_GENERALIZED_TIME},
    {23, ASN1_TYPE_UTC_TIME},
    {30, ASN1_TYPE_BMP_STRING},
    {12, ASN1_TYPE_UTF8_STRING},
};

} // namespace

bool idIsConstructed(ASN1Bytes octets)
{
    if (octets.size() == 0)
        return false;
    return (octets[0] & 0x20) != 0;
}

int idTagClass(ASN1Bytes octets)
{
    if (octets.size() == 0)
        return 0;
    return octets[0] >> 6;
}

int idTagNumber(ASN1Bytes octets)
{
    if (octets.size() == 0)
        return -1;
    if (octets.size() == 1)
        return octets[0] & 0x1F;
    // The sum is unsigned so that a very long tag wraps and does not overflow a signed int. For 1F
    // 81 00 it gives (1 << 7) | 0 = 128.
    unsigned int number = 0;
    for (int i = 1; i < octets.size(); ++i)
        number = (number << 7) | (octets[i] & 0x7Fu);
    return static_cast<int>(number);
}

int idTypeOf(ASN1Bytes octets)
{
    if (octets.size() == 0)
        return ASN1_TYPE_NONE;
    // Only a plain 00 is end-of-contents. An 80 also has zero low bits, but no table row matches
    // it and it ends as ASN1_TYPE_NONE.
    if (octets[0] == 0x00)
        return ASN1_TYPE_EOC;
    const int low = octets[octets.size() - 1] & 0x1F;
    for (const TypeNumberRow& row : typeNumberTable)
        if (row.lowBits == low)
            return row.typeNumber;
    return ASN1_TYPE_NONE;
}

std::string idHexText(ASN1Bytes octets)
{
    std::string text;
    text.reserve(static_cast<std::size_t>(octets.size()) * 3);
    for (const BYTE octet : octets) {
        text += hexDigit(octet >> 4);
        text += hexDigit(octet & 0x0F);
        text += ' ';
    }
    return text;
}

std::string idTagNumberText(ASN1Bytes octets)
{
    if (octets.size() == 0)
        return "undef";
    std::string hex;
    if (octets.size() == 1) {
        byte2hex(octets[0], 5, hex);
        return hex;
    }
    std::string text = "undef";
    for (int i = 1; i < octets.size(); ++i) {
        byte2hex(octets[i], 7, hex);
        text += hex;
    }
    return text;
}

bool idIsDerForm(ASN1Bytes octets)
{
    if (octets.size() == 0)
        return false;
    const BYTE first = octets[0];
    if ((first & 0x1F) != 0x1F) {
        if (octets.size() != 1)
            return false;
        // The universal string types: BIT STRING, OCTET STRING, UTF8String, NumericString to
        // VisibleString, GeneralString, UniversalString, CHARACTER STRING, BMPString.
        const int number = first & 0x1F;
        const bool stringType = number == 3 || number == 4 || number == 12 || (number >= 18 && number <= 22) ||
                                (number >= 25 && number <= 30);
        // 24, a constructed OCTET STRING, fails here, while A4 passes because its class is 2 and
        // the rule covers only class 0.
        return !(idTagClass(octets) == 0 && idIsConstructed(octets) && stringType);
    }
    // High-tag-number form: at least one more octet, no leading zero digit, the last octet
    // without bit 8, and a number of 31 or more.
    if (octets.size() < 2 || octets[1] == 0x80 || (octets[octets.size() - 1] & 0x80) != 0)
        return false;
    for (int i = 1; i + 1 < octets.size(); ++i)
        if ((octets[i] & 0x80) == 0)
            return false;
    // Two octets must reach 31, so 1F 1E fails and 1F 1F passes. With three or more, the nonzero
    // leading digit already makes the number at least 128.
    return octets.size() > 2 || octets[1] >= 31;
}
