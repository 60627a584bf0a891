/*
 * Keeps the error-code names in one static table and turns a code name into a message number by
 * looking up "E" plus the name in the card-test key table. The lookup does not consult the list,
 * so a name outside it can still have a number.
 */
#include "cards/model/CardErrorCodes.h"

#include "catalogs/MsgKeyTable.h"

#include <string>

namespace {

const char* const codeNames[] = {
    CERR_E_CTAPI_CONNECT_NO_CARD,
    CERR_E_CTAPI_CTDATA,
    CERR_E_CTAPI_CTINIT,
    CERR_E_CTAPI_GET_READER_INFO,
    CERR_E_CTAPI_GET_STATUS_ICC,
    CERR_E_CTAPI_RESET_ATR,
    CERR_E_CTAPI_RESET_CT,
    CERR_E_CTAPI_RESET_READER,
    CERR_E_PCSC_CONNECT,
    CERR_E_PCSC_CONNECT_NO_CARD,
    CERR_E_PCSC_CONNECT_SHARING,
    CERR_E_PCSC_CREATE_HCONTEXT,
    CERR_E_PCSC_LIST_READERS,
    CERR_I_CARD_UNKNOWN,
    CERR_I_CTAPI_DLL_LOAD,
    CERR_I_CTAPI_GET_READER_INFO,
    CERR_I_CTAPI_GET_STATUS_ICC,
    CERR_I_INTERNAL,
    CERR_I_INVALID_PARAMETER,
    CERR_I_NO_READER_FOUND,
    CERR_I_NO_READER_SYSTEM,
    CERR_I_PCSC_CREATE_HCONTEXT,
    CERR_I_PCSC_DLL_LOAD,
    CERR_I_UNSUPORTED,
};

} // namespace

std::span<const char* const> cardErrorCodeNames()
{
    return codeNames;
}

int cardErrorMessageNumber(const char* codeName)
{
    // Tested first because appending a null pointer to a std::string is undefined.
    if (codeName == nullptr)
        return -1;
    return testMsgKeyTable().numberOf(std::string("E") + codeName);
}
