/*
 * Describes the family's modules in a constant table and turns sign and PIN requests into card
 * commands. setToMod copies the matching row into a SignMod; modSign later takes the sign type and
 * key id from that record, not from the table. initCard settles the file-size tag, so it has to
 * run on a new connection before file sizes are read. isoInitPinMustPinInitialize selects the MF
 * itself, whereas isoInitPinFinaly reads and writes the state file without selecting it. modSign
 * prepares its full command list first, so refused input leaves the card's security environment
 * untouched.
 */
#include "cards/families/micardo3/OrgaMicardo3XModifyAble.h"

#include "cards/families/micardo3/ESignAppIds.h"
#include "cards/model/CardErrorCodes.h"
#include "cards/model/CardHashAlgDesrc.h"
#include "cards/model/CardId.h"
#include "cards/model/CardPinInitType.h"
#include "crypto/HashDigest.h"
#include "foundation/threads/CwlThInvocation.h"
#include "readers/BasicCardType.h"
#include "readers/handler/HWSlotHandler.h"

namespace {

// PIN lengths of the modules, and of the PUK.
constexpr int pinMinLength = 5;
constexpr int pinMaxLength = 8;
constexpr int pukLength = 8;

// The state file of PIN 02 in the MF and its size; the only PIN whose state it holds.
const BYTE pinStateFile[] = {0x2F, 0x05};
// readPinStateFile repeats this size as a literal 10 in its trace text, so the two change
// together.
constexpr int pinStateFileSize = 10;
// An eSign module of version 1 has reference 01, so its state is reported as unknown.
constexpr BYTE statePinReference = 0x02;
// Low four bits of its first byte.
constexpr int statusEmpty = 4;
constexpr int statusSet = 6;

// The module table. The eSign modules take their PIN reference from the card-type entry.
enum class MicardoApplication { signature, eSign };
enum class MicardoCertificate { signature, authentication, encryption };

struct MicardoModuleRow {
    DWORD cardId;
    // Selects the command sequence in modSign.
    int signType;
    MicardoApplication application;
    MicardoCertificate certificate;
    BYTE keyId;
    // True: the reference comes from pinReferenceOfVersion. False: it is signaturePinReference,
    // whatever the version.
    bool pinByVersion;
    // -1: the module cannot decipher.
    int decipherType;
};

constexpr MicardoModuleRow micardoModules[] = {
    {0x08000070, 0, MicardoApplication::signature, MicardoCertificate::signature, 0x84, false, -1},
    {0x08000071, 1, MicardoApplication::eSign, MicardoCertificate::authentication, 0x82, true, -1},
    {0x08000072, 1, MicardoApplication::eSign, MicardoCertificate::encryption, 0x83, true, 2},
};

// The result refers into ids and lives only as long as that record; setToMod copies the two bytes
// while its local record still exists.
const CardFileId& certificateFile(const ESignAppIds& ids, MicardoCertificate which)
{
    switch (which) {
    case MicardoCertificate::authentication:
        return ids.authenticationCertificate;
    case MicardoCertificate::encryption:
        return ids.encryptionCertificate;
    case MicardoCertificate::signature:
        break;
    }
    return ids.certificateFiles[0];
}

constexpr BYTE signaturePinReference = 0x81;

// Total over int: an unlisted version such as 7 gets 01, the same as version 1.
BYTE pinReferenceOfVersion(int version)
{
    if (version == 0)
        return 0x00;
    if (version == 2)
        return 0x02;
    return 0x01;
}

// The algorithm code of a hash in the security environment.
struct MicardoHashCode {
    int hashAlg;
    // Sent unchanged in the hash template; modSign sets bit 1 for the signature template, so
    // SHA-256 goes out as 40 and then 42.
    BYTE code;
};

constexpr MicardoHashCode micardoHashCodes[] = {
    {HASH_SHA1, 0x10},   {HASH_RIPEMD160, 0x20}, {HASH_SHA224, 0x30},
    {HASH_SHA256, 0x40}, {HASH_SHA384, 0x50},    {HASH_SHA512, 0x60},
};

bool isESignModule(const SignMod& module)
{
    const DWORD id = static_cast<DWORD>(module.cardId);
    return id == OrgaMicardo3XModifyAble::authCardId || id == OrgaMicardo3XModifyAble::keCardId;
}

} // namespace

OrgaMicardo3XModifyAble::OrgaMicardo3XModifyAble(HWSlotHandler* slotHandler) : CardFamilyBase(slotHandler)
{
    // The tag until initCard chooses one for the connected card.
    fileSizeTagValue = 0x80;
    selectFileWithInfoP2Value = 0x04;
    selectDirectoryWithInfoP2Value = 0x04;
}

OrgaMicardo3XModifyAble::~OrgaMicardo3XModifyAble() = default;

bool OrgaMicardo3XModifyAble::basicSubtype(DWORD& subtype)
{
    const BasicCardTypeRow* row = nullptr;
    // The row is tested as well as the result because it is dereferenced next. On failure subtype
    // keeps the caller's value, so callers must look at the result first.
    if (slotHandler == nullptr || !slotHandler->getBasicCardType(getHwSlotId(), row) || row == nullptr)
        return false;
    subtype = row->subtype;
    return true;
}

bool OrgaMicardo3XModifyAble::initCard()
{
    CwlThInvocation inv("OrgaMicardo3XModifyAble::initCard");
    if (isInitialised())
        return true;
    // The tag is settled anew for every connection: a probe serves one card after another.
    DWORD subtype = 0;
    // The condition is the whole "known and at most 1": subtype 1 gives 81, subtype 2 gives 80.
    // Without a basic card type, subtype is still 0, and only the false result leads to 80.
    fileSizeTagValue = basicSubtype(subtype) && subtype <= 1 ? 0x81 : 0x80;
    setInitialised(true);
    return true;
}

bool OrgaMicardo3XModifyAble::getSecureInitPinBytes(SecureChangePinInfo& info)
{
    return getSecureChangeBytes(info);
}

// --- PINs ---

bool OrgaMicardo3XModifyAble::initPin(const SecretUniString& transportPin, const SecretUniString& newPin)
{
    CwlThInvocation inv("OrgaMicardo3XModifyAble::initPin");
    if (!isESignModule(mod)) {
        reportError(&inv, CERR_I_UNSUPORTED);
        return false;
    }
    return isoInitPin(mod, mod.pin, transportPin, newPin);
}

bool OrgaMicardo3XModifyAble::mustPinInitialize(bool& mustInit)
{
    CwlThInvocation inv("OrgaMicardo3XModifyAble::mustPinInitialize");
    // Set before the report, so a caller that reads the flag despite the failure sees no request
    // to initialise.
    mustInit = false;
    reportError(&inv, CERR_I_UNSUPORTED);
    return false;
}

bool OrgaMicardo3XModifyAble::readPinStateFile(CwlInvocation* scope, const CardModPin& pin, ByteBuffer& data)
{
    if (!readFileBinary(pinStateFile, data))
        return false;
    // Both callers use data[0] without a further check; this test guarantees that it exists.
    if (data.size() != pinStateFileSize) {
        traceMessage(scope, "unexpected data size data.size (%i) != 10", data.size());
        return false;
    }
    if (pin.reference != statePinReference) {
        traceMessage(scope, "pin not supported %X", pin.reference);
        return false;
    }
    return true;
}

bool OrgaMicardo3XModifyAble::isoInitPinMustPinInitialize(const SignMod& module, const CardModPin& pin, int& state)
{
    CwlThInvocation inv("OrgaMicardo3XModifyAble::isoInitPinMustPinInitialize");
    // Set first, so every failure path leaves the state unknown.
    state = CPIT_UNKNOWN;
    ByteBuffer data;
    // Gathers all checks into one flag, so each failure ends in the same trace and log. The MF is
    // selected before the file is read, and a failed selection skips the read.
    bool known = false;
    if (!isESignModule(module))
        reportError(&inv, CERR_I_UNSUPORTED);
    else
        known = selectMaster() && readPinStateFile(&inv, pin, data);
    if (!known) {
        traceMessage(&inv, "!!! Function Failed Pin status unknown !!!");
        log(LG_CARD_FAILED, false);
        return false;
    }
    // The high four bits do not count: 24 and 04 both give status 4.
    const int status = data[0] & 0x0F;
    traceMessage(&inv, "data[0]:%.2X  status:%i", data[0], status);
    // A status other than 4 or 6 still returns true with CPIT_UNKNOWN, so the caller must examine
    // state and not just the result.
    if (status == statusEmpty)
        state = CPIT_CMD_C_EMPTY_F;
    else if (status == statusSet)
        state = CPIT_INITIALIZED;
    else
        traceMessage(&inv, "unsupported status");
    traceMessage(&inv, "!!! Pin IS %s!!!", cardPinInitTypeName(state));
    log(LG_CARD_SUCCESS, false);
    return true;
}

bool OrgaMicardo3XModifyAble::isoInitPinPrepare(const SignMod&, const CardModPin&)
{
    return true;
}

bool OrgaMicardo3XModifyAble::isoInitPinFinaly(const SignMod&, const CardModPin& pin)
{
    CwlThInvocation inv("OrgaMicardo3XModifyAble::isoInitPinFinaly");
    ByteBuffer data;
    if (!readPinStateFile(&inv, pin, data))
        return false;
    // The low four bits become 6 whatever they were, and the high four stay: 04 gives 06, 2D gives
    // 24 and then 26. The next state reading then finds statusSet.
    const BYTE marked = static_cast<BYTE>((data[0] & ~0x09) | 0x06);
    traceMessage(&inv, "data[0]:%.2X", marked);
    ByteBuffer first;
    first.append(marked);
    return writeFileBinary(pinStateFile, first);
}

// --- Signature and decipher ---

bool OrgaMicardo3XModifyAble::sign(const ByteBuffer& data, ByteBuffer& signature, bool selectMasterAfter)
{
    CwlThInvocation inv("OrgaMicardo3XModifyAble::sign");
    return isoPinSign(data, signature, selectMasterAfter);
}

bool OrgaMicardo3XModifyAble::sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature)
{
    CwlThInvocation inv("OrgaMicardo3XModifyAble::sign");
    return isoPinSign(pin, data, signature);
}

bool OrgaMicardo3XModifyAble::decipher(const ByteBuffer& data, ByteBuffer& plain, bool selectMasterAfter)
{
    CwlThInvocation inv("OrgaMicardo3XModifyAble::decipher");
    return isoPinDecipher(&inv, data, plain, selectMasterAfter);
}

bool OrgaMicardo3XModifyAble::decipher(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain)
{
    CwlThInvocation inv("OrgaMicardo3XModifyAble::decipher");
    return isoPinDecipher(&inv, pin, data, plain);
}

bool OrgaMicardo3XModifyAble::modSign(const SignMod& module, const ByteBuffer& data, ByteBuffer& result)
{
    CwlThInvocation inv("OrgaMicardo3XModifyAble::modSign");
    traceMessage(&inv, "modSign ()");
    // Cleared before data is read, so result must not be the same buffer as data.
    result.clear();
    // The commands of the sign type, all checked before the first one is sent.
    std::vector<ByteVec> commands;
    // Kept apart from the list because Lc, data and Le are added after the switch in the same way
    // for each sign type.
    ByteVec last;
    // Lc is one byte: data that does not fit a short command is refused.
    const int indicator = module.signType == 2 ? 1 : 0;
    // The indicator counts towards Lc: for sign type 2, 254 data bytes give 255 and fit, while 255
    // give 256 and are refused.
    const int lc = data.size() + indicator;
    // With the range checked here, the default branch of the switch stands for sign type 2 alone.
    if (module.signType < 0 || module.signType > 2) {
        traceMessage(&inv, "mod->signType unsupported");
        return modSignFailed(&inv);
    }
    if (lc < 1 || lc > 255) {
        traceMessage(&inv, "data length %i invalid", data.size());
        return modSignFailed(&inv);
    }
    switch (module.signType) {
    case 0: {
        int hashAlg = -1;
        int hashLength = 0;
        if (!CardHashAlgDesrc::getHashAlgDesrc(data, hashAlg, hashLength))
            return modSignFailed(&inv);
        // Stays null when the hash is recognised but has no row in the table; that case is refused
        // below.
        const MicardoHashCode* code = nullptr;
        for (const MicardoHashCode& row : micardoHashCodes)
            if (row.hashAlg == hashAlg)
                code = &row;
        if (code == nullptr) {
            traceMessage(&inv, "invalid hash alg");
            return modSignFailed(&inv);
        }
        commands.push_back(commandOf({0x00, 0x22, 0x41, 0xAA, 0x03, 0x80, 0x01, code->code}));
        // Lc 06 covers two objects of three bytes. For key 84 and SHA-256 they are 84 01 84 and 80
        // 01 42; the first 84 is the tag, the second the key id.
        commands.push_back(commandOf({0x00, 0x22, 0x41, 0xB6, 0x06, 0x84, 0x01, module.keyId, 0x80, 0x01,
                                     static_cast<BYTE>(code->code | 0x02)}));
        last = commandOf({0x00, 0x2A, 0x9E, 0x9A});
        break;
    }
    case 1:
        // INTERNAL AUTHENTICATE names no key in its P2 of 00, so the key must be set in the
        // security environment beforehand.
        commands.push_back(commandOf({0x00, 0x22, 0x41, 0xA4, 0x03, 0x84, 0x01, module.keyId}));
        last = commandOf({0x00, 0x88, 0x00, 0x00});
        break;
    default:
        commands.push_back(commandOf({0x00, 0x22, 0x41, 0xB8, 0x03, 0x84, 0x01, module.keyId}));
        last = commandOf({0x00, 0x2A, 0x80, 0x86});
        break;
    }
    // The cast loses nothing, as lc is at most 255 here. A SHA-256 DigestInfo of 51 bytes gives 00
    // 2A 9E 9A 33, the data and 00.
    last.append(static_cast<BYTE>(lc));
    if (indicator != 0)
        last.append(0x81);
    last.append(data);
    // Le 00 asks for up to 256 bytes, so the answer's length need not be known.
    last.append(0x00);
    // Added last: the card must have its templates before the command that uses them.
    commands.push_back(last);

    return sendModSignCommands(&inv, commands, result);
}

// --- UID, module table, capabilities ---

bool OrgaMicardo3XModifyAble::readUID(ByteBuffer& uid)
{
    CwlThInvocation inv("OrgaMicardo3XModifyAble::readUID");
    ByteBuffer serial;
    // The answer ends with the two-byte status word, so three bytes mean at least one byte of
    // data; a bare error status falls through to the file.
    const bool byGetData = sendBytesToCard(commandOf({0x00, 0xCA, 0x00, 0xDA, 0x00}), serial) && serial.size() >= 3;
    if (!byGetData) {
        // Drops what a failed GET DATA may have left behind, such as a lone status word.
        serial.clear();
        const ESignAppIds ids;
        if (!selectMaster() || !readFileBinary(ids.files[2], serial)) {
            log(LG_CARD_FAILED, false);
            return false;
        }
    }
    // Touched only once a serial number is there, so on failure the caller's buffer stays as it
    // was.
    uid.clear();
    appendUid(&inv, 0x08, serial, uid);
    return true;
}

bool OrgaMicardo3XModifyAble::setToMod(SignMod* module, const CardTypeEntry& type)
{
    if (module == nullptr)
        return false;
    // Comes before the assignments below, which replace its defaults with the row's values.
    module->initForCard(type.cardId, 0, 0);
    module->secureMode = 0;
    module->keyVersion = 0;
    const MicardoModuleRow* row = moduleRow(micardoModules, type.cardId);
    if (row == nullptr)
        return finishModule(*module, type.cardId, false);
    ESignAppIds ids;
    ids.card = this;
    module->signType = row->signType;
    if (row->application == MicardoApplication::signature)
        module->signDfName = ByteBuffer(ids.signatureApplication, sizeof ids.signatureApplication);
    else
        module->signDfName = ByteBuffer(ids.eSignApplication, sizeof ids.eSignApplication);
    const CardFileId& certificate = certificateFile(ids, row->certificate);
    module->efSignCert[0] = certificate[0];
    module->efSignCert[1] = certificate[1];
    module->keyId = row->keyId;
    // For version 2, card id 0x08000071 gets 02, while 0x08000070 gets 81 with any version.
    module->pin.reference = row->pinByVersion ? pinReferenceOfVersion(type.version) : signaturePinReference;
    module->pin.minLength = pinMinLength;
    module->pin.maxLength = pinMaxLength;
    module->pin.format = isoBlockPINFormat;
    module->resetPin.reference = 0x00;
    module->resetPin.minLength = pukLength;
    module->resetPin.maxLength = pukLength;
    module->resetPin.format = isoBlockPINFormat;
    module->resetPin.resetMode = 1;
    module->couldDecipher = row->decipherType >= 0;
    // The table's -1 is only a marker and is not copied; such a module keeps the decipherType that
    // initForCard left.
    if (row->decipherType >= 0)
        module->decipherType = row->decipherType;
    return finishModule(*module, type.cardId, true);
}

bool OrgaMicardo3XModifyAble::isVerifyAbleKl23()
{
    return true;
}

bool OrgaMicardo3XModifyAble::isInitPinAbleKl23()
{
    return static_cast<DWORD>(mod.cardId) == dsCardId;
}

bool OrgaMicardo3XModifyAble::isChangePinAbleKl23()
{
    return true;
}
