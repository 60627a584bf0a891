#include "app/ProgramGlobals.h"

#include "asn1/ASN1Object.h"
#include "catalogs/ManageLanguage.h"
#include "catalogs/OnlineMsgMaps.h"
#include "crypto/TrustedChannelKeys.h"
#include "foundation/core/CleanUpSingleton.h"
#include "foundation/threads/CwlThInvocation.h"

void initProgramGlobals()
{
    CleanUpSingleton::getGuard();
    CwlThreadRegistry::getInstance();
    onlineMsgMapA();
    onlineMsgMapB();
    TrustedChannelKeyA();
    TrustedChannelKeyB();
    setDumpOidNames(&OidNameMap);
}
