// ControllCardSEs: which card sits in a reader and which signature environments it offers,
// found without creating the card objects that will work with it later. The result is the list
// of "virtual" signature environments of the reader examined last: for each usable signature
// module of the card a SignEnvironmentInfo and, at the same index, the module it was made from.
//
//     ControllCardSEs recognition(&slotHandler);
//     ObjList<SignEnvironmentInfo> infos;
//     recognition.buildVirtualSEs(slotId, infos);        // true: at least one id is new
//     SignEnvironmentInfo info;
//     bool fromPkcs15 = false;
//     CardTypeAndModifier module;
//     recognition.getMod(infos.at(0)->seId, info, fromPkcs15, module);
//
// Recognition runs on one probe card object per card family of the family table (the class
// ending in TestMod), chosen by the basic card type the slot found in the ATR. The probe lists
// the card types it finds (getCardTypes) and fills a module for each (setToMod): the "fixed"
// modules. Only when that finds none, and only for CardOS cards (basic card type 0x07000000),
// the card's PKCS#15 application is read and a module is built from each usable sign triple
// (key, certificate, PIN): the "variable" modules, card ids (0x87000000) + index. Both results
// stay with the card, by its unique id, for the rest of the run: a card seen before is not
// examined again. An examination that met a card error (HWSlotHandler::getCardErrorCount: a
// failed transmission or an execution error of the card) is kept only while the card stays in
// its reader: a card taken out and put back is examined again. A card without unique id is examined every time and never
// gets variable modules.
//
// Signature-environment ids start at 1 and only grow; the same card type (card id and sub-id)
// in the same slot keeps its id across rebuilds.
//
// No lock of its own: it runs inside the card service's access gate; slot calls take the slot
// lock. Recognition raises no errors: a failure is a trace line or a reported error code
// (CERR_I_*) and ends with fewer or no virtual environments.
#pragma once

#include "cards/families/common/FamilyRegistry.h"
#include "cards/model/SignMod.h"
#include "cardservice/SessionLogs.h"
#include "cardservice/SignEnvironmentInfo.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ObjList.h"
#include "platform/Win32Types.h"

#include <map>
#include <memory>

class CwlInvocation;
class HWSlotHandler;

namespace Pkcs15 {
class Path;
}

// A card type with the signature module filled for it.
class CardTypeAndModifier {
public:
    CardTypeInfo cardType;
    SignMod mod;
};

// The recognition state of one card.
class SmartCardData {
public:
    // The card's unique id; key of the cache.
    ByteBuffer uid;
    // The modules offered as virtual environments.
    ObjList<CardTypeAndModifier> combined;
    // Found by the family probe.
    ObjList<CardTypeAndModifier> fixed;
    // Built from the card's PKCS#15 data.
    ObjList<CardTypeAndModifier> variable;
    bool needCombine = true;
    bool needFixed = true;
    bool needVariable = true;
    // The examination met a card error, so its modules may be too few. Such a result holds only
    // while the card stays in its reader: watch hears the slot's presence checks since then,
    // and a card found missing once is examined again when it is back.
    bool incomplete = false;
    RP<HWSlotLog> watch;
};

class ControllCardSEs {
public:
    // The basic card type whose cards may get modules from their PKCS#15 data.
    static constexpr DWORD pkcs15FamilyCode = 0x07000000;
    // A certificate size above this (or below 0) counts as unknown (0).
    static constexpr int maxCertificateSize = 50000;
    // The maximum PIN length of a PKCS#15 PIN without stored length.
    static constexpr int defaultPinMaxLength = 16;

    // slotHandler is not owned; families gives the probes (null: cardFamilies()). One probe per
    // family is created here, bound to the handler.
    explicit ControllCardSEs(HWSlotHandler* slotHandler, const FamilyRegistry* families = nullptr);
    ~ControllCardSEs();
    ControllCardSEs(const ControllCardSEs&) = delete;
    ControllCardSEs& operator=(const ControllCardSEs&) = delete;

    // Rebuilds the virtual environments from the card in the slot (connecting it for the time
    // of the examination when it is not connected). infos receives them; the result is true
    // when at least one got a new id. Without a card, or for an unknown slot, the list ends
    // empty.
    bool buildVirtualSEs(int hwSlotId, ObjList<SignEnvironmentInfo>& infos);
    // The virtual environment seId: its info, whether it was built from PKCS#15 data (bit 31 of
    // its card id) and its module. False for an id not in the list.
    bool getMod(int seId, SignEnvironmentInfo& info, bool& fromPkcs15, CardTypeAndModifier& module);
    // A deep copy of the current list.
    void getVirtualSEInfos(ObjList<SignEnvironmentInfo>& out) const;
    int getVirtualSECount() const { return v_virtualSignEnvList.count(); }

    // The steps of buildVirtualSEs.
    // The card's record (cached by unique id), its modules and their infos.
    void buildVirtualSE(int hwSlotId, ObjList<SignEnvironmentInfo>& infos, ObjList<CardTypeAndModifier>& modules);
    // The family probe's card types with their modules into record.fixed.
    void buildVirtualSEFixed(int hwSlotId, SmartCardData* record);
    // The modules of the PKCS#15 sign triples into record.variable.
    void buildVirtualSEVariable(int hwSlotId, SmartCardData* record);
    // record.combined: the fixed modules and the variable ones whose certificate no fixed
    // module names.
    void combineSEs(SmartCardData& record);
    // One info per usable module of record.combined (with a card id), with the slot's names.
    void createSignEnvironmentInfo(int hwSlotId, SmartCardData* record, ObjList<SignEnvironmentInfo>& infos,
                                   ObjList<CardTypeAndModifier>& modules);
    // Gives the new infos their ids (the old id for the same slot, card id and sub-id) and
    // makes them the current list; true when one of them is new.
    bool updateVirtualSEs(ObjList<SignEnvironmentInfo>& infos, const ObjList<CardTypeAndModifier>& modules);

    // The records of the cards seen in this run.
    const ObjList<SmartCardData>& getCardCache() const { return cardCache; }

private:
    bool isKnownSlot(int hwSlotId);
    // The card of an incomplete examination was out of the reader since (or the slot is gone).
    bool cardLeftSince(int hwSlotId, const SmartCardData& record);
    SmartCardData* findCachedCard(const ByteBuffer& uid);
    // A PKCS#15 path as directory and file id (see buildVirtualSEVariable).
    bool splitPath(CwlInvocation* scope, const char* what, const Pkcs15::Path* from, bool mayBeDirectory,
                   ByteBuffer& directory, BYTE (&fileId)[2]);

    std::map<DWORD, std::unique_ptr<FamilyProbe>> prototypes;
    ObjList<SignEnvironmentInfo> v_virtualSignEnvList;
    ObjList<CardTypeAndModifier> v_virtualModList;
    FamilyProbe* current = nullptr;
    ByteBuffer uidBuffer;
    DWORD basicCardType = 0;
    HWSlotHandler* hwSlotHandler;
    ObjList<SmartCardData> cardCache;
    int seIdCounter = 0;
};
