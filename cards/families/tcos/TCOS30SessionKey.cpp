/*
 * Wraps command APDUs and unwraps their answers for a session with separate cipher and MAC keys.
 * setSessionKeys must succeed first; until then wrapCommand refuses every command. wrapCommand
 * enciphers the data, adds the MAC and replaces the command in place; unwrapResponse checks the
 * MAC before it deciphers and hands back the plain data followed by the status word. Both step the
 * same send sequence counter, so their calls must follow the order of the messages on the card.
 * answerExpectedProtected tells unwrapResponse whether a plain success may be accepted.
 */
#include "cards/families/tcos/TCOS30SessionKey.h"

#include "asn1/TlvTree.h"
#include "foundation/core/UniString.h"
#include "foundation/threads/CwlThInvocation.h"

namespace {

constexpr int blockLength = 8;
constexpr int sessionKeyLength = 16;
constexpr int counterLength = 8;
constexpr int macLength = 8;
constexpr BYTE smClass = 0x0C;
constexpr BYTE tagCryptogram = 0x87;
constexpr BYTE tagLe = 0x97;
constexpr BYTE tagStatus = 0x99;
constexpr BYTE tagMac = 0x8E;
constexpr BYTE paddingIndicator = 0x01;
// The largest length of the wrapped data that the extended form can carry.
constexpr int maxExtendedLength = 0xFFFF;

// Tag, BER length and value.
void appendObject(ByteBuffer& out, BYTE tag, const BYTE* prefix, int prefixLength, const ByteBuffer& value)
{
    // The prefix counts towards the length. With a one-byte prefix, 16 bytes of value give length
    // 11, 240 bytes give 81 F1 and 256 bytes give 82 01 01.
    const int length = prefixLength + value.size();
    out.append(tag);
    if (length > 0xFF) {
        out.append(0x82);
        out.append(static_cast<BYTE>(length >> 8));
    } else if (length > 0x7F) {
        out.append(0x81);
    }
    out.append(static_cast<BYTE>(length & 0xFF));
    out.insert(out.size(), prefix, prefixLength);
    out.insert(out.size(), value);
}

// A status word that reports an error (anything but 90 00 and 61 xx); false without one.
bool isErrorStatus(const ByteBuffer& response)
{
    // The status word is the last two bytes: 69 88 is an error, 61 10 is not.
    const int n = response.size();
    if (n < 2)
        return false;
    const BYTE sw1 = response[n - 2];
    const BYTE sw2 = response[n - 1];
    return !(sw1 == 0x90 && sw2 == 0x00) && sw1 != 0x61;
}

// Compares without stopping at the first difference.
bool sameBytes(const ByteBuffer& a, const ByteBuffer& b)
{
    if (a.size() != b.size())
        return false;
    BYTE difference = 0;
    for (int i = 0; i < a.size(); ++i)
        difference = static_cast<BYTE>(difference | (a[i] ^ b[i]));
    return difference == 0;
}

void traceHexDump(CwlInvocation* scope, const BYTE* bytes, int count)
{
    UniString dump;
    dump.setHexDump(bytes, count, true);
    traceMessage(scope, "%s", dump.c_str());
}

} // namespace

TCOS30SessionKey::TCOS30SessionKey(HWSlotHandler* slotHandler, AllCards* card, TCOS30TSmCahnnel* channel)
    : card(card), channel(channel), idIfd(reinterpret_cast<const BYTE*>("MORVANE0"), 8), slotHandler(slotHandler)
{
}

TCOS30SessionKey::~TCOS30SessionKey()
{
    ssc.fill(0);
}

AllCards* TCOS30SessionKey::getCard()
{
    return card;
}

bool TCOS30SessionKey::setSessionKeys(const ByteBuffer& cipherKey, const ByteBuffer& macKey, const ByteBuffer& counter)
{
    // The old session is dropped before anything is checked, so each early return leaves secure
    // messaging off instead of running on old or half-set keys.
    smActive = false;
    kEnc.clear();
    mac.clear();
    ssc.clear();
    if (cipherKey.size() != sessionKeyLength || counter.size() != counterLength)
        return false;
    SecretByteVec key(cipherKey);
    ByteBuffer zeroIv;
    zeroIv.resize(blockLength, 0x00);
    if (!kEnc.setKeyPair(TAVRIC_DES2_CBC, key, zeroIv)) {
        kEnc.clear();
        return false;
    }
    kEnc.setPaddingSchema(TavricPadding::ISO9797_M2);
    if (!mac.setMacKey(macKey)) {
        kEnc.clear();
        return false;
    }
    // The counter is stored as given but is stepped before each use, so the first command is MACed
    // with this value plus one.
    ssc = counter;
    smActive = true;
    return true;
}

void TCOS30SessionKey::incrementSsc()
{
    // Big-endian increment: the carry moves left only while a byte wraps to 00, so … 00 FF becomes
    // … 01 00, and eight bytes FF become eight bytes 00.
    for (int i = ssc.size() - 1; i >= 0; --i)
        if (++ssc[i] != 0)
            break;
}

void TCOS30SessionKey::resetCipherChain()
{
    // One key object serves both directions, so the IV is put back to zero before each message;
    // otherwise the chaining state of the previous one could enter the first block.
    ByteBuffer zeroIv;
    zeroIv.resize(blockLength, 0x00);
    kEnc.setIv(zeroIv);
}

bool TCOS30SessionKey::encryptData(ByteBuffer& buffer)
{
    // Padding is done here and not left to the key, so empty data still gives one full block.
    // Input left over in the key after the update counts as a failure.
    SecretByteVec padded(buffer);
    if (!TavricPadding::padBytes(kEnc.getPaddingSchema(), blockLength, padded))
        return false;
    kEnc.input.clear();
    kEnc.output.clear();
    const bool ok = kEnc.update(true, padded) && kEnc.input.isEmpty();
    if (ok)
        buffer.assign(kEnc.output);
    kEnc.input.clear();
    kEnc.output.clear();
    return ok && !buffer.isEmpty();
}

bool TCOS30SessionKey::decryptData(ByteBuffer& buffer)
{
    const int n = buffer.size();
    SecretByteVec plain;
    bool ok = n > 0 && n % blockLength == 0;
    if (ok) {
        kEnc.input.clear();
        kEnc.output.clear();
        ok = kEnc.update(false, buffer) && kEnc.input.isEmpty();
        plain = kEnc.output;
        kEnc.input.clear();
        kEnc.output.clear();
    }
    // Padding adds 1 to 8 bytes: an 80 byte further back is no padding.
    ok = ok && TavricPadding::unpadBytes(kEnc.getPaddingSchema(), blockLength, plain);
    // For 16 enciphered bytes the plain text must have 8 to 15 bytes; a shorter one is refused.
    if (ok && kEnc.getPaddingSchema() == TavricPadding::ISO9797_M2)
        ok = plain.size() >= n - blockLength;
    buffer.clear();
    if (ok)
        buffer.assign(plain);
    // A cryptogram that holds nothing but padding also counts as a failure.
    return ok && !buffer.isEmpty();
}

bool TCOS30SessionKey::wrapCommand(CwlThInvocation* invocation, ByteBuffer& command)
{
    resetCipherChain();
    if (!smActive) {
        traceMessage(invocation, "invalid key");
        return false;
    }
    const int n = command.size();
    if (n < 5) {
        traceMessage(invocation, "invalid input");
        return false;
    }
    int headerLength = 5;
    int dataLength = command[4];
    // A fifth byte of 00 is either a lone Le or the start of an extended length: in 00 D6 00 00 00
    // 01 2C the data has 0x012C = 300 bytes and starts at byte 7.
    if (command[4] == 0x00) {
        if (n == 5) {
            // No data, Le 00: sent as it is.
            answerExpectedProtected = false;
            return true;
        }
        if (n < 8)
            return false;
        headerLength = 7;
        dataLength = command[5] << 8 | command[6];
    }
    if (headerLength + dataLength > n)
        return false;
    // Whatever follows the data is taken as Le.
    int leLength = n - headerLength - dataLength;

    ByteVec header;
    header.append(smClass);
    header.append(command.data() + 1, 3);
    // The step must come before startMac, which enciphers the counter as the first block.
    // unwrapResponse steps it again, so a wrapped command and its answer use two successive
    // values.
    incrementSsc();
    mac.startMac(ssc, header);

    SecretByteVec cryptogram(command.data() + headerLength, dataLength);
    if (!encryptData(cryptogram))
        return false;
    ByteVec objects;
    appendObject(objects, tagCryptogram, &paddingIndicator, 1, cryptogram);
    if (leLength > 0) {
        // An extended Le of 00 00 is shortened to a single 00, which gives the object 97 01 00.
        if (leLength == 2 && command[n - 2] == 0x00 && command[n - 1] == 0x00)
            leLength = 1;
        objects.append(tagLe);
        objects.append(static_cast<BYTE>(leLength));
        objects.append(command.data() + n - leLength, leLength);
    }
    ByteVec macValue;
    // The MAC covers the header and the objects built so far, so nothing may be added to objects
    // after this point.
    if (!mac.macUpdate(objects) || !mac.macFinal(macValue))
        return false;

    // The 2 counts the tag and length of the MAC object. Eight data bytes without Le are padded to
    // 16, giving a 19-byte cryptogram object and a total of 29 (1D); an Le object of three bytes
    // makes it 32, sent as 00 00 20.
    const int wrappedLength = objects.size() + 2 + macLength;
    // A one-byte length would cut longer wrapped data: those go out in the extended form too.
    const bool extended = leLength > 0 || wrappedLength > 0xFF;
    // This also stops data so long that appendObject could not express its length in two bytes.
    if (wrappedLength > maxExtendedLength)
        return false;
    ByteVec wrapped(header);
    if (extended) {
        wrapped.append(0x00);
        wrapped.append(static_cast<BYTE>(wrappedLength >> 8));
    }
    wrapped.append(static_cast<BYTE>(wrappedLength & 0xFF));
    wrapped.append(objects);
    wrapped.append(tagMac);
    wrapped.append(static_cast<BYTE>(macLength));
    wrapped.append(macValue);
    // The closing Le is sent even if the plain command had none, because a protected answer brings
    // back at least a status object and a MAC. It has two bytes in the extended form.
    wrapped.append(0x00);
    if (extended)
        wrapped.append(0x00);
    answerExpectedProtected = true;
    command.assign(wrapped);
    return true;
}

bool TCOS30SessionKey::unwrapResponse(CwlThInvocation* invocation, ByteBuffer& response)
{
    // The flag holds for one answer only. It falls back to true, so a further answer without a new
    // wrapCommand has to be protected.
    const bool expectProtected = answerExpectedProtected;
    answerExpectedProtected = true;
    incrementSsc();
    // An answer has no header to take in, so its MAC starts from the counter alone.
    mac.startMac(ssc, ByteBuffer());

    TlvTree tree;
    tree.setData(response);
    tree.parseSequence();
    if (invocation && invocation->isActive())
        tree.dump(invocation);

    // Only the top-level objects count (a cryptogram may happen to parse as TLVs); the data
    // and the status word are taken only from what the MAC covers.
    const TlvNode* status = nullptr;
    const TlvNode* macObject = nullptr;
    const TlvNode* cryptogram = nullptr;
    // The first object of each kind counts and repeats are ignored. A cryptogram behind the MAC
    // object is passed over, as the MAC does not cover it.
    for (const TlvNode& node : tree.root().children) {
        if (!node.singleByteTag)
            continue;
        if (node.tag == tagStatus && !status)
            status = &node;
        else if (node.tag == tagMac && !macObject)
            macObject = &node;
        else if (node.tag == tagCryptogram && !cryptogram && !macObject)
            cryptogram = &node;
    }

    if (!status) {
        // A plain answer: an error status word reaches the caller as it came. To a protected
        // command, success must come protected.
        if (!expectProtected || isErrorStatus(response))
            return true;
        traceMessage(invocation, "unprotected answer");
        return false;
    }
    // The status object must stand before the MAC object, or it would lie outside the bytes
    // checked below.
    if (!macObject || macObject->valueLength != macLength || status->headerPos > macObject->headerPos ||
        status->valueLength != 2) {
        traceMessage(invocation, "invalid sm answer");
        return false;
    }
    // The bytes are taken as received, up to the tag of the MAC object. A 19-byte cryptogram
    // object and 99 02 90 00 make 23 bytes, which macUpdate pads to 24.
    ByteVec covered(response.data(), static_cast<int>(macObject->headerPos));
    ByteVec computed;
    ByteVec received;
    if (!mac.macUpdate(covered) || !mac.macFinal(computed) || !tree.getValueBytes(*macObject, received) ||
        !sameBytes(computed, received)) {
        traceMessage(invocation, "invalid mac");
        return false;
    }

    SecretByteVec plain;
    ByteVec value;
    // An answer without a cryptogram is valid; the result is then the status word alone.
    if (cryptogram && cryptogram->valueLength > 0 && tree.getValueBytes(*cryptogram, value)) {
        // The first byte of the value is the padding indicator and not part of the enciphered
        // data.
        plain.assign(value.data() + 1, value.size() - 1);
        resetCipherChain();
        if (!decryptData(plain)) {
            traceMessage(invocation, "decrypt failed");
            return false;
        }
    }
    ByteVec statusWord;
    if (!tree.getValueBytes(*status, statusWord))
        return false;
    // The status word comes from the MACed object, not from the end of the raw answer, and goes
    // behind the data so that callers read the result like a plain answer.
    plain.append(statusWord);
    response.assign(plain);

    if (invocation && invocation->isActive()) {
        // The deciphered data stay out of the trace: their length and the status word only.
        traceMessage(invocation, "resp");
        traceMessage(invocation, "%i data bytes", plain.size() - 2);
        traceHexDump(invocation, statusWord.data(), statusWord.size());
    }
    return true;
}
