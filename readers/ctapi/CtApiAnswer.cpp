/*
 * Interprets the answers a CT-API terminal gives to its own commands: whether a status word counts
 * as success, the terminal's name, its keypad and display, and the state of one card slot.
 * evaluate judges the status word at the end of an answer; the parsing functions do not look at
 * its value, they only keep it out of the data they read. Functional units and slot states share
 * one path: cut off the status word, parse the rest as TLV, check the tag of the first object,
 * then read its value bytes.
 */
#include "readers/ctapi/CtApiAnswer.h"

#include "asn1/TlvTree.h"
#include "foundation/threads/CwlThInvocation.h"
#include "readers/ctapi/CtApi.h"

#include <algorithm>

namespace {

// The bytes a terminal name may consist of.
bool printable(BYTE b)
{
    return b >= 0x20 && b <= 0x7D;
}

// The first whole top-level object of the data, or null when the data does not start with one.
const TlvNode* firstObject(TlvTree& tree, const ByteBuffer& data)
{
    tree.parse(data);
    if (tree.root().children.empty())
        return nullptr;
    const TlvNode& node = tree.root().children.front();
    // The pointer leads into the tree, so the caller's tree must outlive its use. Refusing an
    // object that reaches past the data keeps the callers' indexing of its value bytes in bounds.
    return node.isWithin(static_cast<std::uint64_t>(data.size())) ? &node : nullptr;
}

ByteBuffer withoutStatusWord(const ByteBuffer& answer)
{
    ByteBuffer data(answer);
    // Needs an answer of at least two bytes; both callers have turned away anything below three.
    data.resize(answer.size() - 2);
    return data;
}

} // namespace

bool CtApiAnswer::evaluate(CwlInvocation* scope, const char* codeName, int minimum, int kind,
                           const ByteBuffer& answer)
{
    // The minimum counts the status word, so it cannot be less than 2. With a minimum of 3, a bare
    // 64 A1 is reported as too short, together with its status text.
    minimum = std::max(minimum, 2);
    const int n = answer.size();
    if (n < 2) {
        reportError(scope, codeName, "failed (response to short)");
        return false;
    }
    const BYTE sw1 = answer[n - 2];
    const BYTE sw2 = answer[n - 1];
    if (n < minimum) {
        reportError(scope, codeName, "failed (response to short) with %X %X (%s)", sw1, sw2,
                    CtApi::statusText(sw1, sw2));
        return false;
    }
    const int sw = sw1 << 8 | sw2;
    bool accepted = sw == 0x9000;
    if (kind == KIND_STATUS)
        accepted = accepted || sw == 0x9100;
    else if (kind == KIND_RESET)
        accepted = accepted || sw == 0x9001 || sw == 0x9100;
    if (!accepted)
        reportError(scope, codeName, "failed with %X %X (%s)", sw1, sw2, CtApi::statusText(sw1, sw2));
    return accepted;
}

bool CtApiAnswer::resetAccepted(const ByteBuffer& answer)
{
    // Only a bare status word is judged here; an answer of another length passes. Unlike evaluate
    // with KIND_RESET, 90 01 is not accepted.
    if (answer.size() != 2)
        return true;
    const int sw = answer[0] << 8 | answer[1];
    return sw == 0x9000 || sw == 0x9100;
}

std::string CtApiAnswer::terminalName(CwlInvocation* scope, const ByteBuffer& answer)
{
    // A leading 46 is stepped over together with the byte after it, so that the fixed offsets
    // below count from the first identification byte.
    const int skip = answer.size() >= 2 && answer[0] == 0x46 ? 2 : 0;
    const BYTE* data = answer.data() + skip;
    const int n = answer.size() - skip;  // the status word included
    const int end = n - 2;               // where the status word starts

    // Manufacturer, type and version take 5 bytes each; the name is the discretionary data.
    constexpr int identificationLength = 15;
    // At least one name byte must lie between the identification and the status word. With n = 22,
    // end is 20 and the name is the five bytes 15 to 19; a single unprintable byte among them
    // leads to the search below.
    if (n > identificationLength + 2 && std::all_of(data + identificationLength, data + end, printable))
        return std::string(reinterpret_cast<const char*>(data + identificationLength),
                           static_cast<std::size_t>(end - identificationLength));

    traceMessage(scope, " %s", bytes2hexString(answer).c_str());
    int from = 0;
    while (from < end && !printable(data[from]))
        ++from;
    int to = from;
    while (to < end && printable(data[to]))
        ++to;
    // A lone printable byte is not taken as a name. For an answer shorter than two bytes end is
    // negative, neither loop runs, and the fixed name is returned.
    if (to - from > 1)
        return std::string(reinterpret_cast<const char*>(data + from), static_cast<std::size_t>(to - from));
    return "CT-API";
}

bool CtApiAnswer::functionalUnits(CwlInvocation* scope, const ByteBuffer& answer, bool& keypad, bool& display)
{
    keypad = false;
    display = false;
    if (answer.size() < 3) {
        reportError(scope, "CERR_I_CTAPI_GET_READER_INFO", "invalid response tag %X", 0u);
        return false;
    }
    const ByteBuffer data = withoutStatusWord(answer);
    TlvTree tree;
    const TlvNode* units = firstObject(tree, data);
    if (units == nullptr || units->tag != 0x81) {
        // data[0] exists even without an object, because an answer of three or more bytes leaves
        // at least one after the status word is cut.
        reportError(scope, "CERR_I_CTAPI_GET_READER_INFO", "invalid response tag %X",
                    static_cast<unsigned>(units != nullptr ? units->tag : data[0]));
        return false;
    }
    for (std::uint32_t i = 0; i < units->valueLength; ++i) {
        const BYTE unit = data[static_cast<int>(units->valuePos + i)];
        if (unit == 0x50) {
            keypad = true;
            traceMessage(scope, "FOUND REDAER WITH keypad");
        } else if (unit == 0x40) {
            display = true;
            traceMessage(scope, "FOUND REDAER WITH display");
        }
    }
    return true;
}

bool CtApiAnswer::iccStatus(CwlInvocation* scope, const ByteBuffer& answer, WORD iccNumber, BYTE& status)
{
    status = 0;
    // Three bytes are read as one bare state byte plus the status word, without TLV around it;
    // that describes a single slot, so only number 0 can be answered.
    if (answer.size() == 3) {
        if (iccNumber != 0) {
            reportError(scope, "CERR_I_CTAPI_GET_STATUS_ICC", "icc absent");
            return false;
        }
        status = answer[0];
        return true;
    }
    if (answer.size() < 3) {
        reportError(scope, "CERR_I_CTAPI_GET_STATUS_ICC", "invalid response");
        return false;
    }
    const ByteBuffer data = withoutStatusWord(answer);
    TlvTree tree;
    const TlvNode* slots = firstObject(tree, data);
    if (slots == nullptr || slots->tag != 0x80) {
        reportError(scope, "CERR_I_CTAPI_GET_STATUS_ICC", "invalid response");
        return false;
    }
    // Slot numbers count from 0, one state byte each: a value of two bytes serves numbers 0 and 1,
    // while number 2 needs three and is reported absent.
    if (slots->valueLength < static_cast<std::uint32_t>(iccNumber) + 1) {
        reportError(scope, "CERR_I_CTAPI_GET_STATUS_ICC", "icc n absent");
        return false;
    }
    status = data[static_cast<int>(slots->valuePos + iccNumber)];
    return true;
}
