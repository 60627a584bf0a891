/*
 * Runs the PIN, key-counter, signature, decipher and public-key operations of the Orga cards as
 * sequences of file selections and card commands. setToMod fills a SignMod from a constant table,
 * and the other operations take key id, PIN reference, directory and signType from that record.
 * PIN status is found in two steps: EF 00 15 yields a record index, then one tag of that record is
 * read from EF 00 16. Signing and deciphering meet in modSign, where signType picks the command
 * pair. The directory selected on the card is shared state: modVerify and modSign select nothing
 * themselves and depend on what was selected before them.
 */
#include "cards/families/orga/CardOrgaModifyAble.h"

#include "cards/families/common/StatusWordTexts.h"
#include "cards/families/common/TopLevelTlv.h"
#include "foundation/threads/CwlThInvocation.h"

#include <climits>
#include <cstdint>

namespace {

const BYTE signatureApplication[] = {0xD2, 0x76, 0x00, 0x00, 0x66, 0x01};
const BYTE adminApplication[] = {'A', 'd', 'm', 'i', 'n'};
// A path of two file ids, 3F 00 and then 50 15, where the two names above are application names.
const BYTE tBrimDirectory[] = {0x3F, 0x00, 0x50, 0x15};

// Looks at the last two bytes because the status word follows any response data. A response
// shorter than two bytes matches nothing, and the size test must stay first to keep the indexes
// from going negative.
bool hasSw(const ByteBuffer& response, BYTE sw1, BYTE sw2)
{
    return response.size() >= 2 && response[response.size() - 2] == sw1 && response[response.size() - 1] == sw2;
}

// The module table.
enum class OrgaReset { none, padded, tBrim };
// Chooses which of the three byte strings above setToMod copies into signDfName.
enum class OrgaDirectory { signature, admin, tBrim };

// One row per card id, copied field by field into a SignMod by setToMod. A new field has no effect
// until it is copied there too.
struct OrgaModuleRow {
    DWORD cardId;
    int signType;
    BYTE efSignCert[2];
    BYTE efPublicKey[2];
    BYTE keyId;
    // Bit 7 decides where findPinInEfPwdD looks first: 82 starts in the signature directory, 01 in
    // the MF.
    BYTE pinReference;
    bool pinPadded;
    OrgaReset reset;
    // Copied independently of decipherType: card id 0x01000005 has type 3 while this flag is
    // false.
    bool couldDecipher;
    // -1: the module has no decipher entry.
    int decipherType;
    OrgaDirectory directory;
};

constexpr OrgaModuleRow orgaModules[] = {
    {0x01000001, 0, {0xC0, 0x00}, {0x00, 0x60}, 0x50, 0x82, false, OrgaReset::padded, false, -1, OrgaDirectory::signature},
    {0x01000002, 1, {0xC5, 0x00}, {0x00, 0x61}, 0x51, 0x01, false, OrgaReset::padded, true, 3, OrgaDirectory::signature},
    {0x01000003, 2, {0xC2, 0x00}, {0x00, 0x62}, 0x52, 0x01, false, OrgaReset::padded, true, 3, OrgaDirectory::signature},
    {0x01000004, 0, {0xC0, 0x00}, {0x00, 0x60}, 0x50, 0x01, true, OrgaReset::none, false, -1, OrgaDirectory::signature},
    {0x01000005, 1, {0xC5, 0x00}, {0x00, 0x61}, 0x51, 0x01, true, OrgaReset::none, false, 3, OrgaDirectory::signature},
    {0x01000006, 2, {0xC2, 0x00}, {0x00, 0x62}, 0x52, 0x01, true, OrgaReset::none, true, 3, OrgaDirectory::signature},
    {0x01000007, 1, {0xC0, 0x61}, {0x00, 0x61}, 0x01, 0x01, true, OrgaReset::none, true, 3, OrgaDirectory::admin},
    {0x01000009, 1, {0xC6, 0x00}, {0x00, 0x63}, 0x53, 0x01, true, OrgaReset::none, true, 3, OrgaDirectory::signature},
    {0x01000008, 0, {0x45, 0x42}, {0x00, 0x62}, 0x02, 0x01, false, OrgaReset::tBrim, false, -1, OrgaDirectory::tBrim},
};

// Mask with every bit set, so SW2 has to match in full. Mask C0 keeps only the two top bits, which
// lets 63 C2 match the 63 C0 row, and mask 00 accepts whatever SW2 follows 61 or 6C.
constexpr BYTE exact = 0xFF;

constexpr StatusWordText orgaSwTexts[] = {
    {0x61, 0x00, 0x00, " Response Data Available"},
    {0x62, 0x81, exact, " Corrupt Data Warning"},
    {0x62, 0x82, exact, " End Of File/Record Warning"},
    {0x62, 0x83, exact, " File Invalid Warning"},
    {0x63, 0xC0, 0xC0, " Update Retry Warning"},
    {0x64, 0x00, exact, " Undefined Technical Problem Error"},
    {0x65, 0x81, exact, " Memory Failure Error"},
    {0x67, 0x00, exact, " Wrong Length Error"},
    {0x69, 0x00, exact, " No keyreference Error"},
    {0x69, 0x81, exact, " Incompatible File Structure Error"},
    {0x69, 0x82, exact, " Security Status Not Satisfied"},
    {0x69, 0x83, exact, " Authentication Blocked Error"},
    {0x69, 0x84, exact, " Refarence Data Invalidated Error"},
    {0x69, 0x85, exact, " Condition Of Use Not Statisfied Error"},
    {0x69, 0x86, exact, " Command Not Allowed Error"},
    {0x69, 0x87, exact, " Sm Data Objects Missing Error"},
    {0x69, 0x88, exact, " Sm Data Object Incorrect Error"},
    {0x69, 0x89, exact, " Sm With Sessionkeys Error"},
    {0x6A, 0x80, exact, " Password has incorrect transport format or new == old"},
    {0x6A, 0x82, exact, " File Not Found Error"},
    {0x6A, 0x83, exact, " Record Not Found Error"},
    {0x6A, 0x84, exact, " Not Enough Memory Space Error"},
    {0x6A, 0x86, exact, " Incorrect Parameter Error"},
    {0x6A, 0x87, exact, " Lc Inconsistent With P1 P2 Error"},
    {0x6A, 0x88, exact, " Refereced Data Not Found Error"},
    {0x6A, 0x89, exact, " File Exist Error"},
    {0x6A, 0x8A, exact, " Df Name Exist Error"},
    {0x6B, 0x00, exact, " Wrong Parameters Error"},
    {0x6C, 0x00, 0x00, " Wrong Le Error"},
    {0x6D, 0x00, exact, " Instruction Code Not Supported Error"},
    {0x6E, 0x00, exact, " Class Not Supported"},
    {0x6F, 0x00, exact, " No Precise Diagnosis Error"},
    {0x90, 0x00, exact, " No Error"},
};

// The command pair of modSign: MSE SET (its bytes 8 and 9 become keyId and keyVersion) and the
// header of the second command.
struct OrgaSignCommands {
    int signType;
    BYTE mse[10];
    BYTE second[4];
    // When true, modSign puts one 00 byte in front of the data and counts it in Lc.
    bool paddingIndicator;
};

// In each MSE the Lc of 05 covers tag 83, its length 03 and the three-byte key reference. The last
// two bytes are placeholders, so changing the layout of a row means changing the fixed indexes in
// modSign as well.
constexpr OrgaSignCommands orgaSignCommands[] = {
    {0, {0x00, 0x22, 0x41, 0xB6, 0x05, 0x83, 0x03, 0x80, 0x00, 0x00}, {0x00, 0x2A, 0x9E, 0x9A}, false},
    {1, {0x00, 0x22, 0x41, 0xA4, 0x05, 0x83, 0x03, 0x80, 0x00, 0x00}, {0x00, 0x88, 0x00, 0x00}, false},
    {2, {0x00, 0x22, 0x41, 0xA4, 0x05, 0x83, 0x03, 0x80, 0x00, 0x00}, {0x00, 0x88, 0x00, 0x00}, false},
    {3, {0x00, 0x22, 0x41, 0xB8, 0x05, 0x83, 0x03, 0x80, 0x00, 0x00}, {0x00, 0x2A, 0x80, 0x86}, true},
};

// Both limits are inclusive: with the family's 6 and 8, PINs of 6, 7 and 8 characters pass.
bool lengthWithin(const SecretUniString& value, const CardModPin& pin)
{
    return value.length() >= pin.minLength && value.length() <= pin.maxLength;
}

// The PIN record as the Orga commands lay out PINs: ASCII characters, padded with 00 only in
// CHANGE REFERENCE DATA when needsPadding.
CardModPin asciiPin(const CardModPin& pin, bool padded)
{
    // Works on a copy, so the format and padding set here stay out of the module's own PIN record.
    CardModPin ascii = pin;
    ascii.format = asciiPINFormat;
    ascii.paddingByte = 0x00;
    ascii.needsPadding = padded;
    return ascii;
}

} // namespace

CardOrgaModifyAble::CardOrgaModifyAble(HWSlotHandler* slotHandler) : CardFamilyBase(slotHandler)
{
    // Inherited settings given their values for this family at construction, so they are in place
    // before initCard runs.
    fileSizeTagValue = 0x85;
    selectFileWithInfoP2Value = 0x00;
}

CardOrgaModifyAble::~CardOrgaModifyAble() = default;

bool CardOrgaModifyAble::initCard()
{
    CwlThInvocation inv("CardOrgaModifyAble::initCard");
    return initCardIsoProtocol();
}

// --- PIN-pad templates ---

bool CardOrgaModifyAble::getSecureInitPinBytes(SecureChangePinInfo& info)
{
    // Setting a first PIN is a change from the transport PIN, as in initPin, so both share one
    // template.
    return getSecureChangeBytes(info);
}

bool CardOrgaModifyAble::getSecureChangeBytes(SecureChangePinInfo& info)
{
    CwlThInvocation inv("CardOrgaModifyAble::getSecureChangeBytes");
    ByteVec apdu;
    const BYTE head[] = {0x00, 0x24, 0x00, mod.pin.reference};
    apdu.assign(head, 4);
    // Lc 10 covers two blocks of 8 bytes. Counted from 1, the old PIN starts at byte 6, right
    // after the five header bytes, and the new PIN at 6 + 8 = 14.
    if (mod.pin.needsPadding) {
        apdu.append(0x10);
        apdu.ByteBuffer::insert(apdu.size(), 16, 0x00);
        info.assign(6, 14, asciiPINFormat, apdu);
    } else {
        // Without padding the new PIN follows directly after an old PIN whose length is not known
        // in advance, so no fixed second position can be given and 0 is passed.
        info.assign(6, 0, asciiPINFormat, apdu);
    }
    return true;
}

bool CardOrgaModifyAble::getSecureVerifyBytes(SecureVerifyPinInfo& info)
{
    verifyTemplate(mod.pin, info);
    return true;
}

// --- PIN commands ---

bool CardOrgaModifyAble::modVerify(const CardModPin& pin, const SecretUniString& value)
{
    CwlThInvocation inv("CardOrgaModifyAble::modVerify");
    return sendPlainVerify(&inv, pin, value);
}

// Checks the block length, selects the signature directory, checks the allowed range, then builds
// and sends one command holding both PINs. Each refusal before sending logs LG_CARD_FAILED, so
// callers need not log it again.
bool CardOrgaModifyAble::modChangePin(const CardModPin& pin, const SecretUniString& oldPin,
                                      const SecretUniString& newPin)
{
    CwlThInvocation inv("CardOrgaModifyAble::modChangePin");
    // A PIN that does not fit the padded block cannot be sent at all: refused before anything
    // goes to the card (the block is shorter than maxLength after the PKCS#15 adjustment).
    if (pin.needsPadding && (oldPin.length() > pin.paddedLength() || newPin.length() > pin.paddedLength())) {
        traceMessage(&inv, "Incorrect Pin length.");
        log(LG_CARD_FAILED, false);
        return false;
    }
    if (!selectSigDirectory()) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    // This test runs after the selection, so a PIN outside the allowed range returns false with
    // the signature directory already selected, though no PIN has gone to the card.
    if (!lengthWithin(oldPin, pin) || !lengthWithin(newPin, pin)) {
        traceMessage(&inv, "Incorrect Pin length.");
        log(LG_CARD_FAILED, false);
        return false;
    }
    const BYTE head[] = {0x00, 0x24, 0x00, pin.reference, 0x00};
    // Holds both PINs in plain characters, hence the secret buffer type; keep any further copy in
    // such a type too.
    SecretByteVec apdu(head, 5);
    if (!asciiPin(pin, pin.needsPadding).insertChangePin(oldPin, newPin, false, 5, apdu)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    // Lc can be set only when both PINs are in place: two unpadded PINs of 6 characters give 17
    // bytes in all and an Lc of 12.
    apdu[4] = static_cast<BYTE>(apdu.size() - 5);
    return sendPinCommand(&inv, apdu);
}

bool CardOrgaModifyAble::initPin(const SecretUniString& transportPin, const SecretUniString& newPin)
{
    // The transport PIN takes the place of the old PIN and so has to meet the same length limits
    // as the new one.
    return modChangePin(mod.pin, transportPin, newPin);
}

bool CardOrgaModifyAble::resetRetryCounter(const SecretUniString& puk, const SecretUniString& newPin)
{
    return isoResetRetryCounter(mod.resetPin, mod.pin, puk, newPin);
}

bool CardOrgaModifyAble::verify(const SecretUniString& pin)
{
    return modVerify(mod.pin, pin);
}

bool CardOrgaModifyAble::changePin(const SecretUniString& oldPin, const SecretUniString& newPin)
{
    return modChangePin(mod.pin, oldPin, newPin);
}

// --- PIN directory files ---

bool CardOrgaModifyAble::findPinInEfPwdD(BYTE reference, int& recordIndex, bool& inSignatureDirectory)
{
    CwlThInvocation inv("CardOrgaModifyAble::findPinInEfPwdD");
    const bool local = (reference & 0x80) != 0;
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass takes the directory that bit 7 points to, the second takes the other one.
        const bool signatureDirectory = pass == 0 ? local : !local;
        // A directory that cannot be selected, or whose EF 00 15 cannot be read, ends only this
        // pass; the other directory still gets its turn.
        if (!(signatureDirectory ? selectSigDirectory() : selectMaster()))
            continue;
        ObjList<ByteBuffer> records;
        if (!readRecords({0x00, 0x15}, records))
            continue;
        for (int i = 0; i < records.count(); ++i) {
            ByteBuffer value;
            // A record in which this lookup fails ends the scan of this directory but not the
            // search, so records after it are not looked at.
            if (!TopLevelTlv(records[i]).find(0x83, 2, value))
                break;
            // Records may store a local reference without bit 7: for reference 82 a stored 02
            // matches in the first pass, since 02 | 80 = 82. The second pass needs the identical
            // byte, so that 02 cannot be taken for 82 in the other directory.
            const bool match = value[0] == reference || (pass == 0 && (value[0] | 0x80) == reference);
            if (!match)
                continue;
            // The stored record number counts from 1 and the index from 0: a stored 3 becomes
            // index 2.
            recordIndex = value[1] - 1;
            inSignatureDirectory = signatureDirectory;
            traceMessage(&inv, "record int Ef PwdC = %i", recordIndex);
            return true;
        }
    }
    return false;
}

bool CardOrgaModifyAble::readPinRecordValue(BYTE reference, BYTE tag, int& value, bool& present)
{
    present = false;
    int index = -1;
    bool inSignatureDirectory = false;
    if (!findPinInEfPwdD(reference, index, inSignatureDirectory))
        return false;
    // Selects the directory again after the search in EF 00 15, because the record number is only
    // meaningful for the EF 00 16 of the same directory.
    if (!(inSignatureDirectory ? selectSigDirectory() : selectMaster()) || !selectFile({0x00, 0x16}))
        return false;
    ByteBuffer record;
    if (!readRecord(index, record))
        return false;
    ByteBuffer found;
    // A missing tag is not a read failure: the method returns true, present is false and value
    // keeps what the caller put there. readRetryCounter turns that into a failure, while
    // mustPinInitialize takes it as an initialised PIN.
    present = TopLevelTlv(record).find(tag, 1, found);
    if (present)
        value = found[0];
    return true;
}

bool CardOrgaModifyAble::readRetryCounter(BYTE reference, int& remaining)
{
    // Traces under the name getFbz whoever the caller is, so a search of the trace for
    // readRetryCounter finds nothing.
    CwlThInvocation inv("CardOrgaModifyAble::getFbz");
    // Set before anything is read, so every early return leaves -1 and a counter of 0 can only
    // mean that the card reported 0.
    remaining = -1;
    int counter = 0;
    bool present = false;
    if (!readPinRecordValue(reference, 0x90, counter, present) || !present) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    remaining = counter;
    traceMessage(&inv, "FBZ = %i", remaining);
    log(LG_CARD_SUCCESS, false);
    return true;
}

bool CardOrgaModifyAble::getFbz(int& remaining)
{
    return readRetryCounter(mod.pin.reference, remaining);
}

bool CardOrgaModifyAble::mustPinInitialize(bool& mustInit)
{
    CwlThInvocation inv("CardOrgaModifyAble::mustPinInitialize");
    // Stays false when the read fails, so callers have to test the return value before taking
    // false to mean that the PIN is set.
    mustInit = false;
    int flag = 0;
    bool present = false;
    if (!readPinRecordValue(mod.pin.reference, 0x91, flag, present)) {
        traceMessage(&inv, "!!! Function Failed Pin status unknown !!!");
        log(LG_CARD_FAILED, false);
        return false;
    }
    // Only a tag that is present with value 00 asks for initialisation; a missing tag or another
    // value, such as 01, counts as initialised.
    if (!present) {
        traceMessage(&inv, "!!! Pin is initialized (value not present) !!!");
    } else if (flag == 0x00) {
        mustInit = true;
        traceMessage(&inv, "!!! Pin IS NOT initialized !!!");
    } else {
        traceMessage(&inv, "!!! Pin is initialized !!!");
    }
    log(LG_CARD_SUCCESS, false);
    return true;
}

bool CardOrgaModifyAble::setPinInitialize()
{
    log(LG_CARD_SUCCESS, false);
    return true;
}

bool CardOrgaModifyAble::getKeyRetryCounter(int& counter)
{
    return getKeyRetryCounterFromMod(mod, counter);
}

// Finds the record of the module's key in EF 00 13 and turns its tag 90 into a number. The
// directory comes from the module passed in, not from mod, so it can be asked about a module other
// than the card's own.
bool CardOrgaModifyAble::getKeyRetryCounterFromMod(const SignMod& module, int& counter)
{
    CwlThInvocation inv("CardOrgaModifyAble::getKeyRetryCounterFromMod");
    counter = 0;
    const ByteBuffer& directory = module.signDfName;
    bool selected = false;
    // A name of exactly two bytes is selected as a file id, other non-empty names go through
    // selectDirectoryAb. An empty name leaves selected false, and the call fails without reading
    // records.
    if (directory.size() == 2)
        selected = selectDirectory({directory[0], directory[1]});
    else if (!directory.isEmpty())
        selected = selectDirectoryAb(directory);
    ObjList<ByteBuffer> records;
    bool taken = false;
    if (selected && readRecords({0x00, 0x13}, records)) {
        for (int i = 0; i < records.count(); ++i) {
            const TopLevelTlv record(records[i]);
            ByteBuffer key;
            // Tries the four-byte form of tag 83 first, then the two-byte form; in both, byte 0 is
            // compared as key id and byte 1 as key version.
            if (!record.find(0x83, 4, key) && !record.find(0x83, 2, key))
                continue;
            ByteBuffer value;
            if (key[0] != module.keyId || !record.find(0x90, value) || value.isEmpty())
                continue;
            // Big-endian over every byte; a card's value too large for an int stays at the largest.
            std::uint64_t number = 0;
            // Stopping once the number passes INT_MAX also keeps the shift within 64 bits, however
            // long the value is. The bytes 01 00 give 256.
            for (int j = 0; j < value.size() && number <= INT_MAX; ++j)
                number = number << 8 | value[j];
            counter = number > INT_MAX ? INT_MAX : static_cast<int>(number);
            taken = true;
            // An exact version ends the search. Until then each record with the right key id
            // replaces the counter, so with no exact version the last such record counts: for
            // version 00, records 50 01 and 50 00 yield the second one's counter.
            if (key[1] == module.keyVersion)
                break;
        }
    }
    // Reached alike when the directory, the file or a usable record is missing; counter is then
    // still 0.
    if (!taken) {
        traceMessage(&inv, "getKeyRetryCounterFromMod (): failed");
        log(LG_CARD_FAILED, false);
        return false;
    }
    traceMessage(&inv, "retryCounter: %i", counter);
    log(LG_CARD_SUCCESS, false);
    return true;
}

// --- Signature and decipher ---

bool CardOrgaModifyAble::sign(const ByteBuffer& data, ByteBuffer& signature, bool selectMasterAfter)
{
    CwlThInvocation inv("CardOrgaModifyAble::sign");
    traceMessage(&inv, "sign ()");
    // The flag tells whether to select the signature directory first; it is off when that
    // directory is given as a path.
    return modSignWithoutPin(mod, data, signature, !isSigDirectoryPath(), selectMasterAfter);
}

bool CardOrgaModifyAble::sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature)
{
    CwlThInvocation inv("CardOrgaModifyAble::sign");
    // The PIN check is handed over as a callback because it has to run between the directory
    // selection and the signature command.
    return modSignWithPin([&] { return modVerify(mod.pin, pin); }, mod, data, signature);
}

bool CardOrgaModifyAble::decipher(const ByteBuffer& data, ByteBuffer& plain, bool selectMasterAfter)
{
    CwlThInvocation inv("CardOrgaModifyAble::decipher");
    traceMessage(&inv, "decipher ()");
    if (!checkCouldDecipher(&inv))
        return false;
    return modSignWithoutPin(decipherModule(), data, plain, true, selectMasterAfter);
}

bool CardOrgaModifyAble::decipher(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain)
{
    CwlThInvocation inv("CardOrgaModifyAble::decipher");
    if (!checkCouldDecipher(&inv))
        return false;
    // The PIN is still the one in mod; only the key operation uses the module returned by
    // decipherModule.
    return modSignWithPin([&] { return modVerify(mod.pin, pin); }, decipherModule(), data, plain);
}

// Sends two commands that belong together: MSE SET names the key, and the second command processes
// the data with it. Callers select the directory beforehand and, where the key needs it, verify
// the PIN.
bool CardOrgaModifyAble::modSign(const SignMod& module, const ByteBuffer& data, ByteBuffer& result)
{
    CwlThInvocation inv("CardOrgaModifyAble::modSign");
    traceMessage(&inv, "modSign ()");
    // Clearing first means that a failed call leaves an empty result. It also means that data and
    // result must be different buffers.
    result.clear();
    const OrgaSignCommands* commands = nullptr;
    // Each signType occurs once in the table, so running on after a match changes nothing; an
    // unknown type leaves the pointer null and is refused below.
    for (const OrgaSignCommands& row : orgaSignCommands)
        if (row.signType == module.signType)
            commands = &row;
    // Lc is one byte: data that does not fit a short command is refused before anything is sent.
    const int lc = data.size() + (commands != nullptr && commands->paddingIndicator ? 1 : 0);
    // With the indicator byte counted, signType 3 takes at most 254 data bytes and the other types
    // 1 to 255.
    if (commands == nullptr || lc < 1 || lc > 255) {
        if (commands == nullptr)
            traceMessage(&inv, "signType %i invalid", module.signType);
        else
            traceMessage(&inv, "data length %i invalid", data.size());
        traceMessage(&inv, "failed");
        log(LG_CARD_FAILED, false);
        return false;
    }

    traceMessage(&inv, "----7. MSE");
    ByteVec mse(commands->mse, 10);
    mse[8] = module.keyId;
    mse[9] = module.keyVersion;
    ByteBuffer response;
    // The second command carries no key reference of its own, so it is sent only after the card
    // has accepted this one.
    bool done = sendBytesToCard(mse, response) && checkResponse(&inv, response);

    if (done) {
        traceMessage(&inv, "----10. PSO Digitalesignatur");
        ByteVec command(commands->second, 4);
        command.append(static_cast<BYTE>(lc));
        // This 00 is the extra byte already counted in lc, so it has to stay between Lc and the
        // data.
        if (commands->paddingIndicator)
            command.append(0x00);
        command.append(data);
        // Outside T=0 the command ends with Le 00, asking for as much as the card has to return.
        // Under T=0 a command with data carries no Le, and getResponse collects the answer.
        if (!isProtocolT0())
            command.append(0x00);
        response.clear();
        done = sendBytesToCard(command, response);
        if (done) {
            // The outcome is kept in a variable instead of returning at once, so the test for 69
            // 83 still runs when fetching fails. The blocked-key status is then logged ahead of
            // the general failure.
            const bool fetched = getResponse(response);
            // A blocked key, whichever protocol brought the answer.
            if (hasSw(response, 0x69, 0x83))
                log(LG_CARD_KEY_BLOCKED, false);
            // Three bytes are the minimum: one byte of result plus the status word. A bare 90 00
            // therefore counts as a failure.
            done = fetched && checkResponse(&inv, response) && response.size() >= 3;
        }
    }
    if (!done) {
        traceMessage(&inv, "failed");
        log(LG_CARD_FAILED, false);
        return false;
    }
    // Drops the status word: an answer of 130 bytes gives a result of 128.
    result = ByteBuffer(response.data(), response.size() - 2);
    traceMessage(&inv, "success");
    log(LG_CARD_SUCCESS, false);
    return true;
}

// --- Files ---

bool CardOrgaModifyAble::readPublicRsaKey(ByteBuffer& modulus, ByteBuffer& exponent)
{
    CwlThInvocation inv("CardOrgaModifyAble::readPublicRsaKey");
    // Only the parsing of the key file is specific to this family, so it is passed in as a
    // callback to the shared routine.
    return readPublicRsaKeyWith(
        [this](const CardFileId& fileId, ByteBuffer& m, ByteBuffer& e) { return readPublicRsaKeyFile(fileId, m, e); },
        modulus, exponent);
}

bool CardOrgaModifyAble::readPublicRsaKeyFile(const CardFileId& fileId, ByteBuffer& modulus, ByteBuffer& exponent)
{
    CwlThInvocation inv("CardOrgaModifyAble::readPublicRsaKeyFile");
    traceMessage(&inv, "readPublicRsaKey ()");
    modulus.clear();
    exponent.clear();
    ByteBuffer file;
    // Fewer than two bytes cannot hold even one tag and its length.
    if (!readFileBinary(fileId, file) || file.size() < 2) {
        traceMessage(&inv, "readFileBinary () failed");
        return false;
    }
    const TopLevelTlv objects(file);
    ByteBuffer m;
    ByteBuffer e;
    // Both values go to locals first and are handed out together, so a file with only one of them
    // leaves modulus and exponent empty. An object that is present but empty counts as missing.
    if (!objects.find(0x81, m) || !objects.find(0x82, e) || m.isEmpty() || e.isEmpty()) {
        traceMessage(&inv, "objects not found");
        return false;
    }
    modulus = m;
    exponent = e;
    traceHex(&inv, "modulus: ", modulus);
    traceHex(&inv, "exponent: ", exponent);
    traceMessage(&inv, "success");
    return true;
}

// Goes through the PKCS#15 PIN objects, rebuilds each PIN's reference and stored length, and stops
// at the first whose reference equals the module's. Without a match the module stays unchanged.
// The method does not return to the MF, so callers must select their directory again.
bool CardOrgaModifyAble::pkcs15ProofPadding(SignMod& module)
{
    CwlThInvocation inv("CardOrgaModifyAble::pkcs15ProofPadding");
    ByteBuffer file;
    if (!selectMaster() || !selectDirectory({0x50, 0x15}) || !readFileBinary({0x60, 0x38}, file))
        return false;
    const TopLevelTlv objects(file);
    const TlvTree& tree = objects.tree();
    // Searches direct children only and returns the first match. The pointer leads into the tree
    // and is valid only as long as objects lives.
    const auto childWithTag = [](const TlvNode& node, BYTE tag) -> const TlvNode* {
        for (const TlvNode& child : node.children)
            if (child.tag == tag)
                return &child;
        return nullptr;
    };
    // Nodes carry positions, not bytes; the values are read from the buffer that the tree was
    // parsed from.
    const auto byteAt = [&tree](std::uint32_t pos) { return tree.source()[static_cast<int>(pos)]; };
    for (const TlvNode& object : tree.children) {
        // The PIN attributes sit in a SEQUENCE inside the A1 element; objects without that nesting
        // are passed over.
        const TlvNode* attributes = childWithTag(object, 0xA1);
        const TlvNode* sequence = attributes != nullptr ? childWithTag(*attributes, 0x30) : nullptr;
        if (sequence == nullptr)
            continue;
        const std::vector<TlvNode>& elements = sequence->children;
        const auto shortInteger = [&elements](std::size_t i) {
            return elements[i].tag == 0x02 && elements[i].valueLength == 1;
        };
        bool flagsFound = false;
        bool referenceFound = false;
        bool lengthFound = false;
        int reference = 0;
        int storedLength = 0;
        for (std::size_t i = 0; i < elements.size() && !(flagsFound && referenceFound && lengthFound); ++i) {
            const TlvNode& element = elements[i];
            // The first of the three value bytes is the BIT STRING's count of unused bits, so the
            // flags start at valuePos + 1. There 0x40 is bit 1, the local flag, which becomes bit
            // 7 of the reference.
            if (!flagsFound && element.tag == 0x03 && element.valueLength == 3) {
                flagsFound = true;
                if (byteAt(element.valuePos + 1) & 0x40)
                    reference |= 0x80;
            } else if (!referenceFound && element.tag == 0x80 && element.valueLength == 1) {
                referenceFound = true;
                const BYTE value = byteAt(element.valuePos);
                // A stored value with bit 7 is taken whole, otherwise it is added to what the
                // flags gave: local flag and 02 make 82, without the flag it stays 02. The result
                // is the same if the flags come after the reference.
                reference = (value & 0x80) != 0 ? value : reference + value;
            }
            // Minimum and stored length, with or without a maximum after them.
            if (!lengthFound && i + 2 < elements.size() && shortInteger(i) && shortInteger(i + 1)) {
                lengthFound = true;
                storedLength = byteAt(elements[i + 1].valuePos);
            }
        }
        // All three parts are needed: without the flags or the reference the comparison below
        // could match the wrong PIN.
        if (!(flagsFound && referenceFound && lengthFound))
            continue;
        traceMessage(&inv, "-------------------: found pin %.2X | needsPaddingUpTo %i", reference, storedLength);
        // Compares the whole byte including bit 7, so a local PIN 02 fits a module reference of 82
        // but not one of 02.
        if (reference == module.pin.reference) {
            traceMessage(&inv, "-------------------: pinType equal => set needsPaddingUpTo");
            module.pin.needsPaddingUpTo = storedLength;
            return true;
        }
    }
    traceMessage(&inv, "-------------------: found NO pin");
    return false;
}

bool CardOrgaModifyAble::readUID(ByteBuffer& uid)
{
    CwlThInvocation inv("CardOrgaModifyAble::readUID");
    ByteBuffer serial;
    // On failure uid keeps whatever it held, since it is only appended to after both steps
    // succeed.
    if (!selectMaster() || !readFileBinary({0x2F, 0xE4}, serial)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    appendUid(&inv, 0x01, serial, uid);
    return true;
}

// --- Module table, texts, capabilities ---

bool CardOrgaModifyAble::setToMod(SignMod* module, const CardTypeEntry& type)
{
    if (module == nullptr)
        return false;
    // Must come first: the defaults set here are then overwritten by the table row, and what the
    // row does not mention keeps its default.
    module->initForCard(type.cardId, pinMinLength, pinMaxLength);
    module->secureMode = 0;
    module->keyVersion = 0;
    const OrgaModuleRow* row = moduleRow(orgaModules, type.cardId);
    // A card id without a row still goes through finishModule, with false, leaving the module with
    // its defaults.
    if (row == nullptr)
        return finishModule(*module, type.cardId, false);
    module->signType = row->signType;
    module->efSignCert[0] = row->efSignCert[0];
    module->efSignCert[1] = row->efSignCert[1];
    module->efPublicKey[0] = row->efPublicKey[0];
    module->efPublicKey[1] = row->efPublicKey[1];
    module->keyId = row->keyId;
    module->pin.reference = row->pinReference;
    module->pin.needsPadding = row->pinPadded;
    // For none, hasResetPin and resetPin stay as initForCard left them. Card id 0x01000001, for
    // example, takes the padded case and gets a reset PIN with reference 00.
    switch (row->reset) {
    case OrgaReset::none:
        break;
    case OrgaReset::padded:
        module->hasResetPin = true;
        module->resetPin.reference = 0x00;
        module->resetPin.needsPadding = true;
        break;
    case OrgaReset::tBrim:
        module->hasResetPin = true;
        module->resetPin.reference = 0x00;
        module->resetPin.minLength = pinMinLength;
        module->resetPin.maxLength = pinMaxLength;
        module->resetPin.format = asciiPINFormat;
        module->resetPin.resetMode = 1;
        module->resetPin.resetOption = 1;
        break;
    }
    module->couldDecipher = row->couldDecipher;
    // A row with -1 must not be copied, or the default decipherType would be replaced by a value
    // that modSign refuses.
    if (row->decipherType >= 0)
        module->decipherType = row->decipherType;
    switch (row->directory) {
    case OrgaDirectory::signature:
        module->signDfName = ByteBuffer(signatureApplication, sizeof signatureApplication);
        break;
    case OrgaDirectory::admin:
        module->signDfName = ByteBuffer(adminApplication, sizeof adminApplication);
        break;
    case OrgaDirectory::tBrim:
        module->signDfName = ByteBuffer(tBrimDirectory, sizeof tBrimDirectory);
        break;
    }
    return finishModule(*module, type.cardId, true);
}

bool CardOrgaModifyAble::getSwText(const ByteBuffer& response, UniString& text)
{
    return orgaSwText(response, text);
}

// Static so that the table can be used without a card object; getSwText is the virtual way to the
// same lookup.
bool CardOrgaModifyAble::orgaSwText(const ByteBuffer& response, UniString& text)
{
    return familySwText(orgaSwTexts, response, text);
}

// This answer and the two after it are constant for the family and depend neither on the module
// nor on the card's state.
bool CardOrgaModifyAble::cardCapability2()
{
    return true;
}

bool CardOrgaModifyAble::isVerifyAbleKl23()
{
    return true;
}

bool CardOrgaModifyAble::isChangePinAbleKl23()
{
    return true;
}
