/*
 * Sets up the card object for one reader slot and then answers questions about it. Creation
 * registers a slot listener, connects, builds and initialises the card, and then takes the cache
 * key, PIN reference and names from it, so it has to come before the card operations. Those are
 * mostly guarded forwards to v_card and fail when creation did. Reading the signature certificate
 * joins the parts: it tries the slot handler's object cache before the card and fills hashAlgs
 * from the certificate's key and the card id.
 */
#include "cardservice/SignEnvironment.h"

#include "cards/families/common/FamilyRegistry.h"
#include "cards/model/AllCards.h"
#include "cards/model/CardCertKeys.h"
#include "cards/model/CardId.h"
#include "cardservice/CardFamilies.h"
#include "cardservice/SPkcs15FileReader.h"
#include "crypto/HashDigest.h"
#include "crypto/RSADigest.h"
#include "crypto/TavricKey.h"
#include "foundation/threads/CwlThInvocation.h"
#include "readers/BasicCardType.h"
#include "readers/handler/HWSlotHandler.h"

#include <algorithm>
#include <initializer_list>

namespace {

// Bits 16-31 of a card id: the family value the tables below go by.
DWORD familyValue(DWORD cardId)
{
    return cardId >> 16;
}

void traceHex(CwlInvocation* scope, const ByteBuffer& bytes)
{
    UniString text;
    text.setHexString(bytes.data(), bytes.size());
    traceMessage(scope, "%s", text.c_str());
}

bool isOneOf(DWORD cardId, std::initializer_list<DWORD> ids)
{
    return std::find(ids.begin(), ids.end(), cardId) != ids.end();
}

bool inRange(DWORD cardId, DWORD first, DWORD last)
{
    return cardId >= first && cardId <= last;
}

// The key sizes assumed for a family without one: the family value (bits 16-31) and bytes.
int familyDefaultKeySize(DWORD cardId)
{
    switch (familyValue(cardId)) {
    case 0x0100:
    case 0x0200:
    case 0x0400:
    case 0x0500:
        return 128;
    case 0x0700:
    case 0x0900:
        return 2048;
    default:
        return 0;
    }
}

// The order here is the order in which getPossibleHashAlgs adds the entries to its result.
const std::initializer_list<int> fullList = {HASH_SHA1,   HASH_SHA224, HASH_SHA256, HASH_SHA384,
                                             HASH_SHA512, HASH_MD5,    HASH_MD2,    HASH_RIPEMD160};

// The candidate algorithms of a card id outside the SECCOS and PKCS#11 families; full is set
// for the full list.
std::vector<int> candidatesOf(DWORD cardId, bool& full)
{
    full = false;
    // The tests compare whole ids, not families, and the range bounds are inclusive. An id that no
    // test names falls through to the full list, so a new card id gets the widest choice unless it
    // is added here.
    if (isOneOf(cardId, {0x03000033, 0x03000036, 0x07000043, 0x07000060, 0x0E0000D0, 0x0E0000D1}))
        return {HASH_SHA1};
    if (cardId == 0x08000070)
        return {HASH_SHA1, HASH_SHA256};
    if (cardId == 0x0B0000B0)
        return {HASH_SHA1, HASH_RIPEMD160};
    if (inRange(cardId, 0x01000001, 0x01000009) || inRange(cardId, 0x02000010, 0x02000015) ||
        inRange(cardId, 0x02000017, 0x0200001C) || inRange(cardId, 0x02000021, 0x02000025) ||
        inRange(cardId, 0x02000030, 0x02000032))
        return {HASH_SHA1, HASH_SHA224, HASH_MD5, HASH_MD2, HASH_RIPEMD160};
    if (isOneOf(cardId, {0x03000034, 0x03000035, 0x03000037}))
        return {HASH_SHA1, HASH_SHA224, HASH_SHA256, HASH_MD5, HASH_MD2, HASH_RIPEMD160};
    if (isOneOf(cardId, {0x0A0000A1, 0x0A0000A2}))
        return {HASH_SHA1, HASH_SHA224, HASH_SHA256, HASH_SHA384, HASH_MD5, HASH_MD2, HASH_RIPEMD160};
    if (isOneOf(cardId, {0x08000071, 0x0A0000A0}))
        return {HASH_SHA1, HASH_SHA224, HASH_SHA256, HASH_SHA384, HASH_SHA512, HASH_RIPEMD160};
    // Empty with full left false means that this card has no algorithm to offer, unlike the empty
    // vector at the end, which the caller replaces with the full list.
    if (cardId == 0x08000072)
        return {};
    full = true;
    return {};
}

// The cards whose key takes the bare hash: capacity is the key size and thresholds are hash
// lengths. Every other card takes a DigestInfo in 40 % of the key.
bool takesBareHash(DWORD cardId)
{
    return isOneOf(cardId, {0x0A0000A0, 0x0E0000D0, 0x0E0000D1});
}

} // namespace

SignEnvironment::SignEnvironment(HWSlotHandler* slotHandler, const FamilyRegistry* families)
    : v_hwSlotHandler(slotHandler), families(families != nullptr ? families : &cardFamilies())
{
}

SignEnvironment::~SignEnvironment() = default;

bool SignEnvironment::createSEnvironment(int newSeId, int newHwSlotId, const CardTypeInfo& newCardType)
{
    return create(newSeId, newHwSlotId, newCardType, nullptr);
}

bool SignEnvironment::createSEnvironment(int newSeId, int newHwSlotId, const CardTypeInfo& newCardType,
                                         const SignMod& module)
{
    return create(newSeId, newHwSlotId, newCardType, &module);
}

std::unique_ptr<AllCards> SignEnvironment::createCard(int slotId, const CardTypeInfo& type, const SignMod* module)
{
    // A created-module class only with the module it is built from, a profile class only
    // without one.
    const bool created = (type.cardId & CARD_ID_CREATED_MODULE) != 0;
    // A mismatch in either direction gives null, which create reports as a missing card object and
    // turns into a failed creation.
    if (created != (module != nullptr))
        return nullptr;
    return families->createCard(v_hwSlotHandler, slotId, type, module);
}

bool SignEnvironment::create(int newSeId, int newHwSlotId, const CardTypeInfo& newCardType, const SignMod* module)
{
    CwlThInvocation inv("SignEnvironment::createSEnvironment");
    if (v_hwSlotHandler == nullptr) {
        traceMessage(&inv, "v_hwSlotHandler == NULL");
        return false;
    }
    traceMessage(&inv, "HWSlot ID : %.8X", static_cast<unsigned>(newHwSlotId));
    seId = newSeId;
    cardType = newCardType;
    hwSlotId = newHwSlotId;

    // The listener starts with an empty flags word and is registered before cardConnect, so that
    // it can hear the events of that connection. isValidSEnvironment later insists on its present
    // and connected bits.
    slotLog = new HWSlotLog;
    if (!v_hwSlotHandler->addHWSlotLog(hwSlotId, slotLog.get())) {
        traceMessage(&inv, "addHWSlotLog () failed");
        return failCreation(&inv);
    }
    // This call serves mainly as a check that the id is known. The name it writes is replaced
    // further down by the card object's own.
    if (!cardIdName(cardType.cardId, cardName)) {
        traceMessage(&inv, "wrong card type");
        return failCreation(&inv);
    }
    if (!v_hwSlotHandler->cardConnect(hwSlotId)) {
        traceMessage(&inv, "cardConnect () failed");
        return failCreation(&inv);
    }
    // Drops loss marks picked up while connecting but keeps the present and connected bits.
    // Without this, an old loss would make the validity check below fail although the card is now
    // connected.
    slotLog->resetLost();

    v_card = createCard(hwSlotId, cardType, module);
    if (v_card == nullptr) {
        traceMessage(&inv, "v_card == NULL");
        return failCreation(&inv);
    }
    v_card->setHwSlotId(hwSlotId);
    if (!v_card->initCard()) {
        traceMessage(&inv, "initCard () failed");
        return failCreation(&inv);
    }

    // Emptied first because the object may be created again for another card. The cache key is the
    // unique id, the DF name, two bytes of efSignCert and the low two bytes of the module's card
    // id, lowest first: 0x03000034 ends the key with 34 00. If either the id or the module cannot
    // be had, the key stays empty and cacheUsable turns caching off.
    uid.clear();
    v_secardUID.clear();
    SignMod cardModule;
    if (v_card->readUID(uid) && v_card->getSignMod(cardModule)) {
        v_secardUID.assign(uid);
        v_secardUID.insert(v_secardUID.size(), cardModule.signDfName);
        v_secardUID.insert(v_secardUID.size(), cardModule.efSignCert, 2);
        v_secardUID.append(static_cast<BYTE>(cardModule.cardId & 0xFF));
        v_secardUID.append(static_cast<BYTE>((cardModule.cardId >> 8) & 0xFF));
    }
    hashAlgs.clear();

    // The starting values count: where getPinReference writes nothing, the environment reports
    // pinGlobal 0 and pinNumber 0.
    bool global = false;
    int number = 0;
    v_card->getPinReference(global, number);
    pinGlobal = global ? 1 : 0;
    pinNumber = number;
    cardName = v_card->getCardName();

    // Checked only now, after the exchanges with the card, so that a card or connection reported
    // lost during initialisation still fails the creation.
    if (!isValidSEnvironment())
        return failCreation(&inv);

    // The slot's path is only informative. Failing to get it does not fail the creation, and
    // slotName then keeps the value it had.
    HWSlotParam param;
    if (v_hwSlotHandler->getSlotParam(hwSlotId, param))
        slotName = param.path;

    // The card object's own idea of its type wins over the one passed in, and a difference is
    // merely traced. The replacement matters later, because cacheUsable and
    // getPossibleHashAlgsUseCert decide by cardType.cardId.
    const CardTypeInfo own = v_card->getCardIdEx();
    if (!(own == cardType))
        traceMessage(&inv, "!! WARNING !!! CTI differs from getCardType");
    cardType = own;
    traceMessage(&inv, "success");
    return true;
}

// Returns false in every case, so that create can return its result directly. Resetting v_card is
// what makes the card operations fail from here on. hwSlotId is kept, so isCardPresent and
// getReaderFlag still refer to the slot that was tried.
bool SignEnvironment::failCreation(CwlInvocation* scope)
{
    traceMessage(scope, "failed");
    v_card.reset();
    seId = 0;
    cardType.cardId = 0;
    slotLog = nullptr;
    cardName = "invalid sign environment";
    slotName = "invalid slot";
    return false;
}

// Judges by what the listener remembers and sends nothing to the card. A card that was pulled and
// connected again takes the word from 0x30 to 0x40 and then to 0x70: present and connected, yet
// still refused because of the lost mark.
bool SignEnvironment::isValidSEnvironment()
{
    CwlThInvocation inv("SignEnvironment::isValidSEnvironment");
    const char* failure = nullptr;
    // The order is needed: the listener pointer is tested before it is used, and its reference
    // count before its bits. A count of 1 means that this environment is the only holder, so the
    // slot's group no longer feeds the listener and its bits may be out of date.
    if (v_hwSlotHandler == nullptr)
        failure = "v_hwSlotHandler == NULL";
    else if (!slotLog)
        failure = "not loged into slot";
    else if (slotLog->getRefCount() <= 1)
        failure = "slot log is single access";
    else if (v_card == nullptr)
        failure = "v_card == NULL";
    else if (!slotLog->isCardPresent())
        failure = "no card";
    else if (!slotLog->isConnected())
        failure = "not connected";
    else if (slotLog->isCardLost())
        failure = "lost card";
    else if (slotLog->isConnectionLost())
        failure = "lost connection";
    if (failure != nullptr) {
        traceMessage(&inv, "%s", failure);
        return false;
    }
    traceMessage(&inv, "SEnvironment is valid");
    return true;
}

void SignEnvironment::fillInfo(SignEnvironmentInfo& info) const
{
    info.pinGlobal = pinGlobal;
    info.pinNumber = pinNumber;
    info.seId = seId;
    info.hwSlotId = hwSlotId;
    info.cardName = cardName;
    info.slotName = slotName;
    info.cardType = cardType;
}

bool SignEnvironment::getCard(AllCards*& card) const
{
    if (v_card == nullptr)
        return false;
    // The pointer is good only until a later creation replaces or drops v_card, so callers should
    // not keep it across one.
    card = v_card.get();
    return true;
}

bool SignEnvironment::getUID(ByteBuffer& out) const
{
    // The output is overwritten even when the result is false; it is then empty.
    out.assign(uid);
    return !uid.isEmpty();
}

bool SignEnvironment::isCardPresent()
{
    // Asks the slot handler instead of the listener's memory, so it can be true for a card that
    // was exchanged since creation, which isValidSEnvironment would refuse.
    return v_hwSlotHandler != nullptr && v_hwSlotHandler->isCardPresent(hwSlotId);
}

// --- Card operations ---

bool SignEnvironment::initPin(const SecretUniString& transportPin, const SecretUniString& newPin)
{
    // Here and in the similar forwards below, false has two meanings: there is no card object, or
    // the card object itself reported failure. The && keeps a null v_card from being used, and
    // output parameters then stay as the caller left them.
    return v_card != nullptr && v_card->initPinSm(transportPin, newPin);
}

bool SignEnvironment::initPins(const SecretUniString& transportPin, const ObjList<SecretUniString>& newPins)
{
    return v_card != nullptr && v_card->initPinsSm(transportPin, newPins);
}

bool SignEnvironment::changePin(const SecretUniString& oldPin, const SecretUniString& newPin)
{
    return v_card != nullptr && v_card->changePinSm(oldPin, newPin);
}

bool SignEnvironment::resetRetryCounter(const SecretUniString& puk, const SecretUniString& newPin)
{
    return v_card != nullptr && v_card->resetRetryCounter(puk, newPin);
}

bool SignEnvironment::getFbz(int& remaining)
{
    return v_card != nullptr && v_card->getFbz(remaining);
}

// True says only that there was a card object to ask; how the PIN command went is in the answer
// itself.
bool SignEnvironment::getPinAnswer(AllCards::PinAnswer& answer)
{
    if (v_card == nullptr)
        return false;
    answer = v_card->getPinAnswer();
    return true;
}

bool SignEnvironment::forgetPinAnswer()
{
    if (v_card == nullptr)
        return false;
    v_card->forgetPinAnswer();
    return true;
}

bool SignEnvironment::mustPinInitialize(bool& mustInit)
{
    return v_card != nullptr && v_card->mustPinInitialize(mustInit);
}

bool SignEnvironment::setPinInitialize()
{
    return v_card != nullptr && v_card->setPinInitialize();
}

bool SignEnvironment::getSignModWords(int& minLength, int& maxLength)
{
    return v_card != nullptr && v_card->getPinLengthRange(minLength, maxLength);
}

bool SignEnvironment::getKeyRetryCounter(int& counter)
{
    return v_card != nullptr && v_card->getKeyRetryCounter(counter);
}

// The result and the flag are separate: true with flag false means that the card said no. Without
// a card the flag is not written, unlike in couldResetPin and its neighbours, so the result has to
// be checked before the flag is read.
bool SignEnvironment::getCardFlagA(bool& flag)
{
    if (v_card == nullptr)
        return false;
    flag = v_card->noPinRequired();
    return true;
}

bool SignEnvironment::getCardFlagB(bool& flag)
{
    if (v_card == nullptr)
        return false;
    flag = v_card->cardCapability2();
    return true;
}

bool SignEnvironment::getCardFlagC(bool& flag)
{
    if (v_card == nullptr)
        return false;
    flag = v_card->cardCapability3();
    return true;
}

bool SignEnvironment::getSignModFlag(bool& flag)
{
    if (v_card == nullptr)
        return false;
    flag = v_card->getResetOption();
    return true;
}

bool SignEnvironment::cSelectSecureVerifyDirectory()
{
    return v_card != nullptr && v_card->selectSecureVerifyDirectory();
}

bool SignEnvironment::cGetSecureVerifyBytes(SecureVerifyPinInfo& info)
{
    return v_card != nullptr && v_card->getSecureVerifyBytes(info);
}

bool SignEnvironment::cGetSecureChangeBytes(SecureChangePinInfo& info)
{
    return v_card != nullptr && v_card->getSecureChangeBytes(info);
}

bool SignEnvironment::cGetSecureInitPinBytes(SecureVerifyPinInfo& info)
{
    return v_card != nullptr && v_card->getSecureInitPinBytes(info);
}

bool SignEnvironment::cGetTransportPinValue(SecretUniString& transportPin)
{
    return v_card != nullptr && v_card->getTransportPinValue(transportPin);
}

bool SignEnvironment::cSelectMaster()
{
    return v_card != nullptr && v_card->selectMaster();
}

bool SignEnvironment::couldResetPin(bool& could, int& reference, int& minLength, int& maxLength)
{
    CwlThInvocation inv("SignEnvironment::couldResetPin");
    // Set before the card test, so that a caller who looks only at this output reads no when there
    // is no card. The reference and the lengths get no such default and keep the caller's values
    // in that case.
    could = false;
    if (v_card == nullptr)
        return false;
    could = v_card->couldResetPin(reference, minLength, maxLength);
    traceMessage(&inv, could ? "could couldResetPin" : "could NOT couldResetPin");
    return true;
}

bool SignEnvironment::hasTransportPin(bool& has, int& reference, int& minLength, int& maxLength)
{
    CwlThInvocation inv("SignEnvironment::hasTransportPin");
    has = false;
    if (v_card == nullptr)
        return false;
    has = v_card->hasTransportPin(reference, minLength, maxLength);
    traceMessage(&inv, has ? "has transport pin for init" : "has NO transport pin for init");
    return true;
}

bool SignEnvironment::useMultiInitPins(bool& use)
{
    CwlThInvocation inv("SignEnvironment::useMultiInitPins");
    use = false;
    if (v_card == nullptr)
        return false;
    use = v_card->useMultiInitPins();
    traceMessage(&inv, use ? "use multi init pins" : "do NOT use multi init pins");
    return true;
}

bool SignEnvironment::couldDecipher(bool& could)
{
    CwlThInvocation inv("SignEnvironment::couldDecipher");
    could = false;
    if (v_card == nullptr)
        return false;
    could = v_card->couldDecipher();
    traceMessage(&inv, could ? "could decipher" : "could NOT decipher");
    return true;
}

bool SignEnvironment::getReaderFlag(bool& flag)
{
    return v_hwSlotHandler != nullptr && v_hwSlotHandler->getReaderFlag(hwSlotId, flag);
}

// --- Certificates and hash algorithms ---

bool SignEnvironment::cacheUsable() const
{
    // An empty key could not tell one card's certificate from another's, so such cards are read
    // afresh. The family test uses the upper half of the id: 0x1000 followed by any low half is
    // left out.
    return v_hwSlotHandler != nullptr && !v_secardUID.isEmpty() && familyValue(cardType.cardId) != pkcs11Family;
}

bool SignEnvironment::readSignCert(ByteBuffer& certificate)
{
    CwlThInvocation inv("SignEnvironment::readSignCert");
    if (v_card == nullptr)
        return false;
    certificate.clear();
    // Decided once, so that the lookup and the later store follow the same answer.
    const bool useCache = cacheUsable();
    bool read = false;
    bool fromCache = false;
    if (useCache) {
        // Building the hex text costs work, so it is done only when the trace scope is active.
        if (inv.isActive()) {
            traceMessage(&inv, "v_secardUID.size () == %i", v_secardUID.size());
            traceHex(&inv, v_secardUID);
        }
        ByteBuffer cached;
        if (v_hwSlotHandler->gmsGetObject(v_secardUID, cached)) {
            if (!cached.isEmpty()) {
                traceMessage(&inv, "get CERT from GMS success");
                certificate.assign(cached);
                read = true;
                fromCache = true;
            } else {
                // An empty entry counts as a miss. It is removed here, fromCache stays false, and
                // the read from the card below can store a proper certificate under the same key.
                v_hwSlotHandler->gmsRemoveObject(v_secardUID);
            }
        }
    }
    if (!fromCache) {
        read = v_card->readSignCert(certificate);
        // A key the card object already has is not replaced. Not finding an RSA key, as with an
        // elliptic-curve certificate, does not fail the read; the card object simply gets none.
        if (read && !v_card->hasPublicRsaKey()) {
            TavricKey key;
            ByteBuffer modulus;
            ByteBuffer exponent;
            if (getRsaKeyFromCert(certificate, key) && key.getKeyBytes(modulus, exponent))
                v_card->setPublicRsaKey(modulus, exponent);
        }
        traceMessage(&inv, "v_card->readSignCert () success ? %i", read ? 1 : 0);
        // Empty results are kept out of the cache, where they would only be discarded at the next
        // lookup.
        if (useCache && read && !certificate.isEmpty())
            v_hwSlotHandler->gmsAddObject(v_secardUID, certificate);
    }
    // Runs for cached certificates as well, since the list belongs to this environment and not to
    // the cache. Once valid, it is not computed again. A failure leaves the result of the read
    // alone, and the next successful read tries again.
    if (read && !hashAlgs.valid) {
        if (!getPossibleHashAlgsUseCert(certificate, hashAlgs))
            traceMessage(&inv, "getPossibleHashAlgsUseCert () failed");
        else if (inv.isActive())
            hashAlgs.trace(&inv);
    }
    return read;
}

bool SignEnvironment::readIssuerCert(const ByteBuffer& path, ByteBuffer& certificate, bool fromRoot)
{
    if (v_card == nullptr)
        return false;
    // The reader borrows the card object for this one call. The family comes from the card object
    // itself, and an id whose upper half is 0x0D00 switches on the ASN.1 mode.
    SPkcs15FileReader reader(v_card.get(), familyValue(v_card->getCardId()) == asn1FileFamily);
    return reader.read(path, certificate, fromRoot);
}

bool SignEnvironment::getPossibleHashAlgsUseCert(const ByteBuffer& certificate, HashAlgList& list)
{
    CwlThInvocation inv("SignEnvironment::getPossibleHashAlgs");
    TavricKey key;
    if (!getRsaKeyFromCert(certificate, key) && !getEcpFromCert(certificate, key)) {
        traceMessage(&inv, "unable to read public key from cert");
        return false;
    }
    int blockSize = 0;
    if (!key.getBlockSize(blockSize)) {
        traceMessage(&inv, "unable to get block size from key");
        return false;
    }
    // The flag is needed only for the call and its value is dropped. A block size of 0 or less
    // would make the callee fall back to the family's default size.
    bool noKeySize = false;
    return getPossibleHashAlgs(cardType.cardId, blockSize, noKeySize, list);
}

// Works in three steps: settle the key size, choose candidates by card id, then compare each
// candidate with what the key can carry. An algorithm that does not fit is still listed, marked
// SIZE_RESTRICTION, so callers must look at the mark and not just at the presence of an entry. The
// valid mark is set last, after the steps that can fail.
bool SignEnvironment::getPossibleHashAlgs(DWORD cardId, int keySize, bool& noKeySize, HashAlgList& list)
{
    CwlThInvocation inv("SignEnvironment::getPossibleHashAlgs");
    list.clear();
    if (keySize <= 0) {
        keySize = familyDefaultKeySize(cardId);
        if (keySize <= 0) {
            noKeySize = true;
            return false;
        }
    }
    // From here on a false result has another cause than a missing key size, and the flag lets the
    // caller tell the two apart.
    noKeySize = false;

    bool full = false;
    std::vector<int> candidates;
    const DWORD family = familyValue(cardId);
    // For this family the card id is not enough: the subtype comes from the card type row of the
    // environment's own slot. The answer therefore depends on hwSlotId as well as on the cardId
    // argument, and needs a slot handler.
    if (family == 0x0600) {
        const BasicCardTypeRow* row = nullptr;
        if (v_hwSlotHandler == nullptr || !v_hwSlotHandler->getBasicCardType(hwSlotId, row) || row == nullptr) {
            traceMessage(&inv, "getBasicCardType (): failed");
            return false;
        }
        if (row->cardType != 0x06000000) {
            traceMessage(&inv, "unexpected bcType %.8X", static_cast<unsigned>(row->cardType));
            return false;
        }
        // Subtype 1 widens the choice in both branches: 0x0600003C goes from SHA-1 alone to SHA-1
        // and SHA-256, while other ids of the family go from seven algorithms to the full eight,
        // gaining SHA-512.
        if (cardId == 0x0600003C) {
            candidates = {HASH_SHA1};
            if (row->subtype == 1)
                candidates.push_back(HASH_SHA256);
        } else if (row->subtype == 1) {
            full = true;
        } else {
            candidates = {HASH_SHA1, HASH_SHA224, HASH_SHA256, HASH_SHA384, HASH_MD5, HASH_MD2, HASH_RIPEMD160};
        }
    } else if (family == pkcs11Family) {
        full = true;
    } else {
        candidates = candidatesOf(cardId, full);
    }

    const bool bare = takesBareHash(cardId);
    // The cast rounds down: a 128-byte key gives 51.2, so 51. The SHA-256 DigestInfo has 19 + 32 =
    // 51 bytes and just fits, because only a larger threshold is restricted, while SHA-384 with 19
    // + 48 = 67 does not. For a bare-hash card with a 32-byte key the hash alone counts: SHA-256
    // fits and SHA-384, at 48, is restricted.
    const int capacity = bare ? keySize : static_cast<int>(keySize * 0.4);
    const auto restrictionOf = [&](int algorithm) {
        const int hashLength = hashDigestSize(algorithm);
        const int threshold = bare ? hashLength : digestInfoPrefix(algorithm).size() + hashLength;
        return threshold > capacity ? HashAlgList::SIZE_RESTRICTION : HashAlgList::WORK;
    };
    // The branches above that set full leave candidates empty, so the full list is filled in here
    // and passes through the same size test as the shorter ones.
    if (full)
        candidates.assign(fullList.begin(), fullList.end());
    for (int algorithm : candidates)
        list.add(algorithm, restrictionOf(algorithm));
    // Also reached with no candidates, as for 0x08000072: the list is then valid but empty, which
    // says that the card offers nothing and not that the question failed.
    list.valid = true;
    return true;
}
