/*
 * Forwards the GUI's calls to the current card service, each through its own shared reference
 * taken from current, so the facade's lock is free again before the service starts to work. retire
 * takes a service out of the facade; one still in use moves to a list shared by the whole process,
 * which create and the destructor sweep. The dialogs of the PIN initialisation are kept here as
 * well, so they pass from one service to the next.
 */
#include "cardservice/CardTestLogicAccess.h"

#include <utility>
#include <vector>

namespace {

// CARDIFC_UNKNOWN_ERROR, the answer of a PIN operation that could not start.
constexpr int unknownError = 1;

// Services left alive under a running thread. Held through a pointer that is never freed, so
// they stay reachable (and alive) at exit.
std::mutex abandonedLock;
std::vector<std::shared_ptr<CardTestLogic>>* abandoned = new std::vector<std::shared_ptr<CardTestLogic>>;

// Only the list holds the service (no call can take it up again once it left the facade), and
// no thread holds its gate.
bool finished(const std::shared_ptr<CardTestLogic>& service)
{
    // The one reference counted is the caller's own: old in retire, the list's entry in
    // freeFinishedAbandoned. A worker still inside runCardWork makes it 2, so the service is kept.
    return service.use_count() == 1 && !service->isBusy();
}

} // namespace

CardTestLogicAccess::~CardTestLogicAccess()
{
    // Retired first, so that the sweep also covers this facade's own service if its last call
    // returns in between.
    retire();
    freeFinishedAbandoned();
}

std::shared_ptr<CardTestLogic> CardTestLogicAccess::current() const
{
    std::lock_guard<std::mutex> guard(lock);
    return logic;
}

void CardTestLogicAccess::retire()
{
    std::shared_ptr<CardTestLogic> old;
    {
        std::lock_guard<std::mutex> guard(lock);
        // From here current returns null, so no forwarded call can add a reference before finished
        // counts them. old is declared outside this block so that a service destroyed here goes
        // without the lock held.
        old = std::move(logic);
        logic.reset();
    }
    if (!old)
        return;
    if (finished(old))
        return;  // the last holder: destroyed here
    {
        CwlThInvocation scope("CardTestLogicAccess::retire");
        traceMessage(&scope, "card service still in use by a worker: its work aborted, the service left alive");
    }
    {
        std::lock_guard<std::mutex> guard(abandonedLock);
        // A copy, not a move: with the list's reference and old the count is at least 2, so a
        // sweep on another thread cannot free the service before requestAbort below has returned.
        abandoned->push_back(old);
    }
    // Nobody reaches the service through the facade any more: its work ends now or never.
    old->requestAbort();
}

int CardTestLogicAccess::freeFinishedAbandoned()
{
    std::vector<std::shared_ptr<CardTestLogic>> done;
    int left = 0;
    {
        std::lock_guard<std::mutex> guard(abandonedLock);
        auto& list = *abandoned;
        for (auto it = list.begin(); it != list.end();) {
            if (!finished(*it)) {
                ++it;
                continue;
            }
            // Moving keeps the count at 1 and leaves a null entry, which must be erased before the
            // lock is released, since finished dereferences each entry. With A and C finished and
            // B busy, done gets A and C, and 1 is returned.
            done.push_back(std::move(*it));
            it = list.erase(it);
        }
        left = static_cast<int>(list.size());
    }
    done.clear();  // destroyed outside the lock
    return left;
}

void CardTestLogicAccess::create(const std::string& pcscLibrary, const FamilyRegistry* families)
{
    // Until the new service is stored below, calls find none and are refused.
    retire();
    freeFinishedAbandoned();
    auto fresh = std::make_shared<CardTestLogic>(pcscLibrary, families);
    std::lock_guard<std::mutex> guard(lock);
    // Under the same lock as setSeparatedPinInitUi: dialogs set meanwhile are either in pinInitUi
    // already or reach the new service through logic.
    fresh->setSeparatedPinInitUi(pinInitUi);
    logic = std::move(fresh);
}

void CardTestLogicAccess::runCardTest()
{
    if (const auto service = current())
        service->runCardTest();
}

void CardTestLogicAccess::runCardWork()
{
    // Held until the work returns: a facade destroyed or a create made meanwhile leaves it alive.
    if (const auto service = current())
        service->runCardWork();
}

void CardTestLogicAccess::setUpReaders()
{
    if (const auto service = current())
        service->setUpReaders();
}

void CardTestLogicAccess::setReaderList(const ObjList<HWSlotParam>& configured)
{
    if (const auto service = current())
        service->setReaderList(configured);
}

void CardTestLogicAccess::requestAbort()
{
    if (const auto service = current())
        service->requestAbort();
}

bool CardTestLogicAccess::searchReaders(GuiProgressIfc* progress, ObjList<HWSlotParam>& found)
{
    const auto service = current();
    if (!service) {
        // Records of an earlier search must not pass for results of this one.
        found.clear();
        return false;
    }
    return service->searchReaders(progress, found);
}

bool CardTestLogicAccess::getStatus(int& type, unsigned& sinceLoginMs, unsigned& sinceProgressMs, bool& connecting)
{
    const auto service = current();
    return service && service->getStatus(type, sinceLoginMs, sinceProgressMs, connecting);
}

void CardTestLogicAccess::logoutAccess()
{
    if (const auto service = current())
        service->logoutAccess();
}

bool CardTestLogicAccess::getReaderCardsIfChanged(CTWReaderCardList& copy)
{
    const auto service = current();
    return service && service->getReaderCardsIfChanged(copy);
}

void CardTestLogicAccess::getTestResult(CTWReaderCardList& out)
{
    if (const auto service = current())
        service->getTestResult(out);
}

bool CardTestLogicAccess::readersSetUp()
{
    const auto service = current();
    // With no service there is nothing to wait for, so the answer is true, unlike the other
    // queries here.
    return !service || service->readersSetUp();
}

std::shared_ptr<platform::LibraryFolders> CardTestLogicAccess::libraryFolders()
{
    const auto service = current();
    return service ? service->getHandler().getSlots().startLibraryFolders() : nullptr;
}

bool CardTestLogicAccess::isBusy()
{
    const auto service = current();
    return service && service->isBusy();
}

int CardTestLogicAccess::changePinOnPinPad(bool progressMessages, int sessionNumber, int readerIndex,
                                           int sessionIndex, int& retries)
{
    const auto service = current();
    // Refused with the same code as a busy gate; retries keeps the caller's value.
    if (!service)
        return unknownError;
    return service->changePinOnPinPad(progressMessages, sessionNumber, readerIndex, sessionIndex, retries);
}

int CardTestLogicAccess::changePin(bool progressMessages, int sessionNumber, int readerIndex, int sessionIndex,
                                   bool reset, const SecretUniString& pin1, const SecretUniString& pin2, int& retries)
{
    const auto service = current();
    if (!service)
        return unknownError;
    return service->changePin(progressMessages, sessionNumber, readerIndex, sessionIndex, reset, pin1, pin2, retries);
}

bool CardTestLogicAccess::seperatedPinInit(bool ignored, int mode)
{
    const auto service = current();
    if (!service)
        return false;
    return service->seperatedPinInit(ignored, mode);
}

void CardTestLogicAccess::setSeparatedPinInitUi(std::shared_ptr<SeparatedPinInitUiIfc> ui)
{
    std::lock_guard<std::mutex> guard(lock);
    pinInitUi = std::move(ui);
    // Dialogs set before create are only stored, and create hands them on. A null pointer takes
    // them away, after which seperatedPinInit returns false.
    if (logic)
        logic->setSeparatedPinInitUi(pinInitUi);
}
