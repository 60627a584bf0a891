// The PKCS#11 reader slot and its object search against the fake module, which shows what
// SoftHSM2 cannot: removable hardware slots, a key-pad token, a write-protected token and
// scripted session errors.
#include "readers/pkcs11/HwSlotPKCS11.h"

#include "readers/pkcs11/Pkcs11Controll.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/pkcs11/FakeP11Module.h"
#include "support/readers/RecordingSeLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

constexpr CK_SLOT_ID p11Slot = 3;
constexpr int moduleNumber = 2;  // the first module a controller adds
constexpr CK_FLAGS readerFlags = CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE | CKF_HW_SLOT;
constexpr CK_FLAGS tokenFlags = CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED | CKF_LOGIN_REQUIRED;

// The second field is true for the bad outcome: false means present or connected, true means
// absent or lost.
const SeLogEvent present{LG_HWS_CARD_PRESENCE, false};
const SeLogEvent absent{LG_HWS_CARD_PRESENCE, true};
const SeLogEvent connected{LG_HWS_CARD_CONNECTION, false};
const SeLogEvent lost{LG_HWS_CARD_CONNECTION, true};

// A return value as the fake's log shows it: "0xB3".
std::string rvText(CK_RV rv)
{
    // Room for "0x", the 16 digits of a 64-bit value and the terminating zero, 19 characters in
    // all.
    char text[24];
    std::snprintf(text, sizeof text, "0x%lX", static_cast<unsigned long>(rv));
    return text;
}

// Reads the slot's stored error without clearing it. The start value 0xDEAD exposes a slot that
// answers "no error" but leaves rv untouched: the check would then compare false with true.
CK_RV lastError(HwSlotPKCS11& slot)
{
    unsigned long rv = 0xDEAD;
    const bool error = slot.getPkcs11Error(rv);
    EXPECT_EQ(error, rv != CKR_OK);
    return rv;
}

// The slot keeps a raw pointer to the controller, and the controller has the fake's module loaded.
// Members are destroyed in reverse order of declaration, so the slot goes first, then the
// controller, then the fake; keep that order when adding members.
class HwSlotPKCS11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.isOpen()) << fake.error();
        fake.addSlot(p11Slot, "Fake Reader", readerFlags);
    }

    // Registers the fake with these slot filters in a new controller (module number 2) and
    // builds slot id 7 on its PKCS#11 slot.
    HwSlotPKCS11& makeSlot(bool onlyRemovable = true, bool onlyHw = true)
    {
        // The old slot goes before the controller it points to is replaced. References from an
        // earlier makeSlot are dead from here on.
        slot.reset();
        controll = std::make_unique<Pkcs11Controll>();
        EXPECT_TRUE(controll->addSlot(fake.path(), onlyRemovable, onlyHw));
        slot = std::make_unique<HwSlotPKCS11>(7, moduleNumber, p11Slot,
                                              HWSlotParam(HWSlotParam::NO_KIND, fake.path(), 4), controll.get());
        slot->addLog(events.get());
        // Drops anything logged while the slot was built, so tests compare just the events they
        // cause.
        events->clearEvents();
        return *slot;
    }

    // The fake back to one slot with these flags and description.
    void resetFake(CK_FLAGS slotFlags = readerFlags, const char* description = "Fake Reader")
    {
        // Restarts the fake's session numbers as well, which is why each table row that resets it
        // can expect hSession=1. The slot and controller are left alone, so callers build new ones
        // afterwards.
        fake.reset();
        fake.addSlot(p11Slot, description, slotFlags);
    }

    // A slot that passed initReader and holds a session; the fake's log and the events are
    // cleared.
    HwSlotPKCS11& connectedSlot()
    {
        HwSlotPKCS11& s = makeSlot();
        EXPECT_TRUE(s.initReader());
        EXPECT_TRUE(s.cardConnect());
        // Registration, initReader and the connect have already called the module; clearing here
        // lets a test compare the whole log with its own calls.
        fake.clearLog();
        events->clearEvents();
        return s;
    }

    // A certificate object on the fake's token.
    CK_OBJECT_HANDLE addCertificate(std::vector<CK_BYTE> id, const std::string& value)
    {
        CK_OBJECT_CLASS certificate = CKO_CERTIFICATE;
        CK_ATTRIBUTE attributes[] = {
            {CKA_CLASS, &certificate, sizeof certificate},
            {CKA_ID, id.data(), id.size()},
            {CKA_VALUE, const_cast<char*>(value.data()), value.size()},
        };
        // Handles count up from 1 in the order objects are added: the second certificate of a test
        // shows as hObject=2 in the log.
        return fake.addObject(p11Slot, attributes, 3);
    }

    FakeP11Module fake;
    std::unique_ptr<Pkcs11Controll> controll;
    RP<RecordingSeLog> events = new RecordingSeLog;
    std::unique_ptr<HwSlotPKCS11> slot;
};

// The search for certificates, and a value list asking for CKA_ID and CKA_VALUE.
Pkcs11AttributeList certificates()
{
    // A new list already holds one attribute, and its type is CKA_CLASS, so setting the value is
    // enough to search for certificates.
    Pkcs11AttributeList search;
    search.setULong(CKO_CERTIFICATE);
    return search;
}

Pkcs11AttributeList idAndValue()
{
    Pkcs11AttributeList values;
    // The list object is itself the first attribute. CKA_ID is therefore read through
    // values.value, and the appended CKA_VALUE through values.at(1).value.
    values.type = CKA_ID;
    values.append(CKA_VALUE);
    return values;
}

} // namespace

// --- initReader ---

TEST_F(HwSlotPKCS11Test, InitReaderTakesOnlySlotsTheFiltersAllow)
{
    // Each row pairs the slot's flags with the two filters. A missing flag refuses the slot when
    // its filter is on; with the filter off the slot is taken and the trace line ends in ACCEPTED.
    const struct {
        CK_FLAGS slotFlags;
        bool onlyRemovable;
        bool onlyHw;
        bool accepted;
        Strings lines;
    } rows[] = {
        {readerFlags, true, true, true, {"onlyRemoveAbleDevices: true"}},
        {CKF_TOKEN_PRESENT | CKF_HW_SLOT, true, true, false, {"CKF_REMOVABLE_DEVICE not set"}},
        {CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE, true, true, false, {"CKF_HW_SLOT not set"}},
        {CKF_TOKEN_PRESENT | CKF_HW_SLOT, false, true, true,
         {"onlyRemoveAbleDevices: false", "CKF_REMOVABLE_DEVICE not set ACCEPTED"}},
        {CKF_TOKEN_PRESENT, false, false, true,
         {"CKF_REMOVABLE_DEVICE not set ACCEPTED", "CKF_HW_SLOT not set ACCEPTED"}},
        // An empty slot is a reader too.
        {CKF_REMOVABLE_DEVICE | CKF_HW_SLOT, true, true, true, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.slotFlags) + " " + std::to_string(row.onlyRemovable) +
                     std::to_string(row.onlyHw));
        resetFake(row.slotFlags);
        HwSlotPKCS11& s = makeSlot(row.onlyRemovable, row.onlyHw);
        // Recording starts after makeSlot, so the lines come from initReader and not from
        // registering the module.
        CardTraceRecorder trace;
        EXPECT_EQ(s.initReader(), row.accepted) << trace.allText();
        for (const std::string& line : row.lines)
            EXPECT_TRUE(trace.hasMessage(line, "HwSlotPKCS11::initReader")) << line << "\n" << trace.allText();
        if (row.accepted) {
            // The refusal texts are the beginnings of the ACCEPTED lines. The check works because
            // hasMessage compares whole messages, not parts of them.
            for (const char* refusal : {"CKF_REMOVABLE_DEVICE not set", "CKF_HW_SLOT not set"})
                EXPECT_FALSE(trace.hasMessage(refusal)) << refusal;
        }
        ByteBuffer name;
        // The name is stored only for an accepted slot; a refused one keeps an empty name although
        // the module did describe it.
        s.getDisplayName(name);
        EXPECT_EQ(textOf(name), row.accepted ? "Fake Reader" : "");
    }
}

TEST_F(HwSlotPKCS11Test, InitReaderNamesTheReaderAndFindsAKeyPad)
{
    // Trailing blanks are cut from the name while the two blanks inside "Card Reader  1" stay. The
    // protected path flag does not settle the key pad alone: the last row has it too and reports
    // none.
    const struct {
        const char* description;  // blank-padded to 64 bytes by the fake
        CK_FLAGS tokenFlags;
        const char* name;
        bool keyPad;
    } rows[] = {
        {"ABCDEFGH", tokenFlags, "ABCDEFGH", false},
        {"Card Reader  1", CKF_PROTECTED_AUTHENTICATION_PATH, "Card Reader  1", true},
        {"", CKF_PROTECTED_AUTHENTICATION_PATH | CKF_LOGIN_REQUIRED, "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        resetFake(readerFlags, row.description);
        // Has to follow resetFake, which would put the token's flags back, and precede initReader,
        // which looks for the key pad.
        fake.setTokenFlags(p11Slot, row.tokenFlags);
        HwSlotPKCS11& s = makeSlot();
        CardTraceRecorder trace;
        ASSERT_TRUE(s.initReader());
        ByteBuffer name;
        s.getDisplayName(name);
        EXPECT_EQ(textOf(name), row.name);
        // Both variables start at the opposite of what is expected, so a getPinPadFlags that wrote
        // nothing would fail the checks.
        bool keyPad = !row.keyPad;
        bool display = true;
        s.getPinPadFlags(keyPad, display);
        EXPECT_EQ(keyPad, row.keyPad);
        EXPECT_FALSE(display);
        EXPECT_EQ(trace.hasMessage("found key pad"), row.keyPad);
        // The whole description as a hex dump with its characters.
        const std::string dump = hexText(fromText(std::string(row.description).append(64, ' ').substr(0, 16)));
        // Compares the first 16 bytes of the padded field: for "ABCDEFGH" the eight letters
        // followed by eight blanks (0x20), for the empty description 16 blanks.
        EXPECT_TRUE(trace.containsText(dump)) << dump << "\n" << trace.allText();
    }
}

TEST_F(HwSlotPKCS11Test, InitReaderNeedsARegisteredModuleAndItsSlotInformation)
{
    CardTraceRecorder trace;
    HwSlotPKCS11 orphan(7, moduleNumber, p11Slot, HWSlotParam(), nullptr);
    EXPECT_FALSE(orphan.initReader());
    EXPECT_TRUE(trace.hasMessage("pkcs11Controll == NULL"));

    HwSlotPKCS11& s = makeSlot();
    // Registering the module may already have called it; clearing the log makes the empty list
    // below speak for unknownModule alone.
    fake.clearLog();
    // Module 3 was never added to this controller, so initReader fails before any call reaches the
    // fake.
    HwSlotPKCS11 unknownModule(8, moduleNumber + 1, p11Slot, HWSlotParam(), controll.get());
    EXPECT_FALSE(unknownModule.initReader());
    EXPECT_EQ(fake.calls(), Strings{});

    // The module itself fails here. initReader answers false but does not store the code, unlike
    // isCardPresent, which does for the same call.
    fake.scriptResult("C_GetSlotInfo", 0, 1, CKR_DEVICE_ERROR);
    EXPECT_FALSE(s.initReader());
    EXPECT_EQ(lastError(s), static_cast<CK_RV>(CKR_OK));  // not taken as the slot's error
}

// --- Sessions ---

TEST_F(HwSlotPKCS11Test, ConnectOpensOneSessionAndCountsCardChanges)
{
    HwSlotPKCS11& s = makeSlot();
    ASSERT_TRUE(s.initReader());
    // The counter stands at 1 after initReader. The first connect makes it 2, the second finds the
    // session open and leaves it, and the two disconnects make it 3 and 4.
    EXPECT_EQ(s.getCardChangeCounter(), 1);
    EXPECT_FALSE(s.isConnected());

    CardTraceRecorder trace;
    ASSERT_TRUE(s.cardConnect());
    // Connecting again keeps the session but still reports presence and connection, so listeners
    // see the pair of events twice.
    EXPECT_TRUE(s.cardConnect());
    EXPECT_TRUE(s.isConnected());
    EXPECT_EQ(fake.callCount("C_OpenSession"), 1u);
    EXPECT_EQ(fake.sessionCount(), 1);
    EXPECT_EQ(s.getCardChangeCounter(), 2);
    EXPECT_EQ(events->events(), (SeLogEvents{present, connected, present, connected}));
    EXPECT_EQ(trace.messages("HwSlotPKCS11::cardConnect"), (Strings{"success", "success"}));
    EXPECT_TRUE(trace.hasMessage("C_OpenSession : CKR_RV == CKR_OK"));

    events->clearEvents();
    s.cardDisconnect();
    EXPECT_FALSE(s.isConnected());
    EXPECT_EQ(fake.sessionCount(), 0);
    EXPECT_EQ(s.getCardChangeCounter(), 3);
    // Without a session no C_CloseSession is sent, yet the lost event and the counter step come
    // all the same.
    s.cardDisconnect();
    EXPECT_EQ(s.getCardChangeCounter(), 4);
    EXPECT_EQ(events->events(), (SeLogEvents{lost, lost}));
    EXPECT_EQ(trace.messages("HwSlotPKCS11::cardDisconnect"), (Strings{"success", "v_hSession == 0"}));
    EXPECT_EQ(fake.callCount("C_CloseSession"), 1u);
}

TEST_F(HwSlotPKCS11Test, WriteProtectedTokenGetsAReadOnlySession)
{
    fake.setTokenFlags(p11Slot, tokenFlags | CKF_WRITE_PROTECTED);
    HwSlotPKCS11& s = makeSlot();
    ASSERT_TRUE(s.initReader());
    fake.clearLog();
    ASSERT_TRUE(s.cardConnect());
    // 0x6 is a serial read/write session, refused with 0xE2 (CKR_TOKEN_WRITE_PROTECTED); 0x4 is
    // the same without CKF_RW_SESSION and succeeds. The first refusal is part of the normal path
    // and is not kept as the slot's error.
    EXPECT_EQ(fake.logLines(), (Strings{
                                   "C_GetSlotInfo(slotID=3) -> 0x0",
                                   "C_OpenSession(slotID=3, flags=0x6, pApplication=NULL, Notify=set) -> 0xE2",
                                   "C_OpenSession(slotID=3, flags=0x4, pApplication=NULL, Notify=set) -> 0x0",
                               }));
    EXPECT_EQ(lastError(s), static_cast<CK_RV>(CKR_OK));
}

TEST_F(HwSlotPKCS11Test, WithoutATokenConnectFailsAndDisconnects)
{
    HwSlotPKCS11& s = connectedSlot();
    fake.setSlotFlags(p11Slot, CKF_REMOVABLE_DEVICE | CKF_HW_SLOT);  // the token is gone
    CardTraceRecorder trace;
    // The slot still holds its old session when the card is found missing, so a failing connect
    // has to drop that session as well.
    EXPECT_FALSE(s.cardConnect());
    EXPECT_FALSE(s.isConnected());
    EXPECT_EQ(trace.messages("HwSlotPKCS11::isCardPresent"), Strings{"NOT CKF_TOKEN_PRESENT"});
    EXPECT_TRUE(trace.hasMessage("no card", "HwSlotPKCS11::cardConnect"));
    // The module closed the session with the token: closing it answers
    // CKR_SESSION_HANDLE_INVALID, whose reaction tries a new session in vain.
    EXPECT_EQ(fake.logLines(), (Strings{
                                   "C_GetSlotInfo(slotID=3) -> 0x0",
                                   "C_CloseSession(hSession=1) -> 0xB3",
                                   "C_OpenSession(slotID=3, flags=0x6, pApplication=NULL, Notify=set) -> 0xE0",
                               }));
    EXPECT_TRUE(trace.hasMessage("reconnect card failed"));
    EXPECT_EQ(events->events(), (SeLogEvents{absent, lost, lost}));

    // A failing module and an empty slot both answer false. The stored error is what tells them
    // apart.
    fake.scriptResult("C_GetSlotInfo", 0, 1, CKR_DEVICE_ERROR);
    EXPECT_FALSE(s.isCardPresent());
    EXPECT_EQ(lastError(s), static_cast<CK_RV>(CKR_DEVICE_ERROR));
}

TEST_F(HwSlotPKCS11Test, SessionErrorsOpenANewSessionAndTheCallerStillGetsTheValue)
{
    // Not every code named after sessions renews the session: the read-only and SO-exists codes
    // are handed on as they are, just like a wrong PIN.
    const struct {
        CK_RV rv;
        const char* name;
        bool renews;
    } rows[] = {
        {CKR_SESSION_CLOSED, "CKR_SESSION_CLOSED", true},
        {CKR_SESSION_COUNT, "CKR_SESSION_COUNT", true},
        {CKR_SESSION_HANDLE_INVALID, "CKR_SESSION_HANDLE_INVALID", true},
        {CKR_SESSION_PARALLEL_NOT_SUPPORTED, "CKR_SESSION_PARALLEL_NOT_SUPPORTED", true},
        {CKR_SESSION_EXISTS, "CKR_SESSION_EXISTS", true},
        {CKR_SESSION_READ_ONLY, "CKR_SESSION_READ_ONLY", false},
        {CKR_SESSION_READ_WRITE_SO_EXISTS, "CKR_SESSION_READ_WRITE_SO_EXISTS", false},
        {CKR_PIN_INCORRECT, "CKR_PIN_INCORRECT", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        resetFake();
        // Built anew for each row, after resetFake, so the session is number 1 and no stored error
        // is carried over from the row before.
        HwSlotPKCS11& s = connectedSlot();
        const int counter = s.getCardChangeCounter();
        // A scripted C_Logout does not touch the session, which is why the fake still accepts the
        // C_CloseSession(hSession=1) of the reaction with 0x0.
        fake.scriptResult("C_Logout", 0, 1, row.rv);

        CardTraceRecorder trace;
        CK_RV rv = CKR_OK;
        // The return value says that the call was made; the module's answer is in rv. It stays the
        // original error even when the renewal succeeds, and the failed call is not repeated.
        ASSERT_TRUE(s.pkcs11Logout(rv));
        EXPECT_EQ(rv, row.rv);
        EXPECT_EQ(lastError(s), row.rv);
        EXPECT_TRUE(trace.hasMessage(std::string("try to handle error : CKR_RV == ") + row.name,
                                     "HwSlotPKCS11::errorReaktion"))
            << trace.allText();
        if (row.renews) {
            EXPECT_EQ(fake.logLines(), (Strings{
                                           "C_Logout(hSession=1) -> " + rvText(row.rv),
                                           "C_CloseSession(hSession=1) -> 0x0",
                                           "C_OpenSession(slotID=3, flags=0x6, pApplication=NULL, Notify=set) -> 0x0",
                                       }));
            // A renewal closes and opens but moves the counter by one, whereas a separate
            // disconnect and connect move it by two.
            EXPECT_EQ(s.getCardChangeCounter(), counter + 1);
            EXPECT_EQ(events->events(), (SeLogEvents{lost, connected}));
            EXPECT_TRUE(trace.hasMessage("reconnect card success"));
            EXPECT_TRUE(s.isConnected());
            // The new session serves the next call.
            fake.clearLog();
            // Session 2 is fresh and nobody has logged in on it, so the module answers 0x101. A
            // caller has to log in again after a renewal.
            ASSERT_TRUE(s.pkcs11Logout(rv));
            EXPECT_EQ(fake.logLines(), Strings{"C_Logout(hSession=2) -> 0x101"});  // CKR_USER_NOT_LOGGED_IN
        } else {
            EXPECT_EQ(fake.calls(), Strings{"C_Logout"});
            EXPECT_EQ(s.getCardChangeCounter(), counter);
            EXPECT_EQ(events->events(), SeLogEvents{});
            EXPECT_FALSE(trace.hasMessage("-----------NEED ERROR REACTION BEGIN --------------"));
        }
    }
}

TEST_F(HwSlotPKCS11Test, FailedRenewalLeavesTheSlotWithoutSessionUntilTheNextConnect)
{
    HwSlotPKCS11& s = connectedSlot();
    // Both results are scripted after connectedSlot, whose own C_OpenSession would otherwise use
    // up the one scripted failure.
    fake.scriptResult("C_FindObjectsFinal", 0, 1, CKR_SESSION_CLOSED);
    fake.scriptResult("C_OpenSession", 0, 1, CKR_DEVICE_ERROR);
    CardTraceRecorder trace;
    CK_RV rv = CKR_OK;
    // The caller gets CKR_SESSION_CLOSED, the cause, and not the CKR_DEVICE_ERROR that stopped the
    // renewal.
    ASSERT_TRUE(s.pkcs11FindObjectsFinal(rv));
    EXPECT_EQ(rv, static_cast<CK_RV>(CKR_SESSION_CLOSED));
    EXPECT_FALSE(s.isConnected());
    EXPECT_TRUE(trace.hasMessage("reconnect card failed"));
    EXPECT_EQ(events->events(), SeLogEvents{lost});
    // The reaction's own calls are not handled again.
    EXPECT_EQ(lastError(s), static_cast<CK_RV>(CKR_SESSION_CLOSED));

    // The scripted failure covered one call, so an ordinary connect gets a session again; no new
    // initReader is needed.
    EXPECT_TRUE(s.cardConnect());
    EXPECT_TRUE(s.isConnected());
}

TEST_F(HwSlotPKCS11Test, TheLastErrorStaysUntilCleared)
{
    HwSlotPKCS11& s = connectedSlot();
    std::string wrong = "9999";
    std::string right = "123456";
    CK_RV rv = CKR_OK;
    ASSERT_TRUE(s.pkcs11Login(CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(wrong.data()), wrong.size(), rv));
    EXPECT_EQ(rv, static_cast<CK_RV>(CKR_PIN_INCORRECT));
    // A successful call does not reset the stored error, so the earlier wrong PIN still shows.
    // Callers that want the state of one operation clear the error before it.
    ASSERT_TRUE(s.pkcs11Login(CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(right.data()), right.size(), rv));
    EXPECT_EQ(rv, static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(lastError(s), static_cast<CK_RV>(CKR_PIN_INCORRECT));
    EXPECT_TRUE(s.hasError());
    s.clearError();
    EXPECT_EQ(lastError(s), static_cast<CK_RV>(CKR_OK));
    EXPECT_FALSE(s.hasError());
}

TEST_F(HwSlotPKCS11Test, CryptokiOperationsWorkOnTheSessionAndKeepPinsOutOfTheTrace)
{
    HwSlotPKCS11& s = connectedSlot();
    CK_OBJECT_CLASS privateKey = CKO_PRIVATE_KEY;
    CK_BBOOL yes = CK_TRUE;
    std::vector<CK_BYTE> modulus(64, 0xA5);
    CK_ATTRIBUTE keyAttributes[] = {
        {CKA_CLASS, &privateKey, sizeof privateKey},
        {CKA_SIGN, &yes, sizeof yes},
        {CKA_DECRYPT, &yes, sizeof yes},
        {CKA_MODULUS, modulus.data(), modulus.size()},
    };
    // The fake takes its lengths from the key: the 64-byte modulus makes signatures 64 bytes long,
    // and CKA_SIGN and CKA_DECRYPT permit the two operations below.
    const CK_OBJECT_HANDLE key = fake.addObject(p11Slot, keyAttributes, 4);

    CardTraceRecorder trace;
    std::string pin = "123456";
    std::string newPin = "654321";
    // Starts as an error so that CKR_OK after the login must have come from the call.
    CK_RV rv = CKR_GENERAL_ERROR;
    ASSERT_TRUE(s.pkcs11Login(CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), pin.size(), rv));
    EXPECT_EQ(rv, static_cast<CK_RV>(CKR_OK));
    // Works because connectedSlot got a read/write session; on the read-only one of a
    // write-protected token the PIN change would be refused.
    ASSERT_TRUE(s.pkcs11SetPin(reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), pin.size(),
                               reinterpret_cast<CK_UTF8CHAR_PTR>(newPin.data()), newPin.size(), rv));
    EXPECT_EQ(rv, static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(fake.userPinEquals(p11Slot, newPin.c_str()), 1);

    CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
    CK_BYTE data[] = {0x01, 0x02, 0x03};
    CK_BYTE signature[64];
    CK_ULONG signatureLength = sizeof signature;
    ASSERT_TRUE(s.pkcs11SignInit(&mechanism, key, rv));
    ASSERT_TRUE(s.pkcs11Sign(data, sizeof data, signature, &signatureLength, rv));
    EXPECT_EQ(rv, static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(signatureLength, 64u);
    // The last four bytes are the zero that ends the padding, then the data 01 02 03: the fake
    // returns the padded block itself, so the test can read what was signed.
    EXPECT_EQ(toHex(ByteBuffer(signature + 60, 4)), "00010203");

    // The fake deciphers a type-2 block of the modulus length.
    CK_BYTE block[64] = {0x00, 0x02};
    // Bytes 2 to 59 are padding and must not be zero, since the first zero after the block type
    // ends it. That zero is byte 60, leaving bytes 61 to 63 as the plain text c1c2c3.
    for (int i = 2; i < 60; ++i)
        block[i] = 0x11;
    block[60] = 0x00;
    block[61] = 0xC1;
    block[62] = 0xC2;
    block[63] = 0xC3;
    CK_BYTE plain[64];
    CK_ULONG plainLength = sizeof plain;
    ASSERT_TRUE(s.pkcs11DecryptInit(&mechanism, key, rv));
    ASSERT_TRUE(s.pkcs11Decrypt(block, sizeof block, plain, &plainLength, rv));
    EXPECT_EQ(rv, static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(toHex(ByteBuffer(plain, static_cast<int>(plainLength))), "c1c2c3");
    ASSERT_TRUE(s.pkcs11Logout(rv));
    EXPECT_EQ(rv, static_cast<CK_RV>(CKR_OK));

    EXPECT_EQ(fake.calls(), (Strings{"C_Login", "C_SetPIN", "C_SignInit", "C_Sign", "C_DecryptInit", "C_Decrypt",
                                     "C_Logout"}));
    // One session served the whole sequence. A renewal on the way would show up here as
    // hSession=2.
    for (const std::string& line : fake.logLines())
        EXPECT_NE(line.find("(hSession=1"), std::string::npos) << line;
    // Checks the old and the new PIN, as the login carries one and the PIN change both.
    for (const std::string& secret : {pin, newPin})
        EXPECT_FALSE(trace.containsText(secret)) << secret;
    EXPECT_FALSE(s.hasError());
}

TEST_F(HwSlotPKCS11Test, WithoutAControllerNoOperationReachesAModule)
{
    HwSlotPKCS11 s(7, moduleNumber, p11Slot, HWSlotParam(), nullptr);
    s.addLog(events.get());
    // An odd start value shows that operations which return false leave rv alone. Callers must
    // look at the return value before they read rv.
    CK_RV rv = 0x4711;
    CK_TOKEN_INFO info;
    EXPECT_FALSE(s.pkcs11GetTokenInfo(info, rv));
    EXPECT_FALSE(s.pkcs11Logout(rv));
    EXPECT_EQ(rv, 0x4711u);
    EXPECT_FALSE(s.isCardPresent());
    EXPECT_FALSE(s.cardConnect());
    // The events go out although no module is there, so listeners learn of the failure just as
    // they do for a real slot.
    EXPECT_EQ(events->events(), (SeLogEvents{lost, lost, absent, lost}));
    Pkcs11AttributeList search = certificates();
    EXPECT_FALSE(s.getObjectInit(search));
    EXPECT_EQ(fake.calls(), Strings{});
}

TEST_F(HwSlotPKCS11Test, FixedAnswersOfThePkcs11Kind)
{
    HwSlotPKCS11& s = makeSlot();
    fake.clearLog();

    HWSlotParam param;
    s.getSlotParam(param);
    // The slot was built with NO_KIND and port 4 but reports PKCS11 and port 0; of the parameters
    // checked here, only the path comes back as given.
    EXPECT_EQ(param.kind, HWSlotParam::PKCS11);
    EXPECT_EQ(param.path, UniString(fake.path()));
    EXPECT_EQ(param.port, 0);
    EXPECT_EQ(s.getSlotId(), 7);
    EXPECT_EQ(s.getModuleId(), moduleNumber);
    EXPECT_EQ(s.getPkcs11SlotId(), p11Slot);

    HwSlotPKCS11* self = nullptr;
    EXPECT_TRUE(s.asPKCS11(&self));
    EXPECT_EQ(self, &s);
    // With nowhere to put the pointer the answer is false, even though the slot is of this kind.
    EXPECT_FALSE(s.asPKCS11(nullptr));
    HwSlotPCSC* pcsc = nullptr;
    EXPECT_FALSE(s.asPCSC(&pcsc));

    DWORD type = 0;
    UniString name;
    ASSERT_TRUE(s.getCardTypeAndName(type, name));
    EXPECT_EQ(type, 0x10000000u);
    EXPECT_EQ(name, "CARD_TYP_PKCS11");
    type = 0;
    ASSERT_TRUE(s.getCardType(type));
    EXPECT_EQ(type, 0x10000000u);

    ByteBuffer response;
    ByteBuffer atr;
    // Raw card and reader commands have no way through PKCS#11, so the byte-level calls refuse, as
    // does the presence check that would return an ATR.
    EXPECT_FALSE(s.sendBytesToCard(bytes({0x00, 0xA4, 0x00, 0x0C}), response));
    EXPECT_FALSE(s.sendBytesToReader(bytes({0x20, 0x10, 0x00, 0x00}), response, true));
    EXPECT_FALSE(s.isCardPresent(atr));
    int protocolKind = 0;
    EXPECT_TRUE(s.getSlotType(protocolKind));
    EXPECT_EQ(protocolKind, 3);
    EXPECT_FALSE(s.closeReader());
    EXPECT_FALSE(s.reconnect());
    // Answers true but changes nothing: getSlotParam below still reports the PKCS11 kind.
    EXPECT_TRUE(s.setCtApiParam(HWSlotParam(HWSlotParam::CT_API, "/lib/other.so", 1)));
    EXPECT_FALSE(s.reservedQuery1(0));
    EXPECT_FALSE(s.reservedQuery2(0));
    s.getSlotParam(param);
    EXPECT_EQ(param.kind, HWSlotParam::PKCS11);
    // The answers above come from the slot object itself; none of them costs a call to the module.
    EXPECT_EQ(fake.calls(), Strings{});
}

// --- Object search ---

TEST_F(HwSlotPKCS11Test, SearchFindsObjectsByIndexAndReadsTheirValuesInTwoPasses)
{
    HwSlotPKCS11& s = connectedSlot();
    addCertificate({0x01}, "first certificate");
    addCertificate({0x02}, "second certificate");

    CardTraceRecorder trace;
    Pkcs11AttributeList search = certificates();
    Pkcs11AttributeList values = idAndValue();
    // The index counts from 0, so 1 means the second match. Earlier matches are stepped over one
    // by one.
    ASSERT_TRUE(s.getObjectByIndex(1, search, values)) << trace.allText();
    EXPECT_EQ(toHex(values.value), "02");
    EXPECT_EQ(textOf(values.at(1).value), "second certificate");
    EXPECT_EQ(values.count(), 2);
    // Each object found costs one C_FindObjects and two reads of the search list. Object 2 then
    // gets two more reads for the wanted values, and the search is closed, ten calls in all.
    EXPECT_EQ(fake.calls(), (Strings{"C_FindObjectsInit", "C_FindObjects", "C_GetAttributeValue",
                                     "C_GetAttributeValue", "C_FindObjects", "C_GetAttributeValue",
                                     "C_GetAttributeValue", "C_GetAttributeValue", "C_GetAttributeValue",
                                     "C_FindObjectsFinal"}));
    // The reading of the values: their lengths first, then the values into buffers of that size
    // (the search criterion is sent with its value both times).
    const Strings lines = fake.logLines();
    // Entries are type:length. CKA_CLASS (0x0) has its 8 bytes both times, while CKA_ID (0x102)
    // goes from 0 to 1 and CKA_VALUE (0x11) from 0 to 18, the length of "second certificate". The
    // search criterion is not added to the caller's list, which still counts 2.
    EXPECT_EQ(lines[7], "C_GetAttributeValue(hSession=1, hObject=2, pTemplate=[0x0:8,0x102:0,0x11:0], ulCount=3) -> 0x0");
    EXPECT_EQ(lines[8], "C_GetAttributeValue(hSession=1, hObject=2, pTemplate=[0x0:8,0x102:1,0x11:18], ulCount=3) -> 0x0");
    EXPECT_TRUE(trace.hasMessage("------Try To Find Object", "HwSlotPKCS11::getObjectInit"));
    EXPECT_EQ(trace.messages("HwSlotPKCS11::getObjectNext")[0], "------Found Object");
    EXPECT_TRUE(trace.hasMessage("TYP : CKA_VALUE", "HwSlotPKCS11::getObjectValue"));

    // Past the last object: false, and the search is ended.
    fake.clearLog();
    values = idAndValue();
    EXPECT_FALSE(s.getObjectByIndex(2, search, values));
    EXPECT_EQ(fake.calls().back(), "C_FindObjectsFinal");
    EXPECT_EQ(fake.callCount("C_FindObjectsFinal"), 1u);
    EXPECT_TRUE(values.value.isEmpty());

    fake.clearLog();
    // A negative index is refused before a search is started, so there is none to end either.
    EXPECT_FALSE(s.getObjectByIndex(-1, search, values));
    EXPECT_EQ(fake.calls(), Strings{});
}

TEST_F(HwSlotPKCS11Test, SearchStepsToTheEndAndRefusesListsOverTheLimit)
{
    HwSlotPKCS11& s = connectedSlot();
    addCertificate({0x01}, "only certificate");

    Pkcs11AttributeList search = certificates();
    ASSERT_TRUE(s.getObjectInit(search));
    CK_OBJECT_HANDLE object = 0;
    // The list passed to getObjectNext receives the values: entry 0 repeats the class searched
    // for, and entry 1 gets the certificate's value from the same step.
    Pkcs11AttributeList list = certificates();
    list.append(CKA_VALUE);
    ASSERT_TRUE(s.getObjectNext(object, list));
    EXPECT_NE(object, 0u);
    EXPECT_EQ(textOf(list.at(1).value), "only certificate");
    EXPECT_FALSE(s.getObjectNext(object, list));
    // At the end the handle is set to 0, so the one from the step before cannot be used again by
    // mistake.
    EXPECT_EQ(object, 0u);
    EXPECT_TRUE(s.getObjectEnd());
    // getObjectEnd answers true whatever the module says.
    EXPECT_TRUE(s.getObjectEnd());
    // The second end has no search to close. The module's refusal shows only in the stored error,
    // not in the return value.
    EXPECT_EQ(lastError(s), static_cast<CK_RV>(CKR_OPERATION_NOT_INITIALIZED));

    // A list always has at least one attribute; the search takes at most 100.
    fake.clearLog();
    // Starts with 1 attribute, and 100 appended ones make 101, just over the limit. Both search
    // calls check the count before they call the module.
    Pkcs11AttributeList tooLong;
    for (int i = 1; i < 101; ++i)
        tooLong.append(CKA_LABEL);
    ASSERT_EQ(tooLong.count(), 101);
    EXPECT_FALSE(s.getObjectInit(tooLong));
    EXPECT_FALSE(s.getObjectNext(object, tooLong));
    EXPECT_EQ(fake.calls(), Strings{});
    Pkcs11AttributeList longest = certificates();
    // 1 plus 99 makes exactly 100, which is still accepted. The added criteria all repeat the
    // certificate class, so the one certificate still matches.
    for (int i = 1; i < 100; ++i)
        longest.append(CKA_CLASS).setULong(CKO_CERTIFICATE);
    EXPECT_TRUE(s.getObjectInit(longest));
    EXPECT_TRUE(s.getObjectNext(object, longest));
    EXPECT_TRUE(s.getObjectEnd());
}

TEST_F(HwSlotPKCS11Test, ReadingValuesFailsCleanly)
{
    HwSlotPKCS11& s = connectedSlot();
    const CK_OBJECT_HANDLE certificate = addCertificate({0x01}, "certificate");
    Pkcs11AttributeList prefix = certificates();

    // A failure of either pass leaves the value list as it was.
    for (int skip : {0, 1}) {
        SCOPED_TRACE(skip);
        // Skip 0 fails the pass that asks for the lengths; skip 1 lets it through and fails the
        // pass that fetches the values.
        fake.scriptResult("C_GetAttributeValue", skip, 1, CKR_DEVICE_ERROR);
        Pkcs11AttributeList values = idAndValue();
        // A marker that must survive: had the read written to the list before both passes
        // succeeded, 0xEE would be gone.
        values.value = bytes({0xEE});
        EXPECT_FALSE(s.readObjectAttributes(certificate, prefix, values));
        EXPECT_EQ(toHex(values.value), "ee");
        EXPECT_TRUE(values.at(1).value.isEmpty());
        EXPECT_EQ(values.count(), 2);
        fake.clearResult("C_GetAttributeValue");
    }

    // An attribute the object does not have, or will not show, fails the read.
    Pkcs11AttributeList values = idAndValue();
    // The certificate has an ID and a value but no modulus. One missing attribute fails the whole
    // read, so callers ask for optional attributes separately.
    values.append(CKA_MODULUS);
    EXPECT_FALSE(s.readObjectAttributes(certificate, prefix, values));
    fake.setAttributeSensitive(certificate, CKA_VALUE);
    // A fresh list without the modulus, so that the sensitive value is the one reason left for the
    // failure.
    values = idAndValue();
    EXPECT_FALSE(s.getObjectValue(certificate, values));
    EXPECT_EQ(lastError(s), static_cast<CK_RV>(CKR_ATTRIBUTE_SENSITIVE));

    fake.clearLog();
    // 0 is no valid object handle in PKCS#11 and is what getObjectNext leaves at the end of a
    // search; it is refused without asking the module.
    EXPECT_FALSE(s.getObjectValue(0, values));
    EXPECT_EQ(fake.calls(), Strings{});
}
