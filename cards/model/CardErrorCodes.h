// The error-code names that the reader, card and card-family code reports through the card
// trace (reportError). The card-test protocol shows, for a code, the catalog text stored under
// "E" followed by the name in the card-test message family; two codes have no text there.
//
//     reportError(&inv, CERR_I_INVALID_PARAMETER, "reader not found");
//     ...
//     const int number = cardErrorMessageNumber(codeName);   // in the protocol listener
//     if (number >= 0)
//         text = getMsgText(number);
#pragma once

#include <span>

inline constexpr char CERR_E_CTAPI_CONNECT_NO_CARD[] = "CERR_E_CTAPI_CONNECT_NO_CARD";
inline constexpr char CERR_E_CTAPI_CTDATA[] = "CERR_E_CTAPI_CTDATA";
inline constexpr char CERR_E_CTAPI_CTINIT[] = "CERR_E_CTAPI_CTINIT";
inline constexpr char CERR_E_CTAPI_GET_READER_INFO[] = "CERR_E_CTAPI_GET_READER_INFO";
inline constexpr char CERR_E_CTAPI_GET_STATUS_ICC[] = "CERR_E_CTAPI_GET_STATUS_ICC";
inline constexpr char CERR_E_CTAPI_RESET_ATR[] = "CERR_E_CTAPI_RESET_ATR";
inline constexpr char CERR_E_CTAPI_RESET_CT[] = "CERR_E_CTAPI_RESET_CT";
inline constexpr char CERR_E_CTAPI_RESET_READER[] = "CERR_E_CTAPI_RESET_READER";
inline constexpr char CERR_E_PCSC_CONNECT[] = "CERR_E_PCSC_CONNECT";
inline constexpr char CERR_E_PCSC_CONNECT_NO_CARD[] = "CERR_E_PCSC_CONNECT_NO_CARD";
inline constexpr char CERR_E_PCSC_CONNECT_SHARING[] = "CERR_E_PCSC_CONNECT_SHARING";
inline constexpr char CERR_E_PCSC_CREATE_HCONTEXT[] = "CERR_E_PCSC_CREATE_HCONTEXT";
inline constexpr char CERR_E_PCSC_LIST_READERS[] = "CERR_E_PCSC_LIST_READERS";
// No catalog text.
inline constexpr char CERR_I_CARD_UNKNOWN[] = "CERR_I_CARD_UNKNOWN";
inline constexpr char CERR_I_CTAPI_DLL_LOAD[] = "CERR_I_CTAPI_DLL_LOAD";
inline constexpr char CERR_I_CTAPI_GET_READER_INFO[] = "CERR_I_CTAPI_GET_READER_INFO";
inline constexpr char CERR_I_CTAPI_GET_STATUS_ICC[] = "CERR_I_CTAPI_GET_STATUS_ICC";
// No catalog text.
inline constexpr char CERR_I_INTERNAL[] = "CERR_I_INTERNAL";
inline constexpr char CERR_I_INVALID_PARAMETER[] = "CERR_I_INVALID_PARAMETER";
inline constexpr char CERR_I_NO_READER_FOUND[] = "CERR_I_NO_READER_FOUND";
inline constexpr char CERR_I_NO_READER_SYSTEM[] = "CERR_I_NO_READER_SYSTEM";
inline constexpr char CERR_I_PCSC_CREATE_HCONTEXT[] = "CERR_I_PCSC_CREATE_HCONTEXT";
inline constexpr char CERR_I_PCSC_DLL_LOAD[] = "CERR_I_PCSC_DLL_LOAD";
// The uniform failure of a card operation that a card class does not offer.
inline constexpr char CERR_I_UNSUPORTED[] = "CERR_I_UNSUPORTED";

// Every code name above, in this order.
std::span<const char* const> cardErrorCodeNames();

// The number, in the card-test message family (getMsgText), of the catalog text of a code
// name (the key "E" + name); -1 for a null name or a code without catalog text. Names outside
// the list above that the catalog knows (CERR_E_CTAPI_EJECTICC, CERR_I_UNSUPPORTED_SLOT_TYPE)
// are found as well.
int cardErrorMessageNumber(const char* codeName);
