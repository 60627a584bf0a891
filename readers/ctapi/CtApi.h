// The CT-API interface as the reader slot uses it: the three functions a CT-API library exports,
// their return codes, the addresses of CT_data, and the trace texts of return codes, status
// words and addresses.
//
//     signed char CT_init(unsigned short ctn, unsigned short pn);   // opens terminal ctn on port pn
//     signed char CT_data(unsigned short ctn, unsigned char* dad, unsigned char* sad,
//                         unsigned short lenc, unsigned char* command,
//                         unsigned short* lenr, unsigned char* response);
//     signed char CT_close(unsigned short ctn);
//
// CT_data sends the command from sad to dad; on return dad and sad hold the answer's own
// destination and source, lenr (the buffer size on entry) the answer's length.
#pragma once

#include "platform/Win32Types.h"
#include "readers/HwSlotInterface.h"

#include <string>

using CT_INIT_FN = signed char (*)(unsigned short ctn, unsigned short pn);
using CT_DATA_FN = signed char (*)(unsigned short ctn, unsigned char* dad, unsigned char* sad, unsigned short lenc,
                                   unsigned char* command, unsigned short* lenr, unsigned char* response);
using CT_CLOSE_FN = signed char (*)(unsigned short ctn);

namespace CtApi {

// Return codes.
constexpr signed char OK = 0;
constexpr signed char ERR_INVALID = -1;
constexpr signed char ERR_CT = -8;
constexpr signed char ERR_TRANS = -10;
constexpr signed char ERR_MEMORY = -11;
constexpr signed char ERR_HOST = -127;
constexpr signed char ERR_HTSI = -128;

// Addresses: the first card, the terminal, the host; card n (n from 2) is address n.
constexpr BYTE ADDR_CARD = 0;
constexpr BYTE ADDR_CT = 1;
constexpr BYTE ADDR_HOST = 2;

// Size of the receive buffer of one exchange; an answer reported this long or longer counts as
// empty.
constexpr int receiveBufferSize = 3072;

// "CARD", "CT", "HOST", and "UNKNOWN" for any other address.
const char* addressName(BYTE address);
// "9000 = success", "64A1 = No card present", ...; "Unknown Error" for a status word the
// terminal table does not list.
const char* statusText(BYTE sw1, BYTE sw2);
// "Error (ERR_CT) FFFFFFF8 -8": the code's name, then the code extended with its sign to 32
// bits, in hex and in decimal; "Error (Unknown Error) ..." for a code without a name.
std::string returnCodeText(signed char returnCode);
// What an exchange with the card met when the terminal answered in its place (return code OK,
// the answer from the terminal): 64 A1 the card removed, 64 A2 the card not activated (reset),
// any other status word no answer of the card.
ExchangeFailure terminalAnswerFailure(BYTE sw1, BYTE sw2);

} // namespace CtApi
