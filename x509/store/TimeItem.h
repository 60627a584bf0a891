// The time source of a status proof, and the comparison of a time with a validity period.
//
//     TimeItem now;                              // kind 0: a fresh current time on every call
//     TimeItem given(false, "20080101000000Z");  // kind 1: that time
//     TimeItem signing(true, "");                // kind 2: fixed to the moment of first use
//     std::string t = signing.getTimeText();
//     certStatusProofcompareTimes(t, notBefore, notAfter);   // -1 before, 0 inside, 1 after
#pragma once

#include <string>

class TimeItem {
public:
    enum Kind { NOW = 0, GIVEN_TIME = 1, SIGN_TIME = 2 };

    TimeItem() = default;
    // kind SIGN_TIME when isSignTime, else GIVEN_TIME.
    TimeItem(bool isSignTime, std::string text);

    void setName(std::string text);   // kind GIVEN_TIME
    void setFile(std::string text);   // kind SIGN_TIME
    bool isSignTime() const { return kind == SIGN_TIME; }
    // `name` for a given or signing time that has one. Otherwise `name` becomes the current time
    // (platform clock) as a GeneralizedTime text, which is returned; kind stays.
    std::string getTimeText();

    std::string name;
    int kind = NOW;
};

// The position of `time` relative to the period [notBefore, notAfter], both limits included:
// -1 before it, 0 inside, 1 after it. An empty or unreadable `time` counts as now. A limit that
// is no well-formed time (readValidityTime) puts every time outside: -1 for such a notBefore,
// else 1 for such a notAfter.
int certStatusProofcompareTimes(const std::string& time, const std::string& notBefore, const std::string& notAfter);
