/*
 * Converts the coded PIN type of a record into a range-checked number and maps such numbers to
 * names.
 */
#include "cards/pkcs15/PinType.h"

#include "cards/pkcs15/Pkcs15Asn1.h"
#include "foundation/core/ErrorInfo.h"

#include <string>

namespace Pkcs15 {

namespace {

// The position is the code, so entries must keep their order; the count below follows the array
// and sets the range that parse accepts.
const char* const pinTypeNames[] = {"bcd", "ascii-numeric", "utf8", "half-nibble-bcd", "iso9564-1"};
constexpr int pinTypeCount = sizeof pinTypeNames / sizeof pinTypeNames[0];

}  // namespace

const char* PinType::name(int pinType)
{
    return pinType >= 0 && pinType < pinTypeCount ? pinTypeNames[pinType] : "undefined";
}

bool PinType::parse(TraceContext* caller, const ASN1Object& node)
{
    CTX_LIGHT_SCOPE(caller, "PinType::parse");
    bool rc = false;
    std::string text;
    int code = 0;
    if (!decodeValueText(node, text)) {
        ctxError(ctx, "can't decode PinType");
    } else {
        ctxPrintf(ctx, "aInt=%s", text.c_str());
        if (!decimalToInt(text, code)) {
            ctxError(ctx, "can't decode PinType");
        } else if (code < 0 || code >= pinTypeCount) {
            ctxError(ctx, "Invalid enum code %d", code);
        } else {
            // Stored only after the checks, so a failure leaves the earlier value: code 4 is
            // accepted, 5 gives "Invalid enum code 5".
            value = code;
            rc = true;
        }
    }
    ctxPrintf(ctx, "rc=%s", rc ? "true" : "false");
    return rc;
}

}  // namespace Pkcs15
