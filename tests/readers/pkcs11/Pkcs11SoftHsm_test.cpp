// The loader, the controller and the reader slot on a real module: SoftHSM2, with tokens in a
// temporary directory.
#include "readers/pkcs11/HwSlotPKCS11.h"
#include "readers/pkcs11/Pkcs11BaseDll.h"
#include "readers/pkcs11/Pkcs11Controll.h"

#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/pkcs11/SoftHsmToken.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// This is 13 characters long, and the token info check further down cuts exactly 13 characters out
// of the padded label. A label of another length needs that number changed too.
const char* const tokenLabel = "Palvorin Test";
const char* const soPin = "87654321";
const char* const userPin = "246810";

// Cryptoki takes a PIN as a pointer to non-const bytes plus a separate length, so the constants
// above are first copied into a local string. The pointer stays good only while that string lives
// and is not changed.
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
    // The slot is looked up by label, because SoftHSM2 moves a token to a new slot number when it
    // is initialised.
    CK_SLOT_ID tokenSlot = 0;
    ASSERT_TRUE(hsm.findSlot(tokenLabel, tokenSlot)) << hsm.error();

    Pkcs11BaseDll dll(SoftHsmToken::modulePath());
    ASSERT_TRUE(dll.initPkcs11Dll());
    CK_FUNCTION_LIST table;
    dll.getFunctionList(table);
    // Each entry point is checked by index, so a null one is reported by its name instead of
    // crashing a later call.
    for (int i = 0; i < Pkcs11BaseDll::entryPointCount; ++i)
        EXPECT_NE(Pkcs11BaseDll::entryPoint(table, i), nullptr) << Pkcs11BaseDll::entryPointName(i);
    // The module is asked for its own list through the copied table. Equal versions show that the
    // copy was filled from this module.
    CK_FUNCTION_LIST* own = nullptr;
    ASSERT_EQ(table.C_GetFunctionList(&own), static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(table.version.major, own->version.major);
    EXPECT_EQ(table.version.minor, own->version.minor);
    EXPECT_GE(table.version.major, 2);
    dll.closePkcs11Dll();

    Pkcs11Controll controll;
    // The recorder has to exist before addSlot, since the lines checked below are written while
    // the module is loaded.
    CardTraceRecorder trace;
    ASSERT_TRUE(controll.addSlot(SoftHsmToken::modulePath(), false, false)) << trace.allText();
    // A list version of 2 and 40 gives "function_listVersion : V2.40". std::to_string promotes the
    // version bytes to int, so they come out as numbers and not as characters.
    const std::string versionLine = "function_listVersion : V" + std::to_string(own->version.major) + "." +
                                    std::to_string(own->version.minor);
    EXPECT_TRUE(trace.hasMessage(versionLine)) << trace.allText();
    EXPECT_TRUE(trace.hasMessage("C_GetInfo : CKR_RV == CKR_OK"));
    // Only the beginnings are compared, so another 2.x release of the module still passes.
    for (const char* field : {"cryptokiVersion    : V2.", "manufacturerID     : SoftHSM", "libraryVersion     : V2.",
                              "libraryDescription : Implementation of PKCS11"})
        EXPECT_TRUE(trace.containsText(field)) << field << "\n" << trace.allText();
    EXPECT_TRUE(trace.hasMessage("module: PKCS11_MODULE_ID_UNKNOWN"));
    int kind = 0;
    // The one module added to this controller is addressed as 2 here and in the calls that follow.
    ASSERT_TRUE(controll.getModuleKind(2, kind));
    EXPECT_EQ(kind, PKCS11_MODULE_ID_UNKNOWN);

    // The initialised token and the free slot SoftHSM2 always offers.
    std::vector<CK_SLOT_ID> ids;
    ASSERT_TRUE(controll.getPkcs11ReaderIDs(2, ids, false));
    EXPECT_EQ(ids.size(), 2u);
    // The order of the slots is not fixed, so the token's slot is searched for and not expected at
    // an index.
    EXPECT_NE(std::find(ids.begin(), ids.end(), tokenSlot), ids.end());
    CK_TOKEN_INFO info;
    ASSERT_EQ(controll.C_GetTokenInfo(2, tokenSlot, &info), static_cast<CK_RV>(CKR_OK));
    // The label field has 32 characters, padded with blanks and without a closing zero. The length
    // must therefore be given, or the string would run on into the fields behind it.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.label), 13), tokenLabel);

    // Emptied here so that the count below sees only what eraseSlot causes.
    trace.clear();
    ASSERT_TRUE(controll.eraseSlot(SoftHsmToken::modulePath()));
    // Exactly one: zero would mean the module was left initialised, two that it was finalized
    // twice.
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
    // The helper prepares the token before the controller loads the module. Both work in the same
    // process, where Cryptoki allows only one C_Initialize at a time.
    ASSERT_TRUE(hsm.generateRsaKeyPair(tokenLabel, userPin, "signature key", {0x4B, 0x31})) << hsm.error();
    CK_SLOT_ID slot = 0;
    ASSERT_TRUE(hsm.findSlot(tokenLabel, slot)) << hsm.error();

    Pkcs11Controll controll;
    ASSERT_TRUE(controll.addSlot(SoftHsmToken::modulePath(), false, false));
    CK_SESSION_HANDLE session = 0;
    // CKF_SERIAL_SESSION is mandatory in Cryptoki. Without CKF_RW_SESSION the session is
    // read-only, which is enough to log in, search and sign.
    ASSERT_EQ(controll.C_OpenSession(2, slot, CKF_SERIAL_SESSION, &session), static_cast<CK_RV>(CKR_OK));

    // As long as the right PIN, so it is refused for its value and not its length. It must be
    // tried first: after a successful login the answer would be that the user is already logged
    // in.
    std::string wrong = "000000";
    EXPECT_EQ(controll.C_Login(2, session, CKU_USER, pinBytes(wrong), wrong.size()),
              static_cast<CK_RV>(CKR_PIN_INCORRECT));
    std::string pin = userPin;
    ASSERT_EQ(controll.C_Login(2, session, CKU_USER, pinBytes(pin), pin.size()), static_cast<CK_RV>(CKR_OK));

    CK_OBJECT_CLASS privateKey = CKO_PRIVATE_KEY;
    CK_BYTE id[] = {0x4B, 0x31};
    // The class is needed beside the id because the public key carries the same id. The search
    // follows the login, since the private key is not visible before it.
    CK_ATTRIBUTE search[] = {{CKA_CLASS, &privateKey, sizeof privateKey}, {CKA_ID, id, sizeof id}};
    ASSERT_EQ(controll.C_FindObjectsInit(2, session, search, 2), static_cast<CK_RV>(CKR_OK));
    CK_OBJECT_HANDLE key = 0;
    // At most one handle is asked for, so this becomes 0 or 1: it proves that a key was found, not
    // that it is the only one.
    CK_ULONG found = 0;
    ASSERT_EQ(controll.C_FindObjects(2, session, &key, 1, &found), static_cast<CK_RV>(CKR_OK));
    ASSERT_EQ(controll.C_FindObjectsFinal(2, session), static_cast<CK_RV>(CKR_OK));
    ASSERT_EQ(found, 1u);

    CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
    // CKM_RSA_PKCS pads the data but neither hashes it nor puts a DigestInfo around it, so the 35
    // bytes are signed as they are. A 1024-bit key takes up to 128 - 11 = 117 bytes.
    CK_BYTE data[35] = {0x30, 0x21};
    CK_BYTE signature[1024];
    // Goes in as the room in the buffer and comes back as the length of the signature, here 1024 /
    // 8 = 128.
    CK_ULONG length = sizeof signature;
    ASSERT_EQ(controll.C_SignInit(2, session, &mechanism, key), static_cast<CK_RV>(CKR_OK));
    ASSERT_EQ(controll.C_Sign(2, session, data, sizeof data, signature, &length), static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(length, 128u);  // a 1024-bit key

    EXPECT_EQ(controll.C_Logout(2, session), static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(controll.C_CloseSession(2, session), static_cast<CK_RV>(CKR_OK));
}

TEST(Pkcs11SoftHsm, SlotFiltersSessionAndCertificateSearch)
{
    PALVORIN_REQUIRE_SOFTHSM();
    SoftHsmToken hsm;
    ASSERT_TRUE(hsm.initToken(tokenLabel, soPin, userPin)) << hsm.error();
    // The key pair and the certificate share this id, so a search by id alone meets three objects.
    std::vector<CK_BYTE> keyId = {0x4B, 0x31};
    ASSERT_TRUE(hsm.generateRsaKeyPair(tokenLabel, userPin, "signature key", keyId)) << hsm.error();
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE x509 = CKC_X_509;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL no = CK_FALSE;
    std::vector<CK_BYTE> subject = {0x30, 0x0B, 0x31, 0x09, 0x30, 0x07, 0x06, 0x03, 0x55, 0x04, 0x03, 0x0C, 0x00};
    // Not a real certificate, only a pattern: 0, 7, 14 and so on, modulo 256. As it is longer than
    // 256 bytes and neighbours differ, a cut or shifted value would not compare equal.
    std::vector<CK_BYTE> value(300);
    for (std::size_t i = 0; i < value.size(); ++i)
        value[i] = static_cast<CK_BYTE>(i * 7);
    // CKA_TOKEN keeps the object on the token after the creating session ends. CKA_PRIVATE false
    // makes it visible without a login, which the first search below relies on.
    ASSERT_TRUE(hsm.createObject(tokenLabel, userPin,
                                 {{CKA_CLASS, &certificateClass, sizeof certificateClass},
                                  {CKA_CERTIFICATE_TYPE, &x509, sizeof x509},
                                  {CKA_TOKEN, &yes, sizeof yes},
                                  {CKA_PRIVATE, &no, sizeof no},
                                  {CKA_ID, keyId.data(), keyId.size()},
                                  {CKA_SUBJECT, subject.data(), subject.size()},
                                  {CKA_VALUE, value.data(), value.size()}}))
        << hsm.error();
    CK_SLOT_ID tokenSlot = 0;
    ASSERT_TRUE(hsm.findSlot(tokenLabel, tokenSlot)) << hsm.error();

    {
        // SoftHSM2 slots are neither removable nor hardware slots: the handler's filters refuse them.
        Pkcs11Controll controll;
        // The two true flags switch the filters on. The block ends before the second controller
        // loads the module, so the two never hold it together.
        ASSERT_TRUE(controll.addSlot(SoftHsmToken::modulePath(), true, true));
        HwSlotPKCS11 slot(2, 2, tokenSlot, HWSlotParam(), &controll);
        CardTraceRecorder trace;
        EXPECT_FALSE(slot.initReader());
        EXPECT_TRUE(trace.hasMessage("CKF_REMOVABLE_DEVICE not set")) << trace.allText();
    }

    Pkcs11Controll controll;
    ASSERT_TRUE(controll.addSlot(SoftHsmToken::modulePath(), false, false));
    // The slot works through the controller it is given, so it is declared after it and destroyed
    // before it.
    HwSlotPKCS11 slot(2, 2, tokenSlot, HWSlotParam(), &controll);
    CardTraceRecorder trace;
    ASSERT_TRUE(slot.initReader()) << trace.allText();
    // The token still lacks both flags, but with the filters off this is only noted and the slot
    // is taken.
    EXPECT_TRUE(trace.hasMessage("CKF_REMOVABLE_DEVICE not set ACCEPTED"));
    EXPECT_TRUE(trace.hasMessage("CKF_HW_SLOT not set ACCEPTED"));
    ByteBuffer name;
    slot.getDisplayName(name);
    // rfind with position 0 tests for a prefix. The number behind it changes with each initialised
    // token and is left out.
    EXPECT_EQ(textOf(name).rfind("SoftHSM slot ID 0x", 0), 0u) << textOf(name);
    // Cryptoki pads its text fields with blanks, and none of them may be left at the end of the
    // name.
    EXPECT_NE(textOf(name).back(), ' ');
    ASSERT_TRUE(slot.cardConnect()) << trace.allText();

    Pkcs11AttributeList search;
    // The list holds two conditions, the class and the id, which must both match. The keys with
    // the same id are thus left out, and index 1 finds nothing.
    search.setULong(CKO_CERTIFICATE);
    search.append(CKA_ID).value = ByteBuffer(keyId.data(), static_cast<int>(keyId.size()));
    Pkcs11AttributeList values;
    // The type names the attribute to read, and the value receives it.
    values.type = CKA_VALUE;
    ASSERT_TRUE(slot.getObjectByIndex(0, search, values)) << trace.allText();
    EXPECT_EQ(values.value, ByteBuffer(value.data(), static_cast<int>(value.size())));
    EXPECT_FALSE(slot.getObjectByIndex(1, search, values));

    // Objects with that id: the certificate and the public key, and after the login the private
    // key as well.
    Pkcs11AttributeList byId;
    byId.type = CKA_ID;
    byId.value = ByteBuffer(keyId.data(), static_cast<int>(keyId.size()));
    Pkcs11AttributeList classes;
    EXPECT_TRUE(slot.getObjectByIndex(1, byId, classes));
    // Indexes count from 0: two visible objects answer to 0 and 1. After the login there are
    // three, so the same index 2 succeeds.
    EXPECT_FALSE(slot.getObjectByIndex(2, byId, classes));
    std::string pin = userPin;
    // Starts as an error, so that CKR_OK below can only have come from the login.
    CK_RV rv = CKR_GENERAL_ERROR;
    ASSERT_TRUE(slot.pkcs11Login(CKU_USER, pinBytes(pin), pin.size(), rv));
    ASSERT_EQ(rv, static_cast<CK_RV>(CKR_OK));
    ASSERT_TRUE(slot.getObjectByIndex(2, byId, classes));
    // An object class is one CK_ULONG, 8 bytes on 64-bit Linux and 4 on Windows, hence sizeof and
    // no fixed number.
    EXPECT_EQ(classes.value.size(), static_cast<int>(sizeof(CK_ULONG)));
    EXPECT_FALSE(slot.hasError());
    slot.cardDisconnect();
    EXPECT_FALSE(slot.isConnected());
}
