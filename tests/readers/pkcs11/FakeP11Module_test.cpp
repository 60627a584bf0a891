// The fake PKCS#11 module's scripted behaviour that the reader-slot and card tests rely on,
// driven through the controller's wrappers as those layers drive it.
#include "readers/pkcs11/Pkcs11Controll.h"

#include "support/pkcs11/FakeP11Module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr CK_SLOT_ID slot = 1;
constexpr CK_FLAGS readerFlags = CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE | CKF_HW_SLOT;
constexpr CK_FLAGS tokenFlags = CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED | CKF_LOGIN_REQUIRED;
constexpr CK_FLAGS serial = CKF_SERIAL_SESSION;
constexpr CK_FLAGS readWrite = CKF_SERIAL_SESSION | CKF_RW_SESSION;

// Each test gets a fresh fake with one slot, one token and both PINs set, plus a controller that
// has loaded the fake. The slot is added before the controller registers the module.
class FakeP11ModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.isOpen()) << fake.error();
        fake.addSlot(slot, "Fake Reader", readerFlags);
        fake.setToken(slot, "Fake Token", tokenFlags, 4, 8);
        fake.setPins(slot, "1234", "87654321");
        ASSERT_TRUE(controll.addSlot(fake.path(), true, true));
    }

    // A failed open is reported but does not stop the test; the handle returned is then whatever
    // the call left, 0 if it wrote nothing.
    CK_SESSION_HANDLE open(CK_FLAGS flags)
    {
        CK_SESSION_HANDLE session = 0;
        EXPECT_EQ(controll.C_OpenSession(module, slot, flags, &session), static_cast<CK_RV>(CKR_OK));
        return session;
    }

    // A null pin goes to the module as a null pointer with length 0, which asks for PIN entry on
    // the device. Other pins are copied into a string first, because the wrapper takes a pointer
    // to non-const characters.
    CK_RV login(CK_SESSION_HANDLE session, const char* pin)
    {
        std::string text = pin != nullptr ? pin : "";
        return controll.C_Login(module, session, CKU_USER,
                                pin != nullptr ? reinterpret_cast<CK_UTF8CHAR_PTR>(text.data()) : nullptr, text.size());
    }

    CK_FLAGS tokenInfoFlags()
    {
        CK_TOKEN_INFO info;
        EXPECT_EQ(controll.C_GetTokenInfo(module, slot, &info), static_cast<CK_RV>(CKR_OK));
        return info.flags;
    }

    FakeP11Module fake;
    Pkcs11Controll controll;
    // Has to be the number the controller gives the first module it adds, so SetUp registers just
    // the one.
    const int module = 2;
};

} // namespace

TEST_F(FakeP11ModuleTest, ScriptedResultsSkipThenAnswerForTheGivenNumberOfCalls)
{
    // Skip 1, then answer 2 calls: the first call runs normally, the second and third return
    // CKR_DEVICE_REMOVED, and the fourth runs normally again. Scripted calls are counted too,
    // hence 4.
    fake.scriptResult("C_GetTokenInfo", 1, 2, CKR_DEVICE_REMOVED);
    CK_TOKEN_INFO info;
    std::vector<CK_RV> results;
    for (int i = 0; i < 4; ++i)
        results.push_back(controll.C_GetTokenInfo(module, slot, &info));
    EXPECT_EQ(results, (std::vector<CK_RV>{CKR_OK, CKR_DEVICE_REMOVED, CKR_DEVICE_REMOVED, CKR_OK}));
    EXPECT_EQ(fake.callCount("C_GetTokenInfo"), 4u);

    // A count of -1 keeps the scripted answer in force until clearResult, so both closes fail and
    // the session stays open for the real close at the end.
    fake.scriptResult("C_CloseSession", 0, -1, CKR_SESSION_CLOSED);
    const CK_SESSION_HANDLE session = open(serial);
    EXPECT_EQ(controll.C_CloseSession(module, session), static_cast<CK_RV>(CKR_SESSION_CLOSED));
    EXPECT_EQ(controll.C_CloseSession(module, session), static_cast<CK_RV>(CKR_SESSION_CLOSED));
    EXPECT_EQ(fake.sessionCount(), 1);  // the scripted calls did nothing
    fake.clearResult("C_CloseSession");
    EXPECT_EQ(controll.C_CloseSession(module, session), static_cast<CK_RV>(CKR_OK));
}

TEST_F(FakeP11ModuleTest, WriteProtectedTokenAndReadOnlySessions)
{
    fake.setTokenFlags(slot, tokenFlags | CKF_WRITE_PROTECTED);
    CK_SESSION_HANDLE session = 0;
    // The refusal depends on the session flags: the same token accepts the serial session opened
    // next, which is read-only for lack of CKF_RW_SESSION.
    EXPECT_EQ(controll.C_OpenSession(module, slot, readWrite, &session), static_cast<CK_RV>(CKR_TOKEN_WRITE_PROTECTED));
    session = open(serial);
    std::string oldPin = "1234";
    std::string newPin = "4321";
    // Changing a PIN needs a read/write session. The old PIN given is right, so the session kind
    // alone causes the refusal, and the stored PIN must still be the old one.
    EXPECT_EQ(controll.C_SetPIN(module, session, reinterpret_cast<CK_UTF8CHAR_PTR>(oldPin.data()), 4,
                                reinterpret_cast<CK_UTF8CHAR_PTR>(newPin.data()), 4),
              static_cast<CK_RV>(CKR_SESSION_READ_ONLY));
    EXPECT_EQ(fake.userPinEquals(slot, "1234"), 1);
}

TEST_F(FakeP11ModuleTest, WrongPinsCountDownTheTokenFlagsToLocked)
{
    // With 3 tries, the first wrong PIN leaves 2 and sets COUNT_LOW. The right PIN restores all 3
    // and clears the flags. Three wrong ones in a row then leave 2, 1 (FINAL_TRY) and 0 (LOCKED),
    // after which even the right PIN gets CKR_PIN_LOCKED.
    fake.setPinTries(slot, 3);
    const CK_SESSION_HANDLE session = open(serial);
    struct Step {
        const char* pin;
        CK_RV rv;
        CK_FLAGS flags;
    };
    const Step steps[] = {
        {"0000", CKR_PIN_INCORRECT, CKF_USER_PIN_COUNT_LOW},
        {"1234", CKR_OK, 0},
        {"0000", CKR_PIN_INCORRECT, CKF_USER_PIN_COUNT_LOW},
        {"0000", CKR_PIN_INCORRECT, CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY},
        {"0000", CKR_PIN_INCORRECT, CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_LOCKED},
        {"1234", CKR_PIN_LOCKED, CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_LOCKED},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(login(session, step.pin), step.rv) << step.pin;
        // The mask drops the flags the token carries throughout, such as CKF_LOGIN_REQUIRED, and
        // leaves the three that follow the try counter.
        EXPECT_EQ(tokenInfoFlags() & (CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED),
                  step.flags);
        // Without the logout the next step would get CKR_USER_ALREADY_LOGGED_IN instead of having
        // its PIN checked.
        if (step.rv == CKR_OK) {
            EXPECT_EQ(controll.C_Logout(module, session), static_cast<CK_RV>(CKR_OK));
        }
    }
}

TEST_F(FakeP11ModuleTest, NullPinNeedsAProtectedAuthenticationPath)
{
    const CK_SESSION_HANDLE session = open(serial);
    EXPECT_EQ(login(session, nullptr), static_cast<CK_RV>(CKR_ARGUMENTS_BAD));
    // The flag takes effect on the session already open; no new session is needed.
    fake.setTokenFlags(slot, tokenFlags | CKF_PROTECTED_AUTHENTICATION_PATH);
    EXPECT_EQ(login(session, nullptr), static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(login(session, "1234"), static_cast<CK_RV>(CKR_USER_ALREADY_LOGGED_IN));
    EXPECT_EQ(fake.loginState(slot), static_cast<long>(CKU_USER));
    // The log tells a null PIN from a given one but writes (PIN) in place of the digits.
    EXPECT_NE(fake.log().find("C_Login(hSession=1, userType=1, pPin=NULL, pPinLen=0)"), std::string::npos);
    EXPECT_NE(fake.log().find("C_Login(hSession=1, userType=1, pPin=(PIN), pPinLen=4)"), std::string::npos);
    // Closing the token's last session ends the login.
    EXPECT_EQ(controll.C_CloseSession(module, session), static_cast<CK_RV>(CKR_OK));
    // -1 means nobody is logged in; it cannot be mistaken for a user type, since CKU_SO is 0 and
    // CKU_USER is 1.
    EXPECT_EQ(fake.loginState(slot), -1);
}

TEST_F(FakeP11ModuleTest, KeyBoundResultsAndReportedLengths)
{
    CK_BBOOL yes = CK_TRUE;
    CK_BYTE id[] = {0x01};
    CK_ATTRIBUTE key[] = {{CKA_SIGN, &yes, 1}, {CKA_ID, id, 1}};
    // Both keys have identical attributes, CKA_ID included, so the result set below can only be
    // bound to the handle.
    const CK_OBJECT_HANDLE first = fake.addObject(slot, key, 2);
    const CK_OBJECT_HANDLE second = fake.addObject(slot, key, 2);
    fake.setKeyResult(first, "C_Sign", CKR_MECHANISM_INVALID);
    const CK_SESSION_HANDLE session = open(serial);

    CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
    CK_BYTE data[20] = {};
    CK_BYTE signature[1024];
    CK_ULONG length = sizeof signature;
    ASSERT_EQ(controll.C_SignInit(module, session, &mechanism, first), static_cast<CK_RV>(CKR_OK));
    // C_Sign takes no key argument: the failure follows from the key named in the preceding
    // C_SignInit. It also ends the operation, so the next C_SignInit is accepted.
    EXPECT_EQ(controll.C_Sign(module, session, data, sizeof data, signature, &length),
              static_cast<CK_RV>(CKR_MECHANISM_INVALID));
    ASSERT_EQ(controll.C_SignInit(module, session, &mechanism, second), static_cast<CK_RV>(CKR_OK));
    ASSERT_EQ(controll.C_Sign(module, session, data, sizeof data, signature, &length), static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(length, 128u);

    // The module now reports 1100 bytes for a 1024-byte buffer and still answers CKR_OK. This is
    // how tests present a caller with a length beyond its buffer.
    fake.setReportedLength("C_Sign", 1100);
    length = sizeof signature;
    ASSERT_EQ(controll.C_SignInit(module, session, &mechanism, second), static_cast<CK_RV>(CKR_OK));
    ASSERT_EQ(controll.C_Sign(module, session, data, sizeof data, signature, &length), static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(length, 1100u);

    CK_MECHANISM other = {CKM_SHA256_RSA_PKCS, nullptr, 0};
    EXPECT_EQ(controll.C_SignInit(module, session, &other, second), static_cast<CK_RV>(CKR_MECHANISM_INVALID));
    // The key template has CKA_SIGN but no CKA_DECRYPT, so this mechanism, accepted for signing,
    // is refused for deciphering.
    EXPECT_EQ(controll.C_DecryptInit(module, session, &mechanism, second),
              static_cast<CK_RV>(CKR_KEY_FUNCTION_NOT_PERMITTED));
}

TEST_F(FakeP11ModuleTest, AttributesReadInTwoPasses)
{
    CK_BYTE value[64];
    for (int i = 0; i < 64; ++i)
        value[i] = static_cast<CK_BYTE>(i);
    CK_ATTRIBUTE object[] = {{CKA_VALUE, value, sizeof value}, {CKA_LABEL, const_cast<char*>("cert"), 4}};
    const CK_OBJECT_HANDLE handle = fake.addObject(slot, object, 2);
    fake.setAttributeSensitive(handle, CKA_LABEL);
    const CK_SESSION_HANDLE session = open(serial);

    // Null value pointers ask for lengths only. One bad attribute does not stop the others: the
    // value's 64 is filled in although the label is sensitive and the ID is missing, both marked
    // CK_UNAVAILABLE_INFORMATION.
    CK_ATTRIBUTE read[] = {{CKA_VALUE, nullptr, 0}, {CKA_LABEL, nullptr, 0}, {CKA_ID, nullptr, 0}};
    EXPECT_EQ(controll.C_GetAttributeValue(module, session, handle, read, 3),
              static_cast<CK_RV>(CKR_ATTRIBUTE_SENSITIVE));
    EXPECT_EQ(read[0].ulValueLen, 64u);
    EXPECT_EQ(read[1].ulValueLen, CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(read[2].ulValueLen, CK_UNAVAILABLE_INFORMATION);

    CK_BYTE small[10];
    CK_BYTE room[64];
    CK_ATTRIBUTE tooSmall[] = {{CKA_VALUE, small, sizeof small}};
    EXPECT_EQ(controll.C_GetAttributeValue(module, session, handle, tooSmall, 1),
              static_cast<CK_RV>(CKR_BUFFER_TOO_SMALL));
    CK_ATTRIBUTE enough[] = {{CKA_VALUE, room, sizeof room}};
    ASSERT_EQ(controll.C_GetAttributeValue(module, session, handle, enough, 1), static_cast<CK_RV>(CKR_OK));
    // Byte 63 is the last of the 64, so finding 63 there shows that the copy reached the end.
    EXPECT_EQ(room[63], 63);
}

TEST_F(FakeP11ModuleTest, RemovedTokenTakesItsSessionsAlong)
{
    const CK_SESSION_HANDLE session = open(serial);
    // Leaving out CKF_TOKEN_PRESENT is what removes the token. The slot stays, so later calls
    // answer CKR_TOKEN_NOT_PRESENT rather than an unknown slot.
    fake.setSlotFlags(slot, CKF_REMOVABLE_DEVICE | CKF_HW_SLOT);
    EXPECT_EQ(fake.sessionCount(), 0);
    EXPECT_EQ(controll.C_Logout(module, session), static_cast<CK_RV>(CKR_SESSION_HANDLE_INVALID));
    CK_TOKEN_INFO info;
    EXPECT_EQ(controll.C_GetTokenInfo(module, slot, &info), static_cast<CK_RV>(CKR_TOKEN_NOT_PRESENT));
    CK_SESSION_HANDLE again = 0;
    EXPECT_EQ(controll.C_OpenSession(module, slot, serial, &again), static_cast<CK_RV>(CKR_TOKEN_NOT_PRESENT));
    std::vector<CK_SLOT_ID> present;
    EXPECT_FALSE(controll.getPkcs11ReaderIDs(module, present, true));
}
