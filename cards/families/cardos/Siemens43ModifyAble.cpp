/*
 * Drives CardOS 4.3 cards: PIN checks and changes, first PIN setup, signatures, deciphering, and
 * reading of keys, certificates and the UID. setToMod turns a row of siemens43Modules into a
 * SignMod, from which the PIN and signature methods take references, lengths and key numbers; the
 * setup methods fill local modules when they need another part of the card. modSign picks its
 * command bytes by the module's signType. PIN setup ends by counting up a record in the signature
 * application, and mustPinInitialize reads that record to tell whether setup is still due.
 */
#include "cards/families/cardos/Siemens43ModifyAble.h"

#include "asn1/TlvTree.h"
#include "cards/families/common/StatusWordTexts.h"
#include "cards/model/CardErrorCodes.h"
#include "crypto/TavricKey.h"
#include "foundation/threads/CwlThInvocation.h"

#include <vector>

namespace {

// --- Module table ---

struct PathBytes {
    // Points to one of the static arrays below, or is null for noPath, and owns nothing. The
    // length travels with it because the arrays differ (4, 6 and 8 bytes) and a pointer does not
    // know its size.
    const BYTE* bytes;
    int length;
};

// An application name. The arrays after it are paths of two-byte file ids that start at the master
// file: keyDirectory1Path reads 3F 00, 50 15, 50 72, 4B 01.
const BYTE signatureApplicationName[] = {0xD2, 0x76, 0x00, 0x00, 0x66, 0x01};
const BYTE keyDirectory1Path[] = {0x3F, 0x00, 0x50, 0x15, 0x50, 0x72, 0x4B, 0x01};
const BYTE keyDirectory2Path[] = {0x3F, 0x00, 0x50, 0x15, 0x50, 0x72, 0x4B, 0x02};
const BYTE keyDirectory3Path[] = {0x3F, 0x00, 0x50, 0x15, 0x50, 0x72, 0x4B, 0x03};
const BYTE pkcs15DirectoryPath[] = {0x3F, 0x00, 0x50, 0x15};
const BYTE certificateDirectoryPath[] = {0x3F, 0x00, 0x50, 0x15, 0x43, 0x04};
const BYTE pkiBwCertificatePath[] = {0x3F, 0x00, 0x2F, 0xFF};
const BYTE trustCenterCertificatePath[] = {0x3F, 0x00, 0x10, 0x03};

constexpr PathBytes signatureApplication{signatureApplicationName, sizeof signatureApplicationName};
constexpr PathBytes keyDirectory1{keyDirectory1Path, sizeof keyDirectory1Path};
constexpr PathBytes keyDirectory2{keyDirectory2Path, sizeof keyDirectory2Path};
constexpr PathBytes keyDirectory3{keyDirectory3Path, sizeof keyDirectory3Path};
constexpr PathBytes pkcs15Directory{pkcs15DirectoryPath, sizeof pkcs15DirectoryPath};
constexpr PathBytes certificateDirectory{certificateDirectoryPath, sizeof certificateDirectoryPath};
constexpr PathBytes pkiBwCertificates{pkiBwCertificatePath, sizeof pkiBwCertificatePath};
constexpr PathBytes trustCenterCertificates{trustCenterCertificatePath, sizeof trustCenterCertificatePath};
constexpr PathBytes noPath{nullptr, 0};

// The issuer certificates of the signature modules, in this order.
const BYTE issuerCertificatePaths[][6] = {
    {0x50, 0x15, 0x43, 0x04, 0xC7, 0x08}, {0x50, 0x15, 0x43, 0x04, 0xC0, 0x0E}, {0x50, 0x15, 0x43, 0x04, 0xC7, 0x0E},
    {0x50, 0x15, 0x43, 0x04, 0xC0, 0x0F}, {0x50, 0x15, 0x43, 0x04, 0xC7, 0x0F}, {0x50, 0x15, 0x43, 0x04, 0xC0, 0x08},
};

// A PIN record of a row: reference and lengths; a reference of -1 leaves the module without it.
struct PinRow {
    int reference;
    int minLength;
    int maxLength;
};

// A reference is one byte on the card, so 0 to 255 are real values and -1 cannot collide with
// them.
constexpr PinRow none{-1, 0, 0};

// One module. decipherType -1: the module cannot decipher.
struct Siemens43ModuleRow {
    DWORD cardId;
    int signType;
    BYTE efSignCert[2];
    BYTE efPublicKey[2];
    BYTE keyId;
    PathBytes signDfName;
    PathBytes certPath;
    PinRow pin;
    PinRow puk;
    PinRow transportPin;
    // In the rows below, -1 goes with signType 0, 3 with signType 1 and 4 with signType 4.
    int decipherType;
    bool extraFlag;
    bool issuerCertificates;
};

// One card can hold several of these modules: 0x07000046 is the signature part of the multicard,
// with PIN 81, and 0x07000047 its card part, with PIN 01. Each of the two has its own transport
// PIN (F1 and F0), which is why the setup method for that card loads both rows.
constexpr Siemens43ModuleRow siemens43Modules[] = {
    // Signature modules.
    {0x07000040, 0, {0x43, 0xF1}, {0x01, 0x02}, 0x82, signatureApplication, certificateDirectory, {0x81, 6, 6},
     {0xF2, 6, 6}, {0xF1, 5, 5}, -1, false, true},
    {0x07000043, 0, {0x43, 0xF1}, {0x01, 0x02}, 0x82, signatureApplication, certificateDirectory, {0x81, 6, 6},
     {0xF2, 6, 6}, {0xF1, 5, 5}, -1, false, true},
    {0x07000046, 0, {0x43, 0xF1}, {0x01, 0x02}, 0x82, signatureApplication, certificateDirectory, {0x81, 8, 8}, none,
     {0xF1, 5, 5}, -1, true, true},
    {0x07000049, 0, {0x43, 0xF1}, {0x01, 0x02}, 0x82, signatureApplication, certificateDirectory, {0x81, 8, 8},
     {0x8A, 8, 8}, {0xF1, 5, 5}, -1, false, true},
    {0x07000052, 0, {0x43, 0xF1}, {0x01, 0x02}, 0x82, signatureApplication, certificateDirectory, {0x81, 8, 8},
     {0x8A, 8, 8}, {0xF1, 5, 5}, -1, false, true},
    {0x07000050, 0, {0x43, 0xF1}, {0x01, 0x02}, 0x82, signatureApplication, certificateDirectory, {0x81, 8, 8}, none,
     {0xF1, 5, 5}, -1, false, true},
    // Authentication (43 01, 01 01, 4B 01) and key-encipherment (43 02, 01 85, 4B 02) modules;
    // 0x0700004D and 0x0700004E take the other kind's certificate.
    {0x07000044, 1, {0x43, 0x01}, {0x01, 0x01}, 0x81, keyDirectory1, certificateDirectory, {0x01, 6, 6}, {0x02, 6, 6},
     none, 3, false, false},
    {0x07000045, 1, {0x43, 0x02}, {0x01, 0x85}, 0x81, keyDirectory2, certificateDirectory, {0x01, 6, 6}, {0x02, 6, 6},
     none, 3, false, false},
    {0x07000047, 1, {0x43, 0x01}, {0x01, 0x01}, 0x81, keyDirectory1, certificateDirectory, {0x01, 8, 8}, none,
     {0xF0, 5, 5}, 3, false, false},
    {0x07000048, 1, {0x43, 0x02}, {0x01, 0x85}, 0x81, keyDirectory2, certificateDirectory, {0x01, 8, 8}, none,
     {0xF0, 5, 5}, 3, false, false},
    {0x0700004A, 1, {0x43, 0x01}, {0x01, 0x01}, 0x81, keyDirectory1, certificateDirectory, {0x01, 8, 8}, {0x02, 8, 8},
     {0xF0, 5, 5}, 3, false, false},
    {0x0700004B, 1, {0x43, 0x01}, {0x01, 0x01}, 0x81, keyDirectory1, certificateDirectory, {0x01, 6, 6}, {0x02, 6, 6},
     none, 3, false, false},
    {0x0700004C, 1, {0x43, 0x02}, {0x01, 0x85}, 0x81, keyDirectory2, certificateDirectory, {0x01, 6, 6}, {0x02, 6, 6},
     none, 3, false, false},
    {0x0700004D, 1, {0x43, 0x02}, {0x01, 0x01}, 0x81, keyDirectory1, certificateDirectory, {0x01, 4, 12},
     {0x02, 6, 6}, none, 3, false, false},
    {0x0700004E, 1, {0x43, 0x01}, {0x01, 0x85}, 0x81, keyDirectory2, certificateDirectory, {0x01, 4, 12},
     {0x02, 6, 6}, none, 3, false, false},
    {0x07000051, 1, {0x43, 0x01}, {0x01, 0x01}, 0x81, keyDirectory1, certificateDirectory, {0x01, 8, 8}, none, none, 3,
     false, false},
    {0x07000053, 1, {0x43, 0x01}, {0x01, 0x01}, 0x81, keyDirectory1, certificateDirectory, {0x01, 8, 8}, {0x02, 8, 8},
     none, 3, false, false},
    {0x07000054, 1, {0x43, 0x01}, {0x01, 0x01}, 0x81, keyDirectory1, certificateDirectory, {0x01, 8, 8}, {0x02, 8, 8},
     none, 3, false, false},
    // QXV and further profiles.
    {0x07000041, 0, {0x43, 0x03}, {0xC1, 0x00}, 0x01, signatureApplication, certificateDirectory, {0x81, 5, 12}, none,
     none, -1, false, false},
    {0x07000042, 1, {0x43, 0x01}, {0x55, 0x01}, 0x01, keyDirectory1, certificateDirectory, {0x81, 5, 12}, none, none,
     3, false, false},
    {0x07000080, 4, {0x43, 0x01}, {0x55, 0x01}, 0x01, keyDirectory1, certificateDirectory, {0x81, 4, 16},
     {0x82, 4, 16}, none, 4, false, false},
    {0x07000082, 4, {0x43, 0x02}, {0x55, 0x02}, 0x02, keyDirectory2, certificateDirectory, {0x81, 4, 16},
     {0x82, 4, 16}, none, 4, false, false},
    // PKIBw card 2.0.
    {0x07000060, 0, {0xC0, 0x00}, {0xC1, 0x00}, 0x82, signatureApplication, pkiBwCertificates, {0x81, 8, 8}, none,
     {0xF1, 5, 5}, -1, false, false},
    {0x07000061, 4, {0x45, 0x42}, {0x01, 0x83}, 0x83, pkcs15Directory, noPath, {0x01, 8, 8}, {0x12, 8, 8}, none, 4,
     false, false},
    {0x07000062, 1, {0x45, 0x41}, {0x01, 0x82}, 0x82, pkcs15Directory, noPath, {0x01, 8, 8}, {0x12, 8, 8}, none, 3,
     false, false},
    {0x07000063, 4, {0x45, 0x44}, {0x01, 0x85}, 0x85, pkcs15Directory, noPath, {0x01, 8, 8}, {0x12, 8, 8}, none, 4,
     false, false},
    {0x07000064, 4, {0x45, 0x43}, {0x01, 0x84}, 0x84, pkcs15Directory, noPath, {0x01, 8, 8}, {0x12, 8, 8}, none, 4,
     false, false},
    // TC TrustCenter QSign.
    {0x07000091, 0, {0xC0, 0x00}, {0xC1, 0x00}, 0x82, signatureApplication, trustCenterCertificates, {0x81, 8, 8},
     none, {0xF1, 5, 5}, -1, false, false},
    {0x07000092, 0, {0xC0, 0x00}, {0xC1, 0x00}, 0x82, signatureApplication, trustCenterCertificates, {0x81, 8, 8},
     none, {0xF1, 5, 5}, -1, false, false},
    {0x07000093, 4, {0x43, 0x01}, {0x55, 0x01}, 0x01, keyDirectory1, certificateDirectory, {0x81, 4, 16}, none, none,
     4, false, false},
    {0x07000094, 4, {0x43, 0x03}, {0x55, 0x03}, 0x03, keyDirectory3, certificateDirectory, {0x81, 4, 16}, none, none,
     4, false, false},
};

// The cast keeps references 0 to 255 only. setToMod therefore tests the optional PUK and transport
// PIN for -1 before calling; the main PIN has a reference in every row.
void applyPinRow(const PinRow& row, CardModPin& pin)
{
    pin.reference = static_cast<BYTE>(row.reference);
    pin.minLength = row.minLength;
    pin.maxLength = row.maxLength;
}

bool idIn(DWORD cardId, std::initializer_list<DWORD> ids)
{
    for (DWORD id : ids)
        if (id == cardId)
            return true;
    return false;
}

// The PIN commands' answers: 63 00 is a wrong PIN as 63 Cx is.
constexpr CardFamilyBase::PinAnswerRules pinAnswers{true, false, " response.size() = %d"};

// --- Status words ---

constexpr StatusWordText siemens43Texts[] = {
    {0x62, 0x83, 0xFF, "File is deactivated\n"},
    {0x62, 0x85, 0xFF, "File is terminated\n"},
    {0x63, 0x00, 0xFF, "Authentication failed\n"},
    {0x65, 0x81, 0xFF, "EEPROM error; command aborted\n"},
    {0x68, 0x81, 0xFF, "Logical channel not supported\n"},
    {0x68, 0x82, 0xFF, "SM mode not supported\n"},
    {0x68, 0x84, 0xFF, "Chainning Error\n"},
    {0x69, 0x81, 0xFF, "Command cannot be used for file structure\n"},
    {0x69, 0x82, 0xFF, "SM Required access right not granted\n"},
    {0x69, 0x83, 0xFF, "BS object blocked\n"},
    {0x69, 0x84, 0xFF, "BS object has invalid format\n"},
    {0x69, 0x85, 0xFF, "conditions of use not satisfied; no random number available\n"},
    {0x69, 0x86, 0xFF, "no current EF selected\n"},
    {0x69, 0x87, 0xFF, "Key object for SM not found\n"},
    {0x69, 0x88, 0xFF, "Key object used for SM has invalid format\n"},
    {0x6A, 0x80, 0xFF, "Invalid parameters in data field\n"},
    {0x6A, 0x81, 0xFF, "Function / mode not supported\n"},
    {0x6A, 0x82, 0xFF, "File not found\n"},
    {0x6A, 0x83, 0xFF, "Record / object not found\n"},
    {0x6A, 0x84, 0xFF, "Not enough memory in file / in file system\n"},
    {0x6A, 0x85, 0xFF, "LC does not fit the TLV structure of the data field\n"},
    {0x6A, 0x86, 0xFF, "P1 / P2 invalid\n"},
    {0x6A, 0x87, 0xFF, "LC does not fit P1 / P2\n"},
    {0x6A, 0x88, 0xFF, "Object not found (GET DATA)\n"},
    {0x6A, 0x89, 0xFF, "File already exists\n"},
    {0x6A, 0x8A, 0xFF, "DF name already exists\n"},
    {0x6C, 0x00, 0xFF, "LE does not fit data to be sent (e.g. SM)\n"},
    {0x6D, 0x00, 0xFF, "INS invalid\n"},
    {0x6E, 0x00, 0xFF, "CLA invalid (Hi nibble)\n"},
    {0x6F, 0x00, 0xFF, "Technical Error...\n"},
    {0x6F, 0x81, 0xFF, "File is invalidated because of checksum error(prop.)\n"},
    {0x6F, 0x82, 0xFF, "Not enough memory in XRAM\n"},
    {0x6F, 0x83, 0xFF, "Transaction error (i.e. command must not be used in a transaction)\n"},
    {0x6F, 0x84, 0xFF, "General protection fault (prop.)\n"},
    {0x6F, 0x85, 0xFF, "Internal failure of PK-API (e.g. wrong CCMS format)\n"},
    {0x6F, 0x86, 0xFF, "KeyObject not found\n"},
    {0x6F, 0x87, 0xFF, "Internal hardware attack detected, change to life cycle death\n"},
    {0x6F, 0x88, 0xFF, "Transaction buffer too small\n"},
    {0x6F, 0xFF, 0xFF, "Internal assertion (invalid internal error)\n"},
    {0x90, 0x00, 0xFF, "Command executed correctly\n"},
    {0x90, 0x01, 0xFF, "Command executed correctly; EEPROM weakness detected\n"},
    {0x98, 0x50, 0xFF, "Overflow through INCREASE / underflow through DECREAS\n"},
};

// --- modSign ---

// MSE SET of signType 1 to 4 (the last byte becomes keyId) and the PSO header of each type.
struct Siemens43SignCommand {
    // The four header bytes, Lc 03, a key reference tag (83 or 84), its length 01 and the key
    // number, which modSign writes into byte 7.
    BYTE mse[8];
    BYTE pso[4];
};

// Indexed by signType. Entry 0 has no MSE bytes because modSign sends none for that type. Entries
// 1 and 3 are the same bytes; the types differ in padding, since modSign pads type 1 in every case
// and type 3 just when the data are shorter than the key. 00 2A 80 86 is PSO DECIPHER, so with
// data padded as for a signature it performs the private-key step of signing.
constexpr Siemens43SignCommand siemens43SignCommands[] = {
    {{0, 0, 0, 0, 0, 0, 0, 0}, {0x00, 0x2A, 0x9E, 0x9A}},
    {{0x00, 0x22, 0x41, 0xA4, 0x03, 0x83, 0x01, 0x00}, {0x00, 0x2A, 0x80, 0x86}},
    {{0x00, 0x22, 0xC1, 0xB8, 0x03, 0x83, 0x01, 0x00}, {0x00, 0x2A, 0x86, 0x80}},
    {{0x00, 0x22, 0x41, 0xA4, 0x03, 0x83, 0x01, 0x00}, {0x00, 0x2A, 0x80, 0x86}},
    {{0x00, 0x22, 0x01, 0xB8, 0x03, 0x84, 0x01, 0x00}, {0x00, 0x2A, 0x80, 0x86}},
};

// The modules whose signType 0 command takes the hash alone: the last 20 bytes of the data.
constexpr DWORD hashOnlyModules[] = {0x07000043, 0x07000044, 0x07000045, 0x07000060, 0x07000061,
                                     0x07000062, 0x07000063, 0x07000064};
// The length of a SHA-1 or RIPEMD-160 hash.
constexpr int hashOnlyLength = 20;

// The largest data field of an extended command.
constexpr int maxExtendedLength = 0xFFFF;

// The bytes of a file up to its first 00 byte as characters.
void takeCharacters(const ByteBuffer& bytes, SecretUniString& text)
{
    // Counts up to the first 00 or the end of the file, so a file without a 00 byte is taken whole
    // and an empty one gives empty text.
    int length = 0;
    while (length < bytes.size() && bytes[length] != 0x00)
        ++length;
    text.resize(-1);
    text.resize(length);
    for (int i = 0; i < length; ++i)
        text[i] = static_cast<wchar_t>(bytes[i]);
}

// A TLV value of the tree with leading zero bytes dropped; empty when the tag is missing.
ByteBuffer valueWithoutLeadingZeros(TlvTree& tree, const char* pattern)
{
    // Encoded integers may carry a leading 00 to stay positive. A 128-byte modulus stored as 129
    // bytes comes back as 128, the true key length. A value made of zero bytes only ends up empty,
    // which readPublicRsaKey treats like a missing tag.
    TlvNode* node = nullptr;
    ByteBuffer value;
    if (!tree.find(node, pattern) || !tree.getValueBytes(*node, value))
        return ByteBuffer();
    int start = 0;
    while (start < value.size() && value[start] == 0x00)
        ++start;
    return ByteBuffer(value.data() + start, value.size() - start);
}

} // namespace

Siemens43ModifyAble::Siemens43ModifyAble(HWSlotHandler* slotHandler) : CardKeyFileFamily(slotHandler)
{
    // P2 04 asks the card for the file control parameters under ISO 7816-4, where tag 80 holds the
    // number of data bytes.
    fileSizeTagValue = 0x80;
    selectFileWithInfoP2Value = 0x04;
}

Siemens43ModifyAble::~Siemens43ModifyAble() = default;

bool Siemens43ModifyAble::initCard()
{
    CwlThInvocation inv("Siemens43ModifyAble::initCard");
    return initCardPlain();
}

// --- PIN-pad templates ---

bool Siemens43ModifyAble::getSecureInitPinBytes(SecureVerifyPinInfo& info)
{
    // Builds a CHANGE REFERENCE DATA template that sets a new PIN without the old one (P1 01). A
    // fixed-length PIN gets Lc and a placeholder of FF bytes: PIN 81 with 8 characters gives 00 24
    // 01 81 08 and eight times FF. For a variable length only the four header bytes are given.
    const CardModPin& pin = mod.pin;
    ByteVec apdu = commandOf({0x00, 0x24, 0x01, pin.reference});
    if (pin.minLength == pin.maxLength && pin.maxLength > 0 && pin.maxLength < 256) {
        apdu.append(static_cast<BYTE>(pin.maxLength));
        apdu.ByteBuffer::insert(apdu.size(), pin.maxLength, 0xFF);
    }
    info.assign(6, 0, apdu);
    // The template is filled in either way; the result depends only on the card id.
    return idIn(static_cast<DWORD>(mod.cardId), {0x07000043, 0x07000049, 0x07000046, 0x07000052, 0x07000050});
}

bool Siemens43ModifyAble::getSecureInitPinBytes(SecureChangePinInfo&)
{
    return false;
}

bool Siemens43ModifyAble::getSecureChangeBytes(SecureChangePinInfo& info)
{
    // Old and new PIN travel in one command here (P1 00), so the limit is on twice the length: two
    // 8-character PINs take 16 data bytes, and the sum must fit the one-byte Lc.
    const CardModPin& pin = mod.pin;
    if (pin.minLength == pin.maxLength && pin.maxLength > 0 && 2 * pin.maxLength < 256)
        info.assign(6, pin.maxLength + 6, 0, pinPadTemplate(0x00, 0x24, pin.reference, 2 * pin.maxLength, 0xFF));
    else
        info.assign(6, 0, 0, commandOf({0x00, 0x24, 0x00, pin.reference}));
    return true;
}

bool Siemens43ModifyAble::getSecureVerifyBytes(SecureVerifyPinInfo& info)
{
    verifyTemplate(mod.pin, info);
    return true;
}

// --- PIN commands ---

bool Siemens43ModifyAble::modVerify(const CardModPin& pin, const SecretUniString& value)
{
    // Selects nothing itself: a local reference such as 81 is resolved in the current directory,
    // so the caller must have selected the right one.
    CwlThInvocation inv("Siemens43ModifyAble::modVerify");
    return sendPlainVerify(&inv, pin, value, pinAnswers);
}

bool Siemens43ModifyAble::modChangePin(const CardModPin& pin, bool selectFirst, bool verifyOld,
                                       const SecretUniString& oldPin, const SecretUniString& newPin)
{
    // Sends only the new PIN (P1 01), so the card must already have accepted the old one or the
    // transport PIN. With verifyOld false that is the caller's duty, and the setup methods meet it
    // through modVerify. The new PIN's length is checked before the old PIN is verified, so an
    // unusable new PIN costs no verification.
    CwlThInvocation inv("Siemens43ModifyAble::modChangePin");
    if (selectFirst && !selectSigDirectory()) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    if (!pinLengthWithin(newPin, pin)) {
        traceMessage(&inv, "Incorrect Pin length.");
        log(LG_CARD_FAILED, false);
        return false;
    }
    if (verifyOld && !modVerify(pin, oldPin)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    // Works on a copy so that the PIN is sent at its own length, whatever padding the record
    // prescribes.
    CardModPin characters = pin;
    characters.format = asciiPINFormat;
    characters.needsPadding = false;
    // The fifth byte is a placeholder for Lc, which is known only once the PIN is in place at
    // offset 5: eight characters make 13 bytes, and 13 - 5 = 8 is written back.
    SecretByteVec apdu(commandOf({0x00, 0x24, 0x01, pin.reference, 0x00}));
    if (!characters.insertVerifyPin(newPin, 5, apdu) || apdu.size() - 5 > 255) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    apdu[4] = static_cast<BYTE>(apdu.size() - 5);
    // A copy, because modVerify uses the same rules and must not take on the 69 84 case.
    PinAnswerRules changeAnswers = pinAnswers;
    changeAnswers.blockedOn6984 = true;
    return sendPinCommand(&inv, apdu, changeAnswers);
}

bool Siemens43ModifyAble::verify(const SecretUniString& pin)
{
    return modVerify(mod.pin, pin);
}

bool Siemens43ModifyAble::changePin(const SecretUniString& oldPin, const SecretUniString& newPin)
{
    return modChangePin(mod.pin, true, true, oldPin, newPin);
}

bool Siemens43ModifyAble::resetRetryCounter(const SecretUniString& puk, const SecretUniString& newPin)
{
    CwlThInvocation inv("Siemens43ModifyAble::resetRetryCounter");
    // On card type 0x07000052 the unblocking goes to the transport PIN as long as the signature
    // PIN has not been set up. If mustPinInitialize cannot tell, mod.pin stays the target.
    const CardModPin* target = &mod.pin;
    bool mustInit = false;
    if (static_cast<DWORD>(mod.cardId) == 0x07000052 && mustPinInitialize(mustInit) && mustInit)
        target = &mod.transportPin;
    return reportFailure(isoResetRetryCounter(mod.resetPin, *target, puk, newPin));
}

bool Siemens43ModifyAble::getFbz(int& remaining)
{
    CwlThInvocation inv("Siemens43ModifyAble::getFbz");
    remaining = -1;
    log(LG_CARD_FAILED, false);
    return true;
}

bool Siemens43ModifyAble::increaseRecord()
{
    CwlThInvocation inv("Siemens43ModifyAble::increaseRecord");
    ByteBuffer response;
    const bool done = sendBytesToCard(commandOf({0x80, 0x32, 0x00, 0x00, 0x01, 0x01}), response) &&
                      checkResponse(&inv, response);
    log(done ? LG_CARD_SUCCESS : LG_CARD_FAILED, false);
    return done;
}

bool Siemens43ModifyAble::increasePinRecord()
{
    // FE 15 is the record that mustPinInitialize reads; once it is no longer all zero, the card
    // counts as set up. The increase command names no file, so the selection must come first, and
    // it happens in the current directory, which has to be the signature application.
    return selectFile({0xFE, 0x15}) && increaseRecord();
}

bool Siemens43ModifyAble::initPin(const SecretUniString& transportPin, const SecretUniString& newPin)
{
    // Replaces the transport PIN by the user's PIN for signature modules. Card type, module data
    // and both PIN lengths are checked before the first command, so an entry of the wrong length
    // does not reach the card as a failed verification.
    CwlThInvocation inv("Siemens43ModifyAble::initPin");
    const DWORD cardId = static_cast<DWORD>(mod.cardId);
    if (idIn(cardId, {0x07000043, 0x07000052})) {
        if (!mod.hasResetPin) {
            traceMessage(&inv, "missing puk");
            return reportFailure(false);
        }
    } else if (idIn(cardId, {0x07000091, 0x07000092})) {
        if (!mod.hasTransportPin) {
            traceMessage(&inv, "missing tpin");
            return reportFailure(false);
        }
    } else if (cardId != 0x07000050) {
        traceMessage(&inv, "initPin not supported");
        return reportFailure(false);
    }
    if (!pinLengthWithin(transportPin, mod.transportPin)) {
        traceMessage(&inv, "TPin length (= %i) not valid.", transportPin.length());
        return reportFailure(false);
    }
    if (!pinLengthWithin(newPin, mod.pin)) {
        traceMessage(&inv, "Pin length (= %i) not valid.", newPin.length());
        return reportFailure(false);
    }
    if (!selectSigDirectory() || !modVerify(mod.transportPin, transportPin))
        return reportFailure(false);
    // The application is already selected and the transport PIN verified, so both flags are false
    // and the old PIN is empty.
    if (!modChangePin(mod.pin, false, false, SecretUniString(), newPin))
        return false;
    if (mod.hasResetPin) {
        // The command carries neither PUK nor new PIN (P1 03), only the PUK's reference.
        ByteBuffer response;
        if (!sendBytesToCard(commandOf({0x00, 0x2C, 0x03, mod.resetPin.reference, 0x00}), response) ||
            !checkResponse(&inv, response))
            return reportFailure(false);
    }
    // Comes last, so a setup that failed earlier still reads as not initialised.
    return reportFailure(increasePinRecord());
}

bool Siemens43ModifyAble::getTransportPinValue(SecretUniString& transportPin)
{
    CwlThInvocation inv("Siemens43ModifyAble::getTransportPinValue");
    SecretByteVec file;
    if (!selectMaster() || !readFileBinary({0x2F, 0x03}, file))
        return false;
    takeCharacters(file, transportPin);
    return true;
}

bool Siemens43ModifyAble::checkInitPins(CwlInvocation* scope, const SecretUniString& transportPin,
                                        int expectedCount, const ObjList<SecretUniString>& pins)
{
    if (pins.count() != expectedCount) {
        traceMessage(scope, "invalid pin count %i", pins.count());
        return false;
    }
    // The card's own transport PIN is read only while mod holds none, and is then kept there.
    // Comparing against it here turns down a wrong entry before any VERIFY is sent.
    if (mod.expectedTransportPin.isEmpty() && !getTransportPinValue(mod.expectedTransportPin))
        return false;
    if (mod.expectedTransportPin.rawWide() != transportPin.rawWide()) {
        traceMessage(scope, "transport pin differs from expected value");
        return false;
    }
    return true;
}

bool Siemens43ModifyAble::initPinsMulticard(CwlInvocation* scope, const SecretUniString& transportPin,
                                            const ObjList<SecretUniString>& pins)
{
    if (!checkInitPins(scope, transportPin, 2, pins))
        return false;
    // Both parts of the card are needed, whichever of them mod describes, so both rows are loaded
    // into local modules.
    SignMod signature;
    SignMod card;
    setToMod(&signature, CardTypeEntry{0x07000046, -1, 0});
    setToMod(&card, CardTypeEntry{0x07000047, -1, 0});
    // pins[0] is the signature PIN and pins[1] the card PIN. The card part is done from the master
    // file with transport PIN F0, then the signature part in its application with F1. The chain
    // stops at the first failure, and PINs already set stay set. The signature application must
    // come last because initPins then counts up the record FE 15 in it.
    return selectMaster() && modVerify(card.transportPin, transportPin) &&
           modChangePin(card.pin, false, false, SecretUniString(), pins[1]) &&
           selectDirectoryAb(signature.signDfName) && modVerify(signature.transportPin, transportPin) &&
           modChangePin(signature.pin, false, false, SecretUniString(), pins[0]);
}

bool Siemens43ModifyAble::initPinsCard22(CwlInvocation* scope, const SecretUniString& transportPin,
                                         const ObjList<SecretUniString>& pins)
{
    if (!checkInitPins(scope, transportPin, 4, pins))
        return false;
    SignMod signature;
    SignMod card;
    setToMod(&signature, CardTypeEntry{0x07000049, -1, 0});
    setToMod(&card, CardTypeEntry{0x0700004A, -1, 0});
    // The same order as for the multicard, with a PUK behind each PIN: pins[0] and pins[1] are the
    // signature PIN and its PUK 8A, pins[2] and pins[3] the card PIN 01 and its PUK 02.
    // modChangePin serves for the PUKs too, since it needs only a reference and lengths.
    return selectMaster() && modVerify(card.transportPin, transportPin) &&
           modChangePin(card.pin, false, false, SecretUniString(), pins[2]) &&
           modChangePin(card.resetPin, false, false, SecretUniString(), pins[3]) &&
           selectDirectoryAb(signature.signDfName) && modVerify(signature.transportPin, transportPin) &&
           modChangePin(signature.pin, false, false, SecretUniString(), pins[0]) &&
           modChangePin(signature.resetPin, false, false, SecretUniString(), pins[1]);
}

bool Siemens43ModifyAble::initPinsPkiBw(CwlInvocation* scope, const SecretUniString& transportPin,
                                        const ObjList<SecretUniString>& pins)
{
    if (!checkInitPins(scope, transportPin, 1, pins))
        return false;
    SignMod signature;
    // The row of 0x07000049 serves here: its application, PIN 81 (8 characters) and transport PIN
    // F1 (5 characters) equal those in the row of 0x07000060.
    setToMod(&signature, CardTypeEntry{0x07000049, -1, 0});
    return selectDirectoryAb(signature.signDfName) && modVerify(signature.transportPin, transportPin) &&
           modChangePin(signature.pin, false, false, SecretUniString(), pins[0]);
}

bool Siemens43ModifyAble::initPins(const SecretUniString& transportPin, const ObjList<SecretUniString>& pins)
{
    CwlThInvocation inv("Siemens43ModifyAble::initPins");
    const DWORD cardId = static_cast<DWORD>(mod.cardId);
    bool done = false;
    if (idIn(cardId, {0x07000046, 0x07000047})) {
        done = initPinsMulticard(&inv, transportPin, pins);
    } else if (idIn(cardId, {0x07000049, 0x0700004A})) {
        done = initPinsCard22(&inv, transportPin, pins);
    } else if (cardId == 0x07000060) {
        done = initPinsPkiBw(&inv, transportPin, pins);
    } else {
        reportError(&inv, CERR_I_UNSUPORTED, "initPins not supported");
        return reportFailure(false);
    }
    if (!done)
        return reportFailure(false);
    // The PINs are set by now, so the outcome of the count does not change the result. All three
    // setup methods leave the signature application selected, where FE 15 is expected.
    increasePinRecord();
    return true;
}

bool Siemens43ModifyAble::mustPinInitialize(bool& mustInit)
{
    // The result says whether the state could be found out, mustInit what it is; on failure
    // mustInit is false. Where the record FE 15 is read, it decides: all bytes 00 means that setup
    // is still due, any other value that it was done.
    CwlThInvocation inv("Siemens43ModifyAble::mustPinInitialize");
    mustInit = false;
    const DWORD cardId = static_cast<DWORD>(mod.cardId);
    bool selected = false;
    // These card types use the record of their signature part, so that module is loaded locally:
    // 0x07000048 leads to 0x07000046 and 0x0700004A to 0x07000049.
    if (idIn(cardId, {0x07000047, 0x07000048, 0x07000049, 0x0700004A})) {
        SignMod local;
        setToMod(&local, CardTypeEntry{cardId <= 0x07000048 ? 0x07000046u : 0x07000049u, -1, 0});
        selected = selectDirectoryAb(local.signDfName);
    } else if (cardId != 0x07000046 && (mod.pin.reference & 0x80) == 0) {
        // A reference without bit 0x80, such as 01, is not local to an application. Such a module
        // is taken as initialised without asking the card.
        traceMessage(&inv, "!!! Pin is initialized !!!");
        log(LG_CARD_SUCCESS, false);
        return true;
    } else {
        selected = selectSigDirectory();
    }
    ObjList<ByteBuffer> records;
    bool known = selected && readRecords({0xFE, 0x15}, records);
    if (known && records.count() != 1) {
        traceMessage(&inv, "unexpexted count of records");
        known = false;
    }
    // Without this test an empty record would pass the loop below and count as not initialised.
    if (known && records[0].isEmpty()) {
        traceMessage(&inv, "record is empty");
        known = false;
    }
    if (!known) {
        traceMessage(&inv, "!!! Function Failed Pin status unknown !!!");
        log(LG_CARD_FAILED, false);
        return false;
    }
    mustInit = true;
    for (int i = 0; i < records[0].size(); ++i)
        if (records[0][i] != 0x00)
            mustInit = false;
    traceMessage(&inv, mustInit ? "!!! Pin IS NOT initialized !!!" : "!!! Pin is initialized !!!");
    log(LG_CARD_SUCCESS, false);
    return true;
}

// --- Issuer certificates ---

bool Siemens43ModifyAble::getIssuerCertCount(int& count)
{
    count = mod.issuerCertPaths.count();
    return true;
}

bool Siemens43ModifyAble::readIssuerCert(int index, ByteBuffer& cert)
{
    CwlThInvocation inv("Siemens43ModifyAble::readIssuerCert");
    cert.clear();
    // Valid indexes run from 0 to count - 1, so a module without issuer certificates refuses any
    // index.
    if (index < 0 || index >= mod.issuerCertPaths.count()) {
        reportError(&inv, CERR_I_INVALID_PARAMETER, "invalid issuert num");
        return false;
    }
    return readFileByPath(mod.issuerCertPaths[index], cert);
}

// --- Signature and decipher ---

bool Siemens43ModifyAble::sign(const ByteBuffer& data, ByteBuffer& signature, bool selectMasterAfter)
{
    CwlThInvocation inv("Siemens43ModifyAble::sign");
    traceMessage(&inv, "sign ()");
    return modSignWithoutPin(mod, data, signature, !isSigDirectoryPath(), selectMasterAfter);
}

bool Siemens43ModifyAble::sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature)
{
    CwlThInvocation inv("Siemens43ModifyAble::sign");
    // The PIN check is passed as a function, so modSignWithPin decides when it runs. It holds pin
    // by reference and must therefore run before this call returns.
    return modSignWithPin([&] { return modVerify(mod.pin, pin); }, mod, data, signature);
}

bool Siemens43ModifyAble::decipher(const ByteBuffer& data, ByteBuffer& plain, bool selectMasterAfter)
{
    CwlThInvocation inv("Siemens43ModifyAble::decipher");
    traceMessage(&inv, "decipher ()");
    if (!checkCouldDecipher(&inv))
        return false;
    return modSignWithoutPin(decipherModule(), data, plain, !isSigDirectoryPath(), selectMasterAfter);
}

bool Siemens43ModifyAble::decipher(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain)
{
    CwlThInvocation inv("Siemens43ModifyAble::decipher");
    // The directory comes first because the local PIN and the key are looked up in it.
    if (!selectSigDirectory())
        return reportFailure(false);
    if (!checkCouldDecipher(&inv))
        return false;
    // The && keeps modSign from running when the PIN was refused. The outcome is stored before
    // selectMaster, whose own result does not count.
    const bool done = modVerify(mod.pin, pin) && modSign(decipherModule(), data, plain);
    selectMaster();
    return done;
}

bool Siemens43ModifyAble::modSign(const SignMod& module, const ByteBuffer& data, ByteBuffer& result)
{
    CwlThInvocation inv("Siemens43ModifyAble::modSign");
    traceMessage(&inv, "modSign ()");
    result.clear();
    // Without a known modulus the key is taken as 2048 bits (256 bytes). This length sets the
    // padding target and Le.
    const int keyLength = module.publicKeyModulus.isEmpty() ? 256 : module.publicKeyModulus.size();
    if (module.signType < 0 || module.signType > 4) {
        traceMessage(&inv, "mod->signType unsupported");
        return modSignFailed(&inv);
    }
    const int signType = module.signType;
    // The caller's data stay as they are; block is the copy that is cut or padded. With a 256-byte
    // key, up to 253 bytes can be padded. Type 1 refuses more than that because it always pads,
    // while types 2 to 4 send data of the key length or longer unpadded.
    ByteBuffer block = data;
    if (signType == 0) {
        // For the listed modules only the end of a DigestInfo is sent. One for SHA-1 has 35 bytes,
        // so 15 are dropped and 20 remain. Data of 20 bytes or fewer pass unchanged.
        for (DWORD id : hashOnlyModules)
            if (static_cast<DWORD>(module.cardId) == id && block.size() > hashOnlyLength)
                block = ByteBuffer(data.data() + data.size() - hashOnlyLength, hashOnlyLength);
    } else if (signType == 1 || block.size() < keyLength) {
        // PKCS#1 type 1 up to the key length; data that leave no room for it are refused.
        if (block.size() + 3 > keyLength || !TavricPadding::padBytes(TavricPadding::PKCS1_TYPE1, keyLength, block)) {
            traceMessage(&inv, "data length %i invalid", data.size());
            return modSignFailed(&inv);
        }
    }
    // Types other than 0 put one 00 byte before the data, which counts in Lc. A 256-byte block
    // thus makes 257, more than one Lc byte can hold.
    const int dataLength = block.size() + (signType == 0 ? 0 : 1);
    if (block.isEmpty() || dataLength > maxExtendedLength) {
        traceMessage(&inv, "data length %i invalid", data.size());
        return modSignFailed(&inv);
    }
    const Siemens43SignCommand& command = siemens43SignCommands[signType];
    std::vector<ByteVec> commands;
    if (signType != 0) {
        ByteBuffer response;
        if (!sendBytesToCard(commandOf({0x00, 0x22, 0x03, 0x01, 0x00}), response))
            return modSignFailed(&inv);
        traceMessage(&inv, "----7. MSE");
        ByteVec mse(command.mse, 8);
        mse[7] = module.keyId;
        ByteBuffer mseResponse;
        if (!sendBytesToCard(mse, mseResponse) || !checkResponse(&inv, mseResponse))
            return modSignFailed(&inv);
    }
    traceMessage(&inv, "----10. PSO Digitalesignatur");
    ByteVec pso(command.pso, 4);
    // 257 bytes are written as 00 01 01: the 00 marks an extended length, then come the high and
    // the low byte. A 128-byte block stays short, with 129 as the single byte 81.
    const bool extended = dataLength > 255;
    if (extended) {
        pso.append(0x00);
        pso.append(static_cast<BYTE>(dataLength >> 8));
    }
    pso.append(static_cast<BYTE>(dataLength));
    if (signType != 0)
        pso.append(0x00);
    pso.append(block);
    // Le: 00 for signType 0, else the key length in as few bytes as it takes; an extended
    // command carries two Le bytes.
    const int expected = signType == 0 ? 0 : keyLength;
    // A 256-byte key gives Le 01 00, a 128-byte key with short data the single byte 80, and
    // extended data of type 0 gives 00 00.
    if (extended || expected > 255)
        pso.append(static_cast<BYTE>(expected >> 8));
    pso.append(static_cast<BYTE>(expected));
    commands.push_back(pso);
    return sendModSignCommands(&inv, commands, result);
}

// --- Public keys ---

bool Siemens43ModifyAble::readPublicRsaKey(const CardFileId& fileId, ByteBuffer& modulus, ByteBuffer& exponent)
{
    CwlThInvocation inv("Siemens43ModifyAble::readPublicRsaKey");
    traceMessage(&inv, "readPublicRsaKey ()");
    modulus.clear();
    exponent.clear();
    ByteBuffer file;
    if (!readFileBinary(fileId, file))
        return false;
    TlvTree tree;
    tree.setData(file);
    tree.parseSequence();
    tree.dump(&inv);
    // The two values are returned together or not at all: if one is missing or only zeros, both
    // are cleared.
    modulus = valueWithoutLeadingZeros(tree, "%T81");
    exponent = valueWithoutLeadingZeros(tree, "%T82");
    if (modulus.isEmpty() || exponent.isEmpty()) {
        modulus.clear();
        exponent.clear();
        return false;
    }
    return true;
}

// --- UID and directory lists ---

bool Siemens43ModifyAble::readUID(ByteBuffer& uid)
{
    CwlThInvocation inv("Siemens43ModifyAble::readUID");
    uid.clear();
    ByteBuffer response;
    // Data with another status word than 90 00 is no serial number.
    if (sendBytesToCard(commandOf({0x00, 0xCA, 0x01, 0x81, 0x10}), response) && response.size() >= 3 &&
        response[response.size() - 2] == 0x90 && response[response.size() - 1] == 0x00) {
        // The size test guarantees at least one byte before the two status bytes, which are cut
        // off here. This number is the UID as it stands, while the fallback below passes the
        // family byte 07 to appendUid.
        uid = ByteBuffer(response.data(), response.size() - 2);
        return true;
    }
    ByteBuffer file;
    if (!selectMaster() || !readFileBinary({0x2F, 0x02}, file))
        return reportFailure(false);
    TlvTree tree;
    tree.setData(file);
    tree.parseSequence();
    tree.dump(&inv);
    // A file without a serial number gives no UID: an empty one would stand for every such card.
    TlvNode* serial = nullptr;
    ByteBuffer value;
    if (!tree.find(serial, "%T5A") || !serial->singleByteTag || !tree.getValueBytes(*serial, value) ||
        value.isEmpty()) {
        traceMessage(&inv, "no 5A");
        return reportFailure(false);
    }
    appendUid(&inv, 0x07, value, uid);
    return true;
}

// Appends to fileIds without clearing it, two bytes for each child found: 43 01 and 43 02 come out
// as 43 01 43 02. kind 0x01 asks for EFs and 0x00 for DFs. Entries other than a two-byte value
// under tag 86 are passed over.
bool Siemens43ModifyAble::listChildren(CwlInvocation* scope, BYTE kind, ByteBuffer& fileIds)
{
    ByteBuffer response;
    if (!sendBytesToCard(commandOf({0x80, 0x16, kind, 0x00, 0x00}), response) || !checkResponse(scope, response))
        return reportFailure(false);
    TlvTree tree;
    // The last two bytes are the status word and would otherwise be parsed as TLV data.
    tree.setData(ByteBuffer(response.data(), response.size() - 2));
    tree.parseSequence();
    for (const TlvNode& object : tree.children)
        for (const TlvNode& child : object.children) {
            ByteBuffer id;
            if (child.singleByteTag && child.tag == 0x86 && child.valueLength == 2 && tree.getValueBytes(child, id))
                fileIds.insert(fileIds.size(), id);
        }
    return true;
}

bool Siemens43ModifyAble::listChildEfs(ByteBuffer& fileIds)
{
    CwlThInvocation inv("Siemens43ModifyAble::listChildEfs");
    return listChildren(&inv, 0x01, fileIds);
}

bool Siemens43ModifyAble::listChildDfs(ByteBuffer& fileIds)
{
    CwlThInvocation inv("Siemens43ModifyAble::listChildDfs");
    return listChildren(&inv, 0x00, fileIds);
}

// --- Module table, texts, capabilities ---

bool Siemens43ModifyAble::setToMod(SignMod* module, const CardTypeEntry& type)
{
    // Fills whichever module it is given, the object's mod or a local one, so a method can load a
    // neighbouring row without disturbing its own.
    if (module == nullptr)
        return false;
    module->initForCard(type.cardId, pinMinLength, pinMaxLength);
    const Siemens43ModuleRow* row = moduleRow(siemens43Modules, type.cardId);
    if (row == nullptr)
        return finishModule(*module, type.cardId, false);
    module->signType = row->signType;
    module->efSignCert[0] = row->efSignCert[0];
    module->efSignCert[1] = row->efSignCert[1];
    module->efPublicKey[0] = row->efPublicKey[0];
    module->efPublicKey[1] = row->efPublicKey[1];
    module->keyId = row->keyId;
    module->keyVersion = 0x00;
    module->signDfName = ByteBuffer(row->signDfName.bytes, row->signDfName.length);
    // noPath has a null pointer, so an empty buffer is made without using it.
    module->certPath = row->certPath.length > 0 ? ByteBuffer(row->certPath.bytes, row->certPath.length) : ByteBuffer();
    applyPinRow(row->pin, module->pin);
    // Only a real reference sets the flag that initPin tests.
    if (row->puk.reference >= 0) {
        module->hasResetPin = true;
        applyPinRow(row->puk, module->resetPin);
    }
    if (row->transportPin.reference >= 0) {
        module->hasTransportPin = true;
        applyPinRow(row->transportPin, module->transportPin);
    }
    if (row->decipherType >= 0) {
        module->couldDecipher = true;
        module->decipherType = row->decipherType;
    }
    module->extraFlag = row->extraFlag;
    module->secureMode = 0;
    // The loop variable is a plain pointer to a row, so the length 6 has to be given. These paths
    // begin at 50 15, without the 3F 00 of the module paths.
    if (row->issuerCertificates)
        for (const BYTE* path : issuerCertificatePaths)
            module->issuerCertPaths.add(new ByteBuffer(path, 6));
    return finishModule(*module, type.cardId, true);
}

bool Siemens43ModifyAble::getSwText(const ByteBuffer& response, UniString& text)
{
    if (response.size() < 2) {
        text = "response.size () < 2";
        return false;
    }
    if (const char* found = statusWordText(siemens43Texts, sizeof siemens43Texts / sizeof siemens43Texts[0],
                                           response[response.size() - 2], response[response.size() - 1]))
        text = found;
    return !text.isEmpty();
}

bool Siemens43ModifyAble::getExtraFlag()
{
    return mod.extraFlag;
}

bool Siemens43ModifyAble::cardCapability2()
{
    return true;
}

bool Siemens43ModifyAble::isVerifyAbleKl23()
{
    return true;
}

bool Siemens43ModifyAble::isInitPinAbleKl23()
{
    return idIn(static_cast<DWORD>(mod.cardId), {0x07000052, 0x07000050});
}

bool Siemens43ModifyAble::isChangePinAbleKl23()
{
    return true;
}

bool Siemens43ModifyAble::useMultiInitPins()
{
    const DWORD cardId = static_cast<DWORD>(mod.cardId);
    return (cardId >= 0x07000046 && cardId <= 0x0700004A) || cardId == 0x07000060;
}
