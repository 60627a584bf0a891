/*
 * Holds the key material for one algorithm and runs data through it, taking cipher, mode and
 * lengths from a table looked up by algorithm id. A key is loaded first (single key, key with IV,
 * RSA numbers or an encoded EC public key). Then update collects bytes in input, processes the
 * whole blocks and appends the result to output. Chained modes leave their next chaining value in
 * iv, so calls must come in data order. EC keys are only measured and handed back, not applied to
 * data. Padding is separate: update neither adds nor removes it, so padBytes and unpadBytes have
 * to be called around it.
 */
#include "crypto/TavricKey.h"

#include "crypto/RSADigest.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"

// Has to come before arc4.h: Crypto++ declares the namespace CryptoPP::Weak, through which ARC4 is
// named below, only when this is set.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/aes.h>
#include <cryptopp/asn.h>
#include <cryptopp/arc4.h>
#include <cryptopp/des.h>
#include <cryptopp/eccrypto.h>
#include <cryptopp/filters.h>
#include <cryptopp/integer.h>
#include <cryptopp/modes.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/oids.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rc2.h>
#include <cryptopp/sha.h>

#include <map>
#include <memory>
#include <mutex>

namespace {

enum class Mode { None, Rsa, Stream, Ecb, Cbc, Ofb, Cfb, Ecp };
// Des2 is triple DES with two keys (16 bytes), Des3 with three (24 bytes). None marks the RSA and
// EC rows, which processBlocks and getBlockSize recognise by their mode instead.
enum class Cipher { None, Des, Des2, Des3, Rc2, Rc4, Aes };

// One row per algorithm id: the cipher, its mode, key length (0: variable), IV length and
// block size (0: from the key), whether only decryption exists, and the key length that
// getKeySize reports.
struct AlgorithmInfo {
    int id;
    Cipher cipher;
    Mode mode;
    int keyLength;
    int ivLength;
    // RC4 has 1 here, so that update treats input of any length as whole blocks. RSA and EC rows
    // have 0 because getBlockSize works theirs out from the loaded key.
    int blockSize;
    bool decryptOnly;
    // Read only for the block cipher modes; getKeySize measures the loaded key for RSA, EC and
    // RC4, whose rows hold 0.
    int reportedKeySize;
};

// A row alone does not make an id usable. Its key is accepted only if isSingleKeyId lists the id,
// or if the row is CBC or AES and so goes through setKeyPair; setIv has its own list as well.
const AlgorithmInfo algorithms[] = {
    {TAVRIC_RSA_RAW, Cipher::None, Mode::Rsa, 0, 0, 0, false, 0},
    {TAVRIC_DES3_ECB, Cipher::Des3, Mode::Ecb, 24, 0, 8, false, 24},
    {TAVRIC_DES2_ECB, Cipher::Des2, Mode::Ecb, 16, 0, 8, false, 16},
    {TAVRIC_RC4, Cipher::Rc4, Mode::Stream, 0, 0, 1, false, 0},
    {TAVRIC_RC2_128_ECB, Cipher::Rc2, Mode::Ecb, 16, 0, 8, false, 16},
    {TAVRIC_RC2_64_ECB, Cipher::Rc2, Mode::Ecb, 8, 0, 8, false, 8},
    {TAVRIC_RC2_40_ECB, Cipher::Rc2, Mode::Ecb, 5, 0, 8, false, 5},
    {TAVRIC_DES_CBC, Cipher::Des, Mode::Cbc, 8, 8, 8, false, 8},
    {TAVRIC_DES3_CBC, Cipher::Des3, Mode::Cbc, 24, 8, 8, false, 24},
    {TAVRIC_DES2_CBC, Cipher::Des2, Mode::Cbc, 16, 8, 8, false, 16},
    {TAVRIC_DES_ECB, Cipher::Des, Mode::Ecb, 8, 0, 8, false, 8},
    {TAVRIC_RC2_128_CBC, Cipher::Rc2, Mode::Cbc, 16, 8, 8, false, 16},
    {TAVRIC_RC2_64_CBC, Cipher::Rc2, Mode::Cbc, 8, 8, 8, false, 8},
    {TAVRIC_RC2_40_CBC, Cipher::Rc2, Mode::Cbc, 5, 8, 8, false, 5},
    {TAVRIC_ECP_PUBLIC, Cipher::None, Mode::Ecp, 0, 0, 0, false, 0},
    {TAVRIC_AES256_ECB, Cipher::Aes, Mode::Ecb, 32, 0, 16, true, 32},
    {TAVRIC_AES256_CBC, Cipher::Aes, Mode::Cbc, 32, 16, 16, true, 32},
    {TAVRIC_AES256_OFB, Cipher::Aes, Mode::Ofb, 32, 16, 16, true, 32},
    {TAVRIC_AES256_CFB, Cipher::Aes, Mode::Cfb, 32, 16, 16, true, 32},
    {TAVRIC_AES192_ECB, Cipher::Aes, Mode::Ecb, 24, 0, 16, true, 24},
    {TAVRIC_AES192_CBC, Cipher::Aes, Mode::Cbc, 24, 16, 16, true, 24},
    {TAVRIC_AES192_OFB, Cipher::Aes, Mode::Ofb, 24, 16, 16, true, 24},
    {TAVRIC_AES192_CFB, Cipher::Aes, Mode::Cfb, 24, 16, 16, true, 24},
    {TAVRIC_AES128_ECB, Cipher::Aes, Mode::Ecb, 16, 0, 16, true, 16},
    {TAVRIC_AES128_CBC, Cipher::Aes, Mode::Cbc, 16, 16, 16, true, 16},
    {TAVRIC_AES128_OFB, Cipher::Aes, Mode::Ofb, 16, 16, 16, true, 16},
    {TAVRIC_AES128_CFB, Cipher::Aes, Mode::Cfb, 16, 16, 16, true, 16},
};

// Enters the RC2 key schedule as a parameter of its own, beside the key bytes, so encryption and
// decryption must use the same value or the plain text does not come back.
constexpr int rc2EffectiveBits = 40;

const AlgorithmInfo* findAlgorithm(int id)
{
    for (const AlgorithmInfo& info : algorithms)
        if (info.id == id)
            return &info;
    return nullptr;
}

// The single-key ids that setKey accepts, with their key length (0: RC4, 1 to 256 bytes).
bool isSingleKeyId(int id)
{
    switch (id) {
    case TAVRIC_DES3_ECB: case TAVRIC_DES2_ECB: case TAVRIC_RC4: case TAVRIC_RC2_128_ECB:
    case TAVRIC_RC2_64_ECB: case TAVRIC_DES_ECB: case TAVRIC_RC2_40_ECB:
        return true;
    default:
        // CBC and AES ids end up here because their key comes together with an IV through
        // setKeyPair, and RSA because it needs two numbers.
        return false;
    }
}

// Checked when a single key is loaded and again before each symmetric run, because clear leaves
// the algorithm id in place while the key is empty.
bool keyLengthFits(const AlgorithmInfo& info, int length)
{
    if (info.cipher == Cipher::Rc4)
        return length >= 1 && length <= 256;
    return length == info.keyLength;
}

// The raw block cipher in the direction the mode needs.
std::unique_ptr<CryptoPP::BlockCipher> makeBlockCipher(Cipher cipher, bool forward, const ByteBuffer& key)
{
    const BYTE* k = key.data();
    const size_t n = static_cast<size_t>(key.size());
    switch (cipher) {
    case Cipher::Des:
        if (forward) return std::make_unique<CryptoPP::DES::Encryption>(k, n);
        return std::make_unique<CryptoPP::DES::Decryption>(k, n);
    case Cipher::Des2:
        if (forward) return std::make_unique<CryptoPP::DES_EDE2::Encryption>(k, n);
        return std::make_unique<CryptoPP::DES_EDE2::Decryption>(k, n);
    case Cipher::Des3:
        if (forward) return std::make_unique<CryptoPP::DES_EDE3::Encryption>(k, n);
        return std::make_unique<CryptoPP::DES_EDE3::Decryption>(k, n);
    case Cipher::Rc2:
        if (forward) return std::make_unique<CryptoPP::RC2::Encryption>(k, n, rc2EffectiveBits);
        return std::make_unique<CryptoPP::RC2::Decryption>(k, n, rc2EffectiveBits);
    case Cipher::Aes:
        if (forward) return std::make_unique<CryptoPP::AES::Encryption>(k, n);
        return std::make_unique<CryptoPP::AES::Decryption>(k, n);
    default:
        return nullptr;
    }
}

// Reads the bytes as unsigned, so a set top bit is part of the value and not a sign: the single
// byte 0x80 gives 128.
CryptoPP::Integer toInteger(const ByteBuffer& bytes)
{
    return CryptoPP::Integer(bytes.data(), static_cast<size_t>(bytes.size()), CryptoPP::Integer::UNSIGNED);
}

// Zero and negative values give an empty buffer, although Crypto++ would encode zero as one 00
// byte. The RSA helpers rely on this: InverseMod returns zero when there is no inverse, and the
// empty buffer then tells the caller that it failed.
ByteBuffer minimalBytes(const CryptoPP::Integer& value)
{
    ByteBuffer out;
    const size_t n = value.MinEncodedSize(CryptoPP::Integer::UNSIGNED);
    if (value.IsZero() || value.IsNegative())
        return out;
    out.resize(static_cast<int>(n));
    value.Encode(out.data(), n, CryptoPP::Integer::UNSIGNED);
    return out;
}

// The target is emptied before the insert, so data must not point into the target itself.
void copyBytes(ByteBuffer& target, const BYTE* data, int length)
{
    target.resize(0);
    target.insert(0, data, length);
}

} // namespace

TavricKey::TavricKey() : effectiveKeyBits(rc2EffectiveBits), paddingSchema(0), algorithmId(0) {}

// Delegates to the default constructor first, because the assignment starts by wiping the members
// and needs them constructed.
TavricKey::TavricKey(const TavricKey& other) : TavricKey() { *this = other; }

// Takes over the id, padding choice and key material. Bytes waiting in input or output are not
// carried over.
TavricKey& TavricKey::operator=(const TavricKey& other)
{
    // Without this check a self-assignment would zero the very key it is about to copy.
    if (this == &other)
        return *this;
    wipeSecrets();
    algorithmId = other.algorithmId;
    paddingSchema = other.paddingSchema;
    key = other.key;
    iv = other.iv;
    modulus = other.modulus;
    exponent = other.exponent;
    return *this;
}

TavricKey::~TavricKey()
{
    wipeSecrets();
    input.fill(0);
    output.fill(0);
}

// Overwrites the contents but keeps the lengths, so a wiped key still has its old size. Code that
// needs the key to count as absent must also shrink the buffers, as clear does.
void TavricKey::wipeSecrets()
{
    key.fill(0);
    iv.fill(0);
    modulus.fill(0);
    exponent.fill(0);
}

// Zeroes each buffer before shrinking it, since shrinking alone need not overwrite the old bytes.
// The algorithm id survives, so the size queries still answer for the block ciphers.
void TavricKey::clear()
{
    wipeSecrets();
    input.fill(0);
    output.fill(0);
    effectiveKeyBits = rc2EffectiveBits;
    paddingSchema = 0;
    key.resize(0);
    iv.resize(0);
    modulus.resize(0);
    exponent.resize(0);
    input.resize(0);
    output.resize(0);
}

bool TavricKey::setKey(int algorithm, const ByteBuffer& keyBytes)
{
    CTX_SCOPE("TavricKey::setKey");
    algorithmId = algorithm;
    if (algorithm == TAVRIC_ECP_PUBLIC)
        return setPublicASN1EcpKey(keyBytes);
    const AlgorithmInfo* info = findAlgorithm(algorithm);
    if (!isSingleKeyId(algorithm) || !info || !keyLengthFits(*info, keyBytes.size())) {
        reportFormlessError(ctx, "invalid key data %i", keyBytes.size());
        return false;
    }
    effectiveKeyBits = rc2EffectiveBits;
    key.fill(0);
    key = keyBytes;
    // A padding schema of 0 means none has been chosen, so one set before the key is kept. RC4 is
    // left out because a stream cipher has no block to fill.
    if (algorithm != TAVRIC_RC4 && paddingSchema == 0)
        paddingSchema = TavricPadding::PKCS5;
    return true;
}

// For RSA the two buffers are modulus and exponent, and the caller's own buffers lose their
// leading zeros. For CBC and AES they are key and IV. Any other id goes to setKey with the first
// buffer, and the second is ignored.
bool TavricKey::setKeyPair(int algorithm, ByteBuffer& first, ByteBuffer& second)
{
    algorithmId = algorithm;
    if (algorithm == TAVRIC_RSA_RAW) {
        // The modulus length serves as the RSA block size, so a leading 00 has to go: a 128-byte
        // modulus stored in 129 bytes would otherwise cut the input into 129-byte blocks.
        first.removeLeadingZeros();
        second.removeLeadingZeros();
        if (first.isEmpty() || second.isEmpty())
            return false;
        modulus = first;
        exponent = second;
        if (paddingSchema == 0)
            paddingSchema = TavricPadding::PKCS1_TYPE1;
        return true;
    }
    const AlgorithmInfo* info = findAlgorithm(algorithm);
    // The CBC ids and every AES id (ECB included: setKey does not take AES keys) take a
    // key and an IV; AES always with a 16-byte IV.
    if (!info || (info->mode != Mode::Cbc && info->cipher != Cipher::Aes))
        return setKey(algorithm, first);
    const int ivLength = info->cipher == Cipher::Aes ? info->blockSize : info->ivLength;
    // The IV must have the exact length here, whereas setIv accepts a longer buffer and takes its
    // first block.
    if (first.size() != info->keyLength || second.size() != ivLength)
        return false;
    key.fill(0);
    key = first;
    iv = second;
    if (paddingSchema == 0)
        paddingSchema = TavricPadding::PKCS5;
    return true;
}

// Replaces the chaining value, for instance to start a new message under the same key. The
// algorithm must already be set, since the id decides whether an IV is accepted and how long it
// is.
bool TavricKey::setIv(const ByteBuffer& bytes)
{
    switch (algorithmId) {
    case TAVRIC_DES_CBC: case TAVRIC_DES3_CBC: case TAVRIC_DES2_CBC: case TAVRIC_RC2_128_CBC:
    case TAVRIC_RC2_64_CBC: case TAVRIC_RC2_40_CBC: case TAVRIC_AES256_CBC:
        break;
    default:
        return false;
    }
    // The lookup cannot give null here, as each id let through by the switch has a row in the
    // table.
    const int block = findAlgorithm(algorithmId)->blockSize;
    if (bytes.size() < block)
        return false;
    iv.resize(0);
    iv.insert(0, bytes.data(), block);
    return true;
}

namespace {

// What the import of a key on a named prime curve gives: the octets of a field element and of
// the group order (the key size is the latter). Made once per curve, since making the group is
// most of an import; 0 octets for a curve the library does not know.
struct CurveSizes {
    unsigned fieldOctets = 0;
    // Kept apart from the field size because the two can differ: on secp160r1 a field element
    // takes 20 octets but the group order 21.
    unsigned orderOctets = 0;
};

CurveSizes sizesOf(const CryptoPP::OID& curve)
{
    static std::mutex lock;
    static std::map<CryptoPP::OID, CurveSizes> known;
    // Held while the group is built too, so threads asking for the same new curve wait for one
    // construction instead of repeating it.
    const std::lock_guard<std::mutex> guard(lock);
    const auto found = known.find(curve);
    if (found != known.end())
        return found->second;
    CurveSizes sizes;
    try {
        CryptoPP::DL_GroupParameters_EC<CryptoPP::ECP> group;
        group.Initialize(curve);
        sizes.fieldOctets = group.GetCurve().GetField().MaxElementByteLength();
        sizes.orderOctets = static_cast<unsigned>(group.GetSubgroupOrder().ByteCount());
    } catch (const std::exception&) {
        sizes = CurveSizes();
    }
    // Failures are stored as well, so an unknown curve costs the failed construction only once.
    known.emplace(curve, sizes);
    return sizes;
}

// The key size of the commonest form, SubjectPublicKeyInfo { { id-ecPublicKey, named curve },
// uncompressed point }, read as the full import reads it but without building the group and
// the key: the import's own decoding accepts such a point whenever its length fits the curve.
// 0 for every other form (or a trailing octet), which the full import then decides.
int uncompressedKeyOctets(const ByteBuffer& der)
{
    try {
        CryptoPP::StringSource source(der.data(), static_cast<size_t>(der.size()), true);
        CryptoPP::BERSequenceDecoder info(source);
        CryptoPP::BERSequenceDecoder algorithm(info);
        if (CryptoPP::OID(algorithm) != CryptoPP::ASN1::id_ecPublicKey())
            return 0;
        CryptoPP::byte tag = 0;
        // The parameters may also be an explicit curve description instead of a name. Peeking at
        // the tag leaves that form to the full import.
        if (!algorithm.Peek(tag) || tag != CryptoPP::OBJECT_IDENTIFIER)
            return 0;
        const CurveSizes sizes = sizesOf(CryptoPP::OID(algorithm));
        algorithm.MessageEnd();
        CryptoPP::BERGeneralDecoder point(info, CryptoPP::BIT_STRING);
        CryptoPP::byte unusedBits = 1;
        CryptoPP::byte form = 0;
        // For a 32-octet field the bit string must hold 00, 04 and then exactly 64 octets of
        // coordinates. The zero-size test comes first because an unknown curve would otherwise
        // match a point with no coordinates at all.
        if (sizes.fieldOctets == 0 || !point.Get(unusedBits) || unusedBits != 0 || !point.Get(form) || form != 0x04 ||
            point.RemainingLength() != 2 * sizes.fieldOctets)
            return 0;
        // The coordinates have to be consumed, because MessageEnd throws when octets of its
        // element are left unread.
        point.Skip(2 * sizes.fieldOctets);
        point.MessageEnd();
        info.MessageEnd();
        // The octets of the group order equal half the signature length that the full import
        // computes, so both routes report the same size.
        return source.AnyRetrievable() ? 0 : static_cast<int>(sizes.orderOctets);
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

// Tries the quick reading first and falls back to a complete Crypto++ import. For EC keys
// effectiveKeyBits holds octets, not bits: 32 for P-256. Size and key are reset at the start, so a
// refused key leaves neither behind.
bool TavricKey::setPublicASN1EcpKey(const ByteBuffer& der)
{
    CTX_SCOPE("TavricKey::setPublicASN1EcpKey");
    algorithmId = TAVRIC_ECP_PUBLIC;
    effectiveKeyBits = 0;
    key.resize(0);
    if (const int octets = uncompressedKeyOctets(der); octets > 0) {
        effectiveKeyBits = octets;
        key = der;
        return true;
    }
    try {
        CryptoPP::ECDSA<CryptoPP::ECP, CryptoPP::SHA256>::PublicKey publicKey;
        CryptoPP::StringSource source(der.data(), static_cast<size_t>(der.size()), true);
        publicKey.Load(source);
        const CryptoPP::ECDSA<CryptoPP::ECP, CryptoPP::SHA256>::Verifier verifier(publicKey);
        effectiveKeyBits = static_cast<int>(verifier.SignatureLength() / 2);
        key = der;
        return effectiveKeyBits > 0;
    } catch (const std::exception&) {
        effectiveKeyBits = 0;
        reportFormlessError(ctx, "Failed to set public key.");
        return false;
    }
}

// Builds the modulus as p * q and derives the exponent from a, then loads both as a raw RSA key.
// The flag picks the exponent: the inverse of a modulo p - 1, or the inverse of that modulo lcm(p
// - 1, q - 1). The second parameter is not used. An inverse that does not exist arrives as an
// empty buffer and makes the call fail.
bool TavricKey::setRsaKeyFromComponents(const ByteBuffer& a, const ByteBuffer&, const ByteBuffer& p,
                                        const ByteBuffer& q, bool privateExponent)
{
    ByteBuffer n = minimalBytes(toInteger(p) * toInteger(q));
    ByteBuffer e = privateExponent ? rsaExponentForKey(a, p, q) : rsaExponentFromFirst(a, p);
    if (n.isEmpty() || e.isEmpty())
        return false;
    const bool ok = setKeyPair(TAVRIC_RSA_RAW, n, e);
    n.fill(0);
    e.fill(0);
    return ok;
}

// Gives the unit in which update consumes input. For RSA and EC it depends on the loaded key, so
// it fails until there is one; the other ids answer from the table even without a key.
bool TavricKey::getBlockSize(int& size) const
{
    const AlgorithmInfo* info = findAlgorithm(algorithmId);
    if (!info)
        return false;
    if (info->mode == Mode::Rsa) {
        if (modulus.isEmpty())
            return false;
        size = modulus.size();
        return true;
    }
    if (info->mode == Mode::Ecp) {
        if (effectiveKeyBits <= 0)
            return false;
        size = effectiveKeyBits;
        return true;
    }
    size = info->blockSize;
    return true;
}

bool TavricKey::getKeySize(int& size) const
{
    const AlgorithmInfo* info = findAlgorithm(algorithmId);
    if (!info)
        return false;
    switch (info->mode) {
    case Mode::Rsa: size = modulus.size(); break;
    case Mode::Ecp: size = effectiveKeyBits; break;
    case Mode::Stream: size = key.size(); break;
    default: size = info->reportedKeySize; break;
    }
    return true;
}

// Both outputs are emptied first. A false result can still leave bytes in them when the key is
// present but has the wrong length, so callers must go by the return value. The IV is returned for
// the DES and RC2 CBC ids only; AES gives just the key.
bool TavricKey::getKeyBytes(ByteBuffer& first, ByteBuffer& second) const
{
    first.resize(0);
    second.resize(0);
    const AlgorithmInfo* info = findAlgorithm(algorithmId);
    if (!info)
        return false;
    switch (info->mode) {
    case Mode::Rsa:
        first = modulus;
        second = exponent;
        return !modulus.isEmpty() && !exponent.isEmpty();
    case Mode::Ecp:
        first = key;
        return !key.isEmpty();
    case Mode::Stream:
        first = key;
        return key.size() >= 1 && key.size() <= 256;
    default:
        first = key;
        if (info->mode == Mode::Cbc && info->cipher != Cipher::Aes) {
            second = iv;
            return key.size() == info->keyLength && iv.size() == info->ivLength;
        }
        return key.size() == info->keyLength;
    }
}

bool TavricKey::update(bool encrypt, const ByteBuffer& bytes) { return update(encrypt, bytes.data(), bytes.size()); }

// Adds nothing and runs the whole blocks already waiting in input. A partial block stays there and
// is not reported as an error.
bool TavricKey::process(bool encrypt) { return update(encrypt, nullptr, 0); }

bool TavricKey::update(bool encrypt, const BYTE* bytes, int length)
{
    CTX_SCOPE("TavricKey::update");
    int blockSize = 0;
    if (!getBlockSize(blockSize)) {
        ctxPrintf(ctx, "!getBlockSize (bSize)");
        return false;
    }
    if (blockSize <= 0) {
        ctxPrintf(ctx, "bSize <= 0");
        return false;
    }
    if (bytes && length > 0)
        input.insert(input.size(), bytes, length);
    // With 8-byte blocks, 5 bytes waiting and 14 new ones make 19: 16 are processed now and 3 wait
    // for the next call.
    const int whole = blockSize * (input.size() / blockSize);
    if (whole == 0)
        return true;

    // A separate buffer is needed because input must stay intact until the run is over: CBC and
    // CFB decryption take the next IV from its last block, and after a failure the bytes are still
    // there.
    ByteBuffer result;
    if (!processBlocks(encrypt, input.data(), whole, result))
        return false;
    output.insert(output.size(), result);
    result.fill(0);
    // The processed bytes are zeroed before the erase, so that no plain text lingers in the
    // storage behind the shortened buffer.
    input.fill(0, whole, 0);
    input.erase(0, whole);
    return true;
}

// Runs the first `length` bytes (whole blocks) through the algorithm into `result`,
// after checking the key; carries the chaining value in `iv`.
bool TavricKey::processBlocks(bool encrypt, const BYTE* data, int length, ByteBuffer& result)
{
    CTX_SCOPE("TavricKey::update");
    const AlgorithmInfo* info = findAlgorithm(algorithmId);
    if (!info || info->mode == Mode::Ecp) {
        ctxPrintf(ctx, "err alg");
        return false;
    }
    // Raw RSA is the same operation both ways, a power modulo the modulus, so the encrypt flag has
    // no effect. The length is a multiple of the modulus size, as update cut it with getBlockSize.
    if (info->mode == Mode::Rsa) {
        ByteBuffer in;
        in.insert(0, data, length);
        rsaModExpBlocks(modulus.size(), modulus, exponent, in, result);
        in.fill(0);
        return true;
    }
    if (!keyLengthFits(*info, key.size())) {
        if (info->cipher == Cipher::Rc2 && info->mode == Mode::Cbc)
            ctxPrintf(ctx, "keysize %i", key.size());
        return false;
    }
    // Catches a chained mode whose IV is missing, for example after clear. AES in ECB mode passes,
    // since its row has IV length 0.
    if (info->ivLength != 0 && iv.size() != info->ivLength)
        return false;
    if (info->decryptOnly && encrypt) {
        reportFormlessError(ctx, info->mode == Mode::Cbc ? "_AES256_CBC-Implementation missing!"
                                                         : "_AES256_ECB-Implementation missing!");
        return false;
    }

    result.resize(length);
    const size_t n = static_cast<size_t>(length);
    try {
        if (info->mode == Mode::Stream) {
            CryptoPP::Weak::ARC4 rc4(key.data(), static_cast<size_t>(key.size()));
            rc4.ProcessData(result.data(), data, n);
            return true;
        }
        // OFB and CFB run the block cipher forwards in both directions.
        const bool forward = encrypt || info->mode == Mode::Ofb || info->mode == Mode::Cfb;
        // Not null here: RSA, EC and RC4 have already returned, and makeBlockCipher covers the
        // ciphers of the remaining rows. The mode objects below only refer to this cipher, so it
        // has to outlive them.
        std::unique_ptr<CryptoPP::BlockCipher> cipher = makeBlockCipher(info->cipher, forward, key);
        const int block = info->blockSize;
        switch (info->mode) {
        case Mode::Ecb:
            if (encrypt) {
                CryptoPP::ECB_Mode_ExternalCipher::Encryption ecb(*cipher);
                ecb.ProcessData(result.data(), data, n);
            } else {
                CryptoPP::ECB_Mode_ExternalCipher::Decryption ecb(*cipher);
                ecb.ProcessData(result.data(), data, n);
            }
            break;
        case Mode::Cbc:
            if (encrypt) {
                if (info->cipher == Cipher::Rc2)
                    ctxPrintf(ctx, "use CBC_Mode_ExternalCipher");
                CryptoPP::CBC_Mode_ExternalCipher::Encryption cbc(*cipher, iv.data());
                cbc.ProcessData(result.data(), data, n);
                // The last ciphertext block becomes the next IV, so encrypting 16 bytes in two
                // calls of 8 gives the same result as one call of 16.
                copyBytes(iv, result.data() + length - block, block);
            } else {
                CryptoPP::CBC_Mode_ExternalCipher::Decryption cbc(*cipher, iv.data());
                cbc.ProcessData(result.data(), data, n);
                // When decrypting, the ciphertext is the input, so the next IV comes from data and
                // not from result.
                copyBytes(iv, data + length - block, block);
            }
            break;
        case Mode::Cfb: {
            CryptoPP::CFB_Mode_ExternalCipher::Decryption cfb(*cipher, iv.data());
            cfb.ProcessData(result.data(), data, n);
            copyBytes(iv, data + length - block, block);
            break;
        }
        case Mode::Ofb: {
            CryptoPP::OFB_Mode_ExternalCipher::Decryption ofb(*cipher, iv.data());
            ofb.ProcessData(result.data(), data, n);
            // The OFB register is the last key-stream block (input XOR output), so that a
            // split decryption continues where the previous call stopped.
            ByteBuffer next;
            next.resize(block);
            for (int i = 0; i < block; ++i)
                next[i] = static_cast<BYTE>(data[length - block + i] ^ result[length - block + i]);
            iv = next;
            next.fill(0);
            break;
        }
        default:
            ctxPrintf(ctx, "err alg");
            return false;
        }
    } catch (const std::exception& e) {
        ctxPrintf(ctx, "%s", e.what());
        // A run that throws may have written part of the output, so it is wiped and the caller
        // receives an empty result.
        result.fill(0);
        result.resize(0);
        return false;
    }
    return true;
}

// PKCS5 and ISO9797_M2 append after the data. The other schemas insert a header in front of the
// last, partly filled block and leave data that already ends on a block boundary unchanged.
bool TavricPadding::padBytes(int schema, int blockSize, ByteBuffer& buffer)
{
    CTX_SCOPE("TavricPadding::padBytes");
    const int n = buffer.size();
    if (schema == NONE)
        return true;
    if (blockSize == 0) {
        ctxError(ctx, "blockSize == 0");
        return false;
    }
    if (schema == PKCS5) {
        if (blockSize != 8) {
            ctxError(ctx, "blockSize != 8");
            return false;
        }
        // Always 1 to 8 bytes, each holding the count: 13 bytes get three times 03, and 16 bytes
        // get a full block of 08 so that unpadding has a count to read.
        const int k = 8 - (n % 8);
        buffer.insert(n, k, static_cast<BYTE>(k));
        return true;
    }
    if (schema == ISO9797_M2) {
        const int r = n % blockSize;
        const int p = r != 0 ? 8 - r : 8;
        buffer.append(0x80);
        if (p > 1)
            buffer.insert(buffer.size(), p - 1, 0x00);
        return true;
    }
    if (n % blockSize == 0)
        return true;
    const int missing = blockSize - (n % blockSize);
    // The header needs room for the leading 00, the type byte and the closing 00 separator.
    if (missing < 3) {
        ctxError(ctx, "is < 3");
        return false;
    }
    if (schema != ZERO_FRONT && schema != PKCS1_TYPE1 && schema != PKCS1_TYPE2) {
        ctxError(ctx, "no padding schema");
        return false;
    }
    // With 128-byte blocks and 300 bytes of data, 84 are missing and the last block starts at 256.
    // The type 1 header inserted there is 00 01, 81 times FF and 00, followed by the remaining 44
    // data bytes.
    const int lastStart = n - (n % blockSize);
    ByteBuffer header;
    header.resize(missing, 0x00);
    if (schema == PKCS1_TYPE1) {
        header[1] = 0x01;
        header.fill(2, missing - 1, 0xFF);
    } else if (schema == PKCS1_TYPE2) {
        ByteBuffer random;
        if (!fillRandomBytes(missing - 3, random)) {
            ctxError(ctx, "random () : failed");
            return false;
        }
        header[1] = 0x02;
        // A random zero is replaced by 01, because unpadBytes takes the first 00 after the type
        // byte as the end of the filler.
        for (int i = 0; i < missing - 3; ++i)
            header[2 + i] = random[i] == 0 ? 0x01 : random[i];
        random.fill(0);
    }
    buffer.insert(lastStart, header);
    return true;
}

// Reverses padBytes in place. Apart from PKCS5 and ISO9797_M2 the schema is not consulted: the
// type byte in the last block decides how the header is read. An empty buffer counts as already
// unpadded.
bool TavricPadding::unpadBytes(int schema, int blockSize, ByteBuffer& buffer)
{
    const int n = buffer.size();
    if (n == 0 || schema == NONE)
        return true;
    if (blockSize == 0 || n % blockSize != 0)
        return false;
    if (schema == PKCS5) {
        const int v = buffer[n - 1];
        if (blockSize > 8 || v > 8)
            return false;
        buffer.resize(n - v);
        return true;
    }
    if (schema == ISO9797_M2) {
        int i = n - 1;
        while (i >= 0 && buffer[i] == 0x00)
            --i;
        // Stripping the zeros must end at the 80 marker, and at least one data byte has to stand
        // before it.
        if (i <= 0 || buffer[i] != 0x80)
            return false;
        buffer.resize(i);
        return true;
    }
    const int start = n - blockSize;
    if (buffer[start] != 0x00 || blockSize < 2)
        return false;
    const BYTE type = buffer[start + 1];
    int end; // index of the first data byte
    if (type == 0x01 || type == 0x02) {
        int i = start + 2;
        while (i < n && buffer[i] != 0x00)
            ++i;
        // Refuses a block without a separator as well as one where nothing follows it.
        if (i >= n - 1)
            return false;
        end = i + 1;
    } else if (type == 0x00) {
        // Type 00 has no separator that can be told from its filler, so the data begins at the
        // first non-zero byte. Zeros at the start of the data are removed along with the header.
        int i = start + 2;
        while (i < n && buffer[i] == 0x00)
            ++i;
        if (i >= n)
            return false;
        end = i;
    } else {
        return false;
    }
    // Only the header goes; earlier blocks stay in front of the data. In a 384-byte buffer with an
    // 84-byte header, the bytes from 256 up to 340 are removed and 300 remain.
    buffer.erase(start, end);
    return true;
}

// Inverts a modulo p - 1. If a is a private exponent reduced modulo p - 1, this gives back the
// public exponent, provided that is smaller than p - 1. With p = 11 and a = 7 the result is 3, as
// 7 * 3 = 21 leaves 1 modulo 10.
ByteBuffer rsaExponentFromFirst(const ByteBuffer& a, const ByteBuffer& p)
{
    const CryptoPP::Integer pm1 = toInteger(p) - CryptoPP::Integer::One();
    // Rules out p up to 2, for which p - 1 is no usable modulus.
    if (pm1 <= CryptoPP::Integer::One())
        return {};
    const CryptoPP::Integer inverse = toInteger(a).InverseMod(pm1);
    return minimalBytes(inverse);
}

// Inverts twice: first a modulo p - 1, then that value modulo lcm(p - 1, q - 1), which gives an
// exponent valid for the whole modulus. With p = 11, q = 17 and a = 7 the first step gives 3, the
// lcm of 10 and 16 is 80, and the result is 27, as 3 * 27 = 81.
ByteBuffer rsaExponentForKey(const ByteBuffer& a, const ByteBuffer& p, const ByteBuffer& q)
{
    const CryptoPP::Integer pm1 = toInteger(p) - CryptoPP::Integer::One();
    const CryptoPP::Integer qm1 = toInteger(q) - CryptoPP::Integer::One();
    if (pm1 <= CryptoPP::Integer::One() || qm1 <= CryptoPP::Integer::One())
        return {};
    const CryptoPP::Integer e = toInteger(a).InverseMod(pm1);
    // Zero means that a shares a factor with p - 1 and has no inverse, so the second step would
    // have nothing to work on.
    if (e.IsZero())
        return {};
    const CryptoPP::Integer l = CryptoPP::LCM(pm1, qm1);
    return minimalBytes(e.InverseMod(l));
}
