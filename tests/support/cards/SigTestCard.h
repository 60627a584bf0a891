// The generic signature card for tests, built the way a family base is: its commands go to
// HWSlotHandler::sendBytesToCard with its slot id, and every status it logs goes to `events`.
// modSign stays the generic card's (unsupported); wrap the class in ModSignRecorder to record
// it. sigTestImage is a card for it, sigTestModule a module for that card:
//
//     SimCardBench bench(sigTestImage(certificate));
//     ModSignRecorder<SigTestCard> card(&bench.handler(), bench.slotId());
//     card.module() = sigTestModule(sigDirectoryName);
//     card.readSignCert(cert);
#pragma once

#include "cards/model/DefSmardCardWithSignMod.h"
#include "sim/card/CardImage.h"
#include "support/readers/RecordingSeLog.h"

class SigTestCard : public DefSmardCardWithSignMod {
public:
    // handler may be null: the card then sends nothing. The protocol starts as T=1.
    SigTestCard(HWSlotHandler* handler, int slotId);
    ~SigTestCard() override;

    bool sendBytesToCard(const ByteBuffer& command, ByteBuffer& response) override;

    // The module, as a family's setToMod fills it.
    SignMod& module() { return mod; }
    void setProtocol(int value) { protocol = value; }

    RP<RecordingSeLog> events;
};

// The signature directory of sigTestImage, as a path and as a DF name (one directory).
ByteBuffer sigTestDirectoryPath();
ByteBuffer sigTestDirectoryName();

// MF with DF 5015 named D2 76 00 00 66 01 (the signature directory) holding
//   EF C000: the certificate followed by 64 zero bytes,
//   EF C001: FF FF 01 02 03 04 (no BER object at its start),
//   PIN 81 "135791" (6 to 8 characters, 3 tries) reset by PUK 82 "24680246";
// and DF 4000 holding EF C000: 30 03 02 01 07 (a certificate elsewhere, for certPath).
sim::CardImage sigTestImage(const ByteBuffer& certificate, sim::Protocol protocol = sim::Protocol::T1);

// A module of sigTestImage: the signature directory signDfName, certificate EF C000, PIN 81
// (isoTestPin) with PUK 82 (isoTestPuk), signType 0, key 84 version 01.
SignMod sigTestModule(const ByteBuffer& signDfName);
