/*
 * Gives each dialog its service interfaces from a factory held by a process-wide object. A getter
 * returns the interface already stored in the dialog's holder, else asks the factory for one and
 * stores it, else returns the process-wide fallback without storing it. The holder therefore
 * deletes just what the factory made for it.
 */
#include "gui/MUIFixedInterfaces.h"

#include "foundation/core/ContextCpp.h"
#include "platform/TraceAddress.h"

using platform::traceAddress32;

std::atomic<MUIFixedInterfaces*> MUIFixedInterfaces::instance{nullptr};

// The lambda can create the object because it stands inside a member function; the constructor is
// private.
MUIFixedInterfaces* MUIFixedInterfaces::getSingleton()
{
    return instanceIn(instance, [] { return new MUIFixedInterfaces; });
}

// The pointer is cleared in the same step that reads it, so a second call gets null and deletes
// nothing.
void MUIFixedInterfaces::release()
{
    delete instance.exchange(nullptr);
}

UiTCInterface* MUIFixedInterfaces::getTCIfc() const
{
    CTX_SCOPE("MUIFixedInterfaces::getTCIfc");
    ctxPrintf(ctx, "TC Ifc %x", traceAddress32(tc));
    return tc;
}

// A flag can be set although the factory returned null; deleting null does nothing.
HandleMfcUIIfcs::~HandleMfcUIIfcs()
{
    if (installCertCreated)
        delete installCert;
    if (ldapCreated)
        delete ldap;
    if (ocspCreated)
        delete ocsp;
    if (tcCreated)
        delete tc;
}

namespace {

// The texts one getter traces.
struct ObtainTraces {
    // The texts in order: before the factory is asked, before the fallback is returned, and before
    // the stored interface is returned.
    const char* make;
    const char* fallback;
    const char* own;
};

// The getters of certificate installation, LDAP and OCSP: asks the factory on first use,
// falls back to MUIFixedInterfaces while there is still none.
template <class T>
T* obtain(TraceContext* ctx, const void* self, T*& slot, bool& created, T* (UiGenInstanceIfc::*make)(),
          T* (MUIFixedInterfaces::*fallback)() const, const ObtainTraces& traces)
{
    ctxPrintf(ctx, "Start (this %x)...", traceAddress32(self));
    // An empty slot is tried again on each call. If no factory is installed at the first call,
    // that call returns the fallback, and a later one can still fill the slot once a factory is
    // there.
    if (!slot) {
        UiGenInstanceIfc* factory = MUIFixedInterfaces::getSingleton()->getGenInstanceIfc();
        ctxPrintf(ctx, "UiGenInstanceIfc %x", traceAddress32(factory));
        if (factory) {
            ctxPrintf(ctx, "%s", traces.make);
            slot = (factory->*make)();
            created = true;
        }
    }
    if (!slot) {
        ctxPrintf(ctx, "%s", traces.fallback);
        // The fallback belongs to MUIFixedInterfaces and stays out of the slot; stored there, it
        // would block later requests to the factory.
        return (MUIFixedInterfaces::getSingleton()->*fallback)();
    }
    ctxPrintf(ctx, "%s", traces.own);
    return slot;
}

} // namespace

// The slot and its flag are passed by reference, so obtain fills this object's members and the
// destructor finds them.
InstallCertInterface* HandleMfcUIIfcs::getInstallCertIfc()
{
    CTX_SCOPE("HandleMfcUIIfcs::getInstallCertIfc");
    return obtain(ctx, this, installCert, installCertCreated, &UiGenInstanceIfc::newInstanceInstallCertIfc,
                  &MUIFixedInterfaces::getInstallCertIfc,
                  ObtainTraces{"newInstanceInstallCertIfc", "return MUIFixedInterfaces.getInstallCertIfc", "return v_instCertIfc"});
}

UiLdapInterface* HandleMfcUIIfcs::getLdapIfc()
{
    CTX_SCOPE("HandleMfcUIIfcs::getLdapIfc");
    return obtain(ctx, this, ldap, ldapCreated, &UiGenInstanceIfc::newInstanceLdapIfc, &MUIFixedInterfaces::getLdapIfc,
                  ObtainTraces{"newInstanceLdapIfc", "return MUIFixedInterfaces::getSingleton ()->getLdapIfc ()", "return v_ldapIfc"});
}

UiOcspInterface* HandleMfcUIIfcs::getOcspIfc()
{
    CTX_SCOPE("HandleMfcUIIfcs::getOcspIfc");
    return obtain(ctx, this, ocsp, ocspCreated, &UiGenInstanceIfc::newInstanceOcspIfc, &MUIFixedInterfaces::getOcspIfc,
                  ObtainTraces{"newInstanceOcspIfc ...", "return MUIFixedInterfaces::getSingleton ()->getOcspIfc ()",
                               "return v_ocspIfc"});
}

// Follows the same order as obtain but traces the addresses at each step. The factory is looked up
// on each call, even when tc is already set, so that its address appears in the trace.
UiTCInterface* HandleMfcUIIfcs::getTCIfc()
{
    CTX_SCOPE("HandleMfcUIIfcs::getTCIfc");
    UiGenInstanceIfc* factory = MUIFixedInterfaces::getSingleton()->getGenInstanceIfc();
    ctxPrintf(ctx, "UiGenInstanceIfc %x", traceAddress32(factory));
    ctxPrintf(ctx, "UiTCInterface %x", traceAddress32(tc));
    if (!tc && factory) {
        tc = factory->newInstanceTCIfc();
        tcCreated = true;
        ctxPrintf(ctx, "Gen UiTCInterface %x", traceAddress32(tc));
    }
    if (tc) {
        ctxPrintf(ctx, "return UiTCInterface %x", traceAddress32(tc));
        return tc;
    }
    // Reached when there is no factory or it returned null. The result is not kept in tc, so the
    // next call asks the factory again.
    UiTCInterface* fallback = MUIFixedInterfaces::getSingleton()->getTCIfc();
    ctxPrintf(ctx, "return MUIFixedInterfaces %x", traceAddress32(fallback));
    return fallback;
}
