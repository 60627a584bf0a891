// ScriptedCardService: a card service for GUI tests. It records the calls it gets, in order, as
// short strings such as "create", "setReaderList 2", "changePin 1 0 0 reset" (not the polled
// isBusy and getStatus; getReaderCardsIfChanged only when it hands a list out), publishes the
// reader-card lists a test gives it, and answers with the results a test sets. Safe to use from
// a worker thread and the GUI thread at once: every member is behind one lock, and the hooks
// run outside it.
//
//   auto service = std::make_unique<ScriptedCardService>();
//   ScriptedCardService* cards = service.get();
//   gui.setCardService(std::move(service));
//   cards->publish(list);            // the next getReaderCardsIfChanged hands it out
//   EXPECT_EQ(cards->recorded(), ...);
//
// Given a vector, the calls are also appended there (read it only when no thread calls any
// more, e.g. after the window is gone).
#pragma once

#include "cardservice/CTWReaderCard.h"
#include "cardservice/CardTestLogicAccessIfc.h"
#include "foundation/core/ObjList.h"
#include "readers/HWSlotParam.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ScriptedCardService : public CardTestLogicAccessIfc {
public:
    explicit ScriptedCardService(std::vector<std::string>* calls = nullptr) : external(calls) {}

    // --- What a test sets -------------------------------------------------------------------
    // The next getReaderCardsIfChanged returns true once and copies this list; getTestResult
    // copies it too unless a separate test result is set.
    void publish(const CTWReaderCardList& list)
    {
        std::lock_guard<std::mutex> lock(mutex);
        published = list;
        changed = true;
    }
    void setTestResult(const CTWReaderCardList& list)
    {
        std::lock_guard<std::mutex> lock(mutex);
        testResult = list;
        ownTestResult = true;
    }
    // What searchReaders answers and fills in.
    void setSearchResult(bool result, const ObjList<HWSlotParam>& readers)
    {
        std::lock_guard<std::mutex> lock(mutex);
        searchResult = result;
        found = readers;
    }
    // What getStatus answers.
    void setStatus(bool result, int type, unsigned sinceLoginMs, unsigned sinceProgressMs, bool connecting)
    {
        std::lock_guard<std::mutex> lock(mutex);
        status = {result, type, sinceLoginMs, sinceProgressMs, connecting};
    }
    // What changePin and changePinOnPinPad return, and the retries they report.
    void setPinResult(int result, int retries)
    {
        std::lock_guard<std::mutex> lock(mutex);
        pinResult = result;
        pinRetries = retries;
    }
    // What seperatedPinInit returns.
    std::atomic<bool> separatedPinInitResult{false};
    std::atomic<bool> busy{false};
    // Run inside runCardTest / runCardWork / setUpReaders (on the calling thread, outside the
    // lock), e.g. to publish a result or to wait for requestAbort. Set them while no worker runs.
    std::function<void(ScriptedCardService&)> onRunCardTest;
    std::function<void(ScriptedCardService&)> onRunCardWork;
    std::function<void(ScriptedCardService&)> onSetUpReaders;
    // Run at the start of requestAbort (on the calling thread, outside the lock).
    std::function<void()> onRequestAbort;
    // getReaderCardsIfChanged compares the caller's list with the published one, as the card
    // service does (so asking does not use the change up), instead of handing a published
    // list out once.
    std::atomic<bool> compareLists{false};

    // --- What a test reads ------------------------------------------------------------------
    std::vector<std::string> recorded() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    int count(const std::string& call) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const std::string& c : calls)
            n += c == call ? 1 : 0;
        return n;
    }
    std::atomic<bool> abortRequested{false};
    CTWReaderCardList publishedList() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return published;
    }
    // The last reader list handed over, and the PINs of the last changePin.
    ObjList<HWSlotParam> lastReaderList() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return readerList;
    }
    SecretUniString lastPin1() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return pin1;
    }
    SecretUniString lastPin2() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return pin2;
    }
    // The dialogs of the separated PIN initialisation handed in last.
    std::shared_ptr<SeparatedPinInitUiIfc> separatedPinInitUi() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return pinInitUi;
    }

    // --- The card service -------------------------------------------------------------------
    void create(const std::string&, const FamilyRegistry*) override { record("create"); }
    void runCardTest() override
    {
        record("runCardTest");
        if (onRunCardTest)
            onRunCardTest(*this);
    }
    void runCardWork() override
    {
        record("runCardWork");
        if (onRunCardWork)
            onRunCardWork(*this);
    }
    void setUpReaders() override
    {
        record("setUpReaders");
        if (onSetUpReaders)
            onSetUpReaders(*this);
    }
    void setReaderList(const ObjList<HWSlotParam>& list) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        readerList = list;
        add("setReaderList " + std::to_string(list.size()));
    }
    void requestAbort() override
    {
        if (onRequestAbort)
            onRequestAbort();
        abortRequested = true;
        record("requestAbort");
    }
    bool searchReaders(GuiProgressIfc*, ObjList<HWSlotParam>& out) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        add("searchReaders");
        out = searchResult ? found : ObjList<HWSlotParam>();
        return searchResult;
    }
    bool getStatus(int& type, unsigned& sinceLoginMs, unsigned& sinceProgressMs, bool& connecting) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        type = status.type;
        sinceLoginMs = status.sinceLoginMs;
        sinceProgressMs = status.sinceProgressMs;
        connecting = status.connecting;
        return status.result;
    }
    void logoutAccess() override { record("logoutAccess"); }
    bool getReaderCardsIfChanged(CTWReaderCardList& copy) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (compareLists ? copy == published : !changed)
            return false;
        copy = published;
        changed = false;
        add("getReaderCardsIfChanged");
        return true;
    }
    void getTestResult(CTWReaderCardList& out) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        add("getTestResult");
        out = ownTestResult ? testResult : published;
    }
    bool isBusy() override { return busy; }
    // The start's reading of the loader's folders that the service hands out (set before the
    // start).
    std::shared_ptr<platform::LibraryFolders> startFolders;
    std::shared_ptr<platform::LibraryFolders> libraryFolders() override { return startFolders; }
    int changePinOnPinPad(bool, int sessionNumber, int readerIndex, int sessionIndex, int& retries) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        add("changePinOnPinPad " + std::to_string(sessionNumber) + " " + std::to_string(readerIndex) + " " +
            std::to_string(sessionIndex));
        retries = pinRetries;
        return pinResult;
    }
    int changePin(bool, int sessionNumber, int readerIndex, int sessionIndex, bool reset, const SecretUniString& p1,
                  const SecretUniString& p2, int& retries) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        add("changePin " + std::to_string(sessionNumber) + " " + std::to_string(readerIndex) + " " +
            std::to_string(sessionIndex) + (reset ? " reset" : " change"));
        pin1 = p1;
        pin2 = p2;
        retries = pinRetries;
        return pinResult;
    }

    bool seperatedPinInit(bool, int mode) override
    {
        record("seperatedPinInit " + std::to_string(mode));
        return separatedPinInitResult;
    }
    void setSeparatedPinInitUi(std::shared_ptr<SeparatedPinInitUiIfc> ui) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        pinInitUi = std::move(ui);
        add(pinInitUi ? "setSeparatedPinInitUi" : "setSeparatedPinInitUi null");
    }

private:
    struct Status {
        bool result = false;
        int type = 0;
        unsigned sinceLoginMs = 0;
        unsigned sinceProgressMs = 0;
        bool connecting = false;
    };

protected:
    // Records a call of a derived service's own.
    void record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        add(call);
    }

private:
    void add(const std::string& call) // under the lock
    {
        calls.push_back(call);
        if (external)
            external->push_back(call);
    }

    mutable std::mutex mutex;
    std::vector<std::string>* external;
    std::vector<std::string> calls;
    CTWReaderCardList published;
    CTWReaderCardList testResult;
    bool changed = false;
    bool ownTestResult = false;
    bool searchResult = false;
    ObjList<HWSlotParam> found;
    Status status;
    int pinResult = 0;
    int pinRetries = 3;
    ObjList<HWSlotParam> readerList;
    SecretUniString pin1;
    SecretUniString pin2;
    std::shared_ptr<SeparatedPinInitUiIfc> pinInitUi;
};
