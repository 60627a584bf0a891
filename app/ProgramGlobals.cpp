#include "app/ProgramGlobals.h"

#include "asn1/ASN1Object.h"
#include "catalogs/ManageLanguage.h"
#include "catalogs/OnlineMsgMaps.h"
#include "crypto/TrustedChannelKeys.h"
#include "foundation/core/CleanUpSingleton.h"
#include "foundation/core/ProductName.h"
#include "foundation/files/File.h"
#include "foundation/threads/CwlThInvocation.h"
#include "foundation/threads/GuiProgressIfc.h"
#include "platform/SecretMemory.h"

void initProgramGlobals()
{
    // The process holds PINs and keys, and its fatal stop aborts: no core dump, no attaching.
    platform::disableCoreDumps();
    CleanUpSingleton::getGuard();
    CwlThreadRegistry::getInstance();
    onlineMsgMapA();
    onlineMsgMapB();
    TrustedChannelKeyA();
    TrustedChannelKeyB();
    ProductName::getInstance();
    RenameFileConstraints::getInstance();
    GuiProgressHandler::getInstance();
    setDumpOidNames(&OidNameMap);
}
