/*
 * Turns PC/SC result codes, reader states and protocol values into English text, for the trace and
 * for error reports. The three lookups share one contract: they overwrite the caller's string
 * whether or not the value is known, and the return value tells the two cases apart. The trace
 * functions test the scope first and look the text up only when it is active, while the error
 * report does the lookup regardless. A separate classifier sorts a failed exchange into the kinds
 * from which PcScControll picks its error key. The tables are constant and nothing is kept between
 * calls.
 */
#include "readers/pcsc/PcScCodeTexts.h"

#include "foundation/threads/CwlThInvocation.h"
#include "readers/pcsc/PcScCodes.h"

#include <algorithm>
#include <iterator>

namespace {

// One row of the result-code table. The code must be the full value with the facility bits,
// because the lookup adds those bits to its argument before comparing. The text is a string
// literal, so a row owns nothing.
struct CodeText {
    DWORD code;
    const char* text;
};

// Each text is the code's name, a blank, a line break and a description.
const CodeText codeTexts[] = {
    {0x80100001, "SCARD_F_INTERNAL_ERROR \nAn internal consistency check failed."},
    {0x80100002, "SCARD_E_CANCELLED \nThe action was cancelled by an SCardCancel request"},
    {0x80100003, "SCARD_E_INVALID_HANDLE \nThe supplied handle was invalid."},
    {0x80100004, "SCARD_E_INVALID_PARAMETER \nOne or more of the supplied parameters could not be properly interpreted."},
    {0x80100005, "SCARD_E_INVALID_TARGET \nRegistry startup information is missing or invalid."},
    {0x80100006, "SCARD_E_NO_MEMORY \nNot enough memory available to complete this command."},
    {0x80100007, "SCARD_F_WAITED_TOO_LONG \nAn internal consistency timer has expired."},
    {0x80100008, "SCARD_E_INSUFFICIENT_BUFFER \nThe data buffer to receive returned data is too small for the returned data."},
    {0x80100009, "SCARD_E_UNKNOWN_READER \nThe specified reader name is not recognized."},
    {0x8010000A, "SCARD_E_TIMEOUT \nThe user-specified timeout value has expired."},
    {0x8010000B, " SCARD_E_SHARING_VIOLATION \nThe smart card cannot be accessed because of other connections outstanding."},
    {0x8010000C, "SCARD_E_NO_SMARTCARD \nThe operation requires a Smart Card, but no Smart Card is currently in the device."},
    {0x8010000D, "SCARD_E_UNKNOWN_CARD \nThe specified smart card name is not recognized."},
    {0x8010000E, "SCARD_E_CANT_DISPOSE \nThe system could not dispose of the media in the requested manner."},
    {0x8010000F, "SCARD_E_PROTO_MISMATCH \nThe requested protocols are incompatible with the protocol currently in use with the smart card."},
    {0x80100010, "SCARD_E_NOT_READY \nThe reader or smart card is not ready to accept commands."},
    {0x80100011, "SCARD_E_INVALID_VALUE \nOne or more of the supplied parameters values could not be properly interpreted."},
    {0x80100012, "SCARD_E_SYSTEM_CANCELLED \nThe action was cancelled by the system, presumably to log off or shut down."},
    {0x80100013, "SCARD_F_COMM_ERROR \nAn internal communications error has been detected."},
    {0x80100014, "SCARD_F_UNKNOWN_ERROR \nAn internal error has been detected, but the source is unknown."},
    {0x80100015, "SCARD_E_INVALID_ATR \nAn ATR obtained from the registry is not a valid ATR string."},
    {0x80100016, " SCARD_E_NOT_TRANSACTED \nAn attempt was made to end a non-existent transaction."},
    {0x80100017, "SCARD_E_READER_UNAVAILABLE \nThe specified reader is not currently available for use."},
    {0x80100018, "SCARD_P_SHUTDOWN \nThe operation has been aborted to allow the server application to exit."},
    {0x80100019, "SCARD_E_PCI_TOO_SMALL \nThe PCI Receive buffer was too small."},
    {0x8010001A, "SCARD_E_READER_UNSUPPORTED \nThe reader driver does not meet minimal requirements for support."},
    {0x8010001B, "SCARD_E_DUPLICATE_READER \nThe reader driver did not produce a unique reader name."},
    {0x8010001C, "SCARD_E_CARD_UNSUPPORTED \nThe smart card does not meet minimal requirements for support."},
    {0x8010001D, "SCARD_E_NO_SERVICE \nThe Smart card resource manager is not running."},
    {0x8010001E, "SCARD_E_SERVICE_STOPPED \nThe Smart card resource manager has shut down."},
    {0x8010001F, "SCARD_E_UNEXPECTED \nAn unexpected card error has occurred."},
    {0x80100020, "SCARD_E_ICC_INSTALLATION \nNo Primary Provider can be found for the smart card."},
    {0x80100021, "SCARD_E_ICC_CREATEORDER \nThe requested order of object creation is not supported."},
    {0x80100022, "SCARD_E_UNSUPPORTED_FEATURE \nThis smart card does not support the requested feature."},
    {0x80100023, " SCARD_E_DIR_NOT_FOUND \nThe identified directory does not exist in the smart card."},
    {0x80100024, "SCARD_E_FILE_NOT_FOUND \nThe identified file does not exist in the smart card."},
    {0x80100025, "SCARD_E_NO_DIR \nThe supplied path does not represent a smart card directory."},
    {0x80100026, "SCARD_E_NO_FILE \nThe supplied path does not represent a smart card file."},
    {0x80100027, "SCARD_E_NO_ACCESS \nAccess is denied to this file."},
    {0x80100028, "SCARD_E_WRITE_TOO_MANY \nAn attempt was made to write more data than would fit in the target object."},
    {0x80100029, "SCARD_E_BAD_SEEK \nThere was an error trying to set the smart card file object pointer."},
    {0x8010002A, " SCARD_E_INVALID_CHV \nThe supplied PIN is incorrect."},
    {0x8010002B, "SCARD_E_UNKNOWN_RES_MNG \nAn unrecognized error code was returned from a layered component."},
    {0x8010002C, "SCARD_E_NO_SUCH_CERTIFICATE \nThe requested certificate does not exist."},
    {0x8010002D, "SCARD_E_CERTIFICATE_UNAVAILABLE \nThe requested certificate could not be obtained."},
    {0x8010002E, "SCARD_E_NO_READERS_AVAILABLE \nCannot find a smart card reader."},
    {0x8010002F, "SCARD_E_COMM_DATA_LOST \nA communications error with the smart card has been detected.  Retry the operation."},
    {0x80100065, "SCARD_W_UNSUPPORTED_CARD \nThe reader cannot communicate with the smart card, due to ATR configuration conflicts."},
    {0x80100066, "SCARD_W_UNRESPONSIVE_CARD \nThe smart card is not responding to a reset."},
    {0x80100067, "SCARD_W_UNPOWERED_CARD \nPower has been removed from the smart card, so that further communication is not possible."},
    {0x80100068, "SCARD_W_RESET_CARD \nThe smart card has been reset, so any shared state information is invalid."},
    {0x80100069, "SCARD_W_REMOVED_CARD \nThe smart card has been removed, so that further communication is not possible."},
    {0x8010006A, "SCARD_W_SECURITY_VIOLATION \nAccess was denied because of a security violation."},
    {0x8010006B, "SCARD_W_WRONG_CHV \nThe card cannot be accessed because the wrong PIN was presented."},
    {0x8010006C, "SCARD_W_CHV_BLOCKED \nThe card cannot be accessed because the maximum number of PIN entry attempts has been reached."},
    {0x8010006D, "SCARD_W_EOF \nThe end of the smart card file has been reached."},
    {0x8010006E, "SCARD_W_CANCELLED_BY_USER \nThe action was cancelled by the user."},
};
// Pins the row count: 47 codes from 0x80100001 to 0x8010002F and 10 from 0x80100065 to 0x8010006E.
// Adding or dropping a row stops the build until this number is changed with it.
static_assert(std::size(codeTexts) == 57);

// One row of the state table. It holds no state value, as its position in the array is the key, so
// rows must not be reordered.
struct StateText {
    const char* name;
    const char* description;
};

// Indexed by the state value 0 to 6.
const StateText stateTexts[] = {
    {"SCARD_UNKNOWN", "This value implies the driver is unaware \nof the current state of the reader."},
    {"SCARD_ABSENT", "This value implies there is no card in \nthe reader."},
    {"SCARD_PRESENT",
     "This value implies there is a card is \npresent in the reader, but that it has \nnot been moved into position for use."},
    {"SCARD_SWALLOWED",
     "This value implies there is a card in the \nreader in position for use.  The card is \nnot powered."},
    {"SCARD_POWERED", "This value implies there is power is \nbeing provided to the card, but the \nReader Driver is "
                      "unaware of the mode of \nthe card."},
    {"SCARD_NEGOTIABLE", "This value implies the card has been \nreset and is awaiting PTS negotiation."},
    {"SCARD_SPECIFIC",
     "This value implies the card has been \nreset and specific communication \nprotocols have been established."},
};

// Shared by the state and protocol lookups. It carries its own line break because those lookups
// append nothing to it.
const char* const unknownResponse = "unknown response\n";

// The value's text as one message line of the scope, when anybody listens.
void traceTextOf(CwlInvocation* scope, bool (*textOf)(DWORD, UniString&), DWORD value)
{
    // A null scope is accepted and means no trace. Testing before the lookup spares an inactive
    // scope the table search and the string.
    if (scope == nullptr || !scope->isActive())
        return;
    UniString text;
    // The returned bool can be dropped, since the lookup fills the text for an unknown value too
    // and the trace line is written either way.
    textOf(value, text);
    // The text is passed as an argument of a fixed format, so a percent sign in it would not be
    // taken for a conversion.
    traceMessage(scope, "%s", text.c_str());
}

} // namespace

// Searches the table row by row for the completed code. Success has no row: 0 becomes 0x80100000,
// which gives "Unknown Error" and false, so callers look up failures only after testing for
// success.
bool getScardErrorText(DWORD code, UniString& out)
{
    // The OR leaves a full code as it is and completes a short one: 0x0A becomes 0x8010000A, the
    // timeout. A system code gets the bits as well, so ERROR_NOT_SUPPORTED, 50 or 0x32, becomes
    // 0x80100032, which has no row.
    const DWORD full = code | PcSc::FACILITY;
    const auto found = std::find_if(std::begin(codeTexts), std::end(codeTexts),
                                    [full](const CodeText& row) { return row.code == full; });
    if (found == std::end(codeTexts)) {
        out = "Unknown Error\n";
        return false;
    }
    out = found->text;
    out += "\n";
    return true;
}

bool getScardStateText(DWORD state, UniString& out)
{
    // The state is unsigned, so this one comparison guards the array index at both ends: 6 reads
    // the last row, while 7 or a converted negative number gets the unknown text.
    if (state >= std::size(stateTexts)) {
        out = unknownResponse;
        return false;
    }
    out = stateTexts[state].name;
    out += stateTexts[state].description;
    out += "\n";
    return true;
}

// Matches whole values, not bits of a mask: 3, the T=0 and T=1 bits together, gets the unknown
// text.
bool getScardProtocolText(DWORD protocol, UniString& out)
{
    switch (protocol) {
    case PcSc::PROTOCOL_T0:
        out = "SCARD_PROTOCOL_T0\n";
        return true;
    case PcSc::PROTOCOL_T1:
        out = "SCARD_PROTOCOL_T1\n";
        return true;
    case PcSc::PROTOCOL_UNDEFINED:
        out = "SCARD_PROTOCOL_UNDEFINED\n";
        return true;
    default:
        out = unknownResponse;
        return false;
    }
}

void traceScardError(CwlInvocation* scope, DWORD code)
{
    traceTextOf(scope, getScardErrorText, code);
}

void traceScardState(CwlInvocation* scope, DWORD state)
{
    traceTextOf(scope, getScardStateText, state);
}

void traceScardProtocol(CwlInvocation* scope, DWORD protocol)
{
    // The test is repeated here because this function does not go through traceTextOf, which has
    // no place for the number in its message.
    if (scope == nullptr || !scope->isActive())
        return;
    UniString text;
    getScardProtocolText(protocol, text);
    // The number identifies values without a name. The raw protocol gives "unknown response", a
    // line break from the text, and then "(65536)".
    traceMessage(scope, "%s(%d)", text.c_str(), static_cast<int>(protocol));
}

// Does not ask whether the scope is active: the lookup and the call to reportError happen each
// time. A code without a row still yields a message, "Unknown Error", under the given codeName.
void reportScardError(CwlInvocation* scope, const char* codeName, DWORD code)
{
    UniString text;
    getScardErrorText(code, text);
    reportError(scope, codeName, "%s", text.c_str());
}

// Compares full codes and adds no facility bits, so 0x69 would end as readerError although
// getScardErrorText finds a text for it. Success would end there too, so the caller must rule it
// out first.
ExchangeFailure scardExchangeFailure(DWORD code)
{
    // Written as a number because PcScCodes.h has no constant for it, as with the three numeric
    // entries of the list below.
    constexpr DWORD unpoweredCard = 0x80100067;  // SCARD_W_UNPOWERED_CARD
    // The codes of a transfer that reached the card and got no answer from it: a communication
    // error (pcsc-lite answers every failure of the reader's driver with "not transacted"), a
    // card that does not respond, data lost on the way, the card's time run out.
    static constexpr DWORD silentCard[] = {
        0x80100013,  // SCARD_F_COMM_ERROR
        PcSc::E_NOT_TRANSACTED,
        0x80100066,  // SCARD_W_UNRESPONSIVE_CARD
        0x8010002F,  // SCARD_E_COMM_DATA_LOST
        PcSc::E_TIMEOUT,
    };
    // Two codes for one finding: the card was taken out of an existing connection, or the device
    // holds no card at all.
    if (code == PcSc::W_REMOVED_CARD || code == PcSc::E_NO_SMARTCARD)
        return ExchangeFailure::cardRemoved;
    // A card that lost power has lost its working state just as after a reset, so both codes get
    // the same kind.
    if (code == PcSc::W_RESET_CARD || code == unpoweredCard)
        return ExchangeFailure::cardReset;
    // For this kind PcScControll::sendBytesToCard queries the card's status before it settles on a
    // code. Adding a code to the list therefore adds that query to its failures as well.
    if (std::find(std::begin(silentCard), std::end(silentCard), code) != std::end(silentCard))
        return ExchangeFailure::noAnswer;
    // The fallback for codes that say nothing about the card itself, unknown ones included, so a
    // new code needs no change here to be classified.
    return ExchangeFailure::readerError;
}
