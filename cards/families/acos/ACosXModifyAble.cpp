/*
 * Turns signature, authentication and decipher requests into command sequences for ACOS cards.
 * setToMod copies a row of acosModules into a SignMod; modSign later reads signType and keyId from
 * such a module to choose its commands. modSign builds its whole command list before passing it to
 * sendModSignCommands, so unusable input is refused while the card is still untouched. The sign
 * and decipher forms only open a trace scope and hand over to the base class. readUID does not
 * depend on the object's profile, because it fills a module of its own and selects the AUTH
 * application itself.
 */
#include "cards/families/acos/ACosXModifyAble.h"

#include "cards/model/CardHashAlgDesrc.h"
#include "cards/model/CardId.h"
#include "crypto/HashDigest.h"
#include "foundation/threads/CwlThInvocation.h"

namespace {

// The module table.
struct AcosModuleRow {
    DWORD cardId;
    // Picks the case in modSign: 0 signs a hash, 1 authenticates.
    int signType;
    BYTE signDfName[7];
    BYTE efSignCert[2];
    int pinMinLength;
    // -1: the module cannot decipher.
    int decipherType;
};

// The first row only signs. The second has decipherType 2, the number of modSign's decipher case,
// beside its own signType 1.
constexpr AcosModuleRow acosModules[] = {
    {0x0A0000A0, 0, {0xA0, 0x00, 0x00, 0x01, 0x18, 0x45, 0x43}, {0xC0, 0x02}, 6, -1},
    {0x0A0000A1, 1, {0xA0, 0x00, 0x00, 0x01, 0x18, 0x45, 0x4E}, {0xC0, 0x01}, 4, 2},
};

constexpr BYTE acosKeyId = 0x88;
constexpr BYTE acosPinReference = 0x81;
// Serves both as the longest PIN and as the padded length, so the two cannot drift apart.
constexpr int acosPinBlock = 8;

// EF D0 01 of the AUTH application: the card's serial number.
const BYTE serialFile[] = {0xD0, 0x01};

// The algorithm code of a hash in the security environment.
struct AcosHashCode {
    int hashAlg;
    BYTE code;
};

// Two 20-byte hashes, SHA-1 and RIPEMD-160, share code 0x14. SHA-384 and SHA-512 have no row, so
// modSign refuses them.
constexpr AcosHashCode acosHashCodes[] = {
    {HASH_SHA1, 0x14}, {HASH_RIPEMD160, 0x14}, {HASH_SHA224, 0x24}, {HASH_SHA256, 0x34}};

} // namespace

ACosXModifyAble::ACosXModifyAble(HWSlotHandler* slotHandler) : CardFamilyBase(slotHandler)
{
    fileSizeTagValue = 0x80;
    selectFileP1Value = 0x00;
    selectFileWithInfoP2Value = 0x00;
    selectDirectoryP1Value = 0x00;
    selectDirectoryWithInfoP2Value = 0x00;
}

ACosXModifyAble::~ACosXModifyAble() = default;

bool ACosXModifyAble::initCard()
{
    CwlThInvocation inv("ACosXModifyAble::initCard");
    return initCardPlain();
}

// --- Signature and decipher ---

bool ACosXModifyAble::sign(const ByteBuffer& data, ByteBuffer& signature, bool selectMasterAfter)
{
    CwlThInvocation inv("ACosXModifyAble::sign");
    return isoPinSign(data, signature, selectMasterAfter);
}

bool ACosXModifyAble::sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature)
{
    CwlThInvocation inv("ACosXModifyAble::sign");
    return isoPinSign(pin, data, signature);
}

bool ACosXModifyAble::decipher(const ByteBuffer& data, ByteBuffer& plain, bool selectMasterAfter)
{
    CwlThInvocation inv("ACosXModifyAble::decipher");
    return isoPinDecipher(&inv, data, plain, selectMasterAfter);
}

bool ACosXModifyAble::decipher(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain)
{
    CwlThInvocation inv("ACosXModifyAble::decipher");
    return isoPinDecipher(&inv, pin, data, plain);
}

bool ACosXModifyAble::modSign(const SignMod& module, const ByteBuffer& data, ByteBuffer& result)
{
    CwlThInvocation inv("ACosXModifyAble::modSign");
    traceMessage(&inv, "modSign ()");
    result.clear();
    std::vector<ByteVec> commands;
    switch (module.signType) {
    case 0: {
        int hashAlg = -1;
        int hashLength = 0;
        if (!CardHashAlgDesrc::getHashAlgDesrc(data, hashAlg, hashLength))
            return modSignFailed(&inv);
        const AcosHashCode* code = nullptr;
        for (const AcosHashCode& row : acosHashCodes)
            if (row.hashAlg == hashAlg)
                code = &row;
        if (code == nullptr) {
            traceMessage(&inv, "unsupported hash alg");
            return modSignFailed(&inv);
        }
        // Keeps the offset used below from going negative.
        if (hashLength > data.size()) {
            traceMessage(&inv, "hashSize:%i > %i:signData.size ()", hashLength, data.size());
            return modSignFailed(&inv);
        }
        commands.push_back(
            commandOf({0x00, 0x22, 0x81, 0xB6, 0x06, 0x84, 0x01, module.keyId, 0x80, 0x01, code->code}));
        // The DigestInfo's prefix is cut off here. For SHA-256 the DigestInfo is 51 bytes long
        // with a 32-byte hash, so Lc is 0x20 and the copy starts at offset 51 - 32 = 19.
        ByteVec hash = commandOf({0x00, 0x2A, 0x90, 0x81, static_cast<BYTE>(hashLength)});
        hash.append(data.tail(data.size() - hashLength));
        commands.push_back(hash);
        // No data field follows the header: the last 00 is Le, since the card signs the hash it
        // received just before.
        commands.push_back(commandOf({0x00, 0x2A, 0x9E, 0x9A, 0x00}));
        break;
    }
    case 1:
    case 2: {
        // A decipher command spends one data byte on the padding indicator. It therefore takes at
        // most 254 bytes of data, where authentication takes 255.
        const bool decipher = module.signType == 2;
        // Lc is one byte: data that does not fit a short command is refused.
        const int lc = data.size() + (decipher ? 1 : 0);
        if (data.isEmpty() || lc > 255) {
            traceMessage(&inv, "data length %i invalid", data.size());
            return modSignFailed(&inv);
        }
        ByteVec last;
        if (decipher) {
            commands.push_back(commandOf({0x00, 0x22, 0x41, 0xB8, 0x06, 0x84, 0x01, module.keyId, 0x80, 0x01, 0x02}));
            last = commandOf({0x00, 0x2A, 0x80, 0x86, static_cast<BYTE>(lc), 0x00});
        } else {
            commands.push_back(commandOf({0x00, 0x22, 0x41, 0xA4, 0x06, 0x84, 0x01, module.keyId, 0x80, 0x01, 0x01}));
            last = commandOf({0x00, 0x88, 0x10, 0x00, static_cast<BYTE>(lc)});
        }
        last.append(data);
        // Le 00 asks for as many bytes as the card has, up to 256.
        last.append(0x00);
        commands.push_back(last);
        break;
    }
    default:
        traceMessage(&inv, "mod->signType unsupported");
        return modSignFailed(&inv);
    }
    return sendModSignCommands(&inv, commands, result);
}

// --- UID, module table, capabilities ---

bool ACosXModifyAble::readUID(ByteBuffer& uid)
{
    CwlThInvocation inv("ACosXModifyAble::readUID");
    // A local module keeps the object's own mod unchanged, whichever profile it has.
    SignMod local;
    ByteBuffer serial;
    if (!setToMod(&local, CardTypeEntry{authCardId, -1, 0}) || !selectDirectoryAb(local.signDfName) ||
        !readFileBinary(serialFile, serial)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    // Cleared only now, so a failed read leaves the caller's uid as it was.
    uid.clear();
    appendUid(&inv, 0x0A, serial, uid);
    return true;
}

bool ACosXModifyAble::setToMod(SignMod* module, const CardTypeEntry& type)
{
    if (module == nullptr)
        return false;
    // Runs before the lookup, so the module is initialised for the id even when no row is found.
    module->initForCard(type.cardId, 0, 0);
    const AcosModuleRow* row = moduleRow(acosModules, type.cardId);
    if (row == nullptr)
        return finishModule(*module, type.cardId, false);
    module->signType = row->signType;
    module->signDfName = ByteBuffer(row->signDfName, sizeof row->signDfName);
    module->efSignCert[0] = row->efSignCert[0];
    module->efSignCert[1] = row->efSignCert[1];
    module->keyId = acosKeyId;
    module->pin.reference = acosPinReference;
    module->pin.minLength = row->pinMinLength;
    module->pin.maxLength = acosPinBlock;
    module->pin.needsPadding = true;
    module->pin.needsPaddingUpTo = acosPinBlock;
    module->pin.format = asciiPINFormat;
    module->couldDecipher = row->decipherType >= 0;
    // With decipherType -1 the module keeps the value that initForCard left.
    if (row->decipherType >= 0)
        module->decipherType = row->decipherType;
    return finishModule(*module, type.cardId, true);
}

bool ACosXModifyAble::cardCapability2()
{
    return true;
}

bool ACosXModifyAble::isVerifyAbleKl23()
{
    return true;
}

bool ACosXModifyAble::isChangePinAbleKl23()
{
    return true;
}

bool ACosXModifyAble::isSigDirectoryPath()
{
    return true;
}
