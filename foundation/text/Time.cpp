/*
 * Turns ASN.1 time texts into calendar fields and back, compares times and builds display texts.
 * Seconds since 1970 and the current clock are first written as a text and then parsed like any
 * other, so one parser fills the fields. Differences and zone changes use day counts computed here
 * with integers, without the local time zone; when traced, the difference is also worked out
 * through timegm for comparison. The display text is cut straight from the characters and keeps
 * the zone as written, while the short form goes through the fields and converts to UTC.
 */
#include "foundation/text/Time.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/UniString.h"
#include "platform/Clock.h"
#include "platform/Sync.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Atomic, so that one thread can install the source while another formats a time.
std::atomic<Time::HourWordSource> g_hourWordSource{nullptr};

// Decimal value of a part of the text, by the rules of atoi (0 when there are no digits).
int readNumber(const std::string& text, std::size_t pos, std::size_t count)
{
    // substr throws when its start lies beyond the end, so such a part counts as 0 here.
    if (pos >= text.size())
        return 0;
    return std::atoi(text.substr(pos, count).c_str());
}

// Days since 1970-01-01 of a Gregorian calendar date (proleptic, any year).
long long daysFromCivil(long long y, long long m, long long d)
{
    // Years are counted from March, which puts the leap day at the very end: January and February
    // belong to the year before. For 1970-01-01 this gives y = 1969, era = 4, yoe = 369, mp = 10,
    // doy = 306 and doe = 135080; then 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Rounds down for negative years too, so that yoe stays in 0..399: year -1 falls in era -1
    // with yoe 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    // March becomes 0 and February 11. The second remainder keeps the index in 0..11 even for a
    // month out of range, such as the 0 of a cleared Time.
    const long long mp = ((m + 9) % 12 + 12) % 12;
    // The fraction gives the days before the month, counted from March: 31 for April (mp 1), 61
    // for May (mp 2).
    const long long doy = (153 * mp + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The calendar date of a count of days since 1970-01-01.
void civilFromDays(long long z, int& year, int& month, int& day)
{
    // The reverse of daysFromCivil: shifts day 0 to 0000-03-01, then splits off 400-year eras of
    // 146097 days, again rounding down for dates before the first.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    // Takes the leap days out before dividing by 365, so that the last day of a cycle does not
    // spill into the next year. For doe = 146096 this is (146096 - 100 + 4 - 1) / 365 = 399, not
    // 400.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    // January and February go back to the calendar year they were taken from.
    year = static_cast<int>(yoe + era * 400 + (m <= 2));
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

// The fields read as a plain calendar count of seconds, without the zone.
long long calendarSeconds(const Time& t)
{
    // Callers subtract zone * 3600 themselves to get a count in UTC.
    return daysFromCivil(t.year, t.month, t.day) * 86400LL + t.hour * 3600LL + t.minute * 60LL +
           t.second;
}

long long floorDiv(long long a, long long b)
{
    // C++ division cuts toward zero, but a day count needs the lower value: -1 hour divided by 24
    // has to give day -1, which leaves hour 23.
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

std::string hourWord()
{
    // Loaded once, so the pointer tested is the pointer called even if the source is replaced
    // meanwhile.
    Time::HourWordSource source = g_hourWordSource.load();
    return source ? source() : std::string();  // no catalog loaded: the text is empty
}

struct tm toBrokenDown(const Time& t)
{
    struct tm tmv {};
    tmv.tm_year = t.year - 1900;
    tmv.tm_mon = t.month - 1;
    tmv.tm_mday = t.day;
    tmv.tm_hour = t.hour;
    tmv.tm_min = t.minute;
    tmv.tm_sec = t.second;
    tmv.tm_isdst = 0;
    return tmv;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Calendar helpers

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

long secondsOfYear(int year)
{
    return isLeapYear(year) ? 31622400L : 31536000L;
}

long long sumSecondsOfYears(int year, int n)
{
    long long sum = 0;
    // Starts at the year after the given one: (2036, 3) adds up 2037, 2038 and 2039.
    for (int i = 1; i <= n; ++i)
        sum += secondsOfYear(year + i);
    return sum;
}

int yearsAbove2037(struct tm& brokenDown)
{
    // 2037 is the last full year that a signed 32-bit time_t can hold. The caller adds the years
    // taken off here back as seconds.
    if (brokenDown.tm_year > 137) {
        const int moved = brokenDown.tm_year - 137;
        brokenDown.tm_year = 137;
        return moved;
    }
    return 0;
}

std::string formatAsn1Time(int year, int month, int day, int hour, int minute, int second, int zone)
{
    char buffer[96];
    if (zone == 0) {
        std::snprintf(buffer, sizeof buffer, "%d%02d%02d%02d%02d%02dZ", year, month, day, hour, minute,
                      second);
    } else {
        // The sign is written separately so that the padding applies to the digits alone: -5
        // becomes "-05".
        std::snprintf(buffer, sizeof buffer, "%d%02d%02d%02d%02d%02d%s%02d", year, month, day, hour,
                      minute, second, zone > 0 ? "+" : "-", zone > 0 ? zone : -zone);
    }
    return buffer;
}

bool isShortGMT(const std::string& text)
{
    return text.size() < 14 || text.find('Z') == 12;
}

// ---------------------------------------------------------------------------------------------
// Time

void Time::clear()
{
    year = month = day = hour = minute = second = zone = 0;
}

std::string Time::dump() const
{
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "yea=%d, mon=%d, day=%d, hou=%d, min=%d, sec=%d, z=%d", year,
                  month, day, hour, minute, second, zone);
    return buffer;
}

void Time::trace(TraceContext* scope) const
{
    if (ctxIsTraced(scope))
        ctxPrintf(scope, "%s", dump().c_str());
}

bool Time::setTime(const std::string& text)
{
    CTX_SCOPE("Time::setTime");
    const bool traced = ctxIsTraced(ctx);
    if (traced)
        ctxPrintf(ctx, "time in= %s", text.c_str());

    // UTCTime (two-digit year) or GeneralizedTime (four digits). A 12-character text is a
    // UTCTime without zone only when it has no zone marker ("26031514300Z" is too short).
    const bool hasMarker = text.find_first_of("Z+-") != std::string::npos;
    // Twelve digits before the marker mean a two-digit year, as in "260315143000Z"; with a
    // four-digit year the marker comes at index 14.
    const bool twoDigits = text.find('Z') == 12 || text.find('+') == 12 || text.find('-') == 12 ||
                           (text.size() == 12 && !hasMarker);
    // The number of extra year digits, which shifts every later field: the month starts at 2 or at
    // 4.
    const std::size_t w = twoDigits ? 0 : 2;

    std::size_t marker = text.find('Z');
    bool negative = false;
    if (marker == std::string::npos)
        marker = text.find('+');
    if (marker == std::string::npos) {
        marker = text.find('-');
        negative = marker != std::string::npos;
    }

    // Checked before the first assignment, so a text that is too short leaves the old time in
    // place.
    if (text.size() < w + 12) {
        ctxError(ctx, "Time is wrong (%s).", text.c_str());
        return false;
    }

    year = readNumber(text, 0, w + 2);
    month = readNumber(text, w + 2, 2);
    day = readNumber(text, w + 4, 2);
    hour = readNumber(text, w + 6, 2);
    minute = readNumber(text, w + 8, 2);
    second = readNumber(text, w + 10, 2);

    zone = 0;
    // Just the two digits after the sign are used, so "+0530" gives zone 5.
    if (marker != std::string::npos && marker > 0 && text[marker] != 'Z') {
        zone = readNumber(text, marker + 1, 2);
        if (negative)
            zone = -zone;
    }

    // 69 becomes 2069 and 70 becomes 1970.
    if (twoDigits)
        year += year < 70 ? 2000 : 1900;

    if (traced) {
        ctxPrintf(ctx, "(offset %d/ pos%d) %s", static_cast<int>(w),
                  marker == std::string::npos ? -1 : static_cast<int>(marker), dump().c_str());
    }
    return true;
}

bool Time::setTime(std::int64_t secondsSince1970)
{
    CTX_SCOPE("Time::setTime");
    const std::time_t value = static_cast<std::time_t>(secondsSince1970);
    struct tm tmv {};
    // A four-digit year keeps every year from 1000 to 9999 right; the two-digit form would
    // turn 2070 and later into 1970 and later.
    if (gmtime_r(&value, &tmv) == nullptr || tmv.tm_year + 1900 < 1000 || tmv.tm_year + 1900 > 9999) {
        ctxError(ctx, "invalid time %lld", static_cast<long long>(secondsSince1970));
        clear();
        return false;
    }
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M%SZ", &tmv);
    // The text has 14 digits and a "Z", so the parser takes the four-digit year and sets zone 0.
    return setTime(std::string(buffer));
}

bool Time::setNow()
{
    const auto now = platform::Clock::now();
    // floor, unlike duration_cast, rounds down before 1970 as well: half a second before the epoch
    // is -1, not 0.
    const auto seconds =
        std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    return setTime(static_cast<std::int64_t>(seconds));
}

std::string Time::toAsn1String() const
{
    return formatAsn1Time(year, month, day, hour, minute, second, zone);
}

UniString Time::toAsn1UniString() const
{
    return UniString(toAsn1String());
}

double Time::secDifference(const Time& other) const
{
    CTX_SCOPE("Time::secDifference");
    // Subtracting the zone gives UTC: 14:00 at +02 counts as 12:00.
    const long long a = calendarSeconds(*this) - zone * 3600LL;
    const long long b = calendarSeconds(other) - other.zone * 3600LL;
    const double d = static_cast<double>(a - b);
    // The second calculation only feeds the trace; the result is d in either case.
    if (ctxIsTraced(ctx)) {
        const double dOld = secDifferenceOld(other);
        if (d != dOld)
            ctxPrintf(ctx, "d%f != dOld%f", d, dOld);
    }
    return d;
}

double Time::secDifferenceOld(const Time& other) const
{
    CTX_SCOPE("Time::secDifferenceOld");
    const bool traced = ctxIsTraced(ctx);

    struct tm tmA = toBrokenDown(*this);
    struct tm tmB = toBrokenDown(other);
    // Works on the local copies, so the two Time objects keep their years.
    const int movedA = yearsAbove2037(tmA);
    const int movedB = yearsAbove2037(tmB);
    // timegm reads the fields as UTC, so the machine's own zone has no influence and only the zone
    // of the Time is taken off.
    const long long longA = static_cast<long long>(timegm(&tmA)) - zone * 3600LL;
    const long long longB = static_cast<long long>(timegm(&tmB)) - other.zone * 3600LL;
    // The base is 2036 because the sum starts one year later. For a date in 2040, moved by 3 years
    // to 2037, it adds the lengths of 2037, 2038 and 2039.
    const long long addA = sumSecondsOfYears(2036, movedA);
    const long long addB = sumSecondsOfYears(2036, movedB);
    const double diff = static_cast<double>((longA + addA) - (longB + addB));

    if (traced) {
        ctxPrintf(ctx, "A       =%s", toAsn1String().c_str());
        ctxPrintf(ctx, "TM.YEAR =%d", tmA.tm_year);
        ctxPrintf(ctx, "LONG    =%lld", longA);
        ctxPrintf(ctx, "DecYears=%d", movedA);
        ctxPrintf(ctx, "B       =%s", other.toAsn1String().c_str());
        ctxPrintf(ctx, "TM.YEAR =%d", tmB.tm_year);
        ctxPrintf(ctx, "LONG    =%lld", longB);
        ctxPrintf(ctx, "DecYears=%d", movedB);
        ctxPrintf(ctx, "A add seconds %lld", addA);
        ctxPrintf(ctx, "B add seconds %lld", addB);
        ctxPrintf(ctx, "Diff: %f", diff);
    }
    return diff;
}

void Time::getTimeWithOutZone(Time& target) const
{
    CTX_SCOPE("Time::getTimeWithOutZone");
    // Copied first because target may be this very object.
    const Time from = *this;
    if (from.zone == 0) {
        target = from;
    } else {
        // Zones are whole hours, so counting in hours is enough, and minutes and seconds carry
        // over unchanged. For 2026-01-01 00:30 at +01 the count is one hour short of that day's
        // start; the day becomes 2025-12-31 and the hour 23.
        const long long hours = daysFromCivil(from.year, from.month, from.day) * 24LL + from.hour - from.zone;
        const long long days = floorDiv(hours, 24);
        Time to = from;
        civilFromDays(days, to.year, to.month, to.day);
        to.hour = static_cast<int>(hours - days * 24);
        to.zone = 0;
        target = to;
    }
    if (ctxIsTraced(ctx)) {
        ctxPrintf(ctx, "from: %s", from.dump().c_str());
        ctxPrintf(ctx, "to: %s", target.dump().c_str());
    }
}

std::string Time::asn1Time2guiTime(const std::string& text, bool withHourWord)
{
    CTX_SCOPE("Time::asn1Time2guiTime");
    if (text.empty())
        return std::string();
    const std::string tmp = text;

    char sign = 0;
    std::size_t marker = std::string::npos;
    for (char c : {'Z', '+', '-'}) {
        marker = tmp.find(c);
        if (marker != std::string::npos) {
            sign = c;
            break;
        }
    }

    // The number of year digits. A marker at 12 means two and a later one four. With no marker, or
    // one before 12, the total length decides: 14 characters mean four digits, 12 mean two, and
    // any other length returns the text as it came.
    std::size_t width = 4;
    if (marker == 12) {
        width = 2;
    } else if ((marker == std::string::npos || marker < 12) && tmp.size() != 14) {
        if (tmp.size() == 12) {
            width = 2;
        } else {
            ctxPrintf(ctx, "Jahreszahldarstellung unbekannt: %s", text.c_str());
            return text;
        }
    }

    std::string zoneHours = "00";
    if ((sign == '+' || sign == '-') && marker > 0) {
        // The sign must be followed by two hour digits, or the zone could not be shown.
        if (tmp.size() < marker + 3) {
            ctxPrintf(ctx, "Zeitzone gefunden aber L\xC3\xA4nge falsch: %s", text.c_str());
            return text;
        }
        zoneHours = tmp.substr(marker + 1, 2);
    }

    // The substr calls below take fixed positions up to width + 10.
    if (tmp.size() < width + 10) {
        ctxPrintf(ctx, "L\xC3\xA4nge falsch: %s", text.c_str());
        return text;
    }

    std::string out;
    if (width == 2)
        out = (std::atoi(tmp.substr(0, 2).c_str()) < 70 ? "20" : "19") + tmp.substr(0, 2);
    else
        out = tmp.substr(0, 4);
    out += "-" + tmp.substr(width, 2) + "-" + tmp.substr(width + 2, 2) + ", " + tmp.substr(width + 4, 2) +
           ":" + tmp.substr(width + 6, 2) + ":" + tmp.substr(width + 8, 2);
    if (withHourWord)
        out += " " + hourWord();
    // The clock digits stay as written and the offset is only appended; a text without any marker
    // is shown as GMT.
    if (sign == '+' || sign == '-')
        out += std::string(" (") + sign + zoneHours + ")";
    else
        out += " GMT";

    ctxPrintf(ctx, "\n   in  = \"%s\"   /  size()=%d\n   tmp = \"%s\"   /  size()=%d\n   out = \"%s\"   /  size()=%d",
              text.c_str(), static_cast<int>(text.size()), tmp.c_str(), static_cast<int>(tmp.size()),
              out.c_str(), static_cast<int>(out.size()));
    return out;
}

std::string Time::time2ShortGMT(const std::string& text)
{
    CTX_SCOPE("Time::time2ShortGMT");
    if (text.empty() || isShortGMT(text))
        return text;
    Time t;
    if (!t.setTime(text))
        return text;
    // Source and target are the same object, which getTimeWithOutZone allows.
    t.getTimeWithOutZone(t);
    const std::string full = formatAsn1Time(t.year, t.month, t.day, t.hour, t.minute, t.second, 0);
    // Drops the century: "20260315143000+0100" first becomes "20260315133000Z", then
    // "260315133000Z".
    const std::string shortText = full.size() > 2 ? full.substr(2) : full;
    if (ctxIsTraced(ctx)) {
        ctxPrintf(ctx, "Input   =%s", text.c_str());
        ctxPrintf(ctx, "shortGMT=%s", shortText.c_str());
    }
    return shortText;
}

void Time::setHourWordSource(HourWordSource source)
{
    g_hourWordSource.store(source);
}

// ---------------------------------------------------------------------------------------------
// PerformanceTimer

void PerformanceTimer::start()
{
    LARGE_INTEGER now;
    startCount = QueryPerformanceCounter(&now) ? now.QuadPart : 0;
}

DWORD PerformanceTimer::elapsedMs() const
{
    LARGE_INTEGER now;
    LARGE_INTEGER frequency;
    // The test for a positive frequency also protects the divisions below.
    if (!QueryPerformanceCounter(&now) || !QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0)
        return 0xEFFFFFFFu;
    const std::int64_t delta = now.QuadPart - startCount;
    const std::int64_t f = frequency.QuadPart;
    // Split so that the product cannot overflow for long runs.
    const std::int64_t ms = (delta / f) * 1000 + (delta % f) * 1000 / f;
    // Cutting to 32 bits makes the result start again from 0 after about 49.7 days.
    return static_cast<DWORD>(ms);
}
