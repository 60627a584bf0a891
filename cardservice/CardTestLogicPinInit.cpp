// The separated PIN initialisation of cards in their transport state.
#include "cardservice/CardTestLogic.h"
#include "cardservice/SeparatedPinInitUiIfc.h"

void CardTestLogic::setSeparatedPinInitUi(std::shared_ptr<SeparatedPinInitUiIfc> ui)
{
    pinInitUi = std::move(ui);
}

int CardTestLogic::initPinsTkarvo(CTLSessions&, CTLSessions&, const SecretUniString&, const ObjList<SecretUniString>&)
{
    return 57;
}

bool CardTestLogic::seperatedPinInit(bool, int)
{
    return false;
}
