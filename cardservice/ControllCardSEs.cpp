/*
 * Examines the card in a reader slot and lists its usable signature modules as virtual
 * environments with ids. buildVirtualSEs connects the slot; buildVirtualSE picks the prototype of
 * the card family and fills a record from the family's fixed profiles or, if there are none, from
 * the card's PKCS#15 data. The record is combined, filtered into infos and modules, and matched
 * with the previous list so that known entries keep their ids. Records are cached by UID to spare
 * repeated examinations. basicCardType and current are set by buildVirtualSE and used by the steps
 * it calls, so those steps depend on it having run.
 */
#include "cardservice/ControllCardSEs.h"

#include "cards/model/AllCards.h"
#include "cards/model/CardErrorCodes.h"
#include "cards/model/CardId.h"
#include "cards/pkcs15/FlagSet.h"
#include "cards/pkcs15/Identifier.h"
#include "cards/pkcs15/Path.h"
#include "cards/pkcs15/Pkcs15Ifc.h"
#include "cardservice/CardFamilies.h"
#include "cardservice/SPkcs15FileReader.h"
#include "foundation/threads/CwlThInvocation.h"
#include "readers/HWSlotParam.h"
#include "readers/handler/HWSlotHandler.h"

#include <string>

namespace {

// Bits of the PKCS#15 flag sets.
constexpr int keyUsageDecrypt = 1;
// These are bit numbers for FlagSet::isSet, not masks: 5 means the bit numbered 5, not bits 0 and
// 2.
constexpr int keyUsageSign = 2;
constexpr int keyUsageUnwrap = 5;
constexpr int keyUsageNonRepudiation = 9;
// Belongs to the PIN flags, a set of its own, so it does not clash with keyUsageDecrypt, which is
// also 1.
constexpr int pinFlagLocal = 1;

// The sign type and decipher type of a module built from PKCS#15 data.
constexpr int pkcs15SignType = 4;
constexpr int pkcs15DecipherType = 4;
// The creation type of such a module.
constexpr int pkcs15CreationType = 1;

// The PKCS#15 application a relative path lies in.
constexpr BYTE applicationPath[] = {0x3F, 0x00, 0x50, 0x15};

void traceHex(CwlInvocation* scope, const ByteBuffer& bytes)
{
    UniString text;
    text.setHexString(bytes.data(), bytes.size());
    traceMessage(scope, "%s", text.c_str());
}

// The PIN format of a PKCS#15 PIN type text; false for a type the card service cannot send.
bool pinFormatOf(const std::string& pinType, int& format)
{
    // The comparison is exact and case-sensitive. For an unknown type, format is left untouched.
    if (pinType == "utf8" || pinType == "ascii_numeric" || pinType == "ascii-numeric") {
        format = asciiPINFormat;
        return true;
    }
    if (pinType == "bcd") {
        format = bcdPINFormat;
        return true;
    }
    return false;
}

} // namespace

// Creates one probe for each family code of the registry, the built-in one if families is null.
// The probes are reused for later cards, which is why buildVirtualSE resets them first.
ControllCardSEs::ControllCardSEs(HWSlotHandler* slotHandler, const FamilyRegistry* families)
    : hwSlotHandler(slotHandler)
{
    const FamilyRegistry& registry = families != nullptr ? *families : cardFamilies();
    for (const DWORD code : registry.familyCodes())
        prototypes.emplace(code, registry.createProbe(code, slotHandler));
}

ControllCardSEs::~ControllCardSEs() = default;

// Looks the id up among the present slots and skips those whose id cannot be read. hwSlotHandler
// must not be null here; buildVirtualSEs tests it before the call.
bool ControllCardSEs::isKnownSlot(int hwSlotId)
{
    for (int i = 0; i < hwSlotHandler->getSlotCount(); ++i) {
        int id = 0;
        if (hwSlotHandler->getHwSlotId(i, id) && id == hwSlotId)
            return true;
    }
    return false;
}

// Replaces the stored environments with those of one slot and returns true if at least one of them
// got a new id. An unknown slot reports an error and goes on with empty lists, which empties the
// stored ones too. Without a slot handler the stored lists stay as they are.
bool ControllCardSEs::buildVirtualSEs(int hwSlotId, ObjList<SignEnvironmentInfo>& infos)
{
    CwlThInvocation inv("ControllCardSEs::buildVirtualSEs");
    infos.clear();
    ObjList<CardTypeAndModifier> modules;
    if (hwSlotHandler == nullptr)
        return false;
    if (isKnownSlot(hwSlotId)) {
        hwSlotHandler->isCardPresent(hwSlotId);
        // Remembers who opened the connection: one that existed before the call is left open, one
        // made here is closed again. If connecting fails, buildVirtualSE reports it and infos
        // stays empty.
        bool connectedHere = false;
        if (!hwSlotHandler->isConnected(hwSlotId))
            connectedHere = hwSlotHandler->cardConnect(hwSlotId);
        buildVirtualSE(hwSlotId, infos, modules);
        if (connectedHere)
            hwSlotHandler->cardDisconnect(hwSlotId);
    } else {
        reportError(&inv, CERR_I_INVALID_PARAMETER, "invalid slot id");
    }
    return updateVirtualSEs(infos, modules);
}

// Without a watch, or with one the slot no longer knows, it cannot be told whether the card
// stayed, so the answer is that it left. The order matters: the first test guards the later uses
// of record.watch.
bool ControllCardSEs::cardLeftSince(int hwSlotId, const SmartCardData& record)
{
    return !record.watch || !hwSlotHandler->hasHWSlotLog(hwSlotId, record.watch.get()) ||
           record.watch->isCardLost();
}

// The returned pointer refers to an entry the cache owns; null means that this UID has not been
// seen.
SmartCardData* ControllCardSEs::findCachedCard(const ByteBuffer& uid)
{
    for (int i = 0; i < cardCache.count(); ++i)
        if (cardCache.at(i)->uid == uid)
            return cardCache.at(i);
    return nullptr;
}

void ControllCardSEs::buildVirtualSE(int hwSlotId, ObjList<SignEnvironmentInfo>& infos,
                                     ObjList<CardTypeAndModifier>& modules)
{
    CwlThInvocation inv("ControllCardSEs::buildVirtualSE");
    if (hwSlotHandler == nullptr) {
        reportError(&inv, CERR_I_INTERNAL, "v_hwSlotHandler == NULL");
        return;
    }
    if (!hwSlotHandler->isConnected(hwSlotId)) {
        reportError(&inv, CERR_I_INTERNAL, "card not connected");
        return;
    }
    // Cleared first, so that a failure below does not leave the prototype of the previous card
    // active.
    current = nullptr;
    if (!hwSlotHandler->getCardType(hwSlotId, basicCardType)) {
        traceMessage(&inv, "getBasicCardType () : failed");
        reportError(&inv, CERR_I_CARD_UNKNOWN);
        return;
    }
    const auto prototype = prototypes.find(basicCardType);
    if (prototype == prototypes.end() || prototype->second == nullptr) {
        reportError(&inv, CERR_I_CARD_UNKNOWN);
        traceMessage(&inv, "basic card type is unknown");
        return;
    }
    current = prototype->second.get();
    AllCards& card = current->card();
    // The prototype may still carry the state of an earlier card, so slot and initialised flag are
    // set before initCard runs.
    card.setHwSlotId(hwSlotId);
    card.setInitialised(false);
    card.initCard();

    uidBuffer.clear();
    // A card whose UID cannot be read works on this local record. It ends with the call, so such a
    // card is examined anew each time.
    SmartCardData fresh;
    SmartCardData* record = &fresh;
    if (card.readUID(uidBuffer)) {
        traceMessage(&inv, "-------------------------UID---------------");
        if (findCachedCard(uidBuffer) == nullptr) {
            auto* entry = new SmartCardData(fresh);
            entry->uid = uidBuffer;
            cardCache.add(entry);
        }
        if (SmartCardData* cached = findCachedCard(uidBuffer))
            record = cached;
    }
    // An incomplete record is reused while the card stays in the slot. Once the card has left, the
    // results are dropped and all three steps are marked as due again.
    if (record->incomplete && cardLeftSince(hwSlotId, *record)) {
        traceMessage(&inv, "the card of an incomplete examination was taken out: examining it again");
        record->fixed.clear();
        record->variable.clear();
        record->combined.clear();
        record->needFixed = record->needVariable = record->needCombine = true;
        record->incomplete = false;
        record->watch = nullptr;
    }
    // The PKCS#15 examination is skipped for a card without a UID.
    if (uidBuffer.isEmpty())
        record->needVariable = false;
    // Noted before the steps run, because they reset the flags it is made from.
    const bool examining = record->needFixed || record->needVariable;
    const unsigned errorsBefore = hwSlotHandler->getCardErrorCount();
    if (record->needFixed)
        buildVirtualSEFixed(hwSlotId, record);
    if (record->needVariable) {
        // The PKCS#15 data is read only if the family gave no fixed module. The step counts as
        // done in both cases.
        if (record->fixed.count() == 0)
            buildVirtualSEVariable(hwSlotId, record);
        record->needVariable = false;
    }
    if (examining) {
        // Only the growth during this examination counts: a counter going from 7 to 9 means 2
        // errors.
        const unsigned errors = hwSlotHandler->getCardErrorCount() - errorsBefore;
        // The local record is left out, as it is not kept for a later call.
        if (errors > 0 && record != &fresh) {
            traceMessage(&inv, "examination incomplete (%u card errors): kept while the card stays", errors);
            record->incomplete = true;
            record->watch = new HWSlotLog;
            if (!hwSlotHandler->addHWSlotLog(hwSlotId, record->watch.get()))
                record->watch = nullptr;
        }
    }
    if (record->needCombine)
        combineSEs(*record);
    createSignEnvironmentInfo(hwSlotId, record, infos, modules);
}

// Asks the family's probe for the card types and keeps those that setToMod can turn into a module;
// the others are traced and dropped. If no type is left, buildVirtualSE goes on to the PKCS#15
// data. The error is reported only when the probe named no type at all.
void ControllCardSEs::buildVirtualSEFixed(int hwSlotId, SmartCardData* record)
{
    CwlThInvocation inv("ControllCardSEs::buildVirtualSEFixed");
    if (record == nullptr) {
        traceMessage(&inv, "scd == NULL");
        return;
    }
    const auto prototype = prototypes.find(basicCardType);
    if (prototype == prototypes.end() || prototype->second == nullptr) {
        traceMessage(&inv, "we have no active card");
        return;
    }
    FamilyProbe& probe = *prototype->second;
    probe.card().setHwSlotId(hwSlotId);
    CardTypeList types;
    probe.getCardTypes(types);
    record->fixed.clear();
    for (const CardTypeInfo& type : types) {
        auto entry = std::make_unique<CardTypeAndModifier>();
        entry->cardType = type;
        if (current != nullptr && current->card().setToMod(&entry->mod, type))
            record->fixed.add(entry.release());
        else
            traceMessage(&inv, "setToMod () failed with cardId %.8X", static_cast<unsigned>(type.cardId));
    }
    if (types.empty())
        reportError(&inv, CERR_I_CARD_UNKNOWN, "from getCardTypes ()");
    record->needFixed = false;
}

// Splits a PKCS#15 path into the directory and the two-byte file id. The relative path 43 31
// becomes 3F 00 50 15 43 31, which gives directory 3F 00 50 15 and file id 43 31. On false,
// directory and fileId are unchanged. With mayBeDirectory it also selects on the card, so the
// current directory there may change.
bool ControllCardSEs::splitPath(CwlInvocation* scope, const char* what, const Pkcs15::Path* from,
                                bool mayBeDirectory, ByteBuffer& directory, BYTE (&fileId)[2])
{
    if (from == nullptr) {
        traceMessage(scope, "NOP15: %s from == NULL", what);
        return false;
    }
    if (from->bytes.isEmpty()) {
        traceMessage(scope, "NOP15: %s from->path.size () == 0", what);
        return false;
    }
    // A path is a row of two-byte file ids, so an odd length cannot be split.
    if (from->bytes.size() % 2 != 0) {
        traceMessage(scope, "NOP15: %s from->path.size () == %i", what, from->bytes.size());
        return false;
    }
    ByteBuffer path(from->bytes);
    // 3F 00 is the master file: a path that starts with it is absolute, another one is taken as
    // relative to the PKCS#15 application.
    if (path.size() < 2 || path[0] != 0x3F || path[1] != 0x00)
        path.insert(0, applicationPath, static_cast<int>(sizeof applicationPath));
    // If the card can select the whole path as a directory, there is no file part, and the file id
    // 00 00 says so.
    if (mayBeDirectory && current != nullptr && current->card().selectPath(path)) {
        directory.assign(path);
        fileId[0] = fileId[1] = 0x00;
        traceMessage(scope, "%s no file path", what);
    } else {
        const int last = path.size() - 2;
        fileId[0] = path[last];
        fileId[1] = path[last + 1];
        traceMessage(scope, "%s %.2X %.2X", what, fileId[0], fileId[1]);
        path.resize(last);
        directory.assign(path);
    }
    traceHex(scope, directory);
    return true;
}

// Builds a module from each key, certificate and PIN triple that the PKCS#15 reader finds. A
// triple with a missing or unusable part is traced and skipped, and the others go on. It reads
// through current, which already has its slot, so hwSlotId is not needed.
void ControllCardSEs::buildVirtualSEVariable(int hwSlotId, SmartCardData* record)
{
    CwlThInvocation inv("ControllCardSEs::buildVirtualSEVariable");
    static_cast<void>(hwSlotId);
    if (current == nullptr) {
        traceMessage(&inv, "we have no active card");
        return;
    }
    if (record == nullptr)
        return;
    if (basicCardType != pkcs15FamilyCode) {
        traceMessage(&inv, "buildVirtualSEVariable basic card type unsupported: %.8X",
                     static_cast<unsigned>(basicCardType));
        record->needVariable = false;
        return;
    }
    AllCards& card = current->card();
    // The reader is given the address of files, so files is declared first and thereby destroyed
    // last.
    SPkcs15FileReader files(&card, false);
    const RP<Pkcs15Ifc> reader = createPkcs15Ifc(&files);
    Pkcs15Ifc::SignTripel& triples = reader->signTripel;
    triples.query(false);
    triples.getSignData();
    traceMessage(&inv, "found %i sign triple", static_cast<int>(triples.signData.size()));
    triples.dump(&inv);

    for (std::size_t i = 0; i < triples.signData.size(); ++i) {
        const Pkcs15Ifc::SignData& data = triples.signData[i];
        if (!data.keyUsage) {
            traceMessage(&inv, "NOP15: signData.keyUsage == NULL");
            continue;
        }
        if (!data.signCert) {
            traceMessage(&inv, "NOP15: signData.signCert == NULL");
            continue;
        }
        if (data.signCert->bytes.size() < 2 || data.signCert->bytes.size() % 2 != 0) {
            traceMessage(&inv, "NOP15: signData.signCert->path.size () = %i", data.signCert->bytes.size());
            continue;
        }
        if (!data.pinReference) {
            traceMessage(&inv, "NOP15: signData.pinReference == NULL");
            continue;
        }
        if (data.pinReference->bytes.isEmpty()) {
            traceMessage(&inv, "NOP15: signData.pinReference->size () == 0");
            continue;
        }
        if (!data.keyReference) {
            traceMessage(&inv, "NOP15: signData.keyReference == NULL");
            continue;
        }
        if (data.keyReference->bytes.isEmpty()) {
            traceMessage(&inv, "NOP15: signData.keyReference->reference.size () == 0");
            continue;
        }

        auto entry = std::make_unique<CardTypeAndModifier>();
        SignMod& mod = entry->mod;
        // Uses the index in signData, not a count of accepted modules: if triple 0 is skipped,
        // triple 1 still gets offset 1. The CARD_ID_CREATED_MODULE bit lets getMod recognise these
        // modules.
        const DWORD cardId = (basicCardType | CARD_ID_CREATED_MODULE) + static_cast<DWORD>(i);
        mod.cardId = static_cast<int>(cardId);
        mod.modCreationType = pkcs15CreationType;
        entry->cardType.cardId = cardId;
        entry->cardType.modifier = mod.certKeyNum;
        entry->cardType.version = 0;
        mod.cardName = UniString("PKCS15 ") + UniString(data.keyLabel);
        if (data.keyUsage->isSet(keyUsageSign) || data.keyUsage->isSet(keyUsageNonRepudiation))
            mod.signType = pkcs15SignType;
        if (data.keyUsage->isSet(keyUsageDecrypt) || data.keyUsage->isSet(keyUsageUnwrap)) {
            mod.couldDecipher = true;
            mod.decipherType = pkcs15DecipherType;
        }
        mod.keyId = 0;
        const ByteBuffer& keyReference = data.keyReference->bytes;
        // The key id is the first byte that is not zero: 00 84 gives 84, and a reference of zeros
        // leaves 0.
        for (int k = 0; k < keyReference.size(); ++k) {
            if (keyReference[k] != 0) {
                mod.keyId = keyReference[k];
                break;
            }
        }
        if (!splitPath(&inv, "key path", data.keyPath.get(), true, mod.signDfName, mod.efPublicKey))
            continue;
        if (!splitPath(&inv, "sign cert", data.signCert.get(), false, mod.certPath, mod.efSignCert))
            continue;
        if (data.signCert->index)
            mod.signCertOffset = data.signCert->index->value;
        if (data.signCert->length) {
            const int size = data.signCert->length->value;
            // A negative or too large length is replaced by 0, so that the card's data cannot set
            // an arbitrary size.
            mod.signCertSize = size < 0 || size > maxCertificateSize ? 0 : size;
        }

        const ByteBuffer& pinReference = data.pinReference->bytes;
        // Takes the last byte, so 00 03 gives 03; for a local PIN the top bit is added, which
        // makes it 83.
        mod.pin.reference = pinReference[pinReference.size() - 1];
        if (data.pinFlags && data.pinFlags->isSet(pinFlagLocal))
            mod.pin.reference |= 0x80;
        mod.pin.minLength = data.pinMinLength;
        // A stored length of 0 or less falls back to the default maximum.
        mod.pin.maxLength = data.pinStoredLength > 0 ? data.pinStoredLength : defaultPinMaxLength;
        mod.pin.needsPadding = false;
        mod.pin.needsPaddingUpTo = -1;
        mod.pin.name = UniString(data.pinLabel);
        if (!pinFormatOf(data.pinType, mod.pin.format)) {
            traceMessage(&inv, "NOP15: unsupported pinType (%s)", data.pinType.c_str());
            continue;
        }
        mod.hasResetPin = false;
        mod.hasTransportPin = false;
        mod.secureMode = 0;

        // Checks that the files named by the PKCS#15 data exist on the card. The directory is
        // selected first because the file is looked for inside it.
        if (!card.selectPath(mod.certPath) || !card.selectFile(mod.efSignCert)) {
            traceMessage(&inv, "NOP15: sign cert not found");
            continue;
        }
        if (!card.selectPath(mod.signDfName)) {
            traceMessage(&inv, "NOP15: public key df not found");
            continue;
        }
        // Set last, after the checks: createSignEnvironmentInfo passes over modules without it.
        mod.useAble = true;
        mod.dump(&inv);
        record->variable.add(entry.release());
    }
    record->needVariable = false;
}

// Merges both module lists, the fixed ones first. If one list is empty, the other is taken as it
// is. Otherwise a variable module is added unless a fixed one has the same signature certificate:
// fixed A and B with variable B and C give A, B, C. Variable modules are not compared with one
// another.
void ControllCardSEs::combineSEs(SmartCardData& record)
{
    CwlThInvocation inv("ControllCardSEs::combineSEs");
    if (record.fixed.count() == 0 || record.variable.count() == 0) {
        record.combined = record.fixed.count() != 0 ? record.fixed : record.variable;
    } else {
        record.combined = record.fixed;
        for (int v = 0; v < record.variable.count(); ++v) {
            const CardTypeAndModifier& variable = *record.variable.at(v);
            bool equal = false;
            for (int f = 0; f < record.fixed.count() && !equal; ++f) {
                const CardTypeAndModifier& fixed = *record.fixed.at(f);
                if (fixed.mod.sameSignCert(variable.mod)) {
                    traceMessage(&inv, "fixed    %s EQUALS", fixed.mod.cardName.c_str());
                    traceMessage(&inv, "variable %s", variable.mod.cardName.c_str());
                    equal = true;
                }
            }
            if (!equal)
                record.combined.add(new CardTypeAndModifier(variable));
        }
    }
    record.needCombine = false;
}

void ControllCardSEs::createSignEnvironmentInfo(int hwSlotId, SmartCardData* record,
                                                ObjList<SignEnvironmentInfo>& infos,
                                                ObjList<CardTypeAndModifier>& modules)
{
    CwlThInvocation inv("ControllCardSEs::createSignEnvironmentInfo");
    if (record == nullptr) {
        reportError(&inv, CERR_I_INTERNAL, "scd == NULL");
        return;
    }
    if (hwSlotHandler == nullptr) {
        reportError(&inv, CERR_I_INTERNAL, "v_hwSlotHandler == NULL");
        return;
    }
    HWSlotParam param;
    if (!hwSlotHandler->getSlotParam(hwSlotId, param)) {
        traceMessage(&inv, "getSlotParam () : failed");
        return;
    }
    // Serves as a template: the slot's values are filled in once, the card's values are
    // overwritten for each module, and a copy goes into the list.
    SignEnvironmentInfo info;
    info.hwSlotId = hwSlotId;
    info.slotName = param.path;
    ByteBuffer displayName;
    hwSlotHandler->getDisplayName(hwSlotId, displayName);
    // The length is passed explicitly, so the bytes need no terminating zero.
    info.readerName = UniString(std::string(reinterpret_cast<const char*>(displayName.data()),
                                            static_cast<std::size_t>(displayName.size())));
    const int before = infos.count();
    for (int i = 0; i < record->combined.count(); ++i) {
        const CardTypeAndModifier& module = *record->combined.at(i);
        if (!module.mod.useAble)
            continue;
        info.cardType = module.cardType;
        info.cardName = module.mod.cardName;
        if (info.cardType.cardId != 0) {
            // Both lists must grow together, because getMod finds a module by the index of its
            // environment.
            infos.add(new SignEnvironmentInfo(info));
            modules.add(new CardTypeAndModifier(module));
        }
    }
    if (infos.count() == before)
        reportError(&inv, CERR_I_INTERNAL, "could not find any use able smartcardmod");
}

// Gives the new environments their ids and then replaces the stored lists. An entry with the same
// slot, card id and modifier as an old one keeps its id. With the counter at 5, a known entry with
// id 3 and a new one get 3 and 6, and the result is true. Entries that have merely gone do not
// make it true.
bool ControllCardSEs::updateVirtualSEs(ObjList<SignEnvironmentInfo>& infos,
                                       const ObjList<CardTypeAndModifier>& modules)
{
    CwlThInvocation inv("ControllCardSEs::updateVirtualSEs");
    bool anyNew = false;
    for (int i = 0; i < infos.count(); ++i) {
        SignEnvironmentInfo& info = *infos.at(i);
        const SignEnvironmentInfo* old = nullptr;
        for (int k = 0; k < v_virtualSignEnvList.count() && old == nullptr; ++k) {
            const SignEnvironmentInfo& candidate = *v_virtualSignEnvList.at(k);
            if (candidate.hwSlotId == info.hwSlotId && candidate.cardType.cardId == info.cardType.cardId &&
                candidate.cardType.modifier == info.cardType.modifier)
                old = &candidate;
        }
        if (old != nullptr) {
            traceMessage(&inv, "found old virtual se");
            info.seId = old->seId;
        } else {
            traceMessage(&inv, "found new virtual se");
            info.seId = ++seIdCounter;
            anyNew = true;
        }
    }
    // Stored only after the loop, which still has to search the old list. Old entries missing from
    // infos are lost here, including those of other slots.
    v_virtualSignEnvList = infos;
    v_virtualModList = modules;
    return anyNew;
}

// Finds the environment and its module by id. The outputs are written only when the id is found.
bool ControllCardSEs::getMod(int seId, SignEnvironmentInfo& info, bool& fromPkcs15, CardTypeAndModifier& module)
{
    CwlThInvocation inv("ControllCardSEs::getMod");
    // The two lists are paired by index, so with different lengths a module could be given to the
    // wrong environment; the lookup is refused instead.
    if (v_virtualSignEnvList.count() != v_virtualModList.count()) {
        traceMessage(&inv, "     HARD ERROR");
        traceMessage(&inv, "v_virtualSignEnvList.size () %i != %i v_virtualModList.size ()",
                     v_virtualSignEnvList.count(), v_virtualModList.count());
        return false;
    }
    for (int i = 0; i < v_virtualSignEnvList.count(); ++i) {
        const SignEnvironmentInfo& candidate = *v_virtualSignEnvList.at(i);
        if (candidate.seId != seId)
            continue;
        fromPkcs15 = (candidate.cardType.cardId & CARD_ID_CREATED_MODULE) != 0;
        info = candidate;
        module = *v_virtualModList.at(i);
        return true;
    }
    return false;
}

// Copies out what the last buildVirtualSEs stored; the card is not asked again.
void ControllCardSEs::getVirtualSEInfos(ObjList<SignEnvironmentInfo>& out) const
{
    out = v_virtualSignEnvList;
}
