// HwSlotCTApi: the reader slot of a card terminal behind a CT-API library (slot kind CT_API).
//
// Each slot loads the library through its own DynamicLibrary (once loaded, a library stays loaded
// for the life of the process: platform/DynLib.h), opens its terminal with CT_init
// (the port serving as terminal number), talks to the terminal with CT-BCS commands and passes
// the card's APDUs through CT_data:
//
//     HwSlotCTApi slot(2, HWSlotParam(HWSlotParam::CT_API, "/usr/lib/libctapi.so", 1), 0);
//     if (!slot.initReader())          // reset reader and CT, name, functional units, interface
//         return false;
//     if (slot.cardConnect())          // ICC status, reset with ATR, basic card type
//         slot.sendBytesToCard(apdu, response);
//
// A failing exchange records the CT-API return code and status word; at the end of cardConnect,
// isCardPresent, sendBytesToCard and sendBytesToReader that record becomes the reported error
// (getCtApiError) and drives the error reaction (reset of the terminal, loss of the card).
//
// Locks: cardConnect, cardDisconnect, sendBytesToCard, sendBytesToReader and isCardPresent run
// under the slot's own lock (inside the slot handler's lock); initReader and setCtApiParam do
// not take it.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "foundation/files/DynamicLibrary.h"
#include "platform/Sync.h"
#include "readers/HwSlotInterface.h"
#include "readers/ctapi/CtApi.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

class CwlInvocation;

namespace platform {
enum class DriverUse;
}

class HwSlotCTApi : public HwSlotInterface {
public:
    // The slot handler passes ICC number 0 (the terminal's first card slot).
    HwSlotCTApi(int slotId, HWSlotParam param, WORD iccNumber);
    // Disconnects a connected card and closes an open terminal (CT_close); the library stays.
    ~HwSlotCTApi() override;

    bool asCTApi(HwSlotCTApi** out) override;
    bool isConnected() override;
    bool cardConnect() override;
    // Resets the terminal; no listener event and no error handling.
    void cardDisconnect() override;
    // To the card (destination 0, or ICC number + 1), accepted only from it.
    bool sendBytesToCard(const ByteBuffer& command, ByteBuffer& response) override;
    // To the terminal (destination 1); acceptOtherSource lets an answer from the card count,
    // as the key pad's PIN commands need.
    bool sendBytesToReader(const ByteBuffer& command, ByteBuffer& response, bool acceptOtherSource) override;
    // 0 before the interface was set, 1 after.
    bool getSlotType(int& protocolKind) override;
    // The ATR when connected, then isCardPresent().
    bool isCardPresent(ByteBuffer& atr) override;
    // The first card slot's status through a quiet exchange: bit 0 means a card. A status other
    // than 0x05 (present and activated) drops the connection.
    bool isCardPresent() override;
    void reservedHook(DWORD value) override;
    // The error of the latest operation; true when its return code is not 0.
    bool getCtApiError(signed char& returnCode, BYTE& sw1, BYTE& sw2) override;
    void clearError() override;
    bool initReader() override;
    // Disconnects, resets the terminal and sets the interface again; always false.
    bool closeReader() override;
    bool reconnect() override;
    // Library path and port (also the terminal number) for the next initReader.
    bool setCtApiParam(const HWSlotParam& param) override;
    bool reservedQuery1(DWORD value) override;
    bool reservedQuery2(DWORD value) override;

    // The outcome of testLibrary.
    // held: a driver that ended the program at an earlier start (platform/DriverNotes.h), not
    // loaded until the holder tries it again. tooManyLinks, linkLoop: its path runs through more
    // than 40 symbolic links, or the links at its name lead round in a loop (platform/DynLib.h).
    // pathTooLong: its path is longer than the system takes one (platform::pathWithinSystemLimits).
    enum class LibraryTest {
        usable,
        notFound,
        notReadable,
        notLoadable,
        noCtApi,
        notTrusted,
        relativePath,
        held,
        tooManyLinks,
        linkLoop,
        pathTooLong
    };
    // What became of a library's load: the outcome, the file the name stood for (or the name),
    // why as a record, and the folder or link on its way that the rule refused (empty for the
    // file itself; platform/Refusals.h, platform/DynLib.h).
    struct LibraryOutcome {
        LibraryTest test = LibraryTest::usable;
        std::string file;
        platform::RefusalReason reason;
        std::string folder;
    };

    // Loads the library and resolves CT_init, CT_data and CT_close, each only when its output is
    // given. With initFlag true and CT_init asked for, opens the terminal: ctn := port and
    // CT_init(port, port). False, with initFlag false, for an ICC number above 14, a path of
    // fewer than 4 bytes, a library that does not load, a missing function or a failing
    // CT_init. With initFlag false it only tests the library: true when every requested
    // function is there. The caller lets go of the library (closeCTApiDll) in every case.
    // The library (a bare name stands for its file in the loader's folders, a relative path for
    // none) is judged by the holder's rule before it is loaded, once, whether the reader search
    // found it or the holder named it, and loaded only when its symbol table exports CT_init,
    // CT_data and CT_close (DynamicLibrary::openChecked with platform::ctApiInterface): a file
    // that another user than root and the holder could change, or one in a folder such a user
    // could change, is not loaded ("CT-API library refused: %s (%s)" traced; the load notes it
    // for the holder). What became of the load in `outcome` (a terminal that does not open
    // leaves it usable). A bare name is looked up in `folders` (the loader's folders read for this
    // load when none are given). With a `use` (a stored reader's set-up, the reader search), a
    // driver held since it ended the program at an earlier start is neither loaded nor called
    // (held), and the first call of any other, its load and CT_init, is noted while it runs
    // (platform/DriverNotes.h): once the file has shown the CT-API functions and passed the
    // rule, right before it is mapped or, kept from an earlier load, before its CT_init. A file
    // that is not loaded writes no note.
    static bool initCTApiDll(const std::string& libraryPath, WORD port, WORD iccNumber, DynamicLibrary& library,
                             CT_INIT_FN* ctInit, CT_DATA_FN* ctData, CT_CLOSE_FN* ctClose, WORD& ctn,
                             bool& initFlag, LibraryOutcome* outcome = nullptr,
                             platform::LibraryFolders* folders = nullptr,
                             std::optional<platform::DriverUse> use = std::nullopt);
    // Tests a library as a reader's will be loaded (initCTApiDll without CT_init): usable when it
    // loads and has CT_init, CT_data and CT_close; else why not: no such file, a path of more than
    // 40 links or with links in a loop, a file the user may not read, one that another user could
    // change (notTrusted), a relative path the rule
    // cannot judge (relativePath; nothing of either was loaded), a file that does not load as a
    // library, or one without those functions (noCtApi; never loaded). What became of the load,
    // why as a record, in `outcome`. With a `use` (the reader search) a held driver is not loaded
    // (held) and a first load is noted, as in initCTApiDll; the reader dialog's test (none) loads
    // what the holder names.
    static LibraryTest testLibrary(const std::string& libraryPath, LibraryOutcome* outcome = nullptr,
                                   std::optional<platform::DriverUse> use = std::nullopt);
    // Whether initReader loads its library as one found by the reader search (the search's
    // probe) rather than as one the user configured. A configured reader's library that is not
    // loaded, or loads without the CT-API functions, is noted for the holder under its stored
    // name with the file and why (platform::noteLibraryRefusal); one loaded is no longer noted
    // as refused (platform::noteLibraryLoaded); a held one was told when the notes were read.
    // Either way its first call is noted while it runs (platform/DriverNotes.h).
    void setSearchedLibrary(bool searched) { searchedLibrary = searched; }
    // The library's name as the reader is stored (a bare name the slot handler resolved to its
    // file); the path it was made with when not set.
    void setStoredLibraryName(const std::string& name) { storedLibraryName = name; }
    // The folders a bare library name is looked up in by initReader: the slot handler's reading
    // for its start or search (null: read for each load).
    void setLibraryFolders(std::shared_ptr<platform::LibraryFolders> folders) { libraryFolders = std::move(folders); }
    // CT_close(ctn) when a CT_close is given and the terminal was opened; then lets go of the
    // library's handle (the library stays loaded).
    static void closeCTApiDll(DynamicLibrary& library, CT_CLOSE_FN ctClose, WORD ctn, bool wasInitialised);

private:
    // The CT-API return code and status word of a failing exchange.
    struct CtError {
        signed char returnCode = CtApi::OK;
        BYTE sw1 = 0x90;
        BYTE sw2 = 0x00;
    };

    // One CT_data call; `quiet` writes no trace lines (the presence probe). Failures are
    // reported under `scope` (the quiet form) or the exchange's own scope.
    bool sendBytesToCT(BYTE destination, const ByteBuffer& command, ByteBuffer& response, bool acceptOtherSource,
                       bool quiet = false, CwlInvocation* scope = nullptr);
    bool sendReset(const char* operation, const char* codeName, const ByteBuffer& command);
    bool sendResetReader();
    bool sendResetCT();
    bool sendSetInterface();
    bool sendGetStatusIcc(BYTE& status, bool traced);
    bool sendResetCardAtr(ByteBuffer& atr);
    bool sendGetReaderName(std::string& name);
    bool sendGetReaderUnits(bool& keypad, bool& display);
    // The reported error takes the current one, the reaction runs, the current one is cleared.
    void afterStep();
    // The library's name as the reader is stored.
    std::string storedName() const;
    void errorReaktion(const CtError& error);
    // Drops the card connection, counting the change when there was one.
    void dropConnection();

    ByteBuffer atr;
    int protocolKind = 0;
    CtError currentError;
    CtError reportedError;
    std::string libraryPath;
    std::string storedLibraryName;
    bool searchedLibrary = false;
    std::shared_ptr<platform::LibraryFolders> libraryFolders;
    WORD ctn = 0;
    WORD port = 0;
    WORD openCtn = 0;
    WORD iccNumber = 0;
    bool initialised = false;
    bool connected = false;
    LPCRITICAL_SECTION lock = nullptr;
    CT_INIT_FN ctInit = nullptr;
    CT_DATA_FN ctData = nullptr;
    CT_CLOSE_FN ctClose = nullptr;
    DynamicLibrary library;
};
