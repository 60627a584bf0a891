// SignEnvironment: one recognised signature application of a card in one reader. It owns the
// card object of the card's family (created from the card id by the family table), keeps the
// reader slot it sits in with a listener on that slot, and adds to the card what the card
// service needs: the validity check, a run-wide cache of signature certificates, the hash
// algorithms the card's key can carry, and PIN entry on the keypad of class 2/3 readers.
//
//     SignEnvironment se(&slotHandler);
//     if (se.createSEnvironment(seId, slotId, cardType) && se.isValidSEnvironment()) {
//         ByteBuffer certificate;
//         se.readSignCert(certificate);
//         int tries = -1;
//         se.getFbz(tries);
//     }
//
// SignEnvironmentHandler creates and owns the environments; the card service reaches them
// through the handler's sessions. Most operations check that a card object exists and pass
// the call on; each returns false without one. The card's answers to the capability questions
// arrive under the card service's names:
//
//   getCardFlagA   AllCards::noPinRequired        getSignModFlag  AllCards::getResetOption
//   getCardFlagB   AllCards::cardCapability2      getCardFlagC    AllCards::cardCapability3
//   and the reader-independent PIN-pad answers verifyPinPadAllowed, initPinPadAllowed,
//   changePinPadAllowed are AllCards::isVerifyAbleKl23, isInitPinAbleKl23, isChangePinAbleKl23;
//   the signature PIN's lengths (getSignModWords) are AllCards::getPinLengthRange, and the
//   response check after a command (sendExpect9000) is AllCards::checkResponse.
//
// No lock of its own: calls arrive inside the card service's access gate, and every reader
// access takes the slot handler's slot lock. PINs are passed as SecretUniString and never
// traced.
#pragma once

#include "cards/model/AllCards.h"
#include "cards/model/CardModPin.h"
#include "cards/model/SecureVerifyPinInfo.h"
#include "cards/model/SignMod.h"
#include "cardservice/HashAlgList.h"
#include "cardservice/SessionLogs.h"
#include "cardservice/SignEnvironmentInfo.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ObjList.h"
#include "foundation/core/RP.h"
#include "foundation/core/UniString.h"
#include "platform/Win32Types.h"

#include <memory>

class AllCards;
class CwlInvocation;
class FamilyRegistry;
class HWSlotHandler;

class SignEnvironment {
public:
    // The prompt kinds of showPinPadPrompt: the transport PIN, the new PIN of an
    // initialisation, the PIN of a change.
    enum PromptKind : int {
        promptTransportPin = 0,
        promptNewPin = 1,
        promptChangePin = 2,
    };
    // The card ids initPinKl23 serves.
    static constexpr DWORD pinPadInitCardIds[] = {0x07000052, 0x07000050};
    // The family value (bits 16-31 of the card id) whose files are read as BER objects.
    static constexpr DWORD asn1FileFamily = 0x0D00;
    // The family value of PKCS#11 tokens, whose certificates are not cached.
    static constexpr DWORD pkcs11Family = 0x1000;

    // slotHandler is not owned (null: every operation fails); families gives the card classes
    // (null: cardFamilies()).
    explicit SignEnvironment(HWSlotHandler* slotHandler, const FamilyRegistry* families = nullptr);
    // Deletes the card object and releases the slot listener.
    virtual ~SignEnvironment();
    SignEnvironment(const SignEnvironment&) = delete;
    SignEnvironment& operator=(const SignEnvironment&) = delete;

    // --- Creation and state ---

    // Creates the card object of cardType on the slot: the profile class of the card id, or
    // (second form) the created-module class of a card id with bit 31, built from the module
    // the recognition assembled. Connects the card, initialises the card object and checks the
    // environment. On failure the environment is left without card, seId 0, and the texts
    // "invalid sign environment" / "invalid slot".
    bool createSEnvironment(int seId, int hwSlotId, const CardTypeInfo& cardType);
    bool createSEnvironment(int seId, int hwSlotId, const CardTypeInfo& cardType, const SignMod& module);
    // The environment still has its card, connected, and neither card nor connection was lost
    // since creation (the slot listener remembers). The first failing check is traced.
    bool isValidSEnvironment();
    // pinGlobal, pinNumber, seId, hwSlotId, cardName, slotName and cardType into info
    // (readerName is left alone).
    void fillInfo(SignEnvironmentInfo& info) const;

    int getSeId() const { return seId; }
    int getHwSlotId() const { return hwSlotId; }
    const CardTypeInfo& getCardType() const { return cardType; }
    const UniString& getCardName() const { return cardName; }
    const UniString& getSlotName() const { return slotName; }
    const RP<HWSlotLog>& getSlotLog() const { return slotLog; }
    // The card object (still owned here); false without one.
    bool getCard(AllCards*& card) const;
    // The card's unique id; false when it is empty.
    bool getUID(ByteBuffer& out) const;
    // The key of this card's signature certificate in the run's memory cache (empty when the
    // card gave no unique id or no module).
    const ByteBuffer& getCacheKey() const { return v_secardUID; }
    // The slot's presence check; false without a slot handler.
    bool isCardPresent();

    // While set, keypad prompts also go to the progress dialog whose worker is the calling
    // thread (SignEnvironmentHandler sets it around one forwarded operation).
    void setPromptFlag(bool value) { promptFlag = value; }
    bool getPromptFlag() const { return promptFlag; }

    // --- Card operations (false without a card object) ---

    bool initPin(const SecretUniString& transportPin, const SecretUniString& newPin);
    bool initPins(const SecretUniString& transportPin, const ObjList<SecretUniString>& newPins);
    bool changePin(const SecretUniString& oldPin, const SecretUniString& newPin);
    bool resetRetryCounter(const SecretUniString& puk, const SecretUniString& newPin);
    bool getFbz(int& remaining);
    // What the card's answer to its last PIN command told (AllCards::getPinAnswer), and the
    // forgetting of it before a PIN operation.
    bool getPinAnswer(AllCards::PinAnswer& answer);
    bool forgetPinAnswer();
    bool mustPinInitialize(bool& mustInit);
    bool setPinInitialize();
    bool getSignModWords(int& minLength, int& maxLength);
    bool getKeyRetryCounter(int& counter);
    // The card's yes/no answers (see the file comment); the output is written and true
    // returned whenever a card object exists.
    bool getCardFlagA(bool& flag);
    bool getCardFlagB(bool& flag);
    bool getCardFlagC(bool& flag);
    bool getSignModFlag(bool& flag);
    bool cSelectSecureVerifyDirectory();
    bool cGetSecureVerifyBytes(SecureVerifyPinInfo& info);
    bool cGetSecureChangeBytes(SecureChangePinInfo& info);
    bool cGetSecureInitPinBytes(SecureVerifyPinInfo& info);
    bool cGetTransportPinValue(SecretUniString& transportPin);
    bool cSelectMaster();

    // Queries that set their bool output to false first, then (with a card) write the card's
    // answer, trace it and return true.
    bool couldResetPin(bool& could, int& reference, int& minLength, int& maxLength);
    bool hasTransportPin(bool& has, int& reference, int& minLength, int& maxLength);
    bool useMultiInitPins(bool& use);
    bool couldDecipher(bool& could);

    // The slot's reader flag; false without a slot handler.
    bool getReaderFlag(bool& flag);

    // --- Certificates and hash algorithms ---

    // The card's signature certificate, from the run's memory cache when an earlier read of
    // the same card and module put it there (PKCS#11 tokens are never cached). The first
    // successful read also hands the certificate's RSA key to the card when it has none, and
    // computes the hash-algorithm list.
    bool readSignCert(ByteBuffer& certificate);
    // The file at path, through a SPkcs15FileReader over the card (ASN.1 mode for the family
    // value 0x0D00).
    bool readIssuerCert(const ByteBuffer& path, ByteBuffer& certificate, bool fromRoot);
    const HashAlgList& getHashAlgs() const { return hashAlgs; }
    // The algorithms usable with a key of keySize bytes (a family default when keySize <= 0;
    // noKeySize true and false when the family has none) on a card of cardId.
    bool getPossibleHashAlgs(DWORD cardId, int keySize, bool& noKeySize, HashAlgList& list);
    // The same for the public key (RSA, else elliptic curve) of a certificate and the
    // environment's card id.
    bool getPossibleHashAlgsUseCert(const ByteBuffer& certificate, HashAlgList& list);

    // --- PIN entry on the reader's keypad (SignEnvironmentPinPad.cpp) ---

    // The reader's keypad flag, replaced by the card's answer when the reader has a keypad.
    // False without slot handler or card object.
    bool isVerifyPinAbleKl23(bool& able);
    bool isInitPinAbleKl23(bool& able);
    bool isChangePinAbleKl23(bool& able);
    // One verification on the keypad: P2 of the template becomes the PIN's reference; PC/SC
    // readers take it through their part-10 features, CT-API readers as PERFORM VERIFICATION,
    // PKCS#11 tokens as a login with an empty PIN.
    bool verifyKl23(const CardModPin& pin, SecureVerifyPinInfo& info, bool& timedOut, bool& aborted);
    // One change on the keypad (PC/SC part 10, or MODIFY VERIFICATION DATA).
    bool changePinKl23(const CardModPin& pin, const SecureChangePinInfo& info, bool& timedOut, bool& aborted);
    // The complete change of the signature PIN on the keypad.
    bool changePinKl23(bool& timedOut, bool& aborted);
    // The complete initialisation (transport PIN, then the new PIN) on the keypad, for the
    // card ids 0x07000050 and 0x07000052.
    bool initPinKl23(bool& timedOut, bool& aborted);
    // The reader's answer to the keypad entry of the template's command, noted as the card's
    // answer to that command (AllCards::notePinAnswer): 90 00 true; 63 Cx / 63 00 wrong PIN
    // (0x20000 to the card's listeners), 69 83 blocked (0x10000), 64 00 timedOut, 64 01 aborted,
    // anything else false. An empty response (no answer), or the reader's 64 A1 / 64 A2 (the
    // card gone), after the command left (sent) is a lost answer: a command that sets a PIN may
    // have been carried out.
    bool evalPinPadResponse(CwlInvocation* scope, const ByteBuffer& command, bool sent, const ByteBuffer& response,
                            bool& timedOut, bool& aborted);
    // A command for the reader itself; false without a slot handler. sent: it left for the
    // reader.
    bool sendBytesToReader(const ByteBuffer& command, ByteBuffer& response, int flag, bool& sent);
    // The keypad prompt: traced, and handed to the progress dialog while the prompt flag is set.
    void showPinPadPrompt(CwlInvocation* scope, int kind, const CardModPin& pin);

private:
    bool create(int seId, int hwSlotId, const CardTypeInfo& cardType, const SignMod* module);
    // The reader's keypad flag, then the card's answer to the question.
    bool isPinPadAble(bool (AllCards::*cardAllows)(), bool& able);
    // The checks before a keypad change or initialisation: the reader and the card allow it,
    // the card object exists, the directory of the keypad verification is selected.
    bool readyForPinPad(CwlInvocation* scope, bool (AllCards::*cardAllows)(), const char* notAble);
    bool failCreation(CwlInvocation* scope);
    std::unique_ptr<AllCards> createCard(int hwSlotId, const CardTypeInfo& cardType, const SignMod* module);
    bool cacheUsable() const;

    std::unique_ptr<AllCards> v_card;
    HWSlotHandler* v_hwSlotHandler;
    const FamilyRegistry* families;
    int seId = 0;
    int hwSlotId = 0;
    UniString cardName;
    UniString slotName;
    ByteBuffer uid;
    ByteBuffer v_secardUID;
    HashAlgList hashAlgs;
    int pinGlobal = 0;
    int pinNumber = 0;
    CardTypeInfo cardType;
    RP<HWSlotLog> slotLog;
    bool promptFlag = false;
};
