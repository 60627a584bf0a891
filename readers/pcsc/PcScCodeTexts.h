// The English texts of PC/SC result codes, reader states and protocols that the PC/SC controller
// writes into the card trace and reports with its errors (and so into the test protocol).
//
//     UniString text;
//     getScardErrorText(0x80100069, text);   // "SCARD_W_REMOVED_CARD \nThe smart card has ...\n"
//     reportScardError(&inv, "CERR_E_PCSC_CONNECT_NO_CARD", rc);
//
// A result code is looked up with the facility bits 0x80100000 set, so 0x14 finds the text of
// 0x80100014. Reader states are the values 0 to 6 (the binding maps pcsc-lite's bit mask to them).
#pragma once

#include "foundation/core/UniString.h"
#include "platform/Win32Types.h"
#include "readers/HwSlotInterface.h"

class CwlInvocation;

// out := the code's text and "\n", true; a code without a text gives "Unknown Error\n" and false.
bool getScardErrorText(DWORD code, UniString& out);
// out := the state's name, its description and "\n", true; another value gives
// "unknown response\n" and false.
bool getScardStateText(DWORD state, UniString& out);
// out := the protocol's name (T=0, T=1, undefined) and "\n", true; another value (the raw protocol
// included) gives "unknown response\n" and false.
bool getScardProtocolText(DWORD protocol, UniString& out);

// Message lines of the scope: the code's or the state's text, and "%s(%d)" with the protocol's
// text and value.
void traceScardError(CwlInvocation* scope, DWORD code);
void traceScardState(CwlInvocation* scope, DWORD state);
void traceScardProtocol(CwlInvocation* scope, DWORD protocol);
// reportError of the scope with the error-code name and the code's text as message.
void reportScardError(CwlInvocation* scope, const char* codeName, DWORD code);
// What a failed exchange with the card met, by the PC/SC result code: the card removed
// (SCARD_W_REMOVED_CARD, SCARD_E_NO_SMARTCARD), reset (SCARD_W_RESET_CARD,
// SCARD_W_UNPOWERED_CARD), no answer (SCARD_F_COMM_ERROR, SCARD_E_NOT_TRANSACTED,
// SCARD_W_UNRESPONSIVE_CARD, SCARD_E_COMM_DATA_LOST, SCARD_E_TIMEOUT), else an error of the
// reader layer (SCARD_E_INSUFFICIENT_BUFFER, the service or the reader gone, any other code).
ExchangeFailure scardExchangeFailure(DWORD code);
