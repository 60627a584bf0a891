// CardTestLogicAccess: the one object through which the GUI reaches the card service. It holds
// the single CardTestLogic and forwards every call; it has no logic of its own.
//
//     CardTestLogicAccess service;
//     service.create();                        // once, while the main GUI object builds its windows
//     service.setReaderList(configuredReaders);
//     service.runCardWork();                   // on the card worker; ends on requestAbort
//     CTWReaderCardList shown;
//     if (service.getReaderCardsIfChanged(shown)) ... // on the GUI's timer
//
// Before create every operation does nothing and returns its refused result.
//
// Threads:
//   - runCardTest, runCardWork and setUpReaders run on the card worker and return when done or aborted
//     (requestAbort; the work notices it within about 100 ms plus the card access in progress).
//   - setReaderList, searchReaders, changePin and changePinOnPinPad take the access gate and do
//     their reader and card I/O on the caller's thread: the caller runs them off the GUI thread
//     (changePinOnPinPad and searchReaders in a progress worker, whose display gets the keypad
//     prompts and the search's messages), except for the few commands of setReaderList.
//   - A busy gate refuses at once (never queues): the calls without a result return, the PIN
//     calls return 1 (CARDIFC_UNKNOWN_ERROR), searchReaders returns false.
//   - requestAbort, getStatus, isBusy, getReaderCardsIfChanged and getTestResult take only
//     short locks and may be called from any thread, the GUI's timer included.
//   - logoutAccess may be called from any thread, but only the gate's holder frees the gate
//     with it; a logout by any other thread changes nothing (it is traced). A worker the GUI
//     gave up on keeps the gate until its routine returns; meanwhile every caller is refused.
//     So the shell may log out after a run it started on a worker without harm.
//
// The PIN calls take the signer's sessionNumber (keyInfo.sessionNumber of the published
// CardSignerInfo, not a PIN number) with the reader index and the session index of the list the
// GUI last got from getReaderCardsIfChanged. A card that was pulled and put back gets new session
// numbers, and the list counts as changed; a request with numbers of a card that is gone is
// refused with 15 (CARDIFC_NO_CERTIFICATE) before the card is touched.
//
// Lifetime: every call holds the card service it started with (a shared pointer copied under a
// short lock) until it returns, so create may run while other threads call in: a call gets the
// earlier service, the new one, or none (refused). Destroying the facade (or a second create)
// retires the service: it is destroyed at once only when no call holds it and nobody holds its
// gate. Otherwise its work is asked to abort (nothing else could reach it any more) and it is
// left alive, never freed under a running thread nor by one; such a left service is freed at a
// later create or destruction once its calls have returned (freeFinishedAbandoned), and stays
// alive at exit while they have not.
#pragma once

#include "cardservice/CardTestLogic.h"
#include "cardservice/CardTestLogicAccessIfc.h"

#include <memory>
#include <mutex>
#include <string>

class CardTestLogicAccess : public CardTestLogicAccessIfc {
public:
    CardTestLogicAccess() = default;
    ~CardTestLogicAccess() override;
    CardTestLogicAccess(const CardTestLogicAccess&) = delete;
    CardTestLogicAccess& operator=(const CardTestLogicAccess&) = delete;

    // Replaces a card service that exists (see Lifetime) by a new one (arguments: see
    // CardTestLogic).
    void create(const std::string& pcscLibrary = std::string(), const FamilyRegistry* families = nullptr) override;
    // The card service, or null before create (for tests: the pointer is not held).
    CardTestLogic* getLogic() { return current().get(); }

    void runCardTest() override;
    void runCardWork() override;
    void setUpReaders() override;
    void setReaderList(const ObjList<HWSlotParam>& configured) override;
    void requestAbort() override;
    bool searchReaders(GuiProgressIfc* progress, ObjList<HWSlotParam>& found) override;
    bool getStatus(int& type, unsigned& sinceLoginMs, unsigned& sinceProgressMs, bool& connecting) override;
    void logoutAccess() override;
    bool getReaderCardsIfChanged(CTWReaderCardList& copy) override;
    void getTestResult(CTWReaderCardList& out) override;
    bool isBusy() override;
    bool readersSetUp() override;
    std::shared_ptr<platform::LibraryFolders> libraryFolders() override;
    int changePinOnPinPad(bool progressMessages, int sessionNumber, int readerIndex, int sessionIndex,
                          int& retries) override;
    int changePin(bool progressMessages, int sessionNumber, int readerIndex, int sessionIndex, bool reset,
                  const SecretUniString& pin1, const SecretUniString& pin2, int& retries) override;
    bool seperatedPinInit(bool ignored, int mode) override;
    // Kept by the facade and handed to every card service it creates.
    void setSeparatedPinInitUi(std::shared_ptr<SeparatedPinInitUiIfc> ui) override;

    // Frees the card services left alive earlier whose calls have all returned; returns how
    // many are still left.
    static int freeFinishedAbandoned();

private:
    // The card service of this moment, held for the caller (null before create).
    std::shared_ptr<CardTestLogic> current() const;
    // Takes the card service out of the facade and destroys it, or aborts its work and leaves it
    // alive while a thread still uses it.
    void retire();

    // Guards logic and pinInitUi; held only to copy or swap them, never across a call.
    mutable std::mutex lock;
    std::shared_ptr<CardTestLogic> logic;
    std::shared_ptr<SeparatedPinInitUiIfc> pinInitUi;
};
