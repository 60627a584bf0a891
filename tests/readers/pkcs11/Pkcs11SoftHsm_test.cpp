// The loader and the controller on a real module: SoftHSM2, with tokens in a temporary directory.
#include "readers/pkcs11/Pkcs11BaseDll.h"
#include "readers/pkcs11/Pkcs11Controll.h"

#include "support/CardTraceRecorder.h"
#include "support/pkcs11/SoftHsmToken.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const char* const tokenLabel = "Palvorin Test";
const char* const soPin = "87654321";
const char* const userPin = "246810";

CK_UTF8CHAR_PTR pinBytes(std::string& pin)
{
    return reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data());
}

} // namespace

TEST(Pkcs11SoftHsm, LoadsClassifiesListsSlotsAndFinalizesOnceOnErase)
{
    PALVORIN_REQUIRE_SOFTHSM();
    SoftHsmToken hsm;
    ASSERT_TRUE(hsm.initToken(tokenLabel, soPin, userPin)) << hsm.error();
    CK_SLOT_ID tokenSlot = 0;
    ASSERT_TRUE(hsm.findSlot(tokenLabel, tokenSlot)) << hsm.error();

    Pkcs11BaseDll dll(SoftHsmToken::modulePath());
    ASSERT_TRUE(dll.initPkcs11Dll());
    CK_FUNCTION_LIST table;
    dll.getFunctionList(table);
    for (int i = 0; i < Pkcs11BaseDll::entryPointCount; ++i)
        EXPECT_NE(Pkcs11BaseDll::entryPoint(table, i), nullptr) << Pkcs11BaseDll::entryPointName(i);
    CK_FUNCTION_LIST* own = nullptr;
    ASSERT_EQ(table.C_GetFunctionList(&own), static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(table.version.major, own->version.major);
    EXPECT_EQ(table.version.minor, own->version.minor);
    EXPECT_GE(table.version.major, 2);
    dll.closePkcs11Dll();

    Pkcs11Controll controll;
    CardTraceRecorder trace;
    ASSERT_TRUE(controll.addSlot(SoftHsmToken::modulePath(), false, false)) << trace.allText();
    const std::string versionLine = "function_listVersion : V" + std::to_string(own->version.major) + "." +
                                    std::to_string(own->version.minor);
    EXPECT_TRUE(trace.hasMessage(versionLine)) << trace.allText();
    EXPECT_TRUE(trace.hasMessage("C_GetInfo : CKR_RV == CKR_OK"));
    for (const char* field : {"cryptokiVersion    : V2.", "manufacturerID     : SoftHSM", "libraryVersion     : V2.",
                              "libraryDescription : Implementation of PKCS11"})
        EXPECT_TRUE(trace.containsText(field)) << field << "\n" << trace.allText();
    EXPECT_TRUE(trace.hasMessage("module: PKCS11_MODULE_ID_UNKNOWN"));
    int kind = 0;
    ASSERT_TRUE(controll.getModuleKind(2, kind));
    EXPECT_EQ(kind, PKCS11_MODULE_ID_UNKNOWN);

    // The initialised token and the free slot SoftHSM2 always offers.
    std::vector<CK_SLOT_ID> ids;
    ASSERT_TRUE(controll.getPkcs11ReaderIDs(2, ids, false));
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_NE(std::find(ids.begin(), ids.end(), tokenSlot), ids.end());
    CK_TOKEN_INFO info;
    ASSERT_EQ(controll.C_GetTokenInfo(2, tokenSlot, &info), static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.label), 13), tokenLabel);

    trace.clear();
    ASSERT_TRUE(controll.eraseSlot(SoftHsmToken::modulePath()));
    EXPECT_EQ(std::ranges::count(trace.messages(), std::string("C_Finalize : CKR_RV == CKR_OK")), 1) << trace.allText();
    // The module is finalized: it initialises again (a second C_Initialize without C_Finalize
    // would be refused with CKR_CRYPTOKI_ALREADY_INITIALIZED).
    EXPECT_TRUE(hsm.findSlot(tokenLabel, tokenSlot)) << hsm.error();
    EXPECT_TRUE(controll.addSlot(SoftHsmToken::modulePath(), false, false));
}

TEST(Pkcs11SoftHsm, SignsWithAGeneratedKeyThroughTheWrappers)
{
    PALVORIN_REQUIRE_SOFTHSM();
    SoftHsmToken hsm;
    ASSERT_TRUE(hsm.initToken(tokenLabel, soPin, userPin)) << hsm.error();
    ASSERT_TRUE(hsm.generateRsaKeyPair(tokenLabel, userPin, "signature key", {0x4B, 0x31})) << hsm.error();
    CK_SLOT_ID slot = 0;
    ASSERT_TRUE(hsm.findSlot(tokenLabel, slot)) << hsm.error();

    Pkcs11Controll controll;
    ASSERT_TRUE(controll.addSlot(SoftHsmToken::modulePath(), false, false));
    CK_SESSION_HANDLE session = 0;
    ASSERT_EQ(controll.C_OpenSession(2, slot, CKF_SERIAL_SESSION, &session), static_cast<CK_RV>(CKR_OK));

    std::string wrong = "000000";
    EXPECT_EQ(controll.C_Login(2, session, CKU_USER, pinBytes(wrong), wrong.size()),
              static_cast<CK_RV>(CKR_PIN_INCORRECT));
    std::string pin = userPin;
    ASSERT_EQ(controll.C_Login(2, session, CKU_USER, pinBytes(pin), pin.size()), static_cast<CK_RV>(CKR_OK));

    CK_OBJECT_CLASS privateKey = CKO_PRIVATE_KEY;
    CK_BYTE id[] = {0x4B, 0x31};
    CK_ATTRIBUTE search[] = {{CKA_CLASS, &privateKey, sizeof privateKey}, {CKA_ID, id, sizeof id}};
    ASSERT_EQ(controll.C_FindObjectsInit(2, session, search, 2), static_cast<CK_RV>(CKR_OK));
    CK_OBJECT_HANDLE key = 0;
    CK_ULONG found = 0;
    ASSERT_EQ(controll.C_FindObjects(2, session, &key, 1, &found), static_cast<CK_RV>(CKR_OK));
    ASSERT_EQ(controll.C_FindObjectsFinal(2, session), static_cast<CK_RV>(CKR_OK));
    ASSERT_EQ(found, 1u);

    CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
    CK_BYTE data[35] = {0x30, 0x21};
    CK_BYTE signature[1024];
    CK_ULONG length = sizeof signature;
    ASSERT_EQ(controll.C_SignInit(2, session, &mechanism, key), static_cast<CK_RV>(CKR_OK));
    ASSERT_EQ(controll.C_Sign(2, session, data, sizeof data, signature, &length), static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(length, 128u);  // a 1024-bit key

    EXPECT_EQ(controll.C_Logout(2, session), static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(controll.C_CloseSession(2, session), static_cast<CK_RV>(CKR_OK));
}
