/*
 * Reads public keys, PIN state, the serial number and directory listings from the card, and
 * adjusts a module's certificate file id. Both PIN queries go through pinStatus and differ in how
 * they read its status word; both listings go through listChildren. The PIN functions work on the
 * current module mod, which must be set before they run.
 */
#include "cards/families/tcos/CardTCos2030ModifyAble.h"

#include "asn1/TlvTree.h"
#include "foundation/threads/CwlThInvocation.h"

namespace {

// The NetKey modules whose certificate lies in one of two files, with the first file's id.
struct CertificateSearch {
    DWORD cardId;
    BYTE firstFile[2];
};

constexpr CertificateSearch certificateSearches[] = {
    {0x02000014, {0x43, 0x31}},
    {0x02000015, {0x43, 0x71}},
    {0x02000016, {0x43, 0xB1}},
};

// A record without its first `prefixBytes` bytes and its leading zero bytes.
ByteBuffer keyRecordValue(const ByteBuffer& record, int prefixBytes)
{
    // With prefixBytes 1, the record 05 00 C1 22 starts at 1, steps over the 00 and yields C1 22.
    // A record no longer than its prefix, or with only zeros after it, gives an empty buffer.
    int start = prefixBytes;
    while (start < record.size() && record[start] == 0x00)
        ++start;
    return start < record.size() ? ByteBuffer(record.data() + start, record.size() - start) : ByteBuffer();
}

void traceHexDump(CwlInvocation* scope, const ByteBuffer& bytes)
{
    if (!scope->isActive())
        return;
    UniString dump;
    dump.setHexDump(bytes.data(), bytes.size(), true);
    traceMessage(scope, "%s", dump.c_str());
}

} // namespace

CardTCos2030ModifyAble::CardTCos2030ModifyAble(HWSlotHandler* slotHandler) : CardKeyFileFamily(slotHandler) {}

CardTCos2030ModifyAble::~CardTCos2030ModifyAble() = default;

// --- Key record files ---

bool CardTCos2030ModifyAble::readKeyRecords(CwlInvocation* scope, const CardFileId& fileId, int prefixBytes,
                                            ByteBuffer& modulus, ByteBuffer& exponent)
{
    traceMessage(scope, "readPublicRsaKey ()");
    modulus.clear();
    exponent.clear();
    ObjList<ByteBuffer> records;
    readRecords(fileId, records);
    if (records.count() < 2) {
        traceMessage(scope, "readFileBinary () failed");
        return false;
    }
    modulus = keyRecordValue(records[0], prefixBytes);
    exponent = keyRecordValue(records[1], prefixBytes);
    // Half a key is never handed out: if either value is empty, both are cleared.
    if (modulus.isEmpty() || exponent.isEmpty()) {
        modulus.clear();
        exponent.clear();
        return false;
    }
    traceHex(scope, "modulus: ", modulus);
    traceHex(scope, "exponent: ", exponent);
    return true;
}

// --- PIN-pad templates ---

bool CardTCos2030ModifyAble::getSecureInitPinBytes(SecureChangePinInfo&)
{
    return false;
}

bool CardTCos2030ModifyAble::getSecureChangeBytes(SecureChangePinInfo& info)
{
    // The template holds only the command header, with the module's PIN reference as P2.
    const BYTE apdu[] = {0x00, 0x24, 0x00, mod.pin.reference};
    info.assign(6, 0, asciiPINFormat, apdu, 4);
    return true;
}

bool CardTCos2030ModifyAble::getSecureVerifyBytes(SecureVerifyPinInfo& info)
{
    verifyTemplate(mod.pin, info);
    return true;
}

// --- PIN status ---

bool CardTCos2030ModifyAble::pinStatus(CwlInvocation* scope, BYTE& sw1, BYTE& sw2)
{
    if (!selectSigDirectory())
        return false;
    // VERIFY without a data field asks for the state of the PIN and uses up no try. The answer is
    // a bare status word; any other length counts as failure.
    const BYTE command[] = {0x00, 0x20, 0x00, mod.pin.reference};
    ByteBuffer response;
    if (!sendBytesToCard(ByteBuffer(command, 4), response))
        return false;
    traceResponse(scope, response);
    if (response.size() != 2)
        return false;
    sw1 = response[0];
    sw2 = response[1];
    return true;
}

bool CardTCos2030ModifyAble::getFbz(int& remaining)
{
    CwlThInvocation inv("CardTCos2030ModifyAble::getFbz");
    remaining = -1;
    BYTE sw1 = 0;
    BYTE sw2 = 0;
    if (pinStatus(&inv, sw1, sw2)) {
        // 69 83 means blocked, so 0 tries; 63 C2 gives 2 from the low nibble. Any other word, 90
        // 00 included, leaves -1 and the result is false.
        if (sw1 == 0x69 && sw2 == 0x83)
            remaining = 0;
        else if (sw1 == 0x63 && (sw2 & 0xF0) == 0xC0)
            remaining = sw2 & 0x0F;
    }
    log(remaining >= 0 ? LG_CARD_SUCCESS : LG_CARD_FAILED, false);
    traceMessage(&inv, "FBZ = %i\n", remaining);
    return remaining >= 0;
}

bool CardTCos2030ModifyAble::mustPinInitialize(bool& mustInit)
{
    CwlThInvocation inv("CardTCos2030ModifyAble::mustPinInitialize");
    mustInit = false;
    BYTE sw1 = 0;
    BYTE sw2 = 0;
    if (!pinStatus(&inv, sw1, sw2)) {
        traceMessage(&inv, "!!! Function Failed Pin status unknown !!!");
        log(LG_CARD_FAILED, false);
        return false;
    }
    // Only 69 85 marks the PIN as not initialised, so a blocked PIN (69 83) counts as initialised.
    // mustInit is also false when the query fails, so check the return value first.
    if (sw1 == 0x69 && sw2 == 0x85) {
        mustInit = true;
        traceMessage(&inv, "!!! Pin IS NOT initialized !!!");
    } else {
        traceMessage(&inv, "!!! Pin is initialized !!!");
    }
    log(LG_CARD_SUCCESS, false);
    return true;
}

// --- UID and directory lists ---

bool CardTCos2030ModifyAble::readUID(ByteBuffer& uid)
{
    CwlThInvocation inv("CardTCos2030ModifyAble::readUID");
    ByteBuffer file;
    if (!selectMaster() || !readFileBinary({0x2F, 0x02}, file)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    TlvTree tree;
    tree.parse(file);
    tree.dump(&inv);
    TlvNode* serial = nullptr;
    ByteBuffer value;
    // uid is untouched until this check passes, so a failure leaves the caller's value as it was.
    // A value 89 49 then becomes 02 00 89 49.
    if (!tree.find(serial, "%T5A") || !serial->singleByteTag || !tree.getValueBytes(*serial, value)) {
        traceMessage(&inv, "no 5A");
        log(LG_CARD_FAILED, false);
        return false;
    }
    const BYTE prefix[] = {0x02, 0x00};
    uid = ByteBuffer(prefix, 2);
    uid.insert(uid.size(), value);
    traceMessage(&inv, "card uid");
    traceHexDump(&inv, uid);
    return true;
}

bool CardTCos2030ModifyAble::listChildren(CwlInvocation* scope, BYTE kind, ByteBuffer& fileIds)
{
    const BYTE command[] = {0x80, 0xAA, kind, 0x00, 0x00};
    ByteBuffer response;
    // File ids take two bytes each and the status word two more, so an odd length is malformed.
    if (!sendBytesToCard(ByteBuffer(command, 5), response) || !checkResponse(scope, response) ||
        response.size() % 2 != 0) {
        if (response.size() % 2 != 0)
            traceMessage(scope, "invalid card response size %i", response.size());
        log(LG_CARD_FAILED, false);
        return false;
    }
    // 43 31 43 32 90 00 becomes 43 31 43 32; a successful answer without ids gives an empty list.
    fileIds = ByteBuffer(response.data(), response.size() - 2);
    return true;
}

bool CardTCos2030ModifyAble::listChildEfs(ByteBuffer& fileIds)
{
    CwlThInvocation inv("CardTCos2030ModifyAble::listChildEfs");
    return listChildren(&inv, 0x02, fileIds);
}

bool CardTCos2030ModifyAble::listChildDfs(ByteBuffer& fileIds)
{
    CwlThInvocation inv("CardTCos2030ModifyAble::listChildDfs");
    return listChildren(&inv, 0x01, fileIds);
}

// --- Certificate search ---

bool CardTCos2030ModifyAble::findCert(SignMod* module)
{
    CwlThInvocation inv("CardTCos2030ModifyAble::findCert");
    if (module == nullptr)
        return false;
    const CertificateSearch* search = nullptr;
    for (const CertificateSearch& row : certificateSearches)
        if (static_cast<DWORD>(module->cardId) == row.cardId)
            search = &row;
    if (search == nullptr || !selectDirectoryAb(module->signDfName))
        return false;
    // For card id 0x02000014 this tries 43 31, then 43 32; the first usable file wins.
    for (BYTE next = 0; next < 2; ++next) {
        const CardFileId file = {search->firstFile[0], static_cast<BYTE>(search->firstFile[1] + next)};
        int size = 0;
        ByteBuffer first;
        // The read names no file, so it relies on the getFileSize call just before it. One byte is
        // enough: an empty result or FF counts as no certificate.
        if (!getFileSize(file, size) || !readFileBinary(0, 1, size, first) || first.isEmpty() || first[0] == 0xFF)
            continue;
        traceMessage(&inv, "changing cert from (%.2X %.2X) to (%.2X %.2X)", module->efSignCert[0],
                     module->efSignCert[1], file[0], file[1]);
        // The module changes only on a hit; otherwise it keeps its certificate id.
        module->efSignCert[0] = file[0];
        module->efSignCert[1] = file[1];
        return true;
    }
    return false;
}
