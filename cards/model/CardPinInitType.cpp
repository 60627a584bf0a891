/*
 * Maps a PIN initialisation state to a constant string; CPIT_CMD_C_OLD_NEW_ANY_LENGTH has no case
 * and gets the default text.
 */
#include "cards/model/CardPinInitType.h"

const char* cardPinInitTypeName(int state)
{
    switch (state) {
    case CPIT_UNKNOWN:
        return "CPIT_UNKNOWN";
    case CPIT_INITIALIZED:
        return "CPIT_INITIALIZED";
    case CPIT_CMD_C_EMPTY_F:
        return "CPIT_CMD_C_EMPTY_F";
    case CPIT_CMD_C_OLD_NEW:
        return "CPIT_CMD_C_OLD_NEW";
    default:
        return "invalid CardPinInitType";
    }
}
