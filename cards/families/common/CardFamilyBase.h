// CardFamilyBase: what the card families share on top of the generic signature card.
//
// Every family base (CardOrgaModifyAble, CardTelesecModifyAble, …) derives from this class
// instead of DefSmardCardWithSignMod directly. It adds no state and overrides only what every
// family (all but the PKCS#11 one) does alike:
// - the family send path: sendBytesToCard goes to HWSlotHandler::sendBytesToCard with the
//   card's slot id and fails without a handler (TCOS 3.0 takes it as its unwrapped send below
//   secure messaging);
// - selectMaster: initCard, then 3F 00 through selectDirectory (TCOS 2, TCOS 3.0 and the
//   Spanish eID override it again).
// Everything else a family chooses for itself, with the helpers below:
// - the three initCard forms (plain, ISO protocol, family protocol), each always true;
// - the module-presence check isModulePresent of the CardOS 4.3, STARCOS 3 and e-card probes;
// - the constructor steps of profile classes (card-type entry, then setToMod on the module) and
//   of created-module classes (a copy of the scanned module under the created card id);
// - the shape of readPublicRsaKey around a family's public-key file reader;
// - the 4-byte VERIFY template of the PIN pad;
// - a trace line for PIN-carrying commands with every data byte masked, a hex trace line,
//   and the closing 0x800000 of a failed operation;
// - the sending of a PIN command with the PIN status bits of its answer (plain VERIFY among
//   them);
// - the shapes of sign and decipher around modSign (with and without PIN);
// - PIN records and PIN-pad templates of the families that lay PINs out in fixed blocks;
// - VERIFY without data, and the retry counter read by it;
// - the UID read from one file of the MF.
#pragma once

#include "cards/model/DefSmardCardWithSignMod.h"

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <vector>

class HWSlotHandler;

class CardFamilyBase : public DefSmardCardWithSignMod {
public:
    // What a family's PIN command answers beyond the common status words.
    struct PinAnswerRules {
        // 63 00 is a wrong PIN too (0x20000).
        bool wrongOn6300 = false;
        // 69 84 is a blocked PIN too (0x10000).
        bool blockedOn6984 = false;
        // The trace of an answer below two bytes, with its size.
        const char* shortAnswer = "invalid card response size %i";
    };

    ~CardFamilyBase() override;

    // HWSlotHandler::sendBytesToCard with hwSlotId; false without a handler.
    bool sendBytesToCard(const ByteBuffer& command, ByteBuffer& response) override;
    // initCard (its result does not count), then SELECT 3F 00.
    bool selectMaster() override;

    // Whether the card holds the module of a card type: setToMod of a local module with
    // {cardId, modifier, 0}; selectPath of its certPath, else its signDfName (a path when it
    // begins 3F 00, else a DF name); selectFile of its efSignCert. With contentCheck the file's
    // first byte must also read as 30. The short form: modifier -1, no content check.
    bool isModulePresent(DWORD cardId, int modifier, bool contentCheck);
    bool isModulePresent(DWORD cardId);

protected:
    // slotHandler is not owned and may be null (the card then sends nothing).
    explicit CardFamilyBase(HWSlotHandler* slotHandler);

    // The initCard forms; each marks the card initialised once and answers true.
    // Plain: nothing else.
    bool initCardPlain();
    // ISO protocol: getProtocollType settles the ISO layer's protocol, T=0 when it fails.
    bool initCardIsoProtocol();
    // Family protocol: the same, the result (T=0 on failure) stored in the family's own value.
    bool initCardFamilyProtocol(int& familyProtocol);

    // Profile constructors: the card-type entry, then the family's setToMod on the module (an
    // id the family does not list leaves the module unusable).
    void applyProfile(const CardTypeEntry& entry);
    // Created-module constructors: the created card id as card-type entry and a copy of the
    // scanned module whose cardId becomes that id.
    void adoptScannedModule(DWORD createdCardId, const SignMod& scanned);

    // A public-key file reader: the file's modulus and exponent, false when it has none.
    using PublicKeyFileReader = std::function<bool(const CardFileId& fileId, ByteBuffer& modulus, ByteBuffer& exponent)>;
    // readPublicRsaKey of the families: false without a report when efPublicKey is 00 00; the
    // signature directory; the reader on efPublicKey; setPublicRsaKey and 0x1000, or 0x800000.
    bool readPublicRsaKeyWith(const PublicKeyFileReader& reader, ByteBuffer& modulus, ByteBuffer& exponent);

    // 00 20 00 <pin.reference>, pinPosition 6, format 0.
    static void verifyTemplate(const CardModPin& pin, SecureVerifyPinInfo& info);
    // "command: 00 20 00 82 06 ** ** ** ** ** **": the header of a PIN-carrying command and a
    // mask for each data byte, while the scope is active.
    static void tracePinCommand(CwlInvocation* scope, const ByteBuffer& apdu);
    // "<label><bytes in hex>", while the scope is active (no PIN-carrying data).
    static void traceHex(CwlInvocation* scope, const char* label, const ByteBuffer& bytes);
    // An operation's result, with 0x800000 reported when it failed (the last status bit of
    // every failing family operation).
    bool reportFailure(bool done);

    // A command from its bytes.
    static ByteVec commandOf(std::initializer_list<BYTE> bytes);
    // The commands of a modSign, in order, each answered 90 00; the last answer must carry data,
    // which becomes the result (without the status word). With fetchLastAnswer the last answer
    // is first completed by GET RESPONSE (getResponse). Traces "success" and reports 0x1000,
    // or traces "failed" and reports 0x800000 at the first command that fails.
    bool sendModSignCommands(CwlInvocation* scope, const std::vector<ByteVec>& commands, ByteBuffer& result,
                             bool fetchLastAnswer = false);
    // A modSign that ends before sending: traces "failed", reports 0x800000, false.
    bool modSignFailed(CwlInvocation* scope);

    // The sign and decipher shapes of the families that check the PIN with the ISO layer's
    // VERIFY (isoVerifyPin): the generic signature card's, with a module that cannot decipher
    // refused before anything is sent ("could not decipher") and 0x800000 last on any failure.
    bool isoPinSign(const ByteBuffer& data, ByteBuffer& signature, bool selectMasterAfter);
    bool isoPinSign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature);
    bool isoPinDecipher(CwlInvocation* scope, const ByteBuffer& data, ByteBuffer& plain, bool selectMasterAfter);
    bool isoPinDecipher(CwlInvocation* scope, const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain);

    // The module-table row of a card id (rows with a cardId field), or null.
    template <class Row, std::size_t N>
    static const Row* moduleRow(const Row (&rows)[N], DWORD cardId)
    {
        for (const Row& row : rows)
            if (row.cardId == cardId)
                return &row;
        return nullptr;
    }
    // The end of every setToMod: a listed card id gives the module its id, its name
    // (cardIdName) and useAble true; an unlisted one useAble false. The result is `listed`.
    static bool finishModule(SignMod& module, DWORD cardId, bool listed);
    // readUID's result: appends the family byte, 00 and the serial number to uid, and traces
    // "card uid" and the whole uid in hex.
    static void appendUid(CwlInvocation* scope, BYTE familyByte, const ByteBuffer& serial, ByteBuffer& uid);
    // readUID from one file of the MF: selectMaster, the whole file, then appendUid. False,
    // without a report, when the MF or the file cannot be read.
    bool readUidFromFile(CwlInvocation* scope, BYTE familyByte, const CardFileId& fileId, ByteBuffer& uid);

    // Sends a PIN command (traced masked) and maps its answer: 90 00 0x41000 and true; 63 Cx
    // 0x20000; 69 83 0x10000; every failure ends with 0x800000. An answer below two bytes
    // traces "invalid card response size %i".
    bool sendPinCommand(CwlInvocation* scope, const ByteBuffer& apdu);
    bool sendPinCommand(CwlInvocation* scope, const ByteBuffer& apdu, const PinAnswerRules& rules);
    // VERIFY 00 20 00 <pin.reference> Lc <PIN characters>, never padded, through
    // sendPinCommand. A length outside pin.minLength..pin.maxLength traces "Pin length (= %i)
    // not valid." and fails with 0x800000 before anything is sent.
    bool sendPlainVerify(CwlInvocation* scope, const CardModPin& pin, const SecretUniString& value);
    bool sendPlainVerify(CwlInvocation* scope, const CardModPin& pin, const SecretUniString& value,
                         const PinAnswerRules& rules);
    // VERIFY without data, 00 20 00 <reference>, in whatever directory is selected; the answer
    // is traced (traceResponse). False when it could not be sent.
    bool sendEmptyVerify(CwlInvocation* scope, BYTE reference, ByteBuffer& response);
    // The retry counter of the module's PIN by VERIFY without data in the signature directory:
    // an answer of exactly 69 83 gives 0, 63 Cx gives x, anything else -1. "FBZ = %i" once the
    // command was sent; 0x1000 and true with a counter, otherwise remaining -1, 0x800000 and
    // false.
    bool retryCounterByEmptyVerify(CwlInvocation* scope, int& remaining);

    // The shapes of sign and decipher around modSign.
    // Without PIN: the signature directory when selectDirectory asks for it (failure: 0x800000,
    // false), modSign, the MF afterwards when selectMasterAfter.
    bool modSignWithoutPin(const SignMod& module, const ByteBuffer& data, ByteBuffer& result, bool selectDirectory,
                           bool selectMasterAfter);
    // With PIN: the signature directory (failure: 0x800000, false), verifyPin, modSign when the
    // PIN was accepted; the MF in every case once the directory was selected. The result is
    // modSign's.
    bool modSignWithPin(const std::function<bool()>& verifyPin, const SignMod& module, const ByteBuffer& data,
                        ByteBuffer& result);
    // mod.couldDecipher; otherwise "could not decipher" in the scope, 0x800000, false.
    bool checkCouldDecipher(CwlInvocation* scope);
    // A copy of mod whose signType is its decipherType.
    SignMod decipherModule() const;

    // Whether a PIN's length lies within the record's minLength and maxLength.
    static bool pinLengthWithin(const SecretUniString& value, const CardModPin& pin);
    // A copy of a PIN record that lays PINs out in a block of blockLength bytes: the format, the
    // padding byte, padded to exactly the block (a longer PIN does not fit and is refused).
    static CardModPin blockPinRecord(const CardModPin& pin, int format, BYTE paddingByte, int blockLength);
    // A PIN-pad template: cla ins 00 <reference> <length> and `length` filler bytes.
    static ByteVec pinPadTemplate(BYTE cla, BYTE ins, BYTE reference, int length, BYTE filler);
    // VERIFY 00 20 00 <pin.reference> <blockLength> <the PIN in its block>, through
    // sendPinCommand. A length outside pin.minLength..pin.maxLength traces "Pin length (= %i) not
    // valid." and fails with 0x800000 before anything is sent.
    bool sendBlockVerify(CwlInvocation* scope, const CardModPin& pin, const SecretUniString& value, int format,
                         BYTE paddingByte, int blockLength);
    // CHANGE REFERENCE DATA <cla> 24 00 <pin.reference> Lc <old block> <new block>, through
    // sendPinCommand. A PIN outside pin.minLength..pin.maxLength or longer than the block traces
    // "Incorrect Pin length." and fails with 0x800000 before anything is sent.
    bool sendBlockChange(CwlInvocation* scope, BYTE cla, const CardModPin& pin, const SecretUniString& oldPin,
                         const SecretUniString& newPin, int format, BYTE paddingByte, int blockLength);
};
