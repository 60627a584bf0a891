// The two key objects of the TCOS 3.0 trusted channel.
//
// They exist, empty, from their first use until the process ends; the TCOS 3.0 card family
// sets their key material and uses them for its channel. Neither object is ever freed, so a
// reference to one stays valid for the life of the process.
//
// First use registers a CleanUpSingleton; the exit step's CleanUpSingleton::cleanUpAll
// (which the process's clean-up guard also runs) wipes both objects at its turn: every
// buffer is zero-filled and emptied. Make the first use on the main thread before any worker
// starts (initProgramGlobals does), since the singleton registry has no lock.
#pragma once

#include "crypto/TavricKey.h"
#include "foundation/core/CleanUpSingleton.h"

class TrustedChannelKeys : public CleanUpSingleton {
public:
    static TavricKey& keyA();
    static TavricKey& keyB();

    // Zero-fills and empties both key objects; they remain usable.
    static void wipe();

    // Wipes both key objects and deletes the registration. A later use registers again.
    void release() override;

private:
    TrustedChannelKeys() = default;
    ~TrustedChannelKeys() override = default;
};

inline TavricKey& TrustedChannelKeyA() { return TrustedChannelKeys::keyA(); }
inline TavricKey& TrustedChannelKeyB() { return TrustedChannelKeys::keyB(); }
