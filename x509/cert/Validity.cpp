/*
 * Turns the two limits of a validity period into texts, checks such texts and computes the time
 * left. Validity::parse checks the structure but stores a limit it cannot read as the catalog's
 * message instead of failing. The form of a text is tested later, when getRemainingMinutes hands
 * notAfter to readValidityTime, which lets only texts accepted by isValidityTimeText reach
 * Time::setTime.
 */
#include "x509/cert/Validity.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Object.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/core/UniString.h"
#include "foundation/text/Time.h"
#include "x509/cert/CertParser.h"
#include "x509/cert/Name.h"

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The number of `count` digits at `pos`, or -1 when one of them is no digit or missing.
int digitsAt(const std::string& text, std::size_t pos, std::size_t count)
{
    // Tested before any character is read, so a short text gives -1 instead of an access past its
    // end: for "2029", the month at 4 needs 6 characters and only 4 are there.
    if (pos + count > text.size())
        return -1;
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (!isDigit(text[i]))
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The month must be 1 to 12, because it indexes the table as month - 1.
int daysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

} // namespace

std::string validityTimeText(const ASN1Object& node)
{
    std::u32string characters;
    // The size test comes first because it guards the access to octet 0. The tag test is needed
    // besides the reading, so that a value of another type is not taken for a time.
    if (node.identifierOctets.size() != 1 || (node.identifierOctets[0] != 0x17 && node.identifierOctets[0] != 0x18) ||
        readAttributeValue(node, characters) != ValueForm::Encoding)
        return wstring2string(getCertMsg(CE_CERT_VALUE_UNREADABLE));
    return std::string(characters.begin(), characters.end());
}

bool isValidityTimeText(const std::string& text)
{
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 4, 2);
    const int day = digitsAt(text, 6, 2);
    const int hour = digitsAt(text, 8, 2);
    const int minute = digitsAt(text, 10, 2);
    const int second = digitsAt(text, 12, 2);
    // The month tests must stand before daysInMonth, since the short-circuit keeps its table index
    // in range. A missing or non-digit field arrives as -1 and fails its lower bound.
    // "20290230120000Z" fails because day 30 exceeds the 28 days of that February.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;

    // All six fields were present, so the text has at least 14 characters here.
    std::size_t pos = 14;
    if (pos < text.size() && text[pos] == '.') {
        // Remembers where the fraction's digits start, so that a dot without a digit after it is
        // refused.
        const std::size_t first = ++pos;
        while (pos < text.size() && isDigit(text[pos]))
            ++pos;
        if (pos == first)
            return false;
    }
    if (pos == text.size())
        return true;
    if (text[pos] == 'Z')
        return pos + 1 == text.size();
    if (text[pos] != '+' && text[pos] != '-')
        return false;
    // Characters after the sign. "+0130" gives 4, with hour 1 and minute 30; "+013" gives 3 and is
    // refused, as is anything trailing a complete offset.
    const std::size_t zoneLength = text.size() - pos - 1;
    const int zoneHour = digitsAt(text, pos + 1, 2);
    if ((zoneLength != 2 && zoneLength != 4) || zoneHour < 0 || zoneHour > 23)
        return false;
    if (zoneLength == 4) {
        const int zoneMinute = digitsAt(text, pos + 3, 2);
        return zoneMinute >= 0 && zoneMinute <= 59;
    }
    return true;
}

bool readValidityTime(TraceContext* caller, const std::string& text, Time& out)
{
    CTX_LIGHT_SCOPE(caller, "readValidityTime");
    if (!isValidityTimeText(text)) {
        reportFormlessError(ctx, "Time is wrong (%s).", text.c_str());
        return false;
    }
    // Read into a local first, so that a failing setTime cannot leave a half-set time in the
    // caller's object.
    Time read;
    if (!read.setTime(text))
        return false;
    out = read;
    return true;
}

bool Validity::parse(TraceContext* caller, const ASN1Object& node)
{
    CTX_LIGHT_SCOPE(caller, "Validity::parse");
    if (!isUniversal(node, SEQUENCE_OF_DESCR)) {
        ctxError(ctx, "Validity keine SEQUENCE");
        return false;
    }
    if (node.childCount() != 2) {
        ctxError(ctx, "Validity falsche Anzahl von Childs (%d)", node.childCount());
        return false;
    }
    const ASN1Object& first = *node[0];
    const ASN1Object& second = *node[1];
    const std::string firstType = first.getTypeName();
    const std::string secondType = second.getTypeName();
    auto isTime = [](const std::string& type) { return type == UTCTIME_DESCR || type == UTCTIME_SHORT_DESCR; };
    // Fails only when neither node is a time. With one time and one INTEGER the parse succeeds,
    // and the INTEGER's limit becomes the unreadable text.
    if (!isTime(firstType) && !isTime(secondType)) {
        ctxError(ctx, "Validity Falsche Object Typen (%s/%s)", firstType.c_str(), secondType.c_str());
        return false;
    }
    notBefore = validityTimeText(first);
    notAfter = validityTimeText(second);
    ctxPrintf(ctx, "notBefore=%s notAfter=%s", notBefore.c_str(), notAfter.c_str());
    return true;
}

double Validity::getRemainingMinutes() const
{
    CTX_SCOPE("Validity::getRemainingMinutes");
    ctxPrintf(ctx, "notAfter=%s", notAfter.c_str());
    Time end;
    if (!readValidityTime(ctx, notAfter, end))
        return 0;
    Time now;
    now.setNow();
    const double seconds = end.secDifference(now);
    ctxPrintf(ctx, "remaining seconds=%.0f", seconds);
    // 7200 seconds left give 120 minutes, which getRemainingHours turns into 2.
    return seconds / 60.0;
}

void Validity::clear()
{
    notBefore.clear();
    notAfter.clear();
}
