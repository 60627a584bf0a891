/*
 * Yields the text of a proof's time and places a time within a validity period.
 */
#include "x509/store/TimeItem.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/text/Time.h"
#include "x509/cert/Validity.h"

#include <utility>

TimeItem::TimeItem(bool isSignTime, std::string text) : name(std::move(text)), kind(isSignTime ? SIGN_TIME : GIVEN_TIME)
{
}

void TimeItem::setName(std::string text)
{
    kind = GIVEN_TIME;
    name = std::move(text);
}

void TimeItem::setFile(std::string text)
{
    kind = SIGN_TIME;
    name = std::move(text);
}

std::string TimeItem::getTimeText()
{
    // NOW fails this test even when `name` is filled, so it reads the clock on each call; an empty
    // signing or given time reads it once, and the stored `name` answers from then on.
    if ((kind == GIVEN_TIME || kind == SIGN_TIME) && !name.empty())
        return name;
    Time now;
    now.setNow();
    name = now.toAsn1String();
    return name;
}

int certStatusProofcompareTimes(const std::string& time, const std::string& notBefore, const std::string& notAfter)
{
    CTX_SCOPE("certStatusProofcompareTimes");
    Time t;
    t.setNow();
    if (!time.empty())
        t.setTime(time);
    ctxPrintf(ctx, "time=%s notBefore=%s notAfter=%s", time.c_str(), notBefore.c_str(), notAfter.c_str());

    Time start;
    if (!readValidityTime(ctx, notBefore, start)) {
        ctxPrintf(ctx, "notBefore unreadable: outside");
        return -1;
    }
    Time end;
    if (!readValidityTime(ctx, notAfter, end)) {
        ctxPrintf(ctx, "notAfter unreadable: outside");
        return 1;
    }
    // Both tests are strict, so a time equal to notBefore or notAfter gives 0.
    if (t.isBefore(start))
        return -1;
    if (end.isBefore(t))
        return 1;
    return 0;
}
