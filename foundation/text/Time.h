// Calendar times as read from and written to the ASN.1 time texts of certificates (UTCTime
// and GeneralizedTime), their display texts, and a millisecond stopwatch.
//
//     Time t;
//     if (t.setTime("260315143000Z"))          // year 2026, zone 0
//         std::string s = t.toAsn1String();    // "20260315143000Z"
//     Time::asn1Time2guiTime("260315143000Z", false);  // "2026-03-15, 14:30:00 GMT"
//
//     PerformanceTimer timer;                  // started on construction
//     ...
//     DWORD ms = timer.elapsedMs();
#pragma once

#include "platform/Win32Types.h"

#include <cstdint>
#include <ctime>
#include <string>

class UniString;
struct TraceContext;

// A calendar time with a whole-hour offset from UTC. All fields are 0 when new or cleared.
class Time {
public:
    Time() = default;

    int year = 0;    // four digits, e.g. 2026
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;
    int second = 0;
    int zone = 0;    // offset from UTC in whole hours, positive east

    void clear();

    // Parses an ASN.1 time text: UTCTime (two-digit year; below 70 is 20xx) or
    // GeneralizedTime (four-digit year), with "Z", "+hh[mm]" or "-hh[mm]". A text shorter than
    // its year width + 12 records "Time is wrong (%s)." and leaves the fields as they were.
    // Digits are not validated; fractional seconds and offset minutes are ignored.
    bool setTime(const std::string& text);
    bool setTime(const char* text) { return setTime(std::string(text ? text : "")); }
    // Seconds since 1970-01-01 UTC. A value that cannot be broken down records
    // "invalid time %i" and clears the fields.
    bool setTime(std::int64_t secondsSince1970);
    // The current time (platform::Clock::now(), which tests can fix).
    bool setNow();

    // The GeneralizedTime text, e.g. "20260315143000Z" or "20260315143000-05".
    std::string toAsn1String() const;
    UniString toAsn1UniString() const;

    // This time minus the other, in seconds, zones taken into account.
    double secDifference(const Time& other) const;
    // The same through the C library's calendar conversion (trace cross-check only).
    double secDifferenceOld(const Time& other) const;
    bool isBefore(const Time& other) const { return secDifference(other) < 0; }
    bool isAfter(const Time& other) const { return secDifference(other) > 0; }

    // Writes the same instant in UTC (zone 0) into target, which may be this object.
    void getTimeWithOutZone(Time& target) const;

    // "yea=2026, mon=3, day=15, hou=14, min=30, sec=0, z=0".
    std::string dump() const;
    // Writes the dump as a trace line of the scope (when traced).
    void trace(TraceContext* scope) const;

    // Display text of an ASN.1 time text: "2026-03-15, 14:30:00 GMT", or with a zone
    // "2026-03-15, 14:30:00 (+01)"; with the hour word "2026-03-15, 14:30:00 Uhr GMT" (with
    // the German catalog loaded; before any catalog the word is empty).
    // An empty text gives an empty text; a text of unknown form is returned unchanged.
    static std::string asn1Time2guiTime(const std::string& text, bool withHourWord);
    // The short UTC form "YYMMDDhhmmssZ" of a long time text; a short form or an unreadable
    // text is returned unchanged.
    static std::string time2ShortGMT(const std::string& text);

    // The source of the hour word used by asn1Time2guiTime (the general text LNG_Hour of the
    // loaded catalog). The message catalogs install it when they load; until then the word is
    // empty, as every catalog text is before a catalog loads. Null restores that default. The
    // function returns narrow (UTF-8) text.
    using HourWordSource = std::string (*)();
    static void setHourWordSource(HourWordSource source);
};

// Calendar helpers.
bool isLeapYear(int year);
// 31536000, or 31622400 in a leap year.
long secondsOfYear(int year);
// The sum of secondsOfYear over the years year+1 .. year+n; 0 for n <= 0.
long long sumSecondsOfYears(int year, int n);
// Moves tm_year (years since 1900) down to 137 (2037) when above; returns the years moved.
int yearsAbove2037(struct tm& brokenDown);
// "%d%02d%02d%02d%02d%02dZ", or with a non-zero zone "+hh" / "-hh" in place of the "Z".
std::string formatAsn1Time(int year, int month, int day, int hour, int minute, int second, int zone);
// True when the text is shorter than 14 characters or its first "Z" is at index 12.
bool isShortGMT(const std::string& text);

// A millisecond stopwatch over the performance counter.
class PerformanceTimer {
public:
    PerformanceTimer() { start(); }
    void start();
    // Milliseconds since start, computed in 64 bits and cut to 32; 0xEFFFFFFF when the
    // counter cannot be read.
    DWORD elapsedMs() const;

private:
    std::int64_t startCount = 0;
};
