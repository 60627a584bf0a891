/*
 * Drives both generations of STARCOS 3 cards with one set of methods, the generation given to the
 * constructor choosing tables and command forms. setToMod turns a card id and a key number into a
 * complete SignMod, and modSign later builds its commands from that module alone. Commands that
 * carry caller data leave through sendLast, which splits or extends them when they are long. For
 * modules with a signature limit, familyValue1 holds the limit and familyValue2 the signatures
 * made since the last PIN preparation: setToMod and notifyPreVerify set the count to 0, modSign
 * checks and raises it.
 */
#include "cards/families/starcos/Starcos3ModifyAble.h"

#include "asn1/TlvTree.h"
#include "cards/model/CardHashAlgDesrc.h"
#include "cards/model/CardId.h"
#include "crypto/HashDigest.h"
#include "foundation/threads/CwlThInvocation.h"

#include <deque>

namespace {

// One row of a module table: the key number m runs from 0 to maxKey; the files and the key
// are the row's bases plus m (key bytes wrap within 8 bits).
struct Starcos3ModuleRow {
    DWORD cardId;
    int maxKey;
    // True puts the signature application's name into the module, false the eSign application's.
    bool sigGApplication;
    // Copied to the module, where modSign's switch reads it; -1 matches no case there, so such a
    // module is refused for signing.
    int signType;
    BYTE certificateFile;
    BYTE publicKeyBase;
    BYTE keyBase;
    BYTE pinReference;
    // -1: the module cannot decipher.
    int decipherType;
    // The row takes the variant of the card-type entry (signature modules).
    bool variant;
};

// Worked example for 0x0B0000B1 with key number 3: certificate file C5 03, public key file 0E 14
// (11 + 3), key 89 (86 + 3), PIN reference 01.
constexpr Starcos3ModuleRow starcos3xModules[] = {
    {0x0B0000B0, 1, false, 0, 0xC0, 0x01, 0x84, 0x81, -1, true},
    {0x0B0000B1, 7, false, 1, 0xC5, 0x11, 0x86, 0x01, 2, false},
    {0x0B0000B2, 7, false, 1, 0xC2, 0x21, 0x93, 0x01, 2, false},
};

constexpr Starcos3ModuleRow starcos32Modules[] = {
    {0x0C0000B3, 1, true, 0, 0xC0, 0x01, 0x84, 0x81, -1, true},
    {0x0C0000B4, 7, false, 1, 0xC5, 0x11, 0x86, 0x01, 2, false},
    {0x0C0000B5, 7, false, -1, 0xC2, 0x21, 0x93, 0x01, 2, false},
};

// PIN lengths: 3.x 5 to 8, 3.2 6 to 8 with a transport PIN of 5.
constexpr int pin3xMinLength = 5;
constexpr int pin32MinLength = 6;
constexpr int pinMaxLength = 8;
constexpr int transportPinLength = 5;

// The variants by the entry's version: the card-name suffix and maxSSEC.
struct Starcos3Variant {
    int version;
    const char* suffix;
    int maxSignatures;
};

constexpr Starcos3Variant starcos3Variants[] = {
    {Starcos3ModifyAble::versionMCard100, " MCARD 100", Starcos3ModifyAble::mCard100Signatures},
    {Starcos3ModifyAble::versionCard, " CARD", Starcos3ModifyAble::cardSignatures},
};
constexpr Starcos3Variant mCardVariant{Starcos3ModifyAble::versionMCard, " M-CARD",
                                       Starcos3ModifyAble::unlimitedSignatures};

// A version found in no row counts as M-CARD, so an unknown variant gets no signature limit.
const Starcos3Variant& variantOfVersion(int version)
{
    for (const Starcos3Variant& variant : starcos3Variants)
        if (variant.version == version)
            return variant;
    return mCardVariant;
}

// The hash codes of the security environment.
struct Starcos3HashCode {
    int hashAlg;
    BYTE code;
};

// modSign refuses a hash that is missing from its generation's table: SHA-256 works with 3.2 (code
// 40) but ends as "invalid hash alg" with 3.x.
constexpr Starcos3HashCode starcos3xHashCodes[] = {{HASH_SHA1, 0x10}, {HASH_RIPEMD160, 0x20}};
constexpr Starcos3HashCode starcos32HashCodes[] = {
    {HASH_SHA1, 0x10},   {HASH_RIPEMD160, 0x20}, {HASH_SHA224, 0x30},
    {HASH_SHA256, 0x40}, {HASH_SHA384, 0x50},    {HASH_SHA512, 0x60},
};

template <std::size_t N>
const Starcos3HashCode* hashCodeOf(const Starcos3HashCode (&codes)[N], int hashAlg)
{
    for (const Starcos3HashCode& row : codes)
        if (row.hashAlg == hashAlg)
            return &row;
    return nullptr;
}

// These are the ids whose table rows have variant set. The two places must agree, or getCardName
// leaves out the suffix of a card that has a variant.
bool isSignatureId(DWORD cardId)
{
    return cardId == 0x0B0000B0 || cardId == 0x0C0000B3;
}

// The most data an extended Lc (the data and the byte before it) carries.
constexpr int maxExtendedData = 0xFFFE;

} // namespace

Starcos3ModifyAble::Starcos3ModifyAble(HWSlotHandler* slotHandler, Generation generationValue, const char* name)
    : CardKeyFileFamily(slotHandler), generation(generationValue), className(name)
{
    fileSizeTagValue = 0x80;
    selectFileWithInfoP2Value = 0x04;
    selectDirectoryWithInfoP2Value = 0x04;
}

Starcos3ModifyAble::~Starcos3ModifyAble() = default;

// Gives for example "Starcos32ModifyAble::getFbz". Callers keep the string in a local declared
// before the invocation, so that the pointer from c_str() stays valid as long as the invocation
// lives.
std::string Starcos3ModifyAble::scopeName(const char* operation) const
{
    return std::string(className) + "::" + operation;
}

// Leaves the MF selected, so a caller that was working in an application has to select it again.
// The answer is empty unless the whole exchange succeeds.
bool Starcos3ModifyAble::getVersionData(CwlInvocation* scope, ByteBuffer& answer)
{
    answer.clear();
    selectMaster();
    ByteVec command = commandOf({0x00, 0xCA, 0xDF, 0x20, 0x00});
    ByteBuffer response;
    if (!sendBytesToCard(command, response))
        return false;
    // 6C xx names the exact length the card wants as Le. With 6C 0A the second command is 00 CA DF
    // 20 0A.
    if (response.size() == 2 && response[0] == 0x6C) {
        command[4] = response[1];
        response.clear();
        if (!sendBytesToCard(command, response))
            return false;
    }
    if (!getResponse(response) || !checkResponse(scope, response))
        return false;
    answer = ByteBuffer(response.data(), response.size() - 2);
    return true;
}

// The suffix follows the limit that setToMod stored in familyValue1; a limit equal to none of the
// three constants adds nothing.
UniString Starcos3ModifyAble::getCardName()
{
    UniString name = AllCards::getCardName();
    if (!isSignatureId(getCardId()))
        return name;
    if (mod.familyValue1 == mCard100Signatures)
        name += " MCARD 100";
    else if (mod.familyValue1 == cardSignatures)
        name += " CARD";
    else if (mod.familyValue1 == unlimitedSignatures)
        name += " M-CARD";
    return name;
}

bool Starcos3ModifyAble::initCard()
{
    return initCardFamilyProtocol(familyProtocol);
}

// Gives a module with a signature limit a fresh count before its PIN is verified; one without a
// limit sends nothing. The command is MANAGE SECURITY ENVIRONMENT, RESTORE, for environment 1.
bool Starcos3ModifyAble::notifyPreVerify()
{
    const std::string scope = scopeName("notifyPreVerify");
    CwlThInvocation inv(scope.c_str());
    if (mod.familyValue1 < 1)
        return true;
    ByteVec restore = commandOf({0x00, 0x22, 0xF3, 0x01});
    // A T=0 command header is always five bytes long, so the missing length goes out as 00.
    if (isProtocolT0())
        restore.append(0x00);
    ByteBuffer response;
    if (!sendBytesToCard(restore, response) || !checkResponse(&inv, response))
        return reportFailure(false);
    // Reached once the card has accepted the restore. After a failure the old count stays, and a
    // module that has used up its limit remains refused by modSign.
    mod.familyValue2 = 0;
    return true;
}

bool Starcos3ModifyAble::resetRetryCounter(const SecretUniString& puk, const SecretUniString& newPin)
{
    return AllCards::resetRetryCounter(puk, newPin);
}

bool Starcos3ModifyAble::cardCapability2()
{
    return true;
}

bool Starcos3ModifyAble::isVerifyAbleKl23()
{
    return true;
}

bool Starcos3ModifyAble::isChangePinAbleKl23()
{
    return true;
}

// Reads from the file that is currently selected, so the caller selects it first. The index starts
// at 0 but record numbers start at 1: index 0 sends 00 B2 01 04. T=1 adds Le 00 at once, T=0 waits
// for the card to name the length.
bool Starcos3ModifyAble::readRecord(int index, ByteBuffer& record)
{
    const std::string scope = scopeName("readRecord");
    CwlThInvocation inv(scope.c_str());
    record.clear();
    if (index < 0 || index >= maxRecordCount) {
        traceMessage(&inv, "record index %i invalid", index);
        return reportFailure(false);
    }
    ByteVec command = commandOf({0x00, 0xB2, static_cast<BYTE>(index + 1), 0x04});
    if (!isProtocolT0())
        command.append(0x00);
    ByteBuffer response;
    if (!sendBytesToCard(command, response))
        return reportFailure(false);
    if (response.size() == 2 && response[0] == 0x6C) {
        // The card names the record's length: the same command with that Le.
        const BYTE length = response[1];
        // Five bytes mean that an Le is already there (T=1) and must be replaced; with four (T=0)
        // it is added. After 6C 1E both forms of the first record's command become 00 B2 01 04 1E.
        if (command.size() == 5)
            command[4] = length;
        else
            command.append(length);
        response.clear();
        if (!sendBytesToCard(command, response))
            return reportFailure(false);
    }
    if (!getResponse(response) || !checkResponse(&inv, response))
        return reportFailure(false);
    record = ByteBuffer(response.data(), response.size() - 2);
    log(LG_CARD_SUCCESS, false);
    return true;
}

bool Starcos3ModifyAble::readUID(ByteBuffer& uid)
{
    const std::string scope = scopeName("readUID");
    CwlThInvocation inv(scope.c_str());
    return reportFailure(
        readUidFromFile(&inv, generation == Generation::starcos3x ? 0x0B : 0x0C, CardFileId{0x2F, 0x02}, uid));
}

// Fills the module from the row for the card id, with type.modifier as key number. The module is
// initialised before the checks, so an unknown id or a key number outside 0 to maxKey goes to
// finishModule with nothing but that initial state and the card id. A null module is refused at
// once.
bool Starcos3ModifyAble::setToMod(SignMod* module, const CardTypeEntry& type)
{
    if (module == nullptr)
        return false;
    module->initForCard(type.cardId, 0, 0);
    const bool is32 = generation == Generation::starcos32;
    const Starcos3ModuleRow* row =
        is32 ? moduleRow(starcos32Modules, type.cardId) : moduleRow(starcos3xModules, type.cardId);
    const int m = type.modifier;
    if (row == nullptr || m < 0 || m > row->maxKey)
        return finishModule(*module, type.cardId, false);
    // For 0x0C0000B5 with key number 2 the steps below give certificate file C2 02, public key
    // file 0E 23, key 95 and PIN reference 01.
    module->certKeyNum = m;
    module->secureMode = 0;
    module->signType = row->signType;
    if (row->sigGApplication)
        module->signDfName = ByteBuffer(sigGApplication, sizeof sigGApplication);
    else
        module->signDfName = ByteBuffer(eSignApplication, sizeof eSignApplication);
    module->efSignCert[0] = row->certificateFile;
    module->efSignCert[1] = static_cast<BYTE>(m);
    module->efPublicKey[0] = 0x0E;
    module->efPublicKey[1] = static_cast<BYTE>(row->publicKeyBase + m);
    module->keyId = static_cast<BYTE>(row->keyBase + m);
    module->pin.reference = row->pinReference;
    module->pin.minLength = is32 ? pin32MinLength : pin3xMinLength;
    module->pin.maxLength = pinMaxLength;
    module->pin.format = isoBlockPINFormat;
    module->resetPin.resetMode = 1;
    // The transport PIN shares the reference of the real PIN and differs in length: exactly 5
    // digits against 6 to 8.
    if (is32) {
        module->hasTransportPin = true;
        module->transportPin.reference = row->pinReference;
        module->transportPin.minLength = transportPinLength;
        module->transportPin.maxLength = transportPinLength;
        module->transportPin.format = isoBlockPINFormat;
    }
    // Rows with -1 leave decipherType as initForCard set it, so couldDecipher has to be asked
    // first. The other rows give 2, the sign type under which modSign deciphers.
    module->couldDecipher = row->decipherType >= 0;
    if (row->decipherType >= 0)
        module->decipherType = row->decipherType;
    finishModule(*module, type.cardId, true);
    if (row->variant) {
        // The version picks both the name suffix and the limit. A limited card starts with a count
        // of 0; without a limit the count is left alone.
        const Starcos3Variant& variant = variantOfVersion(type.version);
        module->cardName += variant.suffix;
        module->familyValue1 = variant.maxSignatures;
        if (variant.maxSignatures != unlimitedSignatures)
            module->familyValue2 = 0;
    }
    return true;
}

// --- Public key ---

bool Starcos3ModifyAble::readPublicRsaKey(const CardFileId& fileId, ByteBuffer& modulus, ByteBuffer& exponent)
{
    const std::string scope = scopeName("readPublicRsaKey");
    CwlThInvocation inv(scope.c_str());
    traceMessage(&inv, "readPublicRsaKey ()");
    modulus.clear();
    exponent.clear();
    ByteBuffer data;
    if (!readAsn1Objects(fileId, data, true, true))
        return false;
    TlvTree tree;
    tree.setData(data);
    tree.parseSequence();
    tree.dump(&inv);
    // The shallowest objects 81 and 82: a modulus whose bytes happen to read as objects cannot
    // hide the exponent beside it.
    std::deque<const TlvNode*> level{&tree.root()};
    bool haveModulus = false;
    bool haveExponent = false;
    while (!level.empty() && !(haveModulus && haveExponent)) {
        const TlvNode* node = level.front();
        level.pop_front();
        // The root is a container without a tag of its own. The tag value is compared for one-byte
        // tags, so a longer tag beginning with the same byte is not taken for 81 or 82, and the
        // first object whose value can be read wins.
        if (node != &tree.root() && node->singleByteTag) {
            if (node->tag == 0x81 && !haveModulus)
                haveModulus = tree.getValueBytes(*node, modulus);
            else if (node->tag == 0x82 && !haveExponent)
                haveExponent = tree.getValueBytes(*node, exponent);
        }
        // Children join the back of the queue while nodes are taken from its front, so a whole
        // depth is visited before the next one begins.
        for (const TlvNode& child : node->children)
            level.push_back(&child);
    }
    // Encodings may put 00 before a number whose top bit is set: 00 C3 5A becomes C3 5A, while 01
    // 00 01 stays whole because its zero is not in front. A value made of zeros ends up empty and
    // fails the final test.
    for (ByteBuffer* part : {&modulus, &exponent}) {
        int zeros = 0;
        while (zeros < part->size() && (*part)[zeros] == 0x00)
            ++zeros;
        *part = ByteBuffer(part->data() + zeros, part->size() - zeros);
    }
    return !modulus.isEmpty() && !exponent.isEmpty();
}

// The search pattern can name just the first tag byte, so for 9F 22 it is "%T9F", and the second
// byte is compared in the source data behind the node's header position. With primitiveOnly a node
// that has children is passed over. The node handed out belongs to the tree and must not outlive
// it; when nothing matches, out stays unchanged.
bool Starcos3ModifyAble::findTwoByteTag(TlvTree& tree, const TlvNode* start, BYTE first, BYTE second,
                                        bool primitiveOnly, TlvNode*& out)
{
    const char pattern[] = {'%', 'T', "0123456789ABCDEF"[first >> 4], "0123456789ABCDEF"[first & 0x0F], '\0'};
    const ByteBuffer& source = tree.source();
    int index = 0;
    TlvNode* node = nullptr;
    while (tree.findNextFrom(index, start, node, pattern)) {
        // Computed in 64 bits so that the sum cannot overflow. A header at position 10 needs at
        // least 12 source bytes before the byte at 11 may be read.
        const std::uint64_t tagEnd = std::uint64_t(node->headerPos) + 2;
        if (!node->singleByteTag && tagEnd <= std::uint64_t(source.size()) && source[node->headerPos + 1] == second &&
            (!primitiveOnly || node->children.empty())) {
            out = node;
            return true;
        }
    }
    return false;
}

// --- Signature ---

SignMod* Starcos3ModifyAble::countedModule(const SignMod& module)
{
    if (&module == &mod || module.cardId == mod.cardId)
        return &mod;
    return nullptr;
}

// Sends the four header bytes (CLA INS P1 P2) with the payload and fetches the answer, status word
// included. 3.x chains long payloads and 3.2 uses extended length; payloads that fit go out as one
// short command. T=0 commands carry no Le.
bool Starcos3ModifyAble::sendLast(CwlInvocation* scope, const ByteVec& header, const ByteBuffer& payload,
                                  ByteBuffer& response)
{
    const bool t0 = isProtocolT0();
    int offset = 0;
    ByteVec command;
    if (generation == Generation::starcos3x) {
        // Command chaining: pieces of 254 bytes with CLA 10 while more follow.
        while (payload.size() - offset > chainPiece) {
            // A 3.x payload of 257 bytes goes out as 10 2A 80 86 FE with 254 bytes, then 00 2A 80
            // 86 03 with the last 3. Exactly 254 bytes need no chaining, and the last piece is
            // never empty as long as the payload is not.
            command = header;
            command[0] = static_cast<BYTE>(header[0] | 0x10);
            command.append(static_cast<BYTE>(chainPiece));
            command.append(ByteBuffer(payload.data() + offset, chainPiece));
            response.clear();
            // Each piece must be accepted before the next one leaves; a refusal ends the chain.
            if (!sendBytesToCard(command, response) || !getResponse(response) || !checkResponse(scope, response))
                return false;
            offset += chainPiece;
        }
        command = header;
        command.append(static_cast<BYTE>(payload.size() - offset));
        command.append(ByteBuffer(payload.data() + offset, payload.size() - offset));
        if (!t0)
            command.append(0x00);
    } else if (payload.size() > 255) {
        // Extended length: 00, the two bytes of the data length + 1, 00, the data.
        const int length = payload.size() + 1;
        // For 256 data bytes the length is 257, so 00 01 01 00 follows the header and then the
        // data.
        command = header;
        command.append(0x00);
        command.append(static_cast<BYTE>(length >> 8));
        command.append(static_cast<BYTE>(length & 0xFF));
        command.append(0x00);
        command.append(payload);
        // Le has to match the extended form of Lc, hence two bytes here and one in the short
        // commands.
        if (!t0) {
            command.append(0x00);
            command.append(0x00);
        }
    } else {
        command = header;
        command.append(static_cast<BYTE>(payload.size()));
        command.append(payload);
        if (!t0)
            command.append(0x00);
    }
    response.clear();
    return sendBytesToCard(command, response) && getResponse(response) && checkResponse(scope, response);
}

// Signs, authenticates or deciphers, depending on module.signType. It checks the signature count
// and the data, builds all commands, raises the count and then sends. A case either leaves header
// empty, and its last command brings the result, or sets header and payload for sendLast. The
// result is emptied first and filled on success alone.
bool Starcos3ModifyAble::modSign(const SignMod& module, const ByteBuffer& data, ByteBuffer& result)
{
    const std::string scope = scopeName("modSign");
    CwlThInvocation inv(scope.c_str());
    traceMessage(&inv, "modSign ()");
    result.clear();
    const bool is32 = generation == Generation::starcos32;

    // The signature counter: a module with a limit signs only that often per verification.
    SignMod* counted = countedModule(module);
    const int maxSignatures = module.familyValue1;
    const int made = counted != nullptr ? counted->familyValue2 : module.familyValue2;
    // With a limit of 1 and one signature made, the call ends here before anything is sent.
    // notifyPreVerify has to set the count back before the module signs again.
    if (maxSignatures > 0 && made >= maxSignatures) {
        log(LG_CARD_SECURITY_STATUS, false);
        traceMessage(&inv, "cureSSEC (%i) >= maxSSEC (%i) => need verify pin", made, maxSignatures);
        return modSignFailed(&inv);
    }

    // 3.x needs no upper bound because chaining splits the data. For 3.2 the largest size, FFFE,
    // plus the extra byte gives FFFF, the most that two length bytes can hold.
    if (data.isEmpty() || (is32 && data.size() > maxExtendedData)) {
        traceMessage(&inv, "data length %i invalid", data.size());
        return modSignFailed(&inv);
    }

    // The commands before the one that carries the data, and that command's header.
    std::vector<ByteVec> commands;
    ByteVec header;
    ByteVec payload;
    // The encryption module 0x0C0000B5 has sign type -1 and lands in the default case unless the
    // caller passes a module whose signType is 2.
    switch (module.signType) {
    case 0: {
        if (!is32) {
            int hashAlg = -1;
            int hashLength = 0;
            ByteBuffer descriptor;
            const Starcos3HashCode* code = nullptr;
            if (CardHashAlgDesrc::getHashAlgDesrc(CardHashAlgDesrc::descriptorType0, data, hashAlg, descriptor,
                                                  hashLength))
                code = hashCodeOf(starcos3xHashCodes, hashAlg);
            // The hash is cut from the end of the data, so it may not be longer than the data. The
            // descriptor limit keeps its length a single byte below 80 and the whole Lc at 132 or
            // less.
            if (code == nullptr || hashLength <= 0 || hashLength > data.size() || descriptor.size() > 0x7F) {
                traceMessage(&inv, "invalid hash alg");
                return modSignFailed(&inv);
            }
            commands.push_back(commandOf({0x00, 0x22, 0x41, 0xAA, 0x03, 0x80, 0x01, code->code}));
            // Lc counts 84 01 and the key, 89 and the descriptor's length byte, which makes 5,
            // plus the descriptor itself.
            ByteVec keyTemplate = commandOf({0x00, 0x22, 0x41, 0xB6, static_cast<BYTE>(5 + descriptor.size()), 0x84,
                                             0x01, module.keyId, 0x89, static_cast<BYTE>(descriptor.size())});
            keyTemplate.append(descriptor);
            commands.push_back(keyTemplate);
            // For SHA-1 the hash length is 20, so Lc is 16 and the object begins 90 14. From a
            // DigestInfo of 35 bytes the last 20 are taken, starting at offset 15.
            ByteVec hash = commandOf({0x00, 0x2A, 0x90, 0xA0, static_cast<BYTE>(hashLength + 2), 0x90,
                                      static_cast<BYTE>(hashLength)});
            hash.append(ByteBuffer(data.data() + data.size() - hashLength, hashLength));
            commands.push_back(hash);
            // Carries no data, because the card already holds the hash from the command before.
            commands.push_back(commandOf({0x00, 0x2A, 0x9E, 0x9A, 0x00}));
        } else {
            int hashAlg = -1;
            int hashLength = 0;
            const Starcos3HashCode* code = nullptr;
            // The hash algorithm is needed here just for the code in the key template; the data
            // itself goes to the card uncut.
            if (CardHashAlgDesrc::getHashAlgDesrc(data, hashAlg, hashLength))
                code = hashCodeOf(starcos32HashCodes, hashAlg);
            if (code == nullptr) {
                traceMessage(&inv, "invalid hash alg");
                return modSignFailed(&inv);
            }
            // SHA-256 has code 40 and is sent as 42.
            commands.push_back(commandOf({0x00, 0x22, 0x41, 0xB6, 0x06, 0x84, 0x01, module.keyId, 0x80, 0x01,
                                          static_cast<BYTE>(code->code | 0x02)}));
            header = commandOf({0x00, 0x2A, 0x9E, 0x9A});
            payload.append(data);
        }
        break;
    }
    // The data is sent as it came, without a look at its hash algorithm.
    case 1:
        commands.push_back(
            commandOf({0x00, 0x22, 0x41, 0xA4, 0x07, 0x84, 0x01, module.keyId, 0x89, 0x02, 0x23, 0x13}));
        header = commandOf({0x00, 0x88, 0x00, 0x00});
        payload.append(data);
        break;
    case 2:
        if (is32) {
            commands.push_back(commandOf({0x00, 0x22, 0x41, 0xB8, 0x03, 0x84, 0x01, module.keyId}));
        } else {
            commands.push_back(
                commandOf({0x00, 0x22, 0x41, 0xB8, 0x07, 0x84, 0x01, module.keyId, 0x89, 0x02, 0x11, 0x30}));
            // The 3.x form puts one byte before the cryptogram, so 256 bytes become 257 and are
            // chained, while 3.2 sends the 256 as they are with extended length.
            payload.append(0x81);
        }
        header = commandOf({0x00, 0x2A, 0x80, 0x86});
        payload.append(data);
        break;
    default:
        traceMessage(&inv, "mod->signType unsupported");
        return modSignFailed(&inv);
    }

    // Counted before sending, so an attempt the card refuses uses up one signature too, and the
    // count cannot fall behind the card. Input rejected above does not count.
    if (maxSignatures > 0 && counted != nullptr)
        ++counted->familyValue2;

    // The 3.x signature ends with PSO 00 2A 9E 9A 00 among the commands; everything else ends
    // with the command that carries the data.
    ByteBuffer response;
    // Each case has added at least one command, so the subtraction cannot wrap. A 3.x signature
    // has four: three go out in the loop and the fourth below, where its answer is fetched.
    const std::size_t before = header.isEmpty() ? commands.size() - 1 : commands.size();
    for (std::size_t i = 0; i < before; ++i) {
        response.clear();
        if (!sendBytesToCard(commands[i], response) || !checkResponse(&inv, response))
            return modSignFailed(&inv);
    }
    bool done = false;
    if (header.isEmpty()) {
        response.clear();
        done = sendBytesToCard(commands.back(), response) && getResponse(response) && checkResponse(&inv, response);
    } else {
        done = sendLast(&inv, header, payload, response);
    }
    // An answer of the status word alone carries no signature or plain text.
    if (!done || response.size() < 3)
        return modSignFailed(&inv);
    // The last two bytes are the status word: an answer of 258 bytes gives a result of 256.
    result = ByteBuffer(response.data(), response.size() - 2);
    traceMessage(&inv, "success");
    log(LG_CARD_SUCCESS, false);
    return true;
}
