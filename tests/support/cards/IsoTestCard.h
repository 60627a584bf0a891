// A card object of the ISO layer for tests, the way the family bases are built: its commands go
// to HWSlotHandler::sendBytesToCard with its slot id. The operations that the layer leaves to
// the families answer from small scripts:
//
//     SimCardBench bench(sim::genericTestImage());          // the card's reader and handler
//     IsoTestCard& card = bench.card();
//     card.sigDirectory = fromHex("D2 76 00 00 66 01");      // selectSigDirectory: by DF name
//     card.retryCounter = 3;                                 // getFbz answers 3
//     card.isoVerifyPin(pin, SecretUniString("1234"));
//
// Every status the card logs goes to `events`, which is registered from construction on.
#pragma once

#include "cards/model/Iso7816404E.h"
#include "support/readers/RecordingSeLog.h"

#include <optional>

class IsoTestCard : public Iso7816404E {
public:
    // handler may be null: the card then sends nothing.
    IsoTestCard(HWSlotHandler* handler, int slotId);
    ~IsoTestCard() override;

    // HWSlotHandler::sendBytesToCard with the card's slot id; false without a handler.
    bool sendBytesToCard(const ByteBuffer& command, ByteBuffer& response) override;
    HWSlotHandler* getHWSlotHandler() override;
    // A path from 3F 00 with selectPath, anything else with selectDirectoryAb (the generic
    // signature card's rule).
    bool selectSigDirectory() override;
    // retryCounter when set; the unsupported default otherwise.
    bool getFbz(int& remaining) override;
    bool notifyPreVerify() override;
    // initState when set (true); the layer's unsupported default otherwise.
    bool isoInitPinMustPinInitialize(const SignMod& mod, const CardModPin& pin, int& state) override;

    // The class parameters and the protocol field, as a family constructor sets them.
    void setProtocol(int value) { protocol = value; }
    int currentProtocol() const { return protocol; }
    void setFileSizeTag(BYTE tag) { fileSizeTagValue = tag; }
    void setSelectDirectoryP1(BYTE p1) { selectDirectoryP1Value = p1; }
    void setChangePinCla(BYTE cla) { changePinCla = cla; }

    ByteBuffer sigDirectory;
    std::optional<int> retryCounter;
    std::optional<int> initState;
    bool preVerify = true;
    RP<RecordingSeLog> events;

private:
    HWSlotHandler* handler;
};
