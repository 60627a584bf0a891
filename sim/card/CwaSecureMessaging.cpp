/*
 * Plays the card's end of secure messaging with two-key triple DES: unwrapCommand checks and
 * deciphers a protected command, wrapResponse protects its answer. Both use the session keys and
 * the counter ssc_, which moves on once for the command and once for the answer, so client and
 * card have to stay in step. unwrapCommand leaves answerProtected_ and plainHasLe_ for the
 * wrapResponse call that follows; a plain command and its answer pass through unchanged. Methods
 * that touch this state take lock_, while mac, encipher and decipher work on their arguments
 * alone.
 */
#include "sim/card/CwaSecureMessaging.h"

#include "sim/card/Apdu.h"

#include <cryptopp/des.h>
#include <cryptopp/modes.h>

#include <stdexcept>
#include <vector>

namespace sim {

namespace {

constexpr std::size_t block = 8;
constexpr std::uint16_t smObjectMissing = 0x6987;
constexpr std::uint16_t smObjectWrong = 0x6988;

// Counts as one big-endian number: an ending of 00 FF becomes 01 00, and all FF wraps to zeros.
void increment(Bytes& counter)
{
    for (std::size_t i = counter.size(); i-- > 0;)
        if (++counter[i] != 0)
            break;
}

// The 80 is added even to whole blocks, so the padding can be told from data: 5 bytes grow to 8, 8
// bytes to 16.
Bytes padded(const Bytes& data)
{
    Bytes out = data;
    out.push_back(0x80);
    while (out.size() % block != 0)
        out.push_back(0x00);
    return out;
}

// Enciphers the whole blocks; bytes after the last whole block stay as they are.
Bytes encipherBlocks(const SecretBytes& kEnc, const Bytes& data)
{
    Bytes out = data;
    // Padded input is whole blocks already; a tail occurs only when a tamper hook changed the
    // length.
    const std::size_t whole = data.size() - data.size() % block;
    if (whole > 0) {
        const std::uint8_t iv[block] = {};
        CryptoPP::CBC_Mode<CryptoPP::DES_EDE2>::Encryption cipher(kEnc.get().data(), kEnc.size(), iv);
        cipher.ProcessData(out.data(), data.data(), whole);
    }
    return out;
}

// 80 bytes are written as 50, 144 as 81 90, 289 as 82 01 21; two length bytes are the most it can
// write.
void appendLength(Bytes& out, std::size_t length)
{
    if (length > 0xFF) {
        out.push_back(0x82);
        out.push_back(static_cast<std::uint8_t>(length >> 8));
    } else if (length > 0x7F) {
        out.push_back(0x81);
    }
    out.push_back(static_cast<std::uint8_t>(length & 0xFF));
}

struct DataObject {
    std::uint8_t tag = 0;
    std::size_t start = 0;  // the tag byte
    std::size_t value = 0;  // the first value byte
    std::size_t length = 0;
};

// Single-byte tags with lengths of the forms L, 81 L and 82 LL; false for anything else.
bool splitObjects(const Bytes& data, std::vector<DataObject>& objects)
{
    for (std::size_t pos = 0; pos < data.size();) {
        DataObject o;
        o.start = pos;
        o.tag = data[pos];
        // Low five bits all set announce a longer tag, which is refused, as is a tag with no
        // length after it.
        if ((o.tag & 0x1F) == 0x1F || pos + 1 >= data.size())
            return false;
        const std::uint8_t first = data[pos + 1];
        if (first < 0x80) {
            o.length = first;
            o.value = pos + 2;
        } else if (first == 0x81 && pos + 2 < data.size()) {
            o.length = data[pos + 2];
            o.value = pos + 3;
        } else if (first == 0x82 && pos + 3 < data.size()) {
            o.length = static_cast<std::size_t>(data[pos + 2]) << 8 | data[pos + 3];
            o.value = pos + 4;
        } else {
            return false;
        }
        // Checked before the object is kept, so callers can read its value without a bounds check
        // of their own.
        if (o.value + o.length > data.size())
            return false;
        objects.push_back(o);
        pos = o.value + o.length;
    }
    return true;
}

bool sameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n)
{
    // Differences are gathered over all n bytes, so the time taken does not tell where the first
    // one is.
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < n; ++i)
        difference = static_cast<std::uint8_t>(difference | (a[i] ^ b[i]));
    return difference == 0;
}

}  // namespace

CwaSecureMessaging::CwaSecureMessaging(const Bytes& kEnc, const Bytes& kMac, const Bytes& counter)
{
    start(kEnc, kMac, counter);
}

void CwaSecureMessaging::start(const Bytes& kEnc, const Bytes& kMac, const Bytes& counter)
{
    // Checked before anything is replaced, so a bad call leaves a running session as it was.
    if (kEnc.size() != 16 || kMac.size() != 16 || counter.size() != block)
        throw std::invalid_argument("secure messaging needs keys of 16 bytes and a counter of 8");
    std::lock_guard<std::mutex> guard(lock_);
    kEnc_ = SecretBytes(kEnc);
    kMac_ = SecretBytes(kMac);
    ssc_ = counter;
    active_ = true;
    // A session started while a protected command is being carried out leaves that command's
    // answer unprotected.
    answerProtected_ = false;
}

bool CwaSecureMessaging::active() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return active_;
}

bool CwaSecureMessaging::servingProtected() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return answerProtected_;
}

Bytes CwaSecureMessaging::counter() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return ssc_;
}

// beforeCipher gets the padded plain data, afterCipher the cryptogram. The MAC is made afterwards
// and so fits the altered bytes, which lets a client's handling of bad padding or cipher data be
// reached. Both run with lock_ held and must not call back into this object's locking methods.
void CwaSecureMessaging::setAnswerTamper(std::function<void(Bytes&)> beforeCipher,
                                         std::function<void(Bytes&)> afterCipher)
{
    std::lock_guard<std::mutex> guard(lock_);
    tamperPadded_ = std::move(beforeCipher);
    tamperCryptogram_ = std::move(afterCipher);
}

void CwaSecureMessaging::endSession()
{
    std::lock_guard<std::mutex> guard(lock_);
    active_ = false;
    answerProtected_ = false;
    kEnc_ = SecretBytes();
    kMac_ = SecretBytes();
    wipe(ssc_);
}

Bytes CwaSecureMessaging::mac(const Bytes& kMac, const Bytes& counter, const Bytes& header, const Bytes& objects)
{
    // Header and objects are padded separately: a counter of 8, a header of 4 filled to 8 and 11
    // bytes of objects filled to 16 make 32 bytes, four blocks. Answers pass no header.
    Bytes input = counter;
    if (!header.empty()) {
        const Bytes h = padded(header);
        input.insert(input.end(), h.begin(), h.end());
    }
    if (!objects.empty()) {
        const Bytes o = padded(objects);
        input.insert(input.end(), o.begin(), o.end());
    }
    // CBC under the first key over every block, then the last result through
    // decipherment under the second key and encipherment under the first.
    CryptoPP::DES::Encryption first(kMac.data(), block);
    CryptoPP::DES::Decryption second(kMac.data() + block, block);
    std::uint8_t chain[block] = {};
    for (std::size_t pos = 0; pos + block <= input.size(); pos += block) {
        for (std::size_t i = 0; i < block; ++i)
            chain[i] ^= input[pos + i];
        first.ProcessBlock(chain);
    }
    second.ProcessBlock(chain);
    first.ProcessBlock(chain);
    return Bytes(chain, chain + block);
}

Bytes CwaSecureMessaging::encipher(const Bytes& kEnc, const Bytes& plain)
{
    return encipherBlocks(SecretBytes(kEnc), padded(plain));
}

bool CwaSecureMessaging::decipher(const Bytes& kEnc, const Bytes& cryptogram, Bytes& plain)
{
    if (cryptogram.empty() || cryptogram.size() % block != 0)
        return false;
    const std::uint8_t iv[block] = {};
    CryptoPP::CBC_Mode<CryptoPP::DES_EDE2>::Decryption cipher(kEnc.data(), kEnc.size(), iv);
    Bytes out(cryptogram.size());
    cipher.ProcessData(out.data(), cryptogram.data(), cryptogram.size());
    std::size_t end = out.size();
    // At most seven zeros come off, as padding never exceeds one block: 41 42 80 00 00 00 00 00
    // gives 41 42.
    while (end > 0 && out.size() - end < block - 1 && out[end - 1] == 0x00)
        --end;
    if (end == 0 || out[end - 1] != 0x80) {
        wipe(out);
        return false;
    }
    out.resize(end - 1);
    plain = std::move(out);
    return true;
}

bool CwaSecureMessaging::unwrapCommand(CardSession&, const Bytes& command, Bytes& plain, Response& answer)
{
    std::lock_guard<std::mutex> guard(lock_);
    answerProtected_ = false;
    // Of the class bits 0C, none set means a plain command, and both set is the only protected
    // form taken here.
    if (command.size() < 4 || (command[0] & 0x0C) == 0) {
        plain = command;
        return true;
    }
    if ((command[0] & 0x0C) != 0x0C) {
        answer = Response(sw::smNotSupported);
        return false;
    }
    if (!active_) {
        answer = Response(smObjectWrong);
        return false;
    }
    // From a counter ending in 00 the command is checked with 01, its answer made with 02, and the
    // next command uses 03.
    increment(ssc_);
    // A refusal is an answer too: the counter moves on for it.
    auto refuse = [&](std::uint16_t status) {
        increment(ssc_);
        answer = Response(status);
        return false;
    };

    Apdu wire;
    std::string reason;
    std::vector<DataObject> objects;
    if (!Apdu::parse(command, wire, reason) || !splitObjects(wire.data, objects))
        return refuse(smObjectWrong);
    std::size_t macIndex = objects.size();
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (objects[i].tag == 0x8E) {
            macIndex = i;
            break;
        }
    if (macIndex == objects.size())
        return refuse(smObjectMissing);
    const DataObject& macObject = objects[macIndex];
    // The MAC must come last, as it covers only the bytes ahead of it; a second 8E is refused here
    // too.
    if (macIndex + 1 != objects.size() || macObject.length != block)
        return refuse(smObjectWrong);

    const Bytes header{wire.cla, wire.ins, wire.p1, wire.p2};
    // Taken as sent, tags and lengths included; the header likewise keeps its 0C class bits.
    const Bytes covered(wire.data.begin(), wire.data.begin() + static_cast<std::ptrdiff_t>(macObject.start));
    const Bytes expected = mac(kMac_.get(), ssc_, header, covered);
    if (!sameBytes(expected.data(), wire.data.data() + macObject.value, block))
        return refuse(smObjectWrong);

    // Nothing is deciphered until the MAC has matched.
    Apdu inner;
    // 0C becomes 00 and 8C becomes 80, so the dispatcher sees the class without its messaging
    // bits.
    inner.cla = static_cast<std::uint8_t>(wire.cla & ~0x0C);
    inner.ins = wire.ins;
    inner.p1 = wire.p1;
    inner.p2 = wire.p2;
    bool seenData = false;
    bool seenLe = false;
    for (std::size_t i = 0; i < macIndex; ++i) {
        const DataObject& o = objects[i];
        const std::uint8_t* value = wire.data.data() + o.value;
        if (o.tag == 0x87 && !seenData) {
            seenData = true;
            // The leading 01 marks the plain data as padded; the cryptogram follows it.
            if (o.length < 1 || value[0] != 0x01)
                return refuse(smObjectWrong);
            if (!decipher(kEnc_.get(), Bytes(value + 1, value + o.length), inner.data))
                return refuse(smObjectWrong);
        } else if (o.tag == 0x97 && !seenLe) {
            seenLe = true;
            // One byte 00 asks for 256, two bytes 00 00 for 65536; an empty object is accepted and
            // leaves the command without Le.
            if (o.length == 1) {
                inner.hasLe = true;
                inner.ne = value[0] == 0 ? 256 : value[0];
            } else if (o.length == 2) {
                const std::size_t le = static_cast<std::size_t>(value[0]) << 8 | value[1];
                inner.hasLe = true;
                inner.ne = le == 0 ? 65536 : le;
            } else if (o.length != 0) {
                return refuse(smObjectWrong);
            }
        } else {
            // Unknown tags and a repeated 87 or 97 end here.
            return refuse(smObjectWrong);
        }
    }
    plain = inner.encode();
    wipe(inner.data);
    answerProtected_ = true;
    plainHasLe_ = inner.hasLe;
    return true;
}

Response CwaSecureMessaging::wrapResponse(CardSession&, const Bytes&, const Bytes&, const Response& plainAnswer)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!answerProtected_)
        return plainAnswer;
    answerProtected_ = false;
    increment(ssc_);
    Bytes objects;
    // Without Le in the plain command only the status goes back, still under the MAC.
    if (plainHasLe_ && !plainAnswer.data.empty()) {
        Bytes data = padded(plainAnswer.data);
        if (tamperPadded_)
            tamperPadded_(data);
        Bytes cryptogram = encipherBlocks(kEnc_, data);
        wipe(data);
        if (tamperCryptogram_)
            tamperCryptogram_(cryptogram);
        objects.push_back(0x87);
        // The extra one is the 01 byte: 20 data bytes pad to 24, giving 87 19 01 and then the
        // cryptogram.
        appendLength(objects, cryptogram.size() + 1);
        objects.push_back(0x01);
        objects.insert(objects.end(), cryptogram.begin(), cryptogram.end());
    }
    objects.insert(objects.end(), {0x99, 0x02, plainAnswer.sw1(), plainAnswer.sw2()});
    const Bytes m = mac(kMac_.get(), ssc_, {}, objects);
    objects.insert(objects.end(), {0x8E, 0x08});
    objects.insert(objects.end(), m.begin(), m.end());
    return Response(std::move(objects), plainAnswer.sw);
}

}  // namespace sim
