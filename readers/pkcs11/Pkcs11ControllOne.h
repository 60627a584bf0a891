// One PKCS#11 module of the controller (Pkcs11Controll): its loader, its C_Initialize and
// C_Finalize, and its module kind.
//
// init loads the module, calls C_Initialize, traces the module's C_GetInfo data and classifies
// it by the manufacturer table (Pkcs11BaseDll.h). A module whose CK_INFO reports a
// cryptokiVersion below 2.0 is refused. clear finalizes (only after a successful C_Initialize)
// and lets go of the module (which stays loaded); the destructor runs clear, so C_Finalize is
// called exactly once for each successful C_Initialize.
#pragma once

#include "readers/pkcs11/Cryptoki.h"
#include "readers/pkcs11/Pkcs11BaseDll.h"

#include <string>

class Pkcs11ControllOne {
public:
    // Loads nothing: kind 0, both slot filters on.
    Pkcs11ControllOne(int moduleNumber, const std::string& path);
    ~Pkcs11ControllOne();
    Pkcs11ControllOne(const Pkcs11ControllOne&) = delete;
    Pkcs11ControllOne& operator=(const Pkcs11ControllOne&) = delete;

    // Loads, initialises and classifies the module; true when it is ready for use.
    bool init();
    // Finalizes (when C_Initialize had succeeded) and lets go of the module.
    void clear();

    // The module kind while loaded, else 0.
    int getModuleKind() const;
    int getModuleNumber() const { return moduleNumber; }
    // A copy of the loader's function table; false, without copying, when not loaded.
    bool getFunctionList(CK_FUNCTION_LIST& out);
    // The slot filters: a slot of this module becomes a reader only when the module marks it
    // removable (onlyRemoveAbleDevices) and a hardware slot (onlyHwSlots).
    void setSlotFilter(bool onlyRemoveAbleDevices, bool onlyHwSlots);
    void getSlotFilter(bool& onlyRemoveAbleDevices, bool& onlyHwSlots) const;
    const std::string& getPath() const { return dll.getPath(); }
    // What became of the last load of the module file (Pkcs11BaseDll::getLibraryLoad).
    const platform::LibraryLoad& getLibraryLoad() const { return dll.getLibraryLoad(); }

    // The name init traces for a kind ("module: %s"), or null for a kind without a line.
    static const char* moduleKindName(int kind);

private:
    bool loaded = false;
    bool PKC_do_final = false;  // C_Initialize succeeded: C_Finalize is due
    bool onlyRemoveAbleDevices = true;
    bool onlyHwSlots = true;
    int PKC_module_id = PKCS11_MODULE_ID_NONE;
    int moduleNumber;
    Pkcs11BaseDll dll;
};
