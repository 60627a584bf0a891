/*
 * Makes six calls in a fixed order, the clean-up guard first, and uses no result from any of them.
 */
#include "crypto/ProgramGlobals.h"

#include "catalogs/OnlineMsgMaps.h"
#include "crypto/TrustedChannelKeys.h"
#include "foundation/CleanUpSingleton.h"
#include "foundation/CwlThInvocation.h"

void initProgramGlobals()
{
    CleanUpSingleton::getGuard();
    CwlThreadRegistry::getInstance();
    onlineMsgMapA();
    onlineMsgMapB();
    TrustedChannelKeyA();
    TrustedChannelKeyB();
}
