// The slot handler's PKCS#11 readers over the fake module: adding a module and its slots,
// erasing it, and the PKCS#11 forwarders.
#include "readers/handler/HWSlotHandler.h"

#include "platform/DynLib.h"
#include "platform/Refusals.h"
#include "sim/fakepcsc/FakePcscLibrary.h"
#include "support/AccessList.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/HandlerLists.h"
#include "support/OtherUser.h"
#include "support/ScratchDir.h"
#include "support/TestLibraryHandle.h"
#include "support/pkcs11/FakeP11Module.h"
#include "support/readers/RecordingSeLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Strings = std::vector<std::string>;

// The two later flags are what a slot needs to pass the handler's filters. The token flag just
// says a card is inserted, and a slot without it is still taken as a reader.
constexpr CK_FLAGS readerFlags = CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE | CKF_HW_SLOT;

// Expected event patterns: a change of the configured modules raises paramsChanged once, followed
// by one slotsChanged for each slot that came or went. Adding a module with three usable slots
// therefore gives four events.
const SeLogEvent paramsChanged{LG_HWSH_PARAMLIST_CHANGED, false};
const SeLogEvent slotsChanged{LG_HWSH_SLOTLIST_CHANGED, false};

// Each test gets a fresh handler over its own fakes. The member order matters: members are
// destroyed in reverse, so the handler goes first, while the event log, both fake libraries and
// the trace it may still use are alive.
class HandlerPkcs11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test dereferences a
        // handler that was never created.
        ASSERT_TRUE(fake.isOpen()) << fake.error();
        ASSERT_TRUE(pcsc.isOpen()) << pcsc.error();
        fake.setManufacturerID("Nexus");
        // Created here and not in an initializer, so that the fake PC/SC library is known to be
        // open before its path is handed over.
        handler = std::make_unique<HWSlotHandler>(pcsc.path());
        handler->addLogI(events.get());
    }

    Strings configured() { return configuredReaders(*handler); }
    // The leading :: is needed. Inside the class the plain name finds this member first, which
    // takes no argument, and the support function would be hidden.
    Strings slotList() { return ::slotList(*handler); }

    // The fake's one removable hardware slot added as a module: that slot's id.
    int addReader()
    {
        fake.addSlot(1, "Fake Reader", readerFlags);
        // EXPECT rather than ASSERT, because the fatal macros return without a value and do not
        // compile in a function that returns int.
        EXPECT_TRUE(handler->addSlot(HWSlotParam(HWSlotParam::PKCS11, fake.path(), 0)));
        // Stays 0 if the lookup fails. Handler ids start at 2 in these tests, so a 0 cannot pass
        // for a real slot.
        int id = 0;
        // The new slot is the last in the list, so its index is the count less one; the handler
        // translates that position into the id which the other calls take.
        EXPECT_TRUE(handler->getHwSlotId(handler->getSlotCount() - 1, id));
        return id;
    }

    CardTraceRecorder trace;
    FakeP11Module fake;
    FakePcscLibrary pcsc;
    RP<RecordingSeLog> events = new RecordingSeLog;
    std::unique_ptr<HWSlotHandler> handler;
};

// Cryptoki takes PINs as non-const unsigned bytes with a separate length, hence the non-const
// reference. The pointer is good as long as the string lives and is not resized.
CK_UTF8CHAR_PTR pinBytes(std::string& pin)
{
    return reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data());
}

// A module that is not loaded: added as a configured reader, it is refused with its reason traced
// (paths shown escaped) and noted for the holder with the file and why, and nothing of it is
// loaded.
void expectRefusedAndTold(HWSlotHandler& handler, CardTraceRecorder& trace, const std::string& path,
                          const std::string& why)
{
    // Both records are emptied first, so the single refusal and the trace line checked below can
    // come from nothing but this addSlot call.
    platform::forgetRefusalsForTests();
    trace.clear();
    EXPECT_FALSE(handler.addSlot(HWSlotParam(HWSlotParam::PKCS11, path, 0)));
    EXPECT_FALSE(TestLibraryHandle::isLoaded(path)) << "its code ran as the holder";
    // The reason is escaped as well as the path, since it may quote a folder name. The noted
    // refusal compared further down keeps the path as it is, unescaped.
    EXPECT_TRUE(trace.hasMessage("PKCS#11 module refused: " + platform::shownPath(path) + " (" +
                                     platform::shownPath(why) + ")",
                                 "Pkcs11BaseDll::initPkcs11Dll"))
        << trace.allText();
    const std::vector<platform::Refusal> told = platform::takeRefusals();
    // Guards the told[0] accesses. It leaves this helper, not the calling test, which carries on
    // with its next case.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].path, path);
    EXPECT_EQ(platform::reasonWords(told[0].reason, told[0].folder), why);
    EXPECT_EQ(told[0].lost, platform::RefusedContent::readerLibrary);
}

} // namespace

// Follows one module through its whole life: added, offered again, extended by a slot, erased and
// added anew. The steps build on each other, as the ids expected later depend on how many slots
// were accepted before.
TEST_F(HandlerPkcs11Test, ModuleBringsItsRemovableHardwareSlotsAndLeavesWithThem)
{
    fake.addSlot(1, "Reader One", readerFlags);
    fake.addSlot(2, "Soft Token", CKF_TOKEN_PRESENT);                  // refused by the filters
    fake.addSlot(3, "Reader Two", CKF_REMOVABLE_DEVICE | CKF_HW_SLOT);  // empty, still a reader
    fake.addSlot(4, "Reader One", readerFlags);

    ASSERT_TRUE(handler->addSlot(HWSlotParam(HWSlotParam::PKCS11, fake.path(), 0))) << trace.allText();
    // One configured entry stands for the module, however many slots it brings.
    EXPECT_EQ(configured(), Strings{"3 " + fake.path() + " 0"});
    // The refused slot uses no id.
    EXPECT_EQ(slotList(), (Strings{"2:Reader One", "3:Reader Two", "4:Reader One 1"}));
    EXPECT_EQ(events->events(), (SeLogEvents{paramsChanged, slotsChanged, slotsChanged, slotsChanged}));
    // Every slot is reported as found, but just the accepted ones as added. The third message
    // belongs to the soft token: found, with no "adding" after it.
    EXPECT_EQ(trace.messages("HWSlotHandler::updatePkcs11HwSlots"),
              (Strings{"found new Pkcs11Reader", "adding new Pkcs11Reader", "found new Pkcs11Reader",
                       "found new Pkcs11Reader", "adding new Pkcs11Reader", "found new Pkcs11Reader",
                       "adding new Pkcs11Reader"}));
    EXPECT_TRUE(trace.hasMessage("onlyRemoveAbleDevices: true"));
    HWSlotParam param;
    // Takes a slot id, not a list position: 3 is "Reader Two", the second entry in the list.
    ASSERT_TRUE(handler->getSlotParam(3, param));
    EXPECT_EQ(param.kind, HWSlotParam::PKCS11);
    EXPECT_EQ(param.path.getAnsiString(), fake.path());
    int kind = 0;
    ASSERT_TRUE(handler->getPkcs11ModuleKind(4, kind));
    EXPECT_EQ(kind, PKCS11_MODULE_ID_PERSONAL);

    // The same module again: refused, nothing changes.
    trace.clear();
    events->clearEvents();
    EXPECT_FALSE(handler->addSlot(HWSlotParam(HWSlotParam::PKCS11, fake.path(), 0)));
    EXPECT_TRUE(trace.hasMessage("slot already exist", "HWSlotHandler::addSlotPKCS11"));
    EXPECT_EQ(handler->getSlotCount(), 3);
    EXPECT_EQ(events->events(), SeLogEvents{});
    // Still the one call from the first addSlot, so the duplicate is turned away without
    // initialising the module again.
    EXPECT_EQ(fake.callCount("C_Initialize"), 1u);

    // A slot the module offers later comes with the next update, the others stay.
    fake.addSlot(5, "Reader Three", readerFlags);
    handler->updatePkcs11HwSlots();
    EXPECT_EQ(slotList(), (Strings{"2:Reader One", "3:Reader Two", "4:Reader One 1", "5:Reader Three"}));

    // Erasing the entry finalises the module and deletes its slots; new ids go on counting.
    events->clearEvents();
    fake.clearLog();
    // The argument is the position among the configured entries, not a slot id; 0 is the module
    // added above.
    ASSERT_TRUE(handler->eraseSlot(0));
    EXPECT_EQ(fake.calls(), Strings{"C_Finalize"});
    EXPECT_FALSE(fake.isInitialized());
    EXPECT_EQ(handler->getSlotCount(), 0);
    EXPECT_EQ(configured(), Strings{});
    // Four slotsChanged this time, as the slot that came with the update is deleted too.
    EXPECT_EQ(events->events(), (SeLogEvents{paramsChanged, slotsChanged, slotsChanged, slotsChanged, slotsChanged}));
    EXPECT_FALSE(handler->isConnected(2));

    fake.reset();
    // Ids 2 to 5 were given to the four earlier slots. Not reusing them means that an id kept from
    // before the erase cannot suddenly name another reader.
    EXPECT_EQ(addReader(), 6);
}

// A module that is not loaded (a file without C_GetFunctionList included: its symbol table tells
// before it is loaded) is noted for the holder with why; one that loads and is then refused by
// the controller is not.
TEST_F(HandlerPkcs11Test, ModulesThatDoNotLoadChangeNothing)
{
    // The line column tells the stage that failed: the first two rows stop at opening the file,
    // the last two in the controller's addSlot.
    const struct {
        const char* what;
        std::string path;
        const char* line;
        const char* told;  // the reason noted, or none
    } rows[] = {
        {"missing file", fake.path() + ".missing", "pkcs11Dll open () failed", "not found"},
        {"relative path", "Module/libp11.so", "pkcs11Dll open () failed", "a relative path"},
        {"no PKCS#11 module", pcsc.path(), "v_pkcs11Controll.addSlot () failed", "no PKCS#11 functions"},
        {"refused by the controller", fake.path(), "v_pkcs11Controll.addSlot () failed", nullptr},
    };
    // Matters for the last row alone, the one that gets as far as running the fake; its version is
    // what the controller refuses.
    fake.setCryptokiVersion(1, 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        trace.clear();
        platform::forgetRefusalsForTests();
        EXPECT_FALSE(handler->addSlot(HWSlotParam(HWSlotParam::PKCS11, row.path, 0)));
        EXPECT_TRUE(trace.hasMessage(row.line, "HWSlotHandler::addSlotPKCS11")) << trace.allText();
        const std::vector<platform::Refusal> told = platform::takeRefusals();
        if (row.told == nullptr) {
            EXPECT_TRUE(told.empty());
            // Nothing was noted for this row, so there is no told[0] to look at.
            continue;
        }
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].path, row.path);
        // Here the refused path is the module itself, so both fields name the same file.
        EXPECT_EQ(told[0].library, row.path);
        EXPECT_EQ(told[0].why, row.told);
        EXPECT_EQ(told[0].lost, platform::RefusedContent::readerLibrary);
    }
    EXPECT_EQ(configured(), Strings{});
    EXPECT_EQ(events->events(), SeLogEvents{});

    // A module without a usable slot is configured all the same.
    fake.reset();
    fake.addSlot(1, "Soft Token", CKF_TOKEN_PRESENT);
    EXPECT_TRUE(handler->addSlot(HWSlotParam(HWSlotParam::PKCS11, fake.path(), 0)));
    EXPECT_EQ(configured(), Strings{"3 " + fake.path() + " 0"});
    EXPECT_EQ(handler->getSlotCount(), 0);
}

// A module sees the PIN at C_Login: it is judged by the holder's rule before anything of it runs,
// as a CT-API library is. One that another user could change is never loaded, and the holder is
// told which and why.
TEST_F(HandlerPkcs11Test, AModuleOthersCanChangeIsNeverLoaded)
{
    ScratchDir scratch;
    const std::string world = scratch.copyIn(fake.path(), "libp11-world.so");
    ASSERT_FALSE(world.empty());
    ASSERT_EQ(::chmod(world.c_str(), 0666), 0);
    // The line break and the non-ASCII letter make the escaped and the raw form of the path
    // differ, so the helper's trace check really tests the escaping.
    const std::string open = scratch / "offen\nf\u00fcr alle";
    ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
    // mkdir's mode is cut by the umask, 0777 becoming 0755 under 022, so the write bit for others
    // has to be set explicitly.
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    const std::string inOpen = open + "/libp11.so";
    std::filesystem::copy_file(fake.path(), inOpen);
    const struct {
        std::string path;
        std::string why;
    } rows[] = {
        {world, "writable by others"},
        {inOpen, "folder " + open + " writable by others"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        expectRefusedAndTold(*handler, trace, row.path, row.why);
    }
    EXPECT_EQ(configured(), Strings{});
    EXPECT_EQ(handler->getSlotCount(), 0);
}

// Write access as the kernel grants it: a module, or a folder on its path, whose access list lets
// another user write is refused and told; one whose only named entry is the holder's is used.
TEST_F(HandlerPkcs11Test, AModuleOthersCanWriteThroughItsAccessListIsNeverLoaded)
{
    ScratchDir scratch;
    NEED_ACLS(scratch.path());
    // "nobody" where the tests run as root; the rule judges the entry, not the account.
    const std::string another = std::to_string(otherUser().value_or(4242));
    const std::string entry = scratch.copyIn(fake.path(), "libp11-entry.so");
    ASSERT_TRUE(setAccessList(entry, "u:" + another + ":rwx"));
    const std::string shared = scratch / "geteilt";
    // By its mode bits the folder is writable by its owner alone, so a refusal can come from
    // nothing but the access list entry set below.
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    const std::string inShared = shared + "/libp11.so";
    std::filesystem::copy_file(fake.path(), inShared);
    ASSERT_TRUE(setAccessList(shared, "u:" + another + ":rwx"));
    const std::string holders = scratch.copyIn(fake.path(), "libp11-holders.so");
    // Same rights as in the refused file, but for the running user. This shows that the rule looks
    // at whom an entry names, not at whether a list exists.
    ASSERT_TRUE(setAccessList(holders, "u:" + std::to_string(::geteuid()) + ":rwx"));

    expectRefusedAndTold(*handler, trace, entry, "writable by user " + another + " through its access list");
    expectRefusedAndTold(*handler, trace, inShared,
                         "folder " + shared + " writable by user " + another + " through its access list");

    platform::forgetRefusalsForTests();
    EXPECT_TRUE(handler->addSlot(HWSlotParam(HWSlotParam::PKCS11, holders, 0))) << trace.allText();
    EXPECT_TRUE(TestLibraryHandle::isLoaded(holders));
    EXPECT_EQ(configured(), Strings{"3 " + holders + " 0"});
    EXPECT_TRUE(platform::takeRefusals().empty());
}

// Two slot numbers are in play: the handler's id, 2, and the module's own slot number, 1, which
// the calls on the fake take.
TEST_F(HandlerPkcs11Test, ForwardersReachTheTokenAndKeepPinsOutOfTheTrace)
{
    const int id = addReader();
    ASSERT_EQ(id, 2);
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_BYTE certificateId[] = {0x4B, 0x31};
    std::string certificate = "the certificate's bytes";
    CK_ATTRIBUTE attributes[] = {
        {CKA_CLASS, &certificateClass, sizeof certificateClass},
        {CKA_ID, certificateId, sizeof certificateId},
        {CKA_VALUE, certificate.data(), certificate.size()},
    };
    const CK_OBJECT_HANDLE object = fake.addObject(1, attributes, 3);

    ASSERT_TRUE(handler->cardConnect(id));
    EXPECT_TRUE(handler->isConnected(id));
    EXPECT_TRUE(handler->isCardPresent(id));
    DWORD cardType = 0;
    ASSERT_TRUE(handler->getCardType(id, cardType));
    EXPECT_EQ(cardType, 0x10000000u);

    std::string pin = "123456";
    std::string newPin = "87651234";
    // Starts as an error, so a CKR_OK below must have been written by the call. The bool says
    // whether the call was forwarded, rv what the module answered.
    CK_RV rv = CKR_GENERAL_ERROR;
    CK_TOKEN_INFO info{};
    ASSERT_TRUE(handler->pkcs11GetTokenInfo(id, info, rv));
    EXPECT_EQ(rv, static_cast<CK_RV>(CKR_OK));
    // A token label is a fixed field padded with blanks and has no terminating null, so exactly
    // the ten characters of the name are compared.
    EXPECT_EQ(textOf(ByteBuffer(info.label, 10)), "Fake Token");
    ASSERT_TRUE(handler->pkcs11Login(id, CKU_USER, pinBytes(pin), pin.size(), rv));
    EXPECT_EQ(rv, static_cast<CK_RV>(CKR_OK));
    ASSERT_TRUE(handler->pkcs11SetPin(id, pinBytes(pin), pin.size(), pinBytes(newPin), newPin.size(), rv));
    EXPECT_EQ(rv, static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(fake.userPinEquals(1, newPin.c_str()), 1);

    Pkcs11AttributeList search;
    search.setULong(CKO_CERTIFICATE);
    Pkcs11AttributeList values;
    // The type selects which attribute is read back from the object found; the index in the call
    // below counts matches from 0.
    values.type = CKA_VALUE;
    ASSERT_TRUE(handler->getObjectByIndex(id, 0, search, values));
    EXPECT_EQ(textOf(values.value), certificate);

    // The search runs as init, next until it returns false, then end. With one certificate in the
    // token the second next already finds nothing.
    ASSERT_TRUE(handler->getObjectInit(id, search));
    CK_OBJECT_HANDLE found = 0;
    ASSERT_TRUE(handler->getObjectNext(id, found, search));
    EXPECT_EQ(found, object);
    EXPECT_FALSE(handler->getObjectNext(id, found, search));
    EXPECT_TRUE(handler->getObjectEnd(id));
    Pkcs11AttributeList prefix;
    prefix.type = CKA_ID;
    // Starts from an empty list, so the count of 1 below comes from this call and not from the
    // earlier read.
    values = Pkcs11AttributeList();
    values.type = CKA_VALUE;
    ASSERT_TRUE(handler->getObjectValue(id, object, prefix, values));
    EXPECT_EQ(values.count(), 1);
    EXPECT_EQ(textOf(values.value), certificate);

    // The signing and deciphering forwarders reach the module; the fake knows no such key.
    CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
    // True together with an error in rv: the call reached the module, and the refusal of key 4711
    // is the module's own answer.
    ASSERT_TRUE(handler->pkcs11SignInit(id, &mechanism, 4711, rv));
    EXPECT_EQ(rv, static_cast<CK_RV>(CKR_KEY_HANDLE_INVALID));
    CK_BYTE data[] = {1, 2, 3};
    CK_BYTE out[16];
    // Goes in as the room in the buffer, as Cryptoki expects.
    CK_ULONG length = sizeof out;
    ASSERT_TRUE(handler->pkcs11Sign(id, data, sizeof data, out, &length, rv));
    ASSERT_TRUE(handler->pkcs11DecryptInit(id, &mechanism, 4711, rv));
    ASSERT_TRUE(handler->pkcs11Decrypt(id, data, sizeof data, out, &length, rv));
    ASSERT_TRUE(handler->pkcs11Logout(id, rv));
    EXPECT_EQ(rv, static_cast<CK_RV>(CKR_OK));
    for (const char* function : {"C_SignInit", "C_Sign", "C_DecryptInit", "C_Decrypt", "C_Logout"})
        EXPECT_EQ(fake.callCount(function), 1u) << function;

    // The trace has not been cleared since the start, so this covers login and PIN change. The hex
    // form is searched too, because bytes traced as hex would show "1" as 31 and slip past a plain
    // text search.
    for (const std::string& secret : {pin, newPin}) {
        EXPECT_FALSE(trace.containsText(secret)) << secret;
        EXPECT_FALSE(trace.containsText(hexText(fromText(secret)))) << secret;
    }
    ASSERT_TRUE(handler->cardDisconnect(id));
    EXPECT_FALSE(handler->isConnected(id));
}

// Each PKCS#11 call on a slot of another kind must return false, leave its output arguments alone
// and reach neither library.
TEST_F(HandlerPkcs11Test, Pkcs11ForwardersOnAPcscSlotCallNothing)
{
    pcsc.addReader("PC/SC Reader", -1);
    HWSlotParam pcscParam(HWSlotParam::PC_SC, "", 0);
    ASSERT_TRUE(handler->addSlotPCSC(pcscParam));
    // The first id given out, checked to be the PC/SC slot just below.
    const int pcscId = 2;
    HWSlotParam param;
    ASSERT_TRUE(handler->getSlotParam(pcscId, param));
    ASSERT_EQ(param.kind, HWSlotParam::PC_SC);
    // A loaded module with a working slot is there on purpose: without it a misdirected call would
    // have nowhere to arrive, and the empty call log would prove nothing.
    addReader();
    fake.clearLog();
    pcsc.clearLog();
    trace.clear();

    // The odd start values of rv, object and kind serve as markers; finding 77, 5 and -1 again at
    // the end shows that no forwarder wrote to them.
    CK_RV rv = 77;
    CK_TOKEN_INFO info{};
    CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
    CK_ULONG length = 0;
    CK_OBJECT_HANDLE object = 5;
    int kind = -1;
    Pkcs11AttributeList list;
    EXPECT_FALSE(handler->pkcs11GetTokenInfo(pcscId, info, rv));
    EXPECT_FALSE(handler->pkcs11Login(pcscId, CKU_USER, nullptr, 0, rv));
    EXPECT_FALSE(handler->pkcs11Logout(pcscId, rv));
    EXPECT_FALSE(handler->pkcs11SetPin(pcscId, nullptr, 0, nullptr, 0, rv));
    EXPECT_FALSE(handler->pkcs11SignInit(pcscId, &mechanism, 1, rv));
    EXPECT_FALSE(handler->pkcs11Sign(pcscId, nullptr, 0, nullptr, &length, rv));
    EXPECT_FALSE(handler->pkcs11DecryptInit(pcscId, &mechanism, 1, rv));
    EXPECT_FALSE(handler->pkcs11Decrypt(pcscId, nullptr, 0, nullptr, &length, rv));
    EXPECT_FALSE(handler->getObjectInit(pcscId, list));
    EXPECT_FALSE(handler->getObjectNext(pcscId, object, list));
    EXPECT_FALSE(handler->getObjectEnd(pcscId));
    EXPECT_FALSE(handler->getObjectByIndex(pcscId, 0, list, list));
    EXPECT_FALSE(handler->getObjectValue(pcscId, 1, list, list));
    EXPECT_FALSE(handler->getPkcs11ModuleKind(pcscId, kind));
    EXPECT_EQ(rv, 77u);
    EXPECT_EQ(object, 5u);
    EXPECT_EQ(kind, -1);
    EXPECT_EQ(fake.calls(), Strings{});
    EXPECT_EQ(pcsc.log(), "");
    // Asking the wrong kind of slot is an ordinary "no" for the caller and is not traced as an
    // error.
    EXPECT_TRUE(trace.errors().empty()) << trace.allText();
}
