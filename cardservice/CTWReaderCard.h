// The card service's records: what it keeps per reader in use (CTLReader) and per card session
// (CTLSessions), and the reader-card lists it publishes for the GUI (CTWReaderCardList with
// one CTWReaderCard per reader).
#pragma once

#include "cardservice/CardSignerInfo.h"
#include "cardservice/SignEnvironmentHandler.h"
#include "foundation/core/ObjList.h"
#include "foundation/core/StdTreeElement.h"
#include "foundation/core/UniString.h"
#include "x509/cert/X509Certificate.h"

// One card session: the handler's session on one signature environment and its signer.
class CTLSessions {
public:
    SESession session;
    CardSignerInfo signer{-1};
    // -1 when the card gives none.
    int keyUsageCounter = -1;
};

// One reader in use.
class CTLReader {
public:
    static constexpr int kindPcsc = 1;
    static constexpr int kindCtApi = 2;

    // Scratch mark of a PC/SC rescan.
    bool stale = false;
    int kind = 0;
    int slotId = 0;
    UniString name;
    // A card is connected and its sessions are built.
    bool connected = false;
    // The card waits for its separated PIN initialisation.
    bool pinInitPending = false;
    // Root of the card's PKCS#15 object report.
    StdTreeElement objectTree;
    ObjList<CTLSessions> sessions;
    // Issuer certificates read from the card.
    ObjList<X509Certificate> certificates;
};

// What the GUI gets for one reader; only the active reader's entry carries its card.
class CTWReaderCard {
public:
    int kind = 0;
    bool pinInitPending = false;
    bool active = false;
    bool renewable = false;
    UniString readerName;
    UniString cardSystem;
    ObjList<CardSignerInfo> signers;
    ObjList<X509Certificate> certificates;
    StdTreeElement objectTree;

    // Equal kind, flags, texts, signers (certificate bytes, retry counter, PIN-initialised
    // flag, session number) and certificates (DER encodings). The object tree is not compared.
    // The session number makes a card that was pulled and put back between two looks of the
    // GUI a change: the GUI must ask for its PIN operations with the new numbers.
    bool operator==(const CTWReaderCard& other) const;
};

class CTWReaderCardList {
public:
    // -1: none.
    int activeReader = -1;
    ObjList<CTWReaderCard> cards;

    // Equal active reader and equal cards pairwise, in order.
    bool operator==(const CTWReaderCardList& other) const;
};
