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
#pragma once

#include "cardservice/CardTestLogic.h"

#include <memory>
#include <string>

class CardTestLogicAccess {
public:
    // Deletes a card service that exists and makes a new one (arguments: see CardTestLogic).
    void create(const std::string& pcscLibrary = std::string(), const FamilyRegistry* families = nullptr);
    // The card service, or null before create.
    CardTestLogic* getLogic() { return logic.get(); }

    void runCardTest();
    void runCardWork();
    void setReaderList(const ObjList<HWSlotParam>& configured);
    void requestAbort();
    void searchReaders(GuiProgressIfc* progress);
    bool getStatus(int& type, unsigned& sinceLoginMs, unsigned& sinceProgressMs, bool& connecting);
    void logoutAccess();
    bool getReaderCardsIfChanged(CTWReaderCardList& copy);
    void getTestResult(CTWReaderCardList& out);
    bool isBusy();
    int changePinOnPinPad(bool progressMessages, int sessionNumber, int readerIndex, int sessionIndex, int& retries);
    int changePin(bool progressMessages, int sessionNumber, int readerIndex, int sessionIndex, bool reset,
                  const SecretUniString& pin1, const SecretUniString& pin2, int& retries);

private:
    std::unique_ptr<CardTestLogic> logic;
};
