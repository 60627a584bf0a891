// Starcos3ModifyAble: what the STARCOS 3.x (family number 11, Starcos3XModifyAble) and
// STARCOS 3.2 (family number 12, Starcos32ModifyAble) family bases share. The two differ in the
// module table, the UID prefix and a few commands of modSign; this class keeps the variant and
// asks it where they part.
//
// Card variants. The recognition finds the variant of a card (MCard, MCard 100, Card) and hands
// it on as the card-type entry's version (1, 2, 3; any other value counts as an MCard). It decides
// how many signatures one PIN verification allows: the module keeps that maximum (maxSSEC) in
// familyValue1 (-1: no limit) and the signatures made since the last verification (curSSEC) in
// familyValue2. notifyPreVerify, which the ISO layer's VERIFY calls first, restores the security
// environment (MSE RESTORE 00 22 F3 01) and starts the count again; modSign refuses a signature
// beyond the limit before it sends anything (0x100000: the PIN is needed again).
//
// Commands beyond the ISO layer:
//   00 22 F3 01 [00]                  MSE RESTORE of security environment 1 (notifyPreVerify)
//   00 B2 <n> 04 [Le]                 READ RECORD, sent again with Le xx after 6C xx
//   EF 2F 02 of the MF                the card's serial number (readUID, prefix 0B 00 / 0C 00)
//   public-key EFs                    DER objects with the modulus in tag 81, the exponent in 82
//   signature (3.x)                   MSE SET 41 AA (80 01 hash), 41 B6 (84 key, 89 descriptor),
//                                     PSO HASH 00 2A 90 A0, PSO 00 2A 9E 9A 00
//   signature (3.2)                   MSE SET 41 B6 (84 key, 80 01 hash | 02), PSO 00 2A 9E 9A over
//                                     the DigestInfo
//   authentication, decipher          MSE SET 41 A4 / 41 B8, INTERNAL AUTHENTICATE, PSO DECIPHER
//                                     (3.x with the padding indicator 81)
// Data longer than one short command goes with command chaining (3.x: pieces of 254 bytes with
// CLA 10) or in one extended-length command (3.2).
//
// PUK operations are refused (CERR_I_UNSUPORTED). Status bits: 0x1000 on success, 0x800000 after
// the more precise bit whenever an operation fails. Every operation traces in the scope
// "<class>::<operation>" of the family base; PIN values never reach the trace.
#pragma once

#include "asn1/TlvTree.h"
#include "cards/families/common/CardKeyFileFamily.h"

#include <string>

class Starcos3ModifyAble : public CardKeyFileFamily {
public:
    enum class Generation { starcos3x, starcos32 };

    // The variants of the card-type entry's version; their maxSSEC.
    static constexpr int versionMCard = 1;
    static constexpr int versionMCard100 = 2;
    static constexpr int versionCard = 3;
    static constexpr int unlimitedSignatures = -1;
    static constexpr int mCard100Signatures = 100;
    static constexpr int cardSignatures = 1;
    // The longest data part of a chained 3.x command.
    static constexpr int chainPiece = 254;
    // The eSign application, and the signature application of STARCOS 3.2.
    static constexpr BYTE eSignApplication[] = {0xA0, 0x00, 0x00, 0x01, 0x67, 0x45, 0x53, 0x49, 0x47, 0x4E};
    static constexpr BYTE sigGApplication[] = {0xD2, 0x76, 0x00, 0x00, 0x66, 0x01};

    ~Starcos3ModifyAble() override;

    using CardKeyFileFamily::readPublicRsaKey;

    // The name of the card id; the signature modules add the variant's suffix (" M-CARD",
    // " MCARD 100", " CARD") by their maxSSEC.
    UniString getCardName() override;
    // Once per connection: the protocol settled with the ISO layer's probe, kept as the
    // family's own value (T=0 when it fails).
    bool initCard() override;
    // With a signature limit: MSE RESTORE 00 22 F3 01 (with P3 00 under T=0), which starts the
    // count of signatures again. Without a limit nothing is sent.
    bool notifyPreVerify() override;
    // Always CERR_I_UNSUPORTED in the scope "AllCards::resetRetryCounter".
    bool resetRetryCounter(const SecretUniString& puk, const SecretUniString& newPin) override;
    bool cardCapability2() override;
    bool isVerifyAbleKl23() override;
    bool isChangePinAbleKl23() override;
    // READ RECORD 00 B2 <index + 1> 04 (Le 00 unless T=0); an answer 6C xx sends it once more
    // with Le xx.
    bool readRecord(int index, ByteBuffer& record) override;
    // 0B 00 (3.x) or 0C 00 (3.2) followed by EF 2F 02 of the MF; the uid is replaced.
    bool readUID(ByteBuffer& uid) override;
    // The module table of the generation; the entry's modifier is the key number, its version
    // the variant of the signature module.
    bool setToMod(SignMod* mod, const CardTypeEntry& type) override;
    // The signature counter, then the commands of the sign type (see above).
    bool modSign(const SignMod& mod, const ByteBuffer& data, ByteBuffer& result) override;
    // The BER objects of the file (the whole file when it holds none): the values of tags 81
    // (modulus) and 82 (exponent), leading zero bytes taken off; both must be there.
    bool readPublicRsaKey(const CardFileId& fileId, ByteBuffer& modulus, ByteBuffer& exponent) override;

    // The protocol initCard settled (PROTOCOLL_UNDEFINED before).
    int familyProtocolValue() const { return familyProtocol; }

protected:
    // className names the trace scopes.
    Starcos3ModifyAble(HWSlotHandler* slotHandler, Generation generation, const char* className);

    // "<class>::<operation>".
    std::string scopeName(const char* operation) const;
    // The card-version data of the probes: selectMaster, GET DATA 00 CA DF 20 00 (sent again
    // with Le xx after 6C xx), getResponse and 90 00; answer is the data without its status
    // word.
    bool getVersionData(CwlInvocation* scope, ByteBuffer& answer);
    // The first object with the two-byte tag first/second in the tree, in pre-order below
    // start; with primitiveOnly only one without inner objects.
    static bool findTwoByteTag(TlvTree& tree, const TlvNode* start, BYTE first, BYTE second, bool primitiveOnly,
                               TlvNode*& out);

    Generation generation;
    const char* className;
    int familyProtocol = PROTOCOLL_UNDEFINED;

private:
    // The module whose counter a signature with `module` runs: the card's own module for it or
    // a copy of it (same card id), else none.
    SignMod* countedModule(const SignMod& module);
    // The command that carries the data (header: 4 bytes) as the generation sends long data.
    bool sendLast(CwlInvocation* scope, const ByteVec& header, const ByteBuffer& payload, ByteBuffer& response);
};
