/*
 * Builds the exception messages; only the std::string constructor traces its text, and an index
 * error is formatted first and then passes through it.
 */
#include "asn1/BaseException.h"

#include "foundation/core/ContextCpp.h"

#include <cstdio>

BaseException::BaseException(const std::string& text) : message(text)
{
    CTX_SCOPE("BaseException::BaseException");
    ctxPrintf(ctx, "m=%s", message.c_str());
}

// Null becomes an empty message, because std::string cannot be built from null.
BaseException::BaseException(const char* text) : message(text ? text : "")
{
}

namespace {

std::string indexMessage(int index, int count)
{
    char text[64];
    std::snprintf(text, sizeof text, "IndexExcepiton [%d,%d]", index, count);
    return text;
}

} // namespace

IndexException::IndexException(int i, int n) : BaseException(indexMessage(i, n)), index(i), count(n)
{
}
