/*
 * Converts between hex text and bytes for the ASN.1 tests and fetches the internal error report of
 * the thread's current scope. Malformed hex text throws instead of yielding shortened bytes.
 */
#include "support/Asn1TestUtil.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"

#include <cctype>
#include <stdexcept>

ByteBuffer hexBytes(const std::string& hex)
{
    ByteBuffer out;
    // -1 means no half-read byte; "3 0" still gives 30 because blanks leave it alone.
    int high = -1;
    for (char c : hex) {
        if (c == ' ')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            throw std::invalid_argument("bad hex text: " + hex);
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10);
        if (high < 0) {
            high = v;
        } else {
            out.append(static_cast<BYTE>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0)
        throw std::invalid_argument("odd hex text: " + hex);
    return out;
}

std::string hexText(const ByteBuffer& bytes)
{
    // The last character is the separator.
    std::string text = bytes2hexString(bytes);
    if (!text.empty())
        text.pop_back();
    return text;
}

std::string errorReport()
{
    return ErrorManager::getInternalReportText(ctxCurrentScope());
}
