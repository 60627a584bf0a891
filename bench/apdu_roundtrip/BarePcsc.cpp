/*
 * Drives one card connection at a time through pcsc-lite. The context from establish must exist
 * before connect and outlasts each connection, so connect, transmit and disconnect can repeat on
 * it. A zero handle means there is nothing to release, and failures come back as false with text
 * in error.
 */
#include "BarePcsc.h"

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

#include <type_traits>

// The header keeps both handles as plain long, and their addresses go to pcsc-lite as its own
// handle types.
static_assert(std::is_same_v<SCARDCONTEXT, long> && std::is_same_v<SCARDHANDLE, long>);

namespace {

std::string failed(const char* call, LONG rc)
{
    return std::string(call) + ": " + pcsc_stringify_error(rc);
}

} // namespace

BarePcsc::~BarePcsc()
{
    // The card handle was opened under the context, so it goes first.
    disconnect();
    if (context != 0)
        SCardReleaseContext(context);
}

bool BarePcsc::establish(std::string& error)
{
    const LONG rc = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context);
    if (rc != SCARD_S_SUCCESS) {
        context = 0;
        error = failed("SCardEstablishContext", rc);
        return false;
    }
    return true;
}

bool BarePcsc::connect(const std::string& reader, std::string& error)
{
    DWORD active = 0;
    const LONG rc = SCardConnect(context, reader.c_str(), SCARD_SHARE_EXCLUSIVE, SCARD_PROTOCOL_T1, &card, &active);
    if (rc != SCARD_S_SUCCESS) {
        card = 0;
        error = failed("SCardConnect", rc);
        return false;
    }
    if (active != SCARD_PROTOCOL_T1) {
        disconnect();
        error = "SCardConnect: the card did not speak T=1";
        return false;
    }
    return true;
}

void BarePcsc::disconnect()
{
    if (card != 0)
        SCardDisconnect(card, SCARD_LEAVE_CARD);
    card = 0;
}

bool BarePcsc::transmit(const std::uint8_t* command, std::size_t length, bool bracket, std::string& error)
{
    if (bracket) {
        const LONG rc = SCardBeginTransaction(card);
        if (rc != SCARD_S_SUCCESS) {
            error = failed("SCardBeginTransaction", rc);
            return false;
        }
    }
    // Capacity going in, bytes received coming out, status word included: 120 data bytes give 122.
    DWORD answerLength = receiveBufferSize;
    const LONG rc = SCardTransmit(card, SCARD_PCI_T1, command, static_cast<DWORD>(length), nullptr, buffer.data(),
                                  &answerLength);
    received = rc == SCARD_S_SUCCESS ? answerLength : 0;
    if (bracket) {
        // Runs after a failed transmit too, or the transaction would stay open; the transmit's
        // error is then the one reported.
        const LONG end = SCardEndTransaction(card, SCARD_LEAVE_CARD);
        if (end != SCARD_S_SUCCESS && rc == SCARD_S_SUCCESS) {
            error = failed("SCardEndTransaction", end);
            return false;
        }
    }
    if (rc != SCARD_S_SUCCESS) {
        error = failed("SCardTransmit", rc);
        return false;
    }
    return true;
}
