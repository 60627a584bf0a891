// HWSlotHandler: owner of every reader slot of the process, and the one road from the card
// layers to the readers.
//
// The handler keeps two lists side by side: the configured readers (HWSlotParam records: the
// PC/SC service, CT-API ports, PKCS#11 modules) and the slots built from them. Each slot gets a
// slot id; card objects keep the handler and the id of their reader and send every APDU
// through sendBytesToCard here:
//
//     HWSlotHandler handler;                                  // PC/SC: libpcsclite.so.1
//     handler.setGlobalMemoryStorage(&store);
//     HWSlotParam pcsc(HWSlotParam::PC_SC, "", 0);
//     handler.addSlotPCSC(pcsc);                              // one slot per PC/SC reader
//     HWSlotParam ctapi(HWSlotParam::CT_API, "libctapi-vendor.so", 1);
//     int id = 0;
//     handler.addSlotCTApi(ctapi, id);                        // ctapi.path is now the full path
//     if (handler.cardConnect(id))
//         handler.sendBytesToCard(id, command, response);
//
// Slot ids: the first slot ever created gets 2; an id is used up only by a slot whose
// initReader succeeded, and never reused while the handler lives. Indexes change whenever
// slots come and go: keep ids and translate them with getHwSlotNum. A new CT-API slot (and its
// configured entry) goes to the front of its list, PC/SC and PKCS#11 ones to the back.
//
// Locking: every forwarder, the add and erase operations and the destructor run under the slot
// lock, a recursive critical section and the outermost lock of the reader layer (the PC/SC
// library lock and the CT-API slot lock are taken inside it; nothing takes it while holding
// those). One APDU exchange therefore completes before the next one starts, from whichever
// thread. The lookups (getHwSlotNum, getHwSlotId, getSlot, getSlotParams, getDisplayNameText),
// the listener operations and the memory-store operations take no lock: the card service calls
// them under its own access gate, which keeps card work and reader searches apart. Slot
// pointers from getSlot stay valid until the next erase of their entry.
//
// Listeners registered on the handler itself with addLogI hear LG_HWSH_PARAMLIST_CHANGED (1)
// and LG_HWSH_SLOTLIST_CHANGED (2), always with clear false; addLog stays the group's version,
// which registers nothing. Slot listeners go to the slots through addHWSlotLog.
//
// PKCS#11 modules come in through addSlot of kind 3 (addSlotPKCS11): the module, judged by the
// holder's rule as a CT-API library is, is registered with the PKCS#11 controller, with both
// slot filters on, so that only its removable hardware slots become reader slots
// (HwSlotPKCS11). The PKCS#11 forwarders reach those slots' Cryptoki operations and object
// search; on a slot of another kind they answer false without any call. Erasing the module's
// configured entry finalises the module (it stays loaded) and deletes its slots.
//
// The reader search (searchSlots) rebuilds both lists from what it finds: CT-API libraries in
// the CT-API directory and under the built-in names, probed on 18 ports, of which the readers
// with a key pad are kept, then the PC/SC service with all its readers. Decisions for Linux:
//
// - The system directory of the search is the CT-API directory, a setting: setCtApiDirectory,
//   else $PALVORIN_CTAPI_DIR, else the system library directory (/usr/lib/<multiarch>). Paths
//   are joined with "/".
// - The patterns "*ctapi*.dll" and "ct*.dll" are "*ctapi*.so*" and "libct*.so*", matched like
//   the system's file search, without regard to the case of letters. The directory is listed
//   once per search and the status taken of the matching names alone (a folder of thousands of
//   libraries costs one listing). Entries are taken in the order of their names; at most 300
//   matching entries are examined per pattern. The directory's path is taken whole, whatever its
//   length: it is walked name by name.
// - Only regular files are loaded: a link, a directory or anything else is skipped with
//   "INVALID FILE_ATTRIBUTE_... in %s " (the place of the Windows attribute rule). A name
//   containing "16" is still skipped as a 16-bit variant.
// - The built-in names ("ChyCTAPISp.dll" ...) go through the platform loader's name mapping
//   ("libchyctapisp.so", "ChyCTAPISp.so") and stand for the first such file in the built-in
//   folders (platform::resolveLibraryName in the search's platform::LibraryFolders: the folders
//   of the system loader's configuration, the system library directories and the executable's
//   directory, read once per search), never along LD_LIBRARY_PATH or in the current directory.
//   The ctrsct32/ctsct32 rule compares the mapped file names ("libctrsct32.so", "ctrsct32.so"
//   against "libctsct32.so", "ctsct32.so").
// - A file that does not export CT_init, CT_data and CT_close is skipped without being loaded:
//   its dynamic symbol table is read first (platform::loadCheckedLibrary with
//   platform::ctApiInterface), so a pattern's look-alike (binutils' libctf.so.0) never runs.
// - Loading a library runs its initialisation code. The CT-API directory is searched only when
//   it is reached by the holder's rule (platform::ProgramFolder: every folder on its way root's
//   or the user's and writable by nobody else); another directory is refused with "CT-API
//   directory refused: %s (%s)" and told to the holder as a folder of libraries not searched
//   (the walk notes it, platform/ProgramFolder.h). An empty or relative CT-API directory finds
//   nothing (Windows would have searched the current directory). A library the search or a built-in name finds is then loaded only when the file,
//   every folder and link on its way and the folders of its search path belong to root or the
//   user and nobody else can write them (platform::loadCheckedLibrary, which tells the holder of
//   a refusal); otherwise "CT-API library refused: %s (%s)" and it is skipped.
// - Every library loaded stays loaded for the life of the process (platform/DynLib.h): a
//   driver's initialisation may start a thread that runs on in its code.
// - A driver's first call in a process (its load, its first CT_init) is noted while it runs
//   (platform/DriverNotes.h), at a start and in the search alike: a driver that ended the
//   program at an earlier start or search is neither loaded nor called, by any name of its file
//   ("CT-API library held: %s"), until the holder tries it again.
// - The progress message is "\nSuche nach Kartenlesegeräte \n\nCT-API wird geprüft...\n\n"
//   followed by "DLL : " and the library's path, in UTF-8.
//
// The search runs in the worker thread of a progress dialog: started from inside such a worker
// (GuiProgressHandler::hasMessageLoop) it borrows that dialog for its message and abort flag;
// otherwise it hands itself to the progress interface set with setProgressIfc, or, without one,
// runs in the calling thread ("work OUTSIDE thread").
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ObjList.h"
#include "foundation/core/UniString.h"
#include "foundation/store/GlobalMemoryStorage.h"
#include "foundation/threads/GuiProgressIfc.h"
#include "platform/DynLib.h"
#include "platform/ProgramFolder.h"
#include "platform/Sync.h"
#include "platform/Win32Types.h"
#include "readers/BasicCardType.h"
#include "readers/HWSlotParam.h"
#include "readers/HwSlotInterface.h"
#include "readers/SeLogGroup.h"
#include "readers/pcsc/PcScControll.h"
#include "readers/pkcs11/Cryptoki.h"
#include "readers/pkcs11/Pkcs11AttributeList.h"
#include "readers/pkcs11/Pkcs11Controll.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

class CwlInvocation;

class HWSlotHandler : public SeLogGroup, public ProgressCallBack {
public:
    // The ports every CT-API library is probed on, in order.
    static constexpr std::array<WORD, 18> searchPorts = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    // The patterns of the CT-API directory search, in order.
    static constexpr std::array<const char*, 2> searchPatterns = {"*ctapi*.so*", "libct*.so*"};
    // The built-in library names, in order (mapped by the platform loader).
    static constexpr std::array<const char*, 6> builtinLibraries = {"ChyCTAPISp.dll", "CTrsct32.dll",
                                                                     "CTpcsc32.dll",   "CTdeutin.dll",
                                                                     "CT32.dll",       "CTapiutilities.dll"};
    // Of these two, only the first is probed when both are found.
    static constexpr const char* preferredOfPair = "ctrsct32.dll";
    static constexpr const char* droppedOfPair = "ctsct32.dll";
    // The most entries examined per pattern.
    static constexpr int maxDirectoryEntries = 300;
    // The highest slot number tried for a unique display name.
    static constexpr int maxSlotNumber = 10000;
    // The environment variable that names the CT-API directory.
    static constexpr const char* ctApiDirectoryVariable = "PALVORIN_CTAPI_DIR";
    // The message of the progress dialog while a library is probed (the path follows).
    static constexpr const char* searchMessage = "\nSuche nach Kartenlesegeräte \n\nCT-API wird geprüft...\n\nDLL : ";

    // pcscLibrary: the PC/SC library for the shared controller (see ScBaseDll::chooseLibraryName);
    // nothing is loaded before the first PC/SC call. startFolders: the start's reading of the
    // loader's folders, which the reader list shares (a new one when none is given).
    explicit HWSlotHandler(const std::string& pcscLibrary = std::string(),
                           std::shared_ptr<platform::LibraryFolders> startFolders = nullptr);
    // Destroys every slot under the slot lock, then the lock, the PKCS#11 controller (which
    // finalises its modules), the PC/SC controller (context and library), the configured
    // readers and the listeners.
    ~HWSlotHandler() override;
    HWSlotHandler(const HWSlotHandler&) = delete;
    HWSlotHandler& operator=(const HWSlotHandler&) = delete;

    // --- Lookups (no lock) ---

    // The index of the slot with that id; "reader not found" (CERR_I_INVALID_PARAMETER) and
    // false when there is none.
    bool getHwSlotNum(int slotId, int& index);
    // The id of the slot at that index; "reader not found" and false outside the list.
    bool getHwSlotId(int index, int& slotId);
    // The slot at that index, still owned by the handler; false outside the list.
    bool getSlot(int index, HwSlotInterface*& slot);
    // A copy of the configured readers.
    void getSlotParams(ObjList<HWSlotParam>& out);
    // out := empty, then the slot's display name as text; false when no slot has the id.
    bool getDisplayNameText(int slotId, UniString& out);
    int getSlotCount() const { return static_cast<int>(slots.size()); }

    // --- Forwarders (under the slot lock) ---
    // Each one looks the id up; false, with its outputs untouched, when no slot has it.
    // Otherwise the slot operation's result (true for operations without one).

    bool isConnected(int slotId);
    bool cardConnect(int slotId);
    bool cardDisconnect(int slotId);
    bool sendBytesToCard(int slotId, const ByteBuffer& command, ByteBuffer& response);
    // The same; sent tells whether the command left for the card (HwSlotInterface::commandSent):
    // true for every answered command, and for one without an answer that the card may have
    // carried out all the same.
    bool sendBytesToCard(int slotId, const ByteBuffer& command, ByteBuffer& response, bool& sent);
    // How many card commands through sendBytesToCard met an error of the card or the
    // transmission since the handler was made: no answer, an answer without status word, or
    // the status words 64 xx, 65 xx (execution errors) and 6F xx (no precise diagnosis). The
    // usual refusals (6A 82 and the like) do not count. Any thread.
    unsigned getCardErrorCount() const { return cardErrorCount.load(); }
    // The first card command through sendBytesToCard since clearExchangeFailure that got no
    // answer, or an answer without status word, and what it met as the slot's back-end tells
    // (HwSlotInterface::exchangeFailure): the card removed, reset, no answer, or an error of the
    // reader layer. The status words of an answer, refusals and execution errors alike, never
    // count. False when no slot has the id. text: what the reader layer reported (the PC/SC
    // code's text), or empty.
    bool getExchangeFailure(int slotId, ExchangeFailure& failure);
    bool getExchangeFailure(int slotId, ExchangeFailure& failure, std::string& text);
    bool clearExchangeFailure(int slotId);
    bool sendBytesToReader(int slotId, const ByteBuffer& command, ByteBuffer& response, bool acceptOtherSource);
    // The same; sent tells whether the command left for the reader (a PIN entry's command may
    // then have reached the card, answered or not).
    bool sendBytesToReader(int slotId, const ByteBuffer& command, ByteBuffer& response, bool acceptOtherSource,
                           bool& sent);
    bool getSlotType(int slotId, int& protocolKind);
    bool isCardPresent(int slotId);
    bool getSlotParam(int slotId, HWSlotParam& out);
    // The slot's reader is still there: for a PC/SC slot, the PC/SC service still lists its
    // reader (one reader-list query); any other slot that exists counts as there. False for an
    // unknown id.
    bool isReaderListed(int slotId);
    // The same question told for the holder: true when the PC/SC service no longer lists the
    // slot's reader or does not answer at all, text then the PC/SC text of what the list met
    // (the service gone, SCARD_E_NO_SERVICE and the like; SCARD_E_READER_UNAVAILABLE for a list
    // without the reader, or without any).
    // False, text empty, for a listed reader, any other slot kind and an unknown id.
    bool readerGone(int slotId, std::string& text);
    bool getDisplayName(int slotId, ByteBuffer& out);
    bool getPinPadFlags(int slotId, bool& hasKeyPad, bool& hasDisplay);
    bool getReaderFlag(int slotId, bool& readerFlag);
    bool getCardType(int slotId, DWORD& cardType);
    bool getBasicCardType(int slotId, const BasicCardTypeRow*& row);

    // PKCS#11 forwarders: as above, and a slot of another kind gives false without any call.
    // The bool says whether the module was called; its return value goes to rv. PINs are never
    // traced.
    bool pkcs11GetTokenInfo(int slotId, CK_TOKEN_INFO& info, CK_RV& rv);
    bool pkcs11Login(int slotId, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength, CK_RV& rv);
    bool pkcs11Logout(int slotId, CK_RV& rv);
    bool pkcs11SetPin(int slotId, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldPinLength, CK_UTF8CHAR_PTR newPin,
                      CK_ULONG newPinLength, CK_RV& rv);
    bool pkcs11SignInit(int slotId, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key, CK_RV& rv);
    bool pkcs11Sign(int slotId, CK_BYTE_PTR data, CK_ULONG dataLength, CK_BYTE_PTR signature,
                    CK_ULONG_PTR signatureLength, CK_RV& rv);
    bool pkcs11DecryptInit(int slotId, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key, CK_RV& rv);
    bool pkcs11Decrypt(int slotId, CK_BYTE_PTR encryptedData, CK_ULONG encryptedLength, CK_BYTE_PTR data,
                       CK_ULONG_PTR dataLength, CK_RV& rv);
    // The object search of the slot (HwSlotPKCS11): getObjectValue reads the attributes of
    // prefix and values together and gives the values part (readObjectAttributes).
    bool getObjectInit(int slotId, Pkcs11AttributeList& search);
    bool getObjectNext(int slotId, CK_OBJECT_HANDLE& object, Pkcs11AttributeList& list);
    bool getObjectEnd(int slotId);
    bool getObjectByIndex(int slotId, int position, Pkcs11AttributeList& search, Pkcs11AttributeList& values);
    bool getObjectValue(int slotId, CK_OBJECT_HANDLE object, const Pkcs11AttributeList& prefix,
                        Pkcs11AttributeList& values);
    // The PKCS#11 controller's module kind of the slot's module (PKCS11_MODULE_ID_*).
    bool getPkcs11ModuleKind(int slotId, int& kind);

    // --- Slot management ---

    // Dispatches by kind: 1 addSlotPCSC, 2 addSlotCTApi (the id is dropped), 3 addSlotPKCS11;
    // another kind reports CERR_I_INVALID_PARAMETER and gives false.
    bool addSlot(HWSlotParam param);
    // Makes the configured PC_SC entry exist (param becomes kind 1, empty path, port 0) and
    // creates a slot for every PC/SC reader without one. True when at least one reader was
    // new; otherwise CERR_I_NO_READER_FOUND. Readers the service no longer lists keep their
    // slots until the PC_SC entry is erased.
    bool addSlotPCSC(HWSlotParam& param);
    // One CT-API port as a configured entry (at the front) and a slot (at index 0). A bare
    // library name becomes the full path of its file in the loader's folders
    // (platform::resolveLibraryName); the library is loaded once, by the slot's initReader. The
    // id is written only on success. The same library and port again: CERR_I_NO_READER_FOUND; a
    // library that does not load: CERR_I_CTAPI_DLL_LOAD from the slot, which notes for the holder
    // which library and why, under the name as given (HwSlotCTApi::setSearchedLibrary,
    // setStoredLibraryName).
    bool addSlotCTApi(HWSlotParam& param, int& slotId);
    // A PKCS#11 module (configured entry at the back) with slots for those of its PKCS#11 slots
    // that initReader accepts. A bare name becomes the full path of its file, as above. The
    // module is loaded as a CT-API library is, judged by the holder's rule, once
    // (Pkcs11BaseDll). False, with nothing changed, for a module path configured already ("slot
    // already exist"), a name that stands for no file ("pkcs11Dll open () failed"), a file that
    // is not loaded (refused by the rule, not readable, no library), or a module the controller
    // refuses. A module that was not loaded, the name that stands for no file included, is
    // noted for the holder under the name as given, with the file and why
    // (platform::noteLibraryRefusal); one loaded is no longer noted as refused.
    bool addSlotPKCS11(HWSlotParam& param);
    // Creates the slots of the modules' PKCS#11 slots that have none yet (also of empty ones).
    void updatePkcs11HwSlots();
    // Removes configured entry `index` and every slot built from it: for the PC_SC entry every
    // PC/SC slot, for a CT_API entry the slot of its path and port. False, with "num invalid
    // (%i)", for an index outside the list.
    bool eraseSlot(int index);
    // eraseSlot of every configured entry, the last first.
    void eraseAllSlots();
    // True for kinds 1, 2 and 3; otherwise CERR_I_INVALID_PARAMETER.
    bool isSlotTypeSupported(int kind);

    // --- Listeners and memory store (no lock) ---

    // The slot's addLog; false for a null listener or an unknown id.
    bool addHWSlotLog(int slotId, SeLogIfc* listener);
    // The slot's hasLog; false for a null listener or an unknown id.
    bool hasHWSlotLog(int slotId, SeLogIfc* listener);
    // The card service's per-run store (not owned; may be null).
    void setGlobalMemoryStorage(GlobalMemoryStorageIfc* store);
    // The store's operations; false without a store.
    bool gmsAddObject(const ByteBuffer& id, const ByteBuffer& value);
    bool gmsGetObject(const ByteBuffer& id, ByteBuffer& value);
    bool gmsRemoveObject(const ByteBuffer& id);

    // --- Reader search ---

    // Runs the search (see the file comment) and writes the configured readers it produced.
    bool searchSlots(ObjList<HWSlotParam>& result);
    // ProgressCallBack: info is the ObjList<HWSlotParam>* of the result; runs searchSlotsI on
    // it and ends the progress. False ("cbInfo == NULL") for null.
    bool callBack(void* info) override;
    // The search itself, in the calling thread.
    void searchSlotsI(ObjList<HWSlotParam>& result);
    // Starts callback->callBack(info) through the progress interface, or at once without one.
    bool progressBegin(ProgressCallBack* callback, ObjList<HWSlotParam>* info);
    void progressEnd();
    // The full paths of the CT-API directory's libraries that match the pattern and export
    // CT_init, CT_data and CT_close (none of them is called).
    void findCTApiDlls(const std::string& pattern, std::vector<std::string>& out);
    // The same among the entries of one listing of the directory (listCTApiDirectory).
    void findCTApiDlls(const std::vector<platform::ProgramFolder::Entry>& entries, const std::string& pattern,
                       std::vector<std::string>& out);
    // The CT-API directory reached by the holder's rule (a refused one told, and nothing found),
    // listed once: its entries whose names match one of the patterns, in name order, with the
    // status of those alone.
    void listCTApiDirectory(const std::vector<std::string>& patterns, std::vector<platform::ProgramFolder::Entry>& out);
    // Probes one library on the ports and sorts the readers found into the three lists; a
    // library answering on every tested port counts once, with the first port.
    void findCTApiSlotsI(const std::string& library, const std::vector<WORD>& ports,
                         ObjList<HWSlotParam>& withoutKeypad, ObjList<HWSlotParam>& keypadWithoutCard,
                         ObjList<HWSlotParam>& keypadWithCard, bool showMessage);
    void traceSlotList(CwlInvocation* scope, const ObjList<HWSlotParam>& list);
    // The progress interface's abort flag; false without one.
    bool isAbortRequested();
    // The progress interface's setMessage; nothing without one.
    void setProgressMessage(const UniString& text);

    // The progress interface a search started outside a progress worker hands itself to (not
    // owned; null: the search runs in the calling thread).
    void setProgressIfc(GuiProgressIfc* progress);
    GuiProgressIfc* getProgressIfc() const { return progressIfc; }
    // The directory searched for CT-API libraries (see the file comment).
    void setCtApiDirectory(const std::string& directory);
    const std::string& getCtApiDirectory() const { return ctApiDirectory; }
    // The directories the built-in names and the bare names of added readers are looked up in:
    // platform::fixedLibraryDirectories, read once, at the first bare name after the handler was
    // made (a start) and again at the start of each search, whose reading the readers added
    // after it share; or the directories set here, for good.
    void setBuiltinLibraryDirectories(const std::vector<std::string>& directories);
    std::vector<std::string> getBuiltinLibraryDirectories();
    // The start's reading of the loader's folders (the one the handler was made with): the reader
    // list read at the start shares it, so that a start reads the loader's configuration once.
    // Any thread.
    std::shared_ptr<platform::LibraryFolders> startLibraryFolders() const { return startLibraryFolders_; }
    // The two slot filters handed to the PKCS#11 controller with every module added from now on
    // (both on by default): only removable devices, only hardware slots. Software tokens such as
    // SoftHSM2 offer neither kind of slot and become readers only with the filters off.
    void setPkcs11SlotFilters(bool onlyRemovable, bool onlyHardware)
    {
        onlyRemovableDevices = onlyRemovable;
        onlyHardwareSlots = onlyHardware;
    }

private:
    // Runs call(slot) for the slot of the id under the slot lock; false without calling when
    // no slot has the id.
    template <class Call>
    bool forward(int slotId, Call call);
    template <class Call>
    bool forwardPkcs11(int slotId, Call call);

    // An equal configured entry: same kind; kind 2 also the same path and port, kind 3 the same
    // path.
    bool hasEqualParam(const HWSlotParam& param) const;
    // A slot whose record has the kind and path (kind 2: and port) of param.
    bool hasSlotFor(const HWSlotParam& param);
    // A PKCS#11 slot of this module number and PKCS#11 slot id.
    bool hasPkcs11Slot(int moduleNumber, CK_SLOT_ID pkcs11SlotId);
    // Numbers the new slot until its display name differs from every slot's (when on).
    void makeDisplayNameUnique(HwSlotInterface* slot);

    ObjList<HWSlotParam> configured;
    std::vector<HwSlotInterface*> slots;
    PcScControll pcscControll;
    Pkcs11Controll pkcs11Controll;
    LPCRITICAL_SECTION lock = nullptr;
    std::atomic<unsigned> cardErrorCount{0};
    int lastSlotId = 1;
    bool uniqueDisplayNames = true;
    // Handed to the PKCS#11 controller with every module added.
    bool onlyRemovableDevices = true;
    bool onlyHardwareSlots = true;
    GuiProgressIfc* progressIfc = nullptr;
    GlobalMemoryStorageIfc* memoryStore = nullptr;
    // The folders of bare names for this start or the latest search (see above).
    std::shared_ptr<platform::LibraryFolders> currentLibraryFolders();

    std::string ctApiDirectory;
    std::shared_ptr<platform::LibraryFolders> libraryFolders;
    const std::shared_ptr<platform::LibraryFolders> startLibraryFolders_;
    bool builtinDirectoriesSet = false;
};
