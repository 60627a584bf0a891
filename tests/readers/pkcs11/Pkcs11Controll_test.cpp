/*
 * Exercises the controller that registers PKCS#11 modules by path, initialises them and forwards
 * Cryptoki calls to the one picked by its module number. A typical test scripts the fake module,
 * adds it with addSlot and then compares three views of the same action: the returned value, the
 * fake's own call log and the recorded trace lines. What init reads, such as versions and
 * manufacturer, must be scripted before the add. Numbers start at 2 in each controller, rise with
 * each successful add and are not given out again after an erase. The last test checks the trace
 * line for return codes without a module.
 */
#include "readers/pkcs11/Pkcs11Controll.h"

#include "foundation/threads/CwlThInvocation.h"
#include "readers/pkcs11/Pkcs11ReturnCodes.h"

#include "support/CardTraceRecorder.h"
#include "support/ScratchDir.h"
#include "support/pkcs11/FakeP11Module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A slot with a token in it. A test that needs an empty reader leaves CKF_TOKEN_PRESENT out, as
// SlotIds does for its second slot.
constexpr CK_FLAGS readerFlags = CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE | CKF_HW_SLOT;

// The fake module opened by the test (so its state and log outlive the controller's hold on it).
class Pkcs11ControllTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a fake
    // that did not open.
    void SetUp() override { ASSERT_TRUE(fake.isOpen()) << fake.error(); }

    // Adds the fake and gives its module number.
    int addFake()
    {
        // A failed add is reported but does not end the helper. Numbers rise, so the last one
        // listed belongs to the newest module; -1 stands for an empty registry.
        EXPECT_TRUE(controll.addSlot(fake.path(), true, true));
        std::vector<int> numbers;
        controll.getModuleNumbers(numbers);
        return numbers.empty() ? -1 : numbers.back();
    }

    // Declared before the controller because members are destroyed in reverse order: the
    // controller finalizes its modules while the fake is still open.
    FakeP11Module fake;
    Pkcs11Controll controll;
};

// A text blank-padded to a 32-byte Cryptoki field.
std::string padded(std::string text)
{
    // "Personal module" has 15 characters and gets 17 blanks. The trace shows these fields with
    // their padding, so the expected lines need it too.
    text.resize(32, ' ');
    return text;
}

} // namespace

TEST_F(Pkcs11ControllTest, InitTracesTheModuleAndClassifiesIt)
{
    // These four settings are read during addSlot, so they stand before addFake. The text goes on
    // after the known prefix, which is enough for this kind.
    fake.setManufacturerID("Nexus Technology GmbH");
    fake.setLibraryDescription("Personal module");
    fake.setLibraryVersion(4, 7);
    fake.setFunctionListVersion(2, 11);
    CardTraceRecorder trace;
    const int number = addFake();
    EXPECT_EQ(number, 2);
    int kind = -1;
    ASSERT_TRUE(controll.getModuleKind(number, kind));
    EXPECT_EQ(kind, PKCS11_MODULE_ID_PERSONAL);

    // The three versions all differ, 2.11 for the function list, 2.20 for Cryptoki and 4.7 for the
    // library, so a line that printed the wrong one would be noticed.
    for (const char* line : {"trying to add slot (" /* path follows */, "C_Initialize : CKR_RV == CKR_OK",
                             "function_listVersion : V2.11", "C_GetInfo : CKR_RV == CKR_OK",
                             "cryptokiVersion    : V2.20", "libraryVersion     : V4.7",
                             "module: PKCS11_MODULE_ID_PERSONAL", "C_Initialize : success"})
        EXPECT_TRUE(trace.containsText(line)) << line << "\n" << trace.allText();
    EXPECT_TRUE(trace.hasMessage("manufacturerID     : " + padded("Nexus Technology GmbH")));
    EXPECT_TRUE(trace.hasMessage("libraryDescription : " + padded("Personal module")));
    EXPECT_EQ(fake.callCount("C_Initialize"), 1u);
    // A registered module stays initialised; C_Finalize is due only when it is erased, refused
    // after a successful C_Initialize, or its controller is destroyed.
    EXPECT_EQ(fake.callCount("C_Finalize"), 0u);
}

TEST_F(Pkcs11ControllTest, RegistryNumbersPathsAndDuplicates)
{
    ScratchDir dir;
    // Two copies whose names differ only in case are two files here, and each must get its own
    // entry.
    const std::string upper = dir.copyIn(fake.path(), "LIBFAKE.so");
    const std::string lower = dir.copyIn(fake.path(), "libfake.so");
    ASSERT_FALSE(upper.empty());
    ASSERT_FALSE(lower.empty());

    // The failing add comes first, so that the next module getting number 2 shows that no number
    // was spent on it.
    EXPECT_FALSE(controll.addSlot((dir / "missing.so"), true, true));  // uses no number
    EXPECT_TRUE(controll.addSlot(lower, true, false));
    {
        CardTraceRecorder trace;
        // The same path with the first filter flag reversed. If the duplicate overwrote the entry,
        // getSlotFilter(2) below would report removable as false.
        EXPECT_FALSE(controll.addSlot(lower, false, false));
        EXPECT_TRUE(trace.hasMessage("pkcs11 slot already exist"));
    }
    EXPECT_TRUE(controll.addSlot(upper, false, true));  // differs in case only: another module

    std::vector<int> numbers;
    controll.getModuleNumbers(numbers);
    EXPECT_EQ(numbers, (std::vector<int>{2, 3}));
    std::string path;
    ASSERT_TRUE(controll.getModulePath(2, path));
    EXPECT_EQ(path, lower);
    ASSERT_TRUE(controll.getModulePath(3, path));
    EXPECT_EQ(path, upper);
    EXPECT_FALSE(controll.getModulePath(4, path));

    bool removable = false;
    bool hardware = false;
    // Module 2 was added with true and false, module 3 with false and true, so swapping the two
    // flags would fail for both.
    ASSERT_TRUE(controll.getSlotFilter(2, removable, hardware));
    EXPECT_TRUE(removable);  // the duplicate add did not touch the registered module
    EXPECT_FALSE(hardware);
    ASSERT_TRUE(controll.getSlotFilter(3, removable, hardware));
    EXPECT_FALSE(removable);
    EXPECT_TRUE(hardware);
    EXPECT_FALSE(controll.getSlotFilter(1, removable, hardware));

    EXPECT_TRUE(controll.hasModule(lower));
    // Paths are compared as exact text: other case or an added slash at the end makes it an
    // unregistered path.
    EXPECT_FALSE(controll.hasModule((dir / "LibFake.so")));
    EXPECT_FALSE(controll.hasModule(lower + "/"));
}

TEST_F(Pkcs11ControllTest, EraseFinalizesOnceAndTheNumberIsDeadForGood)
{
    fake.addSlot(1, "Reader", readerFlags);
    const int number = addFake();
    {
        CardTraceRecorder trace;
        EXPECT_TRUE(controll.eraseSlot(fake.path()));
        EXPECT_TRUE(trace.hasMessage("eraseing"));
        // Counts the lines instead of only looking for one, since a second finalize on the way out
        // would otherwise go unseen.
        EXPECT_EQ(std::ranges::count(trace.messages(), std::string("C_Finalize : CKR_RV == CKR_OK")), 1);
    }
    // Can still be read after the erase because the fixture holds the module open itself.
    EXPECT_EQ(fake.callCount("C_Finalize"), 1u);
    EXPECT_EQ(fake.isInitialized(), 0);
    EXPECT_FALSE(controll.eraseSlot(fake.path()));
    EXPECT_FALSE(controll.hasModule(fake.path()));

    // A wrapper with the erased number calls nothing and writes no CKR line.
    const unsigned long calls = fake.callCount("C_GetSlotInfo");
    // Started after the erase, so its C_Finalize line is not recorded here and the search for
    // CKR_RV judges only the two wrapper calls.
    CardTraceRecorder trace;
    CK_SLOT_INFO info;
    EXPECT_EQ(controll.C_GetSlotInfo(number, 1, &info), static_cast<CK_RV>(CKR_GENERAL_ERROR));
    CK_ULONG count = 0;
    EXPECT_EQ(controll.C_GetSlotList(number, CK_FALSE, nullptr, &count), static_cast<CK_RV>(CKR_GENERAL_ERROR));
    EXPECT_EQ(fake.callCount("C_GetSlotInfo"), calls);
    EXPECT_FALSE(trace.containsText("CKR_RV"));
    int kind = 0;
    EXPECT_FALSE(controll.getModuleKind(number, kind));

    // Added again, the module gets a new number.
    EXPECT_EQ(addFake(), number + 1);
    // The same module is initialised a second time, which works because the erase finalized it
    // first.
    EXPECT_EQ(fake.callCount("C_Initialize"), 2u);
}

TEST_F(Pkcs11ControllTest, DestroyingTheControllerFinalizesEveryModuleOnce)
{
    {
        // Ends with the block, so its destructor has run before the counts are read. The fixture's
        // own controller holds no module in this test.
        Pkcs11Controll local;
        EXPECT_TRUE(local.addSlot(fake.path(), true, true));
    }
    EXPECT_EQ(fake.callCount("C_Initialize"), 1u);
    EXPECT_EQ(fake.callCount("C_Finalize"), 1u);
    EXPECT_EQ(fake.isInitialized(), 0);
}

// Modules that init refuses: each leaves the controller empty, calls C_Finalize exactly when
// C_Initialize had succeeded, and unloads the module.
TEST_F(Pkcs11ControllTest, RefusedModules)
{
    struct Case {
        const char* name;
        const char* scriptedFunction;  // null: refused for its cryptokiVersion 1.x
        std::vector<std::string> lines;
        std::vector<std::string> calls;
    };
    // C_GetFunctionList leads each call list because loading reads the version through it. A
    // failed C_Initialize is not followed by C_Finalize, as there is nothing to finalize; a failed
    // C_GetInfo or a wrong version comes after a successful C_Initialize and so must be followed
    // by it.
    const Case cases[] = {
        {"cryptoki 1.x", nullptr,
         {"cryptokiVersion    : V1.0", "wrong cryptokiVersion", "PKC_module_id == 0", "Pkcs11ControllOne::init () failed"},
         {"C_GetFunctionList", "C_Initialize", "C_GetInfo", "C_Finalize"}},
        {"C_Initialize fails", "C_Initialize",
         {"C_Initialize : CKR_RV == CKR_DEVICE_ERROR", "PKC_do_final == false", "C_Initialize : failed",
          "Pkcs11ControllOne::init () failed"},
         {"C_GetFunctionList", "C_Initialize"}},
        {"C_GetInfo fails", "C_GetInfo",
         {"C_GetInfo : CKR_RV == CKR_DEVICE_ERROR", "C_Finalize : CKR_RV == CKR_OK", "Pkcs11ControllOne::init () failed"},
         {"C_GetFunctionList", "C_Initialize", "C_GetInfo", "C_Finalize"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes back the previous case's script and call log; without it the exact comparison of
        // calls below would also see the earlier cases.
        fake.reset();
        if (c.scriptedFunction == nullptr)
            fake.setCryptokiVersion(1, 0);
        else
            fake.scriptResult(c.scriptedFunction, 0, -1, CKR_DEVICE_ERROR);
        CardTraceRecorder trace;
        EXPECT_FALSE(controll.addSlot(fake.path(), true, true));
        for (const std::string& line : c.lines)
            EXPECT_TRUE(trace.hasMessage(line)) << line << "\n" << trace.allText();
        // The line with the module's kind is written only for a module that is accepted.
        EXPECT_FALSE(trace.containsText("module: "));
        // Compares the whole sequence, so an extra call or another order fails as well as a
        // missing one.
        EXPECT_EQ(fake.calls(), c.calls);
        EXPECT_FALSE(controll.hasModule(fake.path()));
    }
    // None of the refused adds used a number.
    fake.reset();
    // After three refusals the first accepted module still gets 2.
    EXPECT_EQ(addFake(), 2);
}

TEST_F(Pkcs11ControllTest, BlankManufacturerIsKnownByTheModuleFileName)
{
    ScratchDir dir;
    struct Case {
        const char* fileName;
        int kind;
        const char* moduleLine;
    };
    // Only the exact file name counts: the second case contains the known name between "lib" and
    // ".so" and stays unknown. In the third the backslash is an ordinary character of a Linux file
    // name, yet the part after it is what gets compared.
    const Case cases[] = {
        {"zka_pkcs11.dll", PKCS11_MODULE_ID_ZKA, "module: PKCS11_MODULE_ID_ZKA"},
        {"libzka_pkcs11.so", PKCS11_MODULE_ID_UNKNOWN, "module: PKCS11_MODULE_ID_UNKNOWN"},
        {"modules\\zka_pkcs11.dll", PKCS11_MODULE_ID_ZKA, "module: PKCS11_MODULE_ID_ZKA"},  // "\" separates too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        const std::string path = dir.copyIn(fake.path(), c.fileName);
        ASSERT_FALSE(path.empty());
        // Each copy is a separate loaded instance, so the blank manufacturer must be set on the
        // copy, not on the fixture's fake, and before addSlot reads it.
        FakeP11Module copy(path);
        ASSERT_TRUE(copy.isOpen()) << copy.error();
        copy.setManufacturerID("");
        CardTraceRecorder trace;
        ASSERT_TRUE(controll.addSlot(path, true, true));
        EXPECT_TRUE(trace.hasMessage("manufacturerID     : " + padded("")));
        EXPECT_TRUE(trace.hasMessage(c.moduleLine)) << trace.allText();
        std::vector<int> numbers;
        controll.getModuleNumbers(numbers);
        int kind = 0;
        // Each case erases its module at the end, so the list holds a single number here: 2, then
        // 3, then 4.
        ASSERT_TRUE(controll.getModuleKind(numbers.back(), kind));
        EXPECT_EQ(kind, c.kind);
        EXPECT_TRUE(controll.eraseSlot(path));
    }
}

TEST_F(Pkcs11ControllTest, OpenLimitModuleLoadsWithoutAModuleLine)
{
    fake.setManufacturerID("OPENLiMiT SignCubes GmbH");
    CardTraceRecorder trace;
    const int number = addFake();
    int kind = 0;
    ASSERT_TRUE(controll.getModuleKind(number, kind));
    EXPECT_EQ(kind, PKCS11_MODULE_ID_OPENLIMIT);
    // This kind is recognised but gets no line of its own. The success line checked next shows
    // that init ran to its end, so the missing line does not come from a refusal.
    EXPECT_FALSE(trace.containsText("module: "));
    EXPECT_TRUE(trace.hasMessage("C_Initialize : success"));
}

TEST_F(Pkcs11ControllTest, SlotIds)
{
    const int number = addFake();
    // Filled beforehand so that the check for empty shows that the call clears the caller's list,
    // even when it returns false.
    std::vector<CK_SLOT_ID> ids{99};
    EXPECT_FALSE(controll.getPkcs11ReaderIDs(number, ids, false));  // a module without slots
    EXPECT_TRUE(ids.empty());

    fake.addSlot(5, "first", readerFlags);
    // No token present: listed when all slots are asked for, left out when the last argument is
    // true.
    fake.addSlot(1, "second", CKF_REMOVABLE_DEVICE | CKF_HW_SLOT);
    fake.addSlot(9, "third", readerFlags);
    CardTraceRecorder trace;
    ASSERT_TRUE(controll.getPkcs11ReaderIDs(number, ids, false));
    // The ids keep the order in which the module reports them; they are not sorted.
    EXPECT_EQ(ids, (std::vector<CK_SLOT_ID>{5, 1, 9}));
    EXPECT_EQ(std::ranges::count(trace.messages(), std::string("C_GetSlotList : CKR_RV == CKR_OK")), 2);  // the wrapper's line and its caller's
    ASSERT_TRUE(controll.getPkcs11ReaderIDs(number, ids, true));
    EXPECT_EQ(ids, (std::vector<CK_SLOT_ID>{5, 9}));
    // An unknown module number also clears the list, so the ids 5 and 9 of the call before do not
    // linger.
    EXPECT_FALSE(controll.getPkcs11ReaderIDs(number + 1, ids, false));
    EXPECT_TRUE(ids.empty());

    // A module that fills three entries but leaves the count at 1000.
    fake.setSlotListLeavesCount(1);
    ASSERT_TRUE(controll.getPkcs11ReaderIDs(number, ids, false));
    EXPECT_EQ(ids, (std::vector<CK_SLOT_ID>{5, 1, 9}));
    // The list is requested with room for 1000 ids. This module leaves that number standing, so
    // the returned count alone would suggest 1000 slots, while the result must hold just the three
    // filled entries.
    EXPECT_NE(fake.log().find("C_GetSlotList(tokenPresent=0, pSlotList=set, ulCount=1000)"), std::string::npos);
}

TEST_F(Pkcs11ControllTest, ModuleWithMoreThanAThousandSlotsListsNone)
{
    // Ids 0 to 1000 make 1001 slots, one more than the 1000 places the controller offers.
    for (CK_SLOT_ID id = 0; id < 1001; ++id)
        fake.addSlot(id, "", readerFlags);
    const int number = addFake();
    std::vector<CK_SLOT_ID> ids;
    CardTraceRecorder trace;
    // When the module answers that the buffer is too small, the result is an empty list and false,
    // not the first thousand ids.
    EXPECT_FALSE(controll.getPkcs11ReaderIDs(number, ids, false));
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(std::ranges::count(trace.messages(), std::string("C_GetSlotList : CKR_RV == CKR_BUFFER_TOO_SMALL")), 2);
}

// The wrappers hand arguments and results through unchanged: a whole token session.
TEST_F(Pkcs11ControllTest, WrappersCallTheModuleWithTheCallersArguments)
{
    fake.addSlot(3, "Reader", readerFlags);
    fake.setToken(3, "Signer", CKF_TOKEN_INITIALIZED | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED, 4, 8);
    CK_BBOOL yes = CK_TRUE;
    CK_BYTE id[] = {0x45};
    // Its length matters more than its content: the signature below comes out as long as this
    // modulus, 64 bytes.
    CK_BYTE modulus[64] = {0xC1};
    // CKA_PRIVATE hides the key from searches until the user has logged in, which the two searches
    // below depend on.
    CK_ATTRIBUTE key[] = {{CKA_SIGN, &yes, 1}, {CKA_DECRYPT, &yes, 1}, {CKA_PRIVATE, &yes, 1},
                          {CKA_ID, id, 1},      {CKA_MODULUS, modulus, sizeof modulus}};
    const CK_OBJECT_HANDLE hKey = fake.addObject(3, key, 5);
    const int number = addFake();

    CK_SLOT_INFO slotInfo;
    ASSERT_EQ(controll.C_GetSlotInfo(number, 3, &slotInfo), static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(slotInfo.flags, readerFlags);
    CK_TOKEN_INFO tokenInfo;
    ASSERT_EQ(controll.C_GetTokenInfo(number, 3, &tokenInfo), static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(tokenInfo.label), 6), "Signer");
    // Slot 4 does not exist. The module's own code comes back, not the CKR_GENERAL_ERROR that the
    // controller uses for calls it cannot make.
    EXPECT_EQ(controll.C_GetTokenInfo(number, 4, &tokenInfo), static_cast<CK_RV>(CKR_SLOT_ID_INVALID));

    CardTraceRecorder trace;
    CK_SESSION_HANDLE session = 0;
    ASSERT_EQ(controll.C_OpenSession(number, 3, CKF_SERIAL_SESSION, &session), static_cast<CK_RV>(CKR_OK));
    EXPECT_TRUE(trace.hasMessage("hSession == 00000001"));
    // Flag 0x4 is CKF_SERIAL_SESSION as passed in. The controller adds the last two arguments
    // itself: no application pointer, but a notify callback.
    EXPECT_NE(fake.log().find("C_OpenSession(slotID=3, flags=0x4, pApplication=NULL, Notify=set)"), std::string::npos);

    // The private key is found only after the login.
    CK_ATTRIBUTE search[] = {{CKA_ID, id, 1}};
    CK_OBJECT_HANDLE found[2] = {0, 0};
    // Starts at 9 so that the 0 expected below must have been written by the call.
    CK_ULONG foundCount = 9;
    ASSERT_EQ(controll.C_FindObjectsInit(number, session, search, 1), static_cast<CK_RV>(CKR_OK));
    ASSERT_EQ(controll.C_FindObjects(number, session, found, 2, &foundCount), static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(foundCount, 0u);
    // A session can have only one search open, so this one must end before the second
    // C_FindObjectsInit.
    ASSERT_EQ(controll.C_FindObjectsFinal(number, session), static_cast<CK_RV>(CKR_OK));
    CK_UTF8CHAR pin[] = {'1', '2', '3', '4', '5', '6'};
    ASSERT_EQ(controll.C_Login(number, session, CKU_USER, pin, sizeof pin), static_cast<CK_RV>(CKR_OK));
    ASSERT_EQ(controll.C_FindObjectsInit(number, session, search, 1), static_cast<CK_RV>(CKR_OK));
    ASSERT_EQ(controll.C_FindObjects(number, session, found, 2, &foundCount), static_cast<CK_RV>(CKR_OK));
    ASSERT_EQ(foundCount, 1u);
    EXPECT_EQ(found[0], hKey);
    ASSERT_EQ(controll.C_FindObjectsFinal(number, session), static_cast<CK_RV>(CKR_OK));

    CK_BYTE idBuffer[4] = {};
    // The length goes in as the room available, 4, and comes back as the size of the value, 1.
    CK_ATTRIBUTE read[] = {{CKA_ID, idBuffer, sizeof idBuffer}};
    ASSERT_EQ(controll.C_GetAttributeValue(number, session, hKey, read, 1), static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(read[0].ulValueLen, 1u);
    EXPECT_EQ(idBuffer[0], 0x45);

    CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
    CK_BYTE data[] = {0xAA, 0xBB};
    CK_BYTE signature[128];
    // Room for 128 bytes on the way in, the signature's real length of 64 on the way out.
    CK_ULONG signatureLength = sizeof signature;
    ASSERT_EQ(controll.C_SignInit(number, session, &mechanism, hKey), static_cast<CK_RV>(CKR_OK));
    ASSERT_EQ(controll.C_Sign(number, session, data, sizeof data, signature, &signatureLength), static_cast<CK_RV>(CKR_OK));
    ASSERT_EQ(signatureLength, sizeof modulus);
    // The fake returns the PKCS#1 v1.5 padded block itself: 00 01 at the start and the two data
    // bytes at the end, at 62 and 63 of 64. This shows that data and length arrived unchanged.
    EXPECT_EQ(signature[0], 0x00);
    EXPECT_EQ(signature[1], 0x01);
    EXPECT_EQ(signature[62], 0xAA);
    EXPECT_EQ(signature[63], 0xBB);

    CK_BYTE block[64];
    // Builds a PKCS#1 v1.5 encryption block: 00 02, non-zero filler from 2 to 59, a zero at 60 as
    // separator, then the message. The filler must not be zero, or the message would seem to start
    // earlier.
    std::memset(block, 0x5A, sizeof block);
    block[0] = 0x00;
    block[1] = 0x02;
    block[60] = 0x00;
    CK_BYTE plain[256];
    CK_ULONG plainLength = sizeof plain;
    ASSERT_EQ(controll.C_DecryptInit(number, session, &mechanism, hKey), static_cast<CK_RV>(CKR_OK));
    ASSERT_EQ(controll.C_Decrypt(number, session, block, sizeof block, plain, &plainLength), static_cast<CK_RV>(CKR_OK));
    // Bytes 61 to 63 follow the separator, hence 3.
    EXPECT_EQ(plainLength, 3u);

    ASSERT_EQ(controll.C_Logout(number, session), static_cast<CK_RV>(CKR_OK));
    // Repeating the logout, and the close below, shows that the module's refusals come through as
    // they are and are traced by name.
    EXPECT_EQ(controll.C_Logout(number, session), static_cast<CK_RV>(CKR_USER_NOT_LOGGED_IN));
    ASSERT_EQ(controll.C_CloseSession(number, session), static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(controll.C_CloseSession(number, session), static_cast<CK_RV>(CKR_SESSION_HANDLE_INVALID));
    EXPECT_EQ(fake.sessionCount(), 0);

    for (const char* line : {"C_FindObjectsInit : CKR_RV == CKR_OK", "C_GetAttributeValue : CKR_RV == CKR_OK",
                             "C_SignInit : CKR_RV == CKR_OK", "C_Sign : CKR_RV == CKR_OK",
                             "C_DecryptInit : CKR_RV == CKR_OK", "C_Decrypt : CKR_RV == CKR_OK",
                             "C_Logout : CKR_RV == CKR_USER_NOT_LOGGED_IN",
                             "C_CloseSession : CKR_RV == CKR_SESSION_HANDLE_INVALID"})
        EXPECT_TRUE(trace.hasMessage(line)) << line;
}

TEST_F(Pkcs11ControllTest, WrappersReturnTheModulesValueUnchangedAndRefuseWhatTheyCannotCall)
{
    fake.addSlot(1, "Reader", readerFlags);
    const int number = addFake();
    CardTraceRecorder trace;

    // This value has no name in the trace table. It must reach the caller unchanged although no
    // CKR_RV line is written for it. Session 7 was never opened; the scripted result answers
    // instead.
    fake.scriptResult("C_FindObjectsFinal", 0, 1, 0x80000001UL);
    EXPECT_EQ(controll.C_FindObjectsFinal(number, 7), 0x80000001UL);
    fake.scriptResult("C_CloseSession", 0, 1, CKR_FUNCTION_REJECTED);
    EXPECT_EQ(controll.C_CloseSession(number, 7), static_cast<CK_RV>(CKR_FUNCTION_REJECTED));
    EXPECT_FALSE(trace.containsText("CKR_RV"));

    // A null info pointer is refused before the module is asked.
    EXPECT_EQ(controll.C_GetSlotInfo(number, 1, nullptr), static_cast<CK_RV>(CKR_GENERAL_ERROR));
    EXPECT_EQ(controll.C_GetTokenInfo(number, 1, nullptr), static_cast<CK_RV>(CKR_GENERAL_ERROR));
    EXPECT_EQ(fake.callCount("C_GetSlotInfo"), 0u);
    EXPECT_EQ(fake.callCount("C_GetTokenInfo"), 0u);

    // A module without the entry point: 5, and neither a call nor a line.
    Pkcs11Controll minimal;
    // This controller counts for itself, so its first module is number 2, the number used in the
    // calls below.
    ASSERT_TRUE(minimal.addSlot(FakeP11Module::requiredOnlyPath(), true, true));
    // Drops the lines of the add, which include CKR_RV lines from initialisation and would spoil
    // the two checks at the end.
    trace.clear();
    CK_SESSION_HANDLE session = 77;
    EXPECT_EQ(minimal.C_OpenSession(2, 1, CKF_SERIAL_SESSION, &session), static_cast<CK_RV>(CKR_GENERAL_ERROR));
    // A call that never reaches the module leaves the caller's output variable as it was.
    EXPECT_EQ(session, 77u);
    EXPECT_EQ(minimal.C_Login(2, session, CKU_USER, nullptr, 0), static_cast<CK_RV>(CKR_GENERAL_ERROR));
    EXPECT_FALSE(trace.containsText("CKR_RV"));
    EXPECT_FALSE(trace.containsText("hSession"));
}

TEST_F(Pkcs11ControllTest, PinsNeverReachTheTrace)
{
    fake.addSlot(1, "Reader", readerFlags);
    fake.setPins(1, "918273", nullptr);
    const int number = addFake();
    CK_SESSION_HANDLE session = 0;
    ASSERT_EQ(controll.C_OpenSession(number, 1, CKF_SERIAL_SESSION | CKF_RW_SESSION, &session),
              static_cast<CK_RV>(CKR_OK));

    // Started after C_OpenSession, so the hSession line expected below comes from the calls that
    // carry a PIN, not from the opening.
    CardTraceRecorder trace;
    std::string oldPin = "918273";
    std::string newPin = "564738";
    // Cryptoki takes a non-const pointer, which is why the PINs are std::string variables and not
    // literals.
    auto bytesOf = [](std::string& pin) { return reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()); };
    EXPECT_EQ(controll.C_Login(number, session, CKU_USER, bytesOf(oldPin), oldPin.size()), static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(controll.C_SetPIN(number, session, bytesOf(oldPin), oldPin.size(), bytesOf(newPin), newPin.size()),
              static_cast<CK_RV>(CKR_OK));
    // Shows that old and new PIN reached the module in the right order; otherwise the search for
    // them below would prove little.
    EXPECT_EQ(fake.userPinEquals(1, "564738"), 1);

    const std::string text = trace.allText();
    EXPECT_TRUE(trace.hasMessage("hSession == 00000001"));
    EXPECT_TRUE(trace.hasMessage("C_Login : CKR_RV == CKR_OK"));
    EXPECT_TRUE(trace.hasMessage("C_SetPIN : CKR_RV == CKR_OK"));
    // Looks for each PIN as text and for its first three digits as hex, with and without blanks:
    // "918" is 39 31 38. Three digits are enough to catch a dump that was cut short.
    for (const char* secret : {"918273", "564738", "39 31 38", "35 36 34", "393138", "353634"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
        // The fake's own log is held to the same rule, since failing tests print such texts.
        EXPECT_EQ(fake.log().find(secret), std::string::npos) << secret;
    }
}

TEST(Pkcs11ReturnCodes, TraceLinesForTheNamedValuesOnly)
{
    struct Case {
        CK_RV rv;
        const char* line;  // null: no line
    };
    // 0x80000000 itself has a name, while the next value up has none: names are matched exactly,
    // not by range.
    const Case cases[] = {
        {CKR_OK, "C_Login : CKR_RV == CKR_OK"},
        {CKR_PIN_LOCKED, "C_Login : CKR_RV == CKR_PIN_LOCKED"},
        {CKR_SESSION_READ_ONLY, "C_Login : CKR_RV == CKR_SESSION_READ_ONLY"},
        {CKR_MUTEX_NOT_LOCKED, "C_Login : CKR_RV == CKR_MUTEX_NOT_LOCKED"},
        {0x80000000UL, "C_Login : CKR_RV == CKR_VENDOR_DEFINED"},
        {0x80000001UL, nullptr},
        {CKR_FUNCTION_REJECTED, nullptr},
        {CKR_NO_EVENT, nullptr},
        {0x1B8UL, nullptr},  // CKR_PIN_TOO_WEAK came after version 2.20
    };
    for (const Case& c : cases) {
        // A new recorder for each case, so that a line from an earlier value can neither satisfy
        // nor fail this one.
        CardTraceRecorder trace;
        {
            // The inner block ends the invocation before the messages are read. A value without a
            // name must leave the list quite empty, so opening and closing the scope may not add a
            // message either.
            CwlThInvocation scope("Test::traceCkRv");
            traceCkRv(&scope, "C_Login", c.rv);
        }
        if (c.line == nullptr)
            EXPECT_TRUE(trace.messages().empty()) << std::hex << c.rv;
        else
            EXPECT_TRUE(trace.hasMessage(c.line)) << trace.allText();
    }
}
