// The signer records the card service fills for the GUI: one CardSignerInfo per card session
// (the signature certificate with its key, PIN parameters, PIN state and capabilities), copied
// into the published reader-card lists (CTWReaderCard) that the certificate and PIN pages show.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ObjList.h"
#include "foundation/core/UniString.h"
#include "x509/cert/X509AttributeCertificate.h"
#include "x509/cert/X509Certificate.h"
#include "x509/store/CertStatusInfo.h"

#include <string>

// The key, PIN and capability part of a signer.
struct CardSignerKeyInfo {
    // The signature certificate's DER bytes as read from the card.
    ByteBuffer certificateBytes;
    std::string envCardName;
    std::string envReaderName;
    // The card profile code (card id) of the signer's module.
    int cardId = 0;
    int pinNumber = 0;
    int minPinLength = 5;
    int maxPinLength = 12;
    // Remaining PIN tries; -1 when unknown.
    int retryCounter = -1;
    bool pinGlobal = false;
    // False while the PIN is still in its transport state.
    bool pinInitialised = true;
    bool cardFlagA = true;
    bool canResetPin = false;
    // The card answered an unblocking that the PUK is used up (blocked, or wrong on its last
    // try): the PIN can no longer be unblocked. Until an unblocking succeeds or the card is
    // read anew.
    bool pukUsedUp = false;
    // Reference, minimum and maximum length of the PUK.
    int pukValues[3] = {0, 5, 12};
    bool hasTransportPin = false;
    int transportPinValues[3] = {0, 5, 12};
    bool multiInitPins = false;
    bool readerFlag = false;
    UniString pinName;
    UniString transportPinName;
    UniString pukName;
    bool canDecipher = false;
    bool cardFlagB = false;
    bool verifyOnPinPad = false;
    bool initOnPinPad = false;
    bool changeOnPinPad = false;
    bool cardFlagC = true;
    bool signModFlag = false;
    // The key needs no PIN (then the PIN page offers no operation); true until the card
    // service has filled the record.
    bool noPinRequired = true;
    // The initialisation asks for the card's current PIN value.
    bool initNeedsCurrentPin = false;
    // Unblocking with the PUK also sets a new PIN.
    bool resetSetsNewPin = false;
    // The number of the card session this signer belongs to; the GUI hands it back with
    // every PIN request.
    int sessionNumber = 0;
};

class CardSignerInfo {
public:
    // -1: a new empty entry.
    explicit CardSignerInfo(int signerNumber = -1) : signerNumber(signerNumber) {}
    CardSignerInfo(const CardSignerInfo&) = default;
    CardSignerInfo& operator=(const CardSignerInfo&) = default;

    CardSignerKeyInfo keyInfo;
    X509Certificate certificate;
    ObjList<X509AttributeCertificate> attributeCertificates;
    CertStatusInfo status;
    int signerNumber;
};

// New entries of ObjList<CardSignerInfo>::setSize are empty signers (number -1).
template <>
struct ObjListDefault<CardSignerInfo> {
    static CardSignerInfo* make() { return new CardSignerInfo(-1); }
};
