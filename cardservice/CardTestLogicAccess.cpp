#include "cardservice/CardTestLogicAccess.h"

namespace {

// CARDIFC_UNKNOWN_ERROR, the answer of a PIN operation that could not start.
constexpr int unknownError = 1;

} // namespace

void CardTestLogicAccess::create(const std::string& pcscLibrary, const FamilyRegistry* families)
{
    logic.reset();
    logic = std::make_unique<CardTestLogic>(pcscLibrary, families);
}

void CardTestLogicAccess::runCardTest()
{
    if (logic)
        logic->runCardTest();
}

void CardTestLogicAccess::runCardWork()
{
    if (logic)
        logic->runCardWork();
}

void CardTestLogicAccess::setReaderList(const ObjList<HWSlotParam>& configured)
{
    if (logic)
        logic->setReaderList(configured);
}

void CardTestLogicAccess::requestAbort()
{
    if (logic)
        logic->requestAbort();
}

void CardTestLogicAccess::searchReaders(GuiProgressIfc* progress)
{
    if (logic)
        logic->searchReaders(progress);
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
    if (!logic)
        return unknownError;
    return logic->changePinOnPinPad(progressMessages, sessionNumber, readerIndex, sessionIndex, retries);
}

int CardTestLogicAccess::changePin(bool progressMessages, int sessionNumber, int readerIndex, int sessionIndex,
                                   bool reset, const SecretUniString& pin1, const SecretUniString& pin2, int& retries)
{
    if (!logic)
        return unknownError;
    return logic->changePin(progressMessages, sessionNumber, readerIndex, sessionIndex, reset, pin1, pin2, retries);
}
