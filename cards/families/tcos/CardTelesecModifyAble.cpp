/*
 * Runs TCOS 2 cards from a module description, which setToMod fills from a fixed table and
 * findMods builds from files on the card. The description's signType selects the command that
 * modSign sends, and its secureMode selects how a PIN travels. With secureMode 0 the PIN goes out
 * in a plain command; with 1 or 2 a session key is obtained, selected on the card and then used
 * once to encipher the PIN block, in that order. Mode 2 also passes an RSA key pair through the
 * member terminalKeys, which is filled by one method and emptied by the next.
 */
#include "cards/families/tcos/CardTelesecModifyAble.h"

#include "asn1/TlvTree.h"
#include "cards/families/common/TelesecStatusWords.h"
#include "cards/families/tcos/TcosApplications.h"
#include "cards/families/tcos/TcosNullPin.h"
#include "cards/model/CardId.h"
#include "crypto/TavricKey.h"
#include "foundation/threads/CwlThInvocation.h"

#include <vector>

namespace {

// The directories of the module table besides SigG and NetKey: DF names, and one path from the
// MF.
// The ASCII text "D27600007702".
const BYTE datevApplication[] = {0x44, 0x32, 0x37, 0x36, 0x30, 0x30, 0x30, 0x30, 0x37, 0x37, 0x30, 0x32};
const BYTE hessenDirectory[] = {0x3F, 0x00, 0x41, 0x01};
const BYTE postApplication03[] = {0xDF, 0x03};
const BYTE postApplication02[] = {0xDF, 0x02};

constexpr TcosDirectory sigG = tcosSigG;
constexpr TcosDirectory netKey = tcosNetKey;
constexpr TcosDirectory datev{datevApplication, sizeof datevApplication};
constexpr TcosDirectory hessen{hessenDirectory, sizeof hessenDirectory};
constexpr TcosDirectory post03{postApplication03, sizeof postApplication03};
constexpr TcosDirectory post02{postApplication02, sizeof postApplication02};

// One row of the module table. Modules that decipher do so with decipherType 3; a reset
// reference of -1 leaves the module without one.
struct TelesecModuleRow {
    // The search key of setToMod; each id occurs once in the table.
    DWORD cardId;
    TcosDirectory directory;
    BYTE efSignCert[2];
    BYTE efPublicKey[2];
    // Sent to the card as the last byte of MSE SET, so it has no effect on the command of signType
    // 0, which goes without one.
    BYTE keyId;
    // Selects a row of telesecSignCommands. The -1 of 0x02000022 matches no row, so modSign
    // refuses that module as it stands here.
    int signType;
    bool deciphers;
    BYTE pinReference;
    // An int rather than a BYTE, so that -1 stays distinct from each possible reference.
    int resetReference;
    // Each row has 1 or 2, so the Sm methods take the session key path for a module from this
    // table.
    int secureMode;
};

// Several rows name the same key and differ in the certificate file: 0x02000010 to 0x02000012
// share key file 45 31 and keyId 0x81. Some differ in the card id alone, such as 0x02000014 and
// 0x02000017, so the id cannot be worked out from the other values.
constexpr TelesecModuleRow telesecModules[] = {
    {0x02000010, sigG, {0xC0, 0x00}, {0x45, 0x31}, 0x81, 0, false, 0x81, -1, 2},
    {0x02000011, sigG, {0x43, 0x31}, {0x45, 0x31}, 0x81, 0, false, 0x81, -1, 2},
    {0x02000012, sigG, {0x43, 0x32}, {0x45, 0x31}, 0x81, 0, false, 0x81, -1, 2},
    {0x02000013, sigG, {0xC2, 0x00}, {0x45, 0xB1}, 0x81, 1, true, 0x81, -1, 2},
    {0x02000014, netKey, {0xC0, 0x00}, {0x45, 0x31}, 0x80, 0, false, 0x00, 0x01, 2},
    {0x02000017, netKey, {0xC0, 0x00}, {0x45, 0x31}, 0x80, 0, false, 0x00, 0x01, 2},
    {0x02000018, netKey, {0x43, 0x31}, {0x45, 0x31}, 0x80, 0, false, 0x00, 0x01, 2},
    {0x02000019, netKey, {0x43, 0x32}, {0x45, 0x31}, 0x80, 0, false, 0x00, 0x01, 2},
    {0x02000015, netKey, {0xC1, 0x00}, {0x45, 0x71}, 0x82, 1, true, 0x00, 0x01, 2},
    {0x0200001A, netKey, {0xC1, 0x00}, {0x45, 0x71}, 0x82, 1, true, 0x00, 0x01, 2},
    {0x0200001B, netKey, {0x43, 0x71}, {0x45, 0x71}, 0x82, 1, true, 0x00, 0x01, 2},
    {0x0200001C, netKey, {0x43, 0x72}, {0x45, 0x71}, 0x82, 1, true, 0x00, 0x01, 2},
    {0x02000016, netKey, {0xC2, 0x00}, {0x45, 0xB1}, 0x81, 1, true, 0x00, 0x01, 2},
    {0x0200001D, netKey, {0xC2, 0x00}, {0x45, 0xB1}, 0x81, 1, true, 0x00, 0x01, 2},
    {0x0200001E, netKey, {0x43, 0xB1}, {0x45, 0xB1}, 0x81, 1, true, 0x00, 0x01, 2},
    {0x0200001F, netKey, {0x43, 0xB2}, {0x45, 0xB1}, 0x81, 1, true, 0x00, 0x01, 2},
    {0x02000021, datev, {0xC5, 0x00}, {0x45, 0x71}, 0x82, 1, true, 0x01, -1, 1},
    {0x02000022, datev, {0xC2, 0x00}, {0x45, 0xB1}, 0x81, -1, true, 0x01, -1, 1},
    {0x02000023, hessen, {0x43, 0x52}, {0x4E, 0x03}, 0x83, 1, true, 0x00, 0x01, 1},
    {0x02000024, hessen, {0x43, 0x53}, {0x4E, 0x04}, 0x84, 1, true, 0x00, 0x01, 1},
    {0x02000025, hessen, {0x43, 0x54}, {0x4E, 0x05}, 0x85, 1, true, 0x00, 0x01, 1},
    {0x02000030, sigG, {0xC0, 0x00}, {0x00, 0x00}, 0x50, 0, false, 0x81, -1, 1},
    {0x02000031, post03, {0x83, 0x20}, {0x00, 0x00}, 0x80, 1, false, 0x81, -1, 1},
    {0x02000032, post02, {0x82, 0x20}, {0x00, 0x00}, 0x80, 1, true, 0x81, -1, 1},
};

// The PSO command of each signType modSign knows, and whether MSE SET goes first.
struct TelesecSignCommand {
    int signType;
    // CLA, INS, P1 and P2; modSign adds the length, the data and a closing 00.
    BYTE header[4];
    bool setsEnvironment;
};

constexpr TelesecSignCommand telesecSignCommands[] = {
    {0, {0x00, 0x2A, 0x9E, 0x9A}, false},
    {1, {0x00, 0x2A, 0x86, 0x80}, true},
    {3, {0x00, 0x2A, 0x80, 0x84}, true},
};

// MSE SET of signType 1 and 3; the last byte becomes keyId.
constexpr BYTE telesecMse[] = {0x00, 0x22, 0xC1, 0xB8, 0x06, 0x80, 0x01, 0x10, 0x84, 0x01, 0x00};

// The key templates of EF 1F 00 that findMod takes.
constexpr BYTE signatureCommand[] = {0x00, 0x2A, 0x9E, 0x9A};
// An AA object must hold both this header and the next one, each in an 80 child of its own, before
// findMod takes it.
constexpr BYTE decipherEnvironment[] = {0x00, 0x22, 0xC1, 0xB8};
constexpr BYTE decipherCommand[] = {0x00, 0x2A, 0x80, 0x86};

// The value of a child with this tag and length (and these value bytes, when given).
bool findChild(const TlvTree& tree, const TlvNode& node, BYTE tag, std::uint32_t length, ByteBuffer& value,
               const BYTE* expected = nullptr)
{
    // A child that fails one test does not end the search. An object with two 80 children of
    // length 4 can therefore be asked for either by its expected bytes. When nothing matches,
    // value keeps what it held.
    for (const TlvNode& child : node.children) {
        if (child.tag != tag || !child.singleByteTag || child.valueLength != length)
            continue;
        ByteBuffer bytes;
        if (!tree.getValueBytes(child, bytes))
            continue;
        if (expected != nullptr && bytes != ByteBuffer(expected, static_cast<int>(length)))
            continue;
        value = bytes;
        return true;
    }
    return false;
}

// The value of the first child with this tag.
bool firstChildValue(const TlvTree& tree, const TlvNode& node, BYTE tag, ByteBuffer& value)
{
    // Unlike findChild, the length is not tested, and the first child with the tag decides: if its
    // value cannot be read, later ones are not tried.
    for (const TlvNode& child : node.children)
        if (child.tag == tag && child.singleByteTag)
            return tree.getValueBytes(child, value);
    return false;
}

// Appends a PIN's characters (ASCII), filled up with 00 to the padded block when asked.
bool appendPinCharacters(const CardModPin& pin, const SecretUniString& value, bool padded, ByteBuffer& apdu)
{
    // The layout is changed in a copy, so the module's own PIN rules stay as they are for the next
    // command.
    CardModPin layout = pin;
    layout.format = asciiPINFormat;
    layout.paddingByte = 0x00;
    layout.needsPadding = padded;
    layout.needsPaddingUpTo = -1;
    // The limits are opened here because the callers compare the PIN with the module's minLength
    // and maxLength themselves, and trace their own message.
    layout.minLength = 0;
    layout.maxLength = padded ? CardTelesecModifyAble::paddedPinLength : value.length();
    // Insertion at the current end lets two calls in a row place the old and the new PIN directly
    // behind each other.
    return layout.insertVerifyPin(value, apdu.size(), apdu);
}

} // namespace

CardTelesecModifyAble::CardTelesecModifyAble(HWSlotHandler* slotHandler) : CardTCos2030ModifyAble(slotHandler)
{
    // These assignments follow the base constructor, so they replace whatever it set.
    fileSizeTagValue = 0x81;
    selectFileWithInfoP2Value = 0x00;
}

CardTelesecModifyAble::~CardTelesecModifyAble() = default;

bool CardTelesecModifyAble::initCard()
{
    CwlThInvocation inv("CardTelesecModifyAble::initCard");
    return initCardPlain();
}

bool CardTelesecModifyAble::hasSignCertificate()
{
    // The directory comes first because the file id is looked up inside it. A file that exists is
    // not enough: one of size 0, or one whose first byte is FF, counts as having no certificate.
    int size = 0;
    ByteBuffer first;
    return selectDirectoryAb(mod.signDfName) && getFileSize(mod.efSignCert, size) && size > 0 &&
           readFileBinary(0, 1, size, first) && first.size() == 1 && first[0] != 0xFF;
}

// --- PIN commands ---

bool CardTelesecModifyAble::modVerify(const CardModPin& pin, const SecretUniString& value)
{
    CwlThInvocation inv("CardTelesecModifyAble::modVerify");
    return sendPlainVerify(&inv, pin, value);
}

bool CardTelesecModifyAble::modChangePin(const CardModPin& pin, const SecretUniString& oldPin,
                                         const SecretUniString& newPin, bool initialise)
{
    CwlThInvocation inv("CardTelesecModifyAble::modChangePin");
    if (!selectSigDirectory()) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    // When initialising, the null PIN takes the place of the old PIN and oldPin is not looked at.
    const SecretByteVec nullPin = initialise ? TcosNullPin::value() : SecretByteVec();
    const int oldLength = initialise ? nullPin.size() : oldPin.length();
    const int newLength = newPin.length();
    // Both lengths are held to the same limits, so when initialising the null PIN's length must
    // lie within them too.
    const auto within = [&pin](int length) { return length >= pin.minLength && length <= pin.maxLength; };
    // A PIN longer than the padded block would not fit it.
    const bool fits = !pin.needsPadding || (oldLength <= paddedPinLength && newLength <= paddedPinLength);
    // Tested before the PIN command is built, so a PIN of the wrong length never reaches the card
    // and costs no try.
    if (!within(oldLength) || !within(newLength) || !fits) {
        traceMessage(&inv, "Incorrect Pin length.");
        log(LG_CARD_FAILED, false);
        return false;
    }
    // CHANGE REFERENCE DATA with P1 00, which carries the old and the new PIN. The last byte is a
    // placeholder for Lc until the data is complete.
    const BYTE head[] = {0x00, 0x24, 0x00, pin.reference, 0x00};
    SecretByteVec apdu(head, 5);
    bool built = true;
    if (initialise) {
        apdu.append(nullPin);
        // The null PIN is raw bytes, not text, so it cannot go through appendPinCharacters and
        // gets its 00 filling here.
        if (pin.needsPadding)
            apdu.ByteBuffer::insert(apdu.size(), paddedPinLength - nullPin.size(), 0x00);
    } else {
        built = appendPinCharacters(pin, oldPin, pin.needsPadding, apdu);
    }
    if (!built || !appendPinCharacters(pin, newPin, pin.needsPadding, apdu)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    // Lc counts what follows the five header bytes: unpadded PINs of 6 and 8 characters make 19
    // bytes in all, so Lc becomes 14 (0x0E).
    apdu[4] = static_cast<BYTE>(apdu.size() - 5);
    return sendPinCommand(&inv, apdu);
}

bool CardTelesecModifyAble::initPin(const SecretUniString&, const SecretUniString& newPin)
{
    // The first argument is ignored: the null PIN stands for the old one.
    return modChangePin(mod.pin, SecretUniString(), newPin, true);
}

bool CardTelesecModifyAble::verify(const SecretUniString& pin)
{
    return modVerify(mod.pin, pin);
}

bool CardTelesecModifyAble::changePin(const SecretUniString& oldPin, const SecretUniString& newPin)
{
    return modChangePin(mod.pin, oldPin, newPin, false);
}

// --- The secure-messaging entries ---

bool CardTelesecModifyAble::verifySm(const SecretUniString& pin)
{
    // Only secureMode 0 takes the plain command. Any other value goes on to obtainSessionKey,
    // which accepts 1 and 2 and refuses the rest.
    return mod.secureMode == 0 ? verify(pin) : modVerifySm(&mod, pin);
}

bool CardTelesecModifyAble::changePinSm(const SecretUniString& oldPin, const SecretUniString& newPin)
{
    return mod.secureMode == 0 ? changePin(oldPin, newPin) : modChangePinSm(&mod, oldPin, newPin, false);
}

bool CardTelesecModifyAble::initPinSm(const SecretUniString& transportPin, const SecretUniString& newPin)
{
    // The plain branch does not use transportPin, since modChangePin puts the null PIN in its
    // place. The secured branch puts its characters in front of the null PIN.
    return mod.secureMode == 0 ? modChangePin(mod.pin, transportPin, newPin, true)
                               : modChangePinSm(&mod, transportPin, newPin, true);
}

bool CardTelesecModifyAble::signSm(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature)
{
    CwlThInvocation inv("CardTelesecModifyAble::signSm");
    // The PIN step is passed in as a function, so the signing sequence is shared with the sign
    // method that verifies in plain.
    return modSignWithPin([&] { return verifySm(pin); }, mod, data, signature);
}

bool CardTelesecModifyAble::decipherSm(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain)
{
    CwlThInvocation inv("CardTelesecModifyAble::decipherSm");
    if (!selectSigDirectory()) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    // decipher runs only after the PIN was accepted. The false keeps it from selecting the MF,
    // which is done once below.
    const bool done = verifySm(pin) && decipher(data, plain, false);
    // Runs after a refused PIN or a failed decipher as well. Its own result does not count, so
    // done is fixed before it.
    selectMaster();
    return done;
}

// --- Signature and decipher ---

bool CardTelesecModifyAble::sign(const ByteBuffer& data, ByteBuffer& signature, bool selectMasterAfter)
{
    CwlThInvocation inv("CardTelesecModifyAble::sign");
    traceMessage(&inv, "sign ()");
    return modSignWithoutPin(mod, data, signature, !isSigDirectoryPath(), selectMasterAfter);
}

bool CardTelesecModifyAble::sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature)
{
    CwlThInvocation inv("CardTelesecModifyAble::sign");
    return modSignWithPin([&] { return modVerify(mod.pin, pin); }, mod, data, signature);
}

bool CardTelesecModifyAble::decipher(const ByteBuffer& data, ByteBuffer& plain, bool selectMasterAfter)
{
    CwlThInvocation inv("CardTelesecModifyAble::decipher");
    traceMessage(&inv, "decipher ()");
    if (!checkCouldDecipher(&inv))
        return false;
    // Deciphering takes the same way as signing: decipherModule() replaces mod, and the plain text
    // comes back where a signature would.
    return modSignWithoutPin(decipherModule(), data, plain, !isSigDirectoryPath(), selectMasterAfter);
}

bool CardTelesecModifyAble::decipher(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain)
{
    CwlThInvocation inv("CardTelesecModifyAble::decipher");
    // Asked before the PIN step, so a module that cannot decipher costs no PIN try.
    if (!checkCouldDecipher(&inv))
        return false;
    return modSignWithPin([&] { return modVerify(mod.pin, pin); }, decipherModule(), data, plain);
}

bool CardTelesecModifyAble::modSign(const SignMod& module, const ByteBuffer& data, ByteBuffer& result)
{
    CwlThInvocation inv("CardTelesecModifyAble::modSign");
    traceMessage(&inv, "modSign ()");
    // Cleared first, so that a failure leaves no earlier result behind. It also means that data
    // and result must be different buffers, or the input would be gone before it is sent.
    result.clear();
    // Stays null when no row fits, which the test below turns into a refusal before the card is
    // addressed.
    const TelesecSignCommand* command = nullptr;
    for (const TelesecSignCommand& row : telesecSignCommands)
        if (row.signType == module.signType)
            command = &row;
    // Lc is one byte: data that does not fit a short command is refused before anything is sent.
    if (command == nullptr || data.isEmpty() || data.size() > 255) {
        if (command == nullptr)
            traceMessage(&inv, "mod->signType unsupported");
        else
            traceMessage(&inv, "data length %i invalid", data.size());
        log(LG_CARD_FAILED, false);
        traceMessage(&inv, "failed");
        return false;
    }

    ByteBuffer response;
    bool done = true;
    if (command->setsEnvironment) {
        traceMessage(&inv, "----7. MSE");
        ByteBuffer mse(telesecMse, sizeof telesecMse);
        // Works on a copy of the template: keyId 0x82 makes the command end in 84 01 82.
        mse[mse.size() - 1] = module.keyId;
        // A refused MSE SET leaves done false and keeps the PSO from being sent, as it would run
        // without the chosen key.
        done = sendBytesToCard(mse, response) && checkResponse(&inv, response);
    }
    // signType 1 answers one byte before the signature.
    const int skipped = module.signType == 1 ? 1 : 0;
    if (done) {
        traceMessage(&inv, "----10. PSO Digitalesignatur");
        // Header, Lc, data and Le 00: 35 bytes of data give Lc 0x23 and a command of 4 + 1 + 35 +
        // 1 = 41 bytes.
        ByteVec pso(command->header, 4);
        pso.append(static_cast<BYTE>(data.size()));
        pso.append(data);
        pso.append(0x00);
        response.clear();
        // The minimum of 3 stands for one result byte and the two status bytes. It keeps the
        // length computed for result at 1 or more.
        done = sendBytesToCard(pso, response) && checkResponse(&inv, response) && response.size() >= 3 + skipped;
    }
    if (!done) {
        log(LG_CARD_FAILED, false);
        traceMessage(&inv, "failed");
        return false;
    }
    // Cuts off the status word and, for signType 1, the leading byte: an answer of 131 bytes gives
    // the 128 bytes from index 1 on.
    result = ByteBuffer(response.data() + skipped, response.size() - 2 - skipped);
    log(LG_CARD_SUCCESS, false);
    traceMessage(&inv, "success");
    return true;
}

// --- Public keys ---

bool CardTelesecModifyAble::readPublicRsaKey(const CardFileId& fileId, ByteBuffer& modulus, ByteBuffer& exponent)
{
    CwlThInvocation inv("CardTelesecModifyAble::readPublicRsaKey");
    // Each record begins with two bytes before its value.
    return readKeyRecords(&inv, fileId, 2, modulus, exponent);
}

// --- Modules the card defines ---

bool CardTelesecModifyAble::findMods(ObjList<SignMod>& mods)
{
    CwlThInvocation inv("CardTelesecModifyAble::findMods");
    ObjList<ByteBuffer> records;
    // 2F 00 is EF.DIR of ISO 7816-4 and lies directly under the MF, hence the selection before it.
    // Its records describe applications in a 61 template, with the identifier under 4F and a label
    // under 50.
    if (!selectMaster() || !readRecords({0x2F, 0x00}, records))
        return false;
    // New modules are appended to what the caller's list already holds. This count lets the trace
    // below show just the new ones.
    const int before = mods.count();
    // All records were read beforehand, so it does not matter that findMod selects another
    // directory during the loop.
    for (int i = 0; i < records.count(); ++i) {
        TlvTree tree;
        tree.parse(records[i]);
        // A record of another form is passed over and does not end the scan.
        if (tree.children.empty() || tree.children.front().tag != 0x61 || !tree.children.front().singleByteTag)
            continue;
        const TlvNode& application = tree.children.front();
        ByteBuffer identifier;
        ByteBuffer label;
        const bool named = firstChildValue(tree, application, 0x4F, identifier);
        firstChildValue(tree, application, 0x50, label);
        // The label serves the trace alone; an application without one is still searched.
        if (!label.isEmpty()) {
            UniString text;
            text.setHexString(label.data(), label.size());
            traceMessage(&inv, "application label: %s", text.c_str());
        }
        // The result is not looked at: an application without a readable 1F 00 adds nothing, and
        // the scan goes on with the next record.
        if (named)
            findMod(identifier, mods);
    }
    if (inv.isActive())
        for (int i = before; i < mods.count(); ++i)
            SignMod::traceModLine(&inv, mods[i]);
    // True means that the directory file could be read, even if no module was found.
    return true;
}

bool CardTelesecModifyAble::findMod(const ByteBuffer& dfName, ObjList<SignMod>& mods)
{
    CwlThInvocation inv("CardTelesecModifyAble::findMod");
    ByteBuffer file;
    if (!selectDirectoryAb(dfName) || !readFileBinary({0x1F, 0x00}, file))
        return false;
    // A running template: its values stay from one object to the next, so each module added below
    // carries the PIN reference found earlier.
    SignMod record;
    record.modCreationType = 1;
    record.secureMode = 1;
    record.signDfName = dfName;
    // Every module found this way gets the same id, so the id alone does not tell them apart; the
    // DF name, files and key do.
    record.cardId = static_cast<int>(createdCardId);

    TlvTree tree;
    tree.setData(file);
    tree.parseSequence();
    bool pinKnown = false;
    for (const TlvNode& object : tree.children) {
        if (!object.singleByteTag)
            continue;
        // Until an A0 object with a six-byte value has been read, other objects are skipped,
        // including key templates standing before it. The first such A0 object decides, and its
        // sixth byte is the PIN reference. Later ones match neither branch below.
        if (!pinKnown) {
            ByteBuffer value;
            if (object.tag == 0xA0 && object.valueLength == 6 && tree.getValueBytes(object, value)) {
                record.pin.reference = value[5];
                pinKnown = true;
            }
            continue;
        }
        ByteBuffer certificate;
        ByteBuffer key;
        ByteBuffer unused;
        // A signature template needs the exact PSO header and a two-byte certificate file id. The
        // key number under 82 is optional here.
        if (object.tag == 0xA4 && findChild(tree, object, 0x80, 4, unused, signatureCommand) &&
            findChild(tree, object, 0x85, 2, certificate)) {
            record.signType = 0;
            findChild(tree, object, 0x82, 1, key);
        } else if (object.tag == 0xAA && findChild(tree, object, 0x80, 4, unused, decipherEnvironment) &&
                   findChild(tree, object, 0x80, 4, unused, decipherCommand) &&
                   findChild(tree, object, 0x85, 2, certificate) && findChild(tree, object, 0x82, 1, key)) {
            // signType 1 makes modSign send keyId in MSE SET, and this branch is reached only when
            // the 82 child was present.
            record.signType = 1;
        } else {
            continue;
        }
        // Without a key number, record keeps the keyId it already had.
        if (!key.isEmpty())
            record.keyId = key[0];
        record.efSignCert[0] = certificate[0];
        record.efSignCert[1] = certificate[1];
        // The list gets an object of its own, because record goes on changing with the next
        // template.
        mods.add(new SignMod(record));
    }
    return true;
}

// --- Module table, texts, capabilities ---

bool CardTelesecModifyAble::setToMod(SignMod* module, const CardTypeEntry& type)
{
    if (module == nullptr)
        return false;
    // The defaults come first and the table row is laid over them. An unknown id therefore also
    // resets the module, and the caller does not get its former content back when false is
    // returned.
    module->initForCard(type.cardId, pinMinLength, pinMaxLength);
    module->efPublicKey[0] = 0x00;
    module->efPublicKey[1] = 0x00;
    module->keyId = 0x81;
    module->keyVersion = 0x00;
    const TelesecModuleRow* row = nullptr;
    for (const TelesecModuleRow& candidate : telesecModules)
        if (candidate.cardId == type.cardId)
            row = &candidate;
    if (row == nullptr) {
        // useAble repeats the refusal inside the module, for code that sees it without this return
        // value.
        module->useAble = false;
        return false;
    }
    module->signDfName = row->directory.buffer();
    module->efSignCert[0] = row->efSignCert[0];
    module->efSignCert[1] = row->efSignCert[1];
    module->efPublicKey[0] = row->efPublicKey[0];
    module->efPublicKey[1] = row->efPublicKey[1];
    module->keyId = row->keyId;
    module->signType = row->signType;
    // For the other rows couldDecipher and decipherType keep what initForCard set.
    if (row->deciphers) {
        module->couldDecipher = true;
        module->decipherType = 3;
    }
    module->pin.reference = row->pinReference;
    if (row->resetReference >= 0)
        module->resetPin.reference = static_cast<BYTE>(row->resetReference);
    module->secureMode = row->secureMode;
    module->cardId = static_cast<int>(type.cardId);
    cardIdName(type.cardId, module->cardName);
    module->useAble = true;
    return true;
}

bool CardTelesecModifyAble::getSwText(const ByteBuffer& response, UniString& text)
{
    return telesecSwText(response, text);
}

bool CardTelesecModifyAble::isVerifyAbleKl23()
{
    return true;
}

bool CardTelesecModifyAble::isChangePinAbleKl23()
{
    return true;
}

// --- PIN entry under a session key ---

bool CardTelesecModifyAble::get512BitRsaPublicKey(TavricKey& key)
{
    // Creates the pair and loads its public half; the private half waits in terminalKeys for
    // get512BitRsaPrivateKey, so this method has to run first.
    key.clear();
    if (!terminalKeys.generate(terminalKeyBits, terminalKeyExponent))
        return false;
    SecretByteVec modulus(terminalKeys.modulus);
    SecretByteVec exponent(terminalKeys.publicExponent);
    if (key.setKeyPair(TAVRIC_RSA_RAW, modulus, exponent))
        return true;
    // The pair is dropped as well, so that the private half of a failed attempt cannot be picked
    // up afterwards.
    terminalKeys.clear();
    key.clear();
    return false;
}

bool CardTelesecModifyAble::get512BitRsaPrivateKey(TavricKey& key)
{
    key.clear();
    // Empty when no pair was generated, or when an earlier call already took it.
    if (terminalKeys.isEmpty())
        return false;
    SecretByteVec modulus(terminalKeys.modulus);
    SecretByteVec exponent(terminalKeys.privateExponent);
    // Emptied before the key is loaded, so a pair serves one exchange whether or not setKeyPair
    // succeeds.
    terminalKeys.clear();
    if (key.setKeyPair(TAVRIC_RSA_RAW, modulus, exponent))
        return true;
    key.clear();
    return false;
}

bool CardTelesecModifyAble::getSessionKey(TavricKey& sessionKey)
{
    CwlThInvocation inv("CardTelesecModifyAble::getSessionKey");
    traceMessage(&inv, "6. GetSessionKey");
    // The answer is the key itself: only its status word is traced.
    SecretByteVec response;
    if (!sendBytesToCard(commandOf({0x80, 0x52, 0x08, 0x00, 0x08}), response))
        return false;
    traceResponse(&inv, response);
    // Eight key bytes and the status word make 10. The exact test makes indexes 8 and 9 below
    // valid; an answer of a bare status word ends here.
    if (response.size() != sessionKeyLength + 2)
        return false;
    if (response[8] != 0x90 || response[9] != 0x00) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    return sessionKey.setKey(TAVRIC_DES_ECB, SecretByteVec(response.data(), sessionKeyLength));
}

bool CardTelesecModifyAble::getSessionKeyWith512Rsa(TavricKey& publicKey, TavricKey& privateKey, TavricKey& sessionKey)
{
    CwlThInvocation inv("CardTelesecModifyAble::getSessionKeyWith512Rsa");
    // A file id of 00 00 means that no key file is known, and nothing is sent then. Otherwise the
    // directory must be selected before the file that lies in it, and the records below are
    // written to that selected file.
    if ((keyFileId[0] == 0x00 && keyFileId[1] == 0x00) || !selectSigDirectory() || !selectFile(keyFileId))
        return false;
    SecretByteVec modulus;
    SecretByteVec exponent;
    if (!publicKey.getKeyBytes(modulus, exponent))
        return false;

    // Records 1 and 2: <number> <length + 1> 00 <value>.
    traceMessage(&inv, "5. WRITE KEY");
    ByteBuffer response;
    const SecretByteVec* values[] = {&modulus, &exponent};
    for (BYTE number = 1; number <= 2; ++number) {
        const SecretByteVec& value = *values[number - 1];
        // Lc counts three bytes besides the value, so 252 is the largest value that still fits:
        // 252 + 3 = 255.
        if (value.size() > 252)
            return reportFailure(false);
        // The 00 before the value is counted too. A 64-byte value gives length 0x41 and Lc 0x43,
        // so record 1 is sent as 00 DC 01 04 43 01 41 00 and the value.
        const BYTE length = static_cast<BYTE>(value.size() + 1);
        SecretByteVec record(commandOf({0x00, 0xDC, number, 0x04, static_cast<BYTE>(length + 2), number, length, 0x00}));
        record.append(value);
        response.clear();
        if (!sendBytesToCard(record, response) || !checkResponse(&inv, response))
            return reportFailure(false);
    }
    traceMessage(&inv, "ManageSecurityEnviroment lokalen Schlussel 6 setzen");
    response.clear();
    if (!sendBytesToCard(commandOf({0x00, 0x22, 0x21, 0xB8, 0x06, 0x80, 0x01, 0x10, 0x83, 0x01, 0x86}), response) ||
        !checkResponse(&inv, response))
        return reportFailure(false);

    traceMessage(&inv, "6. GetSessionKey");
    response.clear();
    // Lc 07 covers BA 02 86 00 96 01 08, and the last 00 is Le.
    if (!sendBytesToCard(commandOf({0x88, 0x52, 0x08, 0x00, 0x07, 0xBA, 0x02, 0x86, 0x00, 0x96, 0x01, 0x08, 0x00}),
                         response))
        return false;
    traceResponse(&inv, response);
    // Three bytes, the session key enciphered under the public key, the status word.
    constexpr int blockLength = terminalKeyBits / 8;
    // For a 512-bit key the block has 64 bytes and the answer must have exactly 69. The fixed
    // offsets used below rest on this.
    if (response.size() != 3 + blockLength + 2)
        return false;
    if (response[response.size() - 2] != 0x90 || response[response.size() - 1] != 0x00)
        return reportFailure(false);

    traceMessage(&inv, "7. Decrypt Sessionkey");
    privateKey.input.clear();
    privateKey.output.clear();
    // Raw RSA returns the whole block with its padding, so an output of another size would shift
    // the positions checked below.
    if (!privateKey.update(false, response.data() + 3, blockLength) || privateKey.output.size() != blockLength) {
        traceMessage(&inv, "RSA Failed ");
        privateKey.clear();
        return false;
    }
    // PKCS#1 v1.5 block type 2 around an 8-byte key: 00 02 <padding> 00 <key>.
    const SecretByteVec block(privateKey.output);
    // block is built from the output before this line, so the two steps must keep their order. The
    // private key is not needed again.
    privateKey.clear();
    // The key length is fixed, so the separator has one possible place: in a block of 64 bytes it
    // is index 55, and the key takes 56 to 63.
    const int separator = blockLength - sessionKeyLength - 1;
    if (block[0] != 0x00 || block[1] != 0x02 || block[separator] != 0x00)
        return false;
    traceMessage(&inv, "RSA SUCCESS -> deskey");
    return sessionKey.setKey(TAVRIC_DES_ECB, SecretByteVec(block.data() + separator + 1, sessionKeyLength));
}

bool CardTelesecModifyAble::obtainSessionKey(CwlInvocation* scope, const SignMod& module, TavricKey& sessionKey)
{
    // In mode 1 the card returns the key directly, without an RSA pair.
    if (module.secureMode == 1) {
        if (getSessionKey(sessionKey))
            return true;
        traceMessage(scope, "getSessionKey () failed");
        return false;
    }
    // Mode 0 is refused here as well; the Sm methods branch to the plain commands before they come
    // this far.
    if (module.secureMode != 2) {
        traceMessage(scope, "mod->secureMode (%i) invalid", module.secureMode);
        return false;
    }
    TavricKey publicKey;
    TavricKey privateKey;
    // The order of the next two calls is fixed: this one generates the pair, the other takes the
    // private half out of terminalKeys.
    if (!get512BitRsaPublicKey(publicKey)) {
        traceMessage(scope, "get512BitRsaPublicKey () failed");
        return false;
    }
    if (!get512BitRsaPrivateKey(privateKey)) {
        traceMessage(scope, "get512BitRsaPrivateKey () failed");
        return false;
    }
    if (!getSessionKeyWith512Rsa(publicKey, privateKey, sessionKey)) {
        traceMessage(scope, "getSessionKeyWith512Rsa () failed");
        return false;
    }
    return true;
}

bool CardTelesecModifyAble::selectSessionKey(CwlInvocation* scope)
{
    traceMessage(scope, "8. ManageSecurityEnviroment den erhalten Schluessel setzen");
    ByteBuffer response;
    // Lc 06 covers 80 01 08 83 01 9F. Both callers send this after the session key was obtained
    // and before the enciphered PIN block.
    if (!sendBytesToCard(commandOf({0x00, 0x22, 0x31, 0xB8, 0x06, 0x80, 0x01, 0x08, 0x83, 0x01, 0x9F}), response))
        return false;
    traceResponse(scope, response);
    return response.size() == 2 && response[0] == 0x90 && response[1] == 0x00;
}

bool CardTelesecModifyAble::sendSecuredPinBlock(CwlInvocation* scope, const BYTE (&header)[5],
                                                const SecretByteVec& block, bool filled, TavricKey& sessionKey)
{
    sessionKey.input.clear();
    sessionKey.output.clear();
    // DES in ECB mode adds no padding, so block must already be a multiple of 8 bytes, and the
    // output must have the same size.
    if (!sessionKey.update(true, block) || sessionKey.output.size() != block.size()) {
        traceMessage(scope, block.size() == 8 ? "crypto_des.result.size () != 8" : "crypto_des.result.size () != 16");
        sessionKey.clear();
        return false;
    }
    SecretByteVec apdu(header, 5);
    apdu.append(0x86);
    // The length of the 86 object includes the indicator byte after it: 9 for a block of 8 bytes,
    // 17 for one of 16.
    apdu.append(static_cast<BYTE>(block.size() + 1));
    // The padding indicator of ISO 7816-4: 02 says that the block is all PIN characters, 01 that
    // an 80 and zeros close it. It must agree with how the caller built the block.
    apdu.append(filled ? 0x02 : 0x01);
    apdu.append(sessionKey.output);
    // The session key is used for one command; the next PIN command has to obtain a new one.
    sessionKey.clear();

    tracePinCommand(scope, apdu);
    ByteBuffer response;
    if (!sendBytesToCard(apdu, response))
        return false;
    traceResponse(scope, response);
    if (response.size() != 2)
        return false;
    if (response[0] == 0x90 && response[1] == 0x00) {
        log(LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, false);
        return true;
    }
    // In 63 Cx the low half byte is the number of tries left, so 63 C2 leaves two. Status words
    // other than this and 69 83 return false without a PIN entry in the log.
    if (response[0] == 0x63 && (response[1] & 0xF0) == 0xC0)
        log(LG_CARD_PIN_WRONG, false);
    else if (response[0] == 0x69 && response[1] == 0x83)
        log(LG_CARD_PIN_BLOCKED, false);
    return false;
}

bool CardTelesecModifyAble::modVerifySm(const SignMod* module, const SecretUniString& pin)
{
    CwlThInvocation inv("CardTelesecModifyAble::modVerifySm");
    if (module == nullptr) {
        traceMessage(&inv, "mod == NULL");
        return reportFailure(false);
    }
    TavricKey sessionKey;
    if (!obtainSessionKey(&inv, *module, sessionKey) || !selectSessionKey(&inv))
        return reportFailure(false);
    traceMessage(&inv, "9. verify Passwort");
    // The block holds eight characters: a longer PIN (which a module's lengths may allow) does
    // not fit it.
    const int length = pin.length();
    // Checked before the PIN is enciphered, so a wrong length costs no try.
    if (length < module->pin.minLength || length > module->pin.maxLength || length > pinBlockLength) {
        traceMessage(&inv, "Pin length (= %i) not valid.", length);
        return reportFailure(false);
    }
    SecretByteVec block;
    if (!appendPinCharacters(module->pin, pin, false, block))
        return reportFailure(false);
    // Eight characters leave no room for the 80 marker, so it is left out and the indicator byte
    // tells the card.
    const bool filled = block.size() == pinBlockLength;
    if (!filled)
        block.append(0x80);
    // "12345" becomes 31 32 33 34 35 80 00 00. With seven or eight characters the block is already
    // full and the insertion adds nothing.
    block.ByteBuffer::insert(block.size(), pinBlockLength - block.size(), 0x00);
    // Class byte 08 announces secure messaging. Lc 0B covers 86, its length, the indicator and the
    // eight enciphered bytes: 3 + 8 = 11.
    const BYTE header[5] = {0x08, 0x20, 0x00, module->pin.reference, 0x0B};
    return reportFailure(sendSecuredPinBlock(&inv, header, block, filled, sessionKey));
}

bool CardTelesecModifyAble::modChangePinSm(const SignMod* module, const SecretUniString& oldPin,
                                           const SecretUniString& newPin, bool initialise)
{
    CwlThInvocation inv("CardTelesecModifyAble::modChangePinSm");
    // The old part of the block: the old PIN's characters, then the null PIN when initialising.
    SecretByteVec oldPart;
    // module needs its own null test here, because the general one follows only after the
    // directory selection.
    if (module != nullptr && !appendPinCharacters(module->pin, oldPin, false, oldPart))
        return false;
    if (initialise) {
        traceMessage(&inv, "using Null Pin");
        oldPart.append(TcosNullPin::value());
    }
    // modVerifySm relies on its caller for the directory in mode 1; this method selects it itself,
    // starting from the MF.
    bool done = selectMaster() && selectSigDirectory();
    // From here on a failure clears done instead of returning, so that the steps at the end still
    // run.
    if (done && module == nullptr) {
        traceMessage(&inv, "mod == NULL");
        done = false;
    }
    TavricKey sessionKey;
    // module is dereferenced only while done holds, which rules out a null pointer at this point.
    done = done && obtainSessionKey(&inv, *module, sessionKey) && selectSessionKey(&inv);
    if (done) {
        traceMessage(&inv, "9. verify Passwort");
        const CardModPin& pin = module->pin;
        const int oldLength = oldPart.size();
        const int newLength = newPin.length();
        if (oldLength < pin.minLength || oldLength > pin.maxLength) {
            traceMessage(&inv, "Pin length (= %i) not valid.", oldLength);
            done = false;
        } else if (newLength < pin.minLength || newLength > pin.maxLength || oldLength + newLength > 2 * pinBlockLength) {
            // Both PINs must fit the block of sixteen characters.
            traceMessage(&inv, "New Pin length (= %i) not valid.", newLength);
            done = false;
        }
    }
    if (done) {
        // Both PINs stand in the block without a separator: "123456" and "654321" give twelve
        // characters, then 80 and three 00. Two PINs of eight characters fill it, and the marker
        // is left out.
        SecretByteVec block(oldPart);
        done = appendPinCharacters(module->pin, newPin, false, block);
        const bool filled = block.size() == 2 * pinBlockLength;
        if (!filled)
            block.append(0x80);
        // The length test above limits both PINs to sixteen characters together, so the count
        // inserted here is not negative.
        block.ByteBuffer::insert(block.size(), 2 * pinBlockLength - block.size(), 0x00);
        // Lc 0x13 covers the three bytes of the 86 object's head and the sixteen enciphered bytes:
        // 3 + 16 = 19.
        const BYTE header[5] = {0x08, 0x24, 0x00, module->pin.reference, 0x13};
        done = done && sendSecuredPinBlock(&inv, header, block, filled, sessionKey);
    }
    // Overwrites the old PIN on success and failure alike.
    oldPart.fill(0);
    selectMaster();
    return done;
}
