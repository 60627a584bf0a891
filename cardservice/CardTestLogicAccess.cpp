#include "cardservice/CardTestLogicAccess.h"

#include <mutex>
#include <vector>

namespace {

// CARDIFC_UNKNOWN_ERROR, the answer of a PIN operation that could not start.
constexpr int unknownError = 1;

// Counts one call into the service for the time it runs; only the service is touched at its
// end, never the facade, which may be gone by then.
class CallInFlight {
public:
    explicit CallInFlight(CardTestLogic* logic) : logic(logic)
    {
        if (logic != nullptr)
            logic->callEntered();
    }
    ~CallInFlight()
    {
        if (logic != nullptr)
            logic->callLeft();
    }
    CallInFlight(const CallInFlight&) = delete;
    CallInFlight& operator=(const CallInFlight&) = delete;

private:
    CardTestLogic* logic;
};

// Services left alive under a running thread. Held through a pointer that is never freed, so
// they stay reachable (and alive) at exit.
std::mutex abandonedLock;
std::vector<CardTestLogic*>* abandoned = new std::vector<CardTestLogic*>;

} // namespace

CardTestLogicAccess::~CardTestLogicAccess()
{
    retire();
    freeFinishedAbandoned();
}

void CardTestLogicAccess::retire()
{
    if (!logic)
        return;
    if (!logic->isInUse()) {
        logic.reset();
        return;
    }
    {
        CwlThInvocation scope("CardTestLogicAccess::retire");
        traceMessage(&scope, "card service still in use by a worker: left alive");
    }
    std::lock_guard<std::mutex> lock(abandonedLock);
    abandoned->push_back(logic.release());
}

int CardTestLogicAccess::freeFinishedAbandoned()
{
    std::vector<CardTestLogic*> finished;
    int left = 0;
    {
        std::lock_guard<std::mutex> lock(abandonedLock);
        auto& list = *abandoned;
        for (auto it = list.begin(); it != list.end();) {
            if ((*it)->isInUse()) {
                ++it;
                continue;
            }
            finished.push_back(*it);
            it = list.erase(it);
        }
        left = static_cast<int>(list.size());
    }
    for (CardTestLogic* logic : finished)
        delete logic;
    return left;
}

void CardTestLogicAccess::create(const std::string& pcscLibrary, const FamilyRegistry* families)
{
    retire();
    freeFinishedAbandoned();
    logic = std::make_unique<CardTestLogic>(pcscLibrary, families);
    logic->setSeparatedPinInitUi(pinInitUi);
}

void CardTestLogicAccess::runCardTest()
{
    CardTestLogic* service = logic.get();
    CallInFlight call(service);
    if (service != nullptr)
        service->runCardTest();
}

void CardTestLogicAccess::runCardWork()
{
    // The service, not the facade, after the run: a facade destroyed meanwhile left it alive.
    CardTestLogic* service = logic.get();
    CallInFlight call(service);
    if (service != nullptr)
        service->runCardWork();
}

void CardTestLogicAccess::setReaderList(const ObjList<HWSlotParam>& configured)
{
    CardTestLogic* service = logic.get();
    CallInFlight call(service);
    if (service != nullptr)
        service->setReaderList(configured);
}

void CardTestLogicAccess::requestAbort()
{
    if (logic)
        logic->requestAbort();
}

bool CardTestLogicAccess::searchReaders(GuiProgressIfc* progress, ObjList<HWSlotParam>& found)
{
    CardTestLogic* service = logic.get();
    CallInFlight call(service);
    if (service == nullptr) {
        found.clear();
        return false;
    }
    return service->searchReaders(progress, found);
}

bool CardTestLogicAccess::getStatus(int& type, unsigned& sinceLoginMs, unsigned& sinceProgressMs, bool& connecting)
{
    return logic && logic->getStatus(type, sinceLoginMs, sinceProgressMs, connecting);
}

void CardTestLogicAccess::logoutAccess()
{
    if (logic)
        logic->logoutAccess();
}

bool CardTestLogicAccess::getReaderCardsIfChanged(CTWReaderCardList& copy)
{
    return logic && logic->getReaderCardsIfChanged(copy);
}

void CardTestLogicAccess::getTestResult(CTWReaderCardList& out)
{
    if (logic)
        logic->getTestResult(out);
}

bool CardTestLogicAccess::isBusy()
{
    return logic && logic->isBusy();
}

int CardTestLogicAccess::changePinOnPinPad(bool progressMessages, int sessionNumber, int readerIndex,
                                           int sessionIndex, int& retries)
{
    CardTestLogic* service = logic.get();
    CallInFlight call(service);
    if (service == nullptr)
        return unknownError;
    return service->changePinOnPinPad(progressMessages, sessionNumber, readerIndex, sessionIndex, retries);
}

int CardTestLogicAccess::changePin(bool progressMessages, int sessionNumber, int readerIndex, int sessionIndex,
                                   bool reset, const SecretUniString& pin1, const SecretUniString& pin2, int& retries)
{
    CardTestLogic* service = logic.get();
    CallInFlight call(service);
    if (service == nullptr)
        return unknownError;
    return service->changePin(progressMessages, sessionNumber, readerIndex, sessionIndex, reset, pin1, pin2, retries);
}

bool CardTestLogicAccess::seperatedPinInit(bool ignored, int mode)
{
    CardTestLogic* service = logic.get();
    CallInFlight call(service);
    if (service == nullptr)
        return false;
    return service->seperatedPinInit(ignored, mode);
}

void CardTestLogicAccess::setSeparatedPinInitUi(std::shared_ptr<SeparatedPinInitUiIfc> ui)
{
    pinInitUi = std::move(ui);
    if (logic)
        logic->setSeparatedPinInitUi(pinInitUi);
}
