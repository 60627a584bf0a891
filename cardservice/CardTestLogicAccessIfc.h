// CardTestLogicAccessIfc: the operations through which the GUI reaches the card service. The
// card service's facade (CardTestLogicAccess) implements it; GUI tests hand the main window a
// scripted implementation instead.
//
// Threads (see CardTestLogicAccess.h for the whole contract):
//   - runCardTest, runCardWork, setUpReaders: the card worker only; they return when done or
//     aborted.
//   - setReaderList, searchReaders, changePin, changePinOnPinPad: card I/O on the caller's
//     thread inside the access gate: call them off the GUI thread (a progress worker), except
//     where the GUI accepts a short command sequence (setReaderList).
//   - requestAbort, getStatus, isBusy, getReaderCardsIfChanged, getTestResult: any thread; they
//     only take short locks.
//   - logoutAccess: any thread; only the gate's holder frees the gate with it.
#pragma once

#include "cardservice/CTWReaderCard.h"
#include "foundation/core/ObjList.h"
#include "foundation/core/UniString.h"
#include "readers/HWSlotParam.h"

#include <memory>
#include <string>

namespace platform {
class LibraryFolders;
}

class FamilyRegistry;
class GuiProgressIfc;
class SeparatedPinInitUiIfc;

class CardTestLogicAccessIfc {
public:
    virtual ~CardTestLogicAccessIfc() = default;

    // Makes the card service (pcscLibrary empty: the system's PC/SC library; families null: the
    // real family table).
    virtual void create(const std::string& pcscLibrary = std::string(), const FamilyRegistry* families = nullptr) = 0;
    virtual void runCardTest() = 0;
    virtual void runCardWork() = 0;
    // Sets the readers of the list last handed over up once, as the card work does first (each
    // library loaded and its terminal opened, or its refusal noted for the holder), and
    // returns: the holder's "try again" of a held driver calls it at once, on a page where no
    // card work runs. The readers stay set up for the card work.
    virtual void setUpReaders() = 0;
    virtual void setReaderList(const ObjList<HWSlotParam>& configured) = 0;
    virtual void requestAbort() = 0;
    // A fresh reader search; found receives one record per reader found: its kind, the PC/SC
    // reader's name or the CT-API library's full path, and the CT-API port. False, and found
    // empty, when the gate was busy.
    virtual bool searchReaders(GuiProgressIfc* progress, ObjList<HWSlotParam>& found) = 0;
    virtual bool getStatus(int& type, unsigned& sinceLoginMs, unsigned& sinceProgressMs, bool& connecting) = 0;
    virtual void logoutAccess() = 0;
    virtual bool getReaderCardsIfChanged(CTWReaderCardList& copy) = 0;
    virtual void getTestResult(CTWReaderCardList& out) = 0;
    virtual bool isBusy() = 0;
    // Whether the readers of the list last handed over have been set up once (each library
    // loaded, or its refusal noted for the holder); true where nothing is set up.
    virtual bool readersSetUp() { return true; }
    // The start's reading of the loader's folders, in which the readers handed over look up
    // their bare library names: the reader list read at the start shares it, so that a start
    // reads the loader's configuration once. Null: none (the list reads its own). Any thread.
    virtual std::shared_ptr<platform::LibraryFolders> libraryFolders() { return nullptr; }
    // sessionNumber: the signer's keyInfo.sessionNumber from the published list (not a PIN
    // number); readerIndex and sessionIndex: its place in that list.
    virtual int changePinOnPinPad(bool progressMessages, int sessionNumber, int readerIndex, int sessionIndex,
                                  int& retries) = 0;
    virtual int changePin(bool progressMessages, int sessionNumber, int readerIndex, int sessionIndex, bool reset,
                          const SecretUniString& pin1, const SecretUniString& pin2, int& retries) = 0;

    // The separated PIN initialisation of the active reader's card (mode 1: entered on the
    // reader's keypad, else on the keyboard); the first argument is not used. Sends its card
    // commands on the calling thread, never the GUI thread in the program; its modal dialogs
    // (setSeparatedPinInitUi) open on the GUI thread meanwhile. It holds the gate. True when
    // the card's PINs were initialised; false without dialogs, on a busy gate and on every
    // failure.
    virtual bool seperatedPinInit(bool /*ignored*/, int /*mode*/) { return false; }
    // The dialogs of the separated PIN initialisation (dialogs/SeparatedPinInitUi.h).
    virtual void setSeparatedPinInitUi(std::shared_ptr<SeparatedPinInitUiIfc> /*ui*/) {}
};
