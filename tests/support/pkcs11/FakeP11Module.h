// The test's own handle on the fake PKCS#11 module (sim/fakep11, README.md there): it opens
// the same library file that the code under test loads, so both share one instance of the
// module, and gives the module's control exports as members of the same names without the
// "fakep11_" prefix.
//
//     FakeP11Module fake;                      // the full module, reset
//     ASSERT_TRUE(fake.isOpen()) << fake.error();
//     fake.addSlot(1, "Fake Reader", CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE | CKF_HW_SLOT);
//     fake.scriptResult("C_Login", 0, 1, CKR_PIN_LOCKED);
//     controll.addSlot(fake.path(), true, true);
//     ...
//     EXPECT_EQ(fake.callCount("C_Finalize"), 1u);
//
// A copy of the library under another file name is another instance: open a handle on the
// copy's path to script it.
#pragma once

#include "sim/fakep11/FakeP11Control.h"
#include "support/TestLibraryHandle.h"

#include <string>
#include <vector>

class FakeP11Module : public TestLibraryHandle {
public:
    // The full module, the one exporting only C_Initialize, C_Finalize, C_GetInfo,
    // C_GetFunctionList, C_GetSlotList and C_GetSlotInfo, and the one lacking only C_GetSlotInfo.
    static std::string fullPath();
    static std::string requiredOnlyPath();
    static std::string noSlotInfoPath();

    // Opens the library at `path` and resets it (fakep11_reset).
    explicit FakeP11Module(const std::string& path = fullPath());
    // The whole call log as text.
    std::string log() const;
    // The log's lines ("C_OpenSession(slotID=1, flags=0x6, ...) -> 0x0"), and the names of the
    // functions called ("C_OpenSession"), in order.
    std::vector<std::string> logLines() const;
    std::vector<std::string> calls() const;

    decltype(&fakep11_reset) reset = nullptr;
    decltype(&fakep11_setCryptokiVersion) setCryptokiVersion = nullptr;
    decltype(&fakep11_setManufacturerID) setManufacturerID = nullptr;
    decltype(&fakep11_setLibraryDescription) setLibraryDescription = nullptr;
    decltype(&fakep11_setLibraryVersion) setLibraryVersion = nullptr;
    decltype(&fakep11_setFunctionListVersion) setFunctionListVersion = nullptr;
    decltype(&fakep11_addSlot) addSlot = nullptr;
    decltype(&fakep11_setSlotFlags) setSlotFlags = nullptr;
    decltype(&fakep11_setSlotListLeavesCount) setSlotListLeavesCount = nullptr;
    decltype(&fakep11_setToken) setToken = nullptr;
    decltype(&fakep11_setTokenFlags) setTokenFlags = nullptr;
    decltype(&fakep11_getTokenFlags) getTokenFlags = nullptr;
    decltype(&fakep11_setPins) setPins = nullptr;
    decltype(&fakep11_setPinTries) setPinTries = nullptr;
    decltype(&fakep11_userPinEquals) userPinEquals = nullptr;
    decltype(&fakep11_addObject) addObject = nullptr;
    decltype(&fakep11_setAttribute) setAttribute = nullptr;
    decltype(&fakep11_setAttributeSensitive) setAttributeSensitive = nullptr;
    decltype(&fakep11_removeObject) removeObject = nullptr;
    decltype(&fakep11_scriptResult) scriptResult = nullptr;
    decltype(&fakep11_clearResult) clearResult = nullptr;
    decltype(&fakep11_setKeyResult) setKeyResult = nullptr;
    decltype(&fakep11_setReportedLength) setReportedLength = nullptr;
    decltype(&fakep11_callCount) callCount = nullptr;
    decltype(&fakep11_callLog) callLog = nullptr;
    decltype(&fakep11_clearLog) clearLog = nullptr;
    decltype(&fakep11_isInitialized) isInitialized = nullptr;
    decltype(&fakep11_sessionCount) sessionCount = nullptr;
    decltype(&fakep11_loginState) loginState = nullptr;
    decltype(&fakep11_pinPointer) pinPointer = nullptr;
};
