// CardPinInitType: the initialisation state of a PIN as the families read it from the card, and
// what it means for the first PIN initialisation (Iso7816404E::isoInitPin).
#pragma once

enum CardPinInitType : int {
    // The state could not be told.
    CPIT_UNKNOWN = 0,
    // The PIN is initialised already: nothing to do.
    CPIT_INITIALIZED = 1,
    // The PIN is set with CHANGE REFERENCE DATA from an empty old PIN.
    CPIT_CMD_C_EMPTY_F = 2,
    // The PIN is set with CHANGE REFERENCE DATA from the transport PIN, whose length is tested.
    CPIT_CMD_C_OLD_NEW = 3,
    // The same without testing the transport PIN's length (no name of its own).
    CPIT_CMD_C_OLD_NEW_ANY_LENGTH = 4,
};

// "CPIT_UNKNOWN", "CPIT_INITIALIZED", "CPIT_CMD_C_EMPTY_F", "CPIT_CMD_C_OLD_NEW"; any other value
// "invalid CardPinInitType".
const char* cardPinInitTypeName(int state);
