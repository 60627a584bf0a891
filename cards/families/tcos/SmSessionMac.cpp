/*
 * Computes a MAC in steps over a chaining value that the calls share. setMacKey must come first,
 * then startMac, any number of macUpdate calls and macFinal. An empty chaining value means that no
 * MAC is running, and this is how a failure in one step reaches the later ones.
 */
#include "cards/families/tcos/SmSessionMac.h"

namespace {

constexpr int blockLength = 8;
constexpr int macKeyLength = 16;

} // namespace

bool SmSessionMac::desBlock(TavricKey& key, bool encrypt, const BYTE* in, ByteBuffer& out)
{
    key.input.clear();
    key.output.clear();
    const bool ok = key.update(encrypt, in, blockLength) && key.output.size() == blockLength;
    // out is emptied even on failure, so a caller never goes on with an old block.
    out.resize(0);
    if (ok)
        out.insert(0, key.output);
    key.output.clear();
    return ok;
}

bool SmSessionMac::setMacKey(const ByteBuffer& kMac)
{
    ka.clear();
    kb.clear();
    if (kMac.size() != macKeyLength)
        return false;
    const SecretByteVec first(kMac.data(), blockLength);
    const SecretByteVec second(kMac.bufferPtr(blockLength), blockLength);
    return ka.setKey(TAVRIC_DES_ECB, first) && kb.setKey(TAVRIC_DES_ECB, second);
}

void SmSessionMac::clear()
{
    ka.clear();
    kb.clear();
    chainingValue.clear();
}

void SmSessionMac::startMac(const ByteBuffer& ssc, const ByteBuffer& header)
{
    ka.input.clear();
    ka.output.clear();
    kb.input.clear();
    kb.output.clear();
    chainingValue.clear();
    // startMac returns nothing: a counter of the wrong length or a refused key leaves the chaining
    // value empty, and the next macUpdate or macFinal returns false.
    if (ssc.size() != blockLength || !desBlock(ka, true, ssc.data(), chainingValue))
        chainingValue.clear();
    // An empty header adds no block at all. Four bytes such as 0C A4 00 00 are chained as 0C A4 00
    // 00 80 00 00 00.
    if (header.size() > 3)
        macUpdate(ByteBuffer(header.data(), 4));
}

bool SmSessionMac::macUpdate(const ByteBuffer& bytes)
{
    // The padding always adds at least one byte, so 8 bytes of input become two blocks and empty
    // input still becomes one.
    SecretByteVec padded(bytes);
    if (!TavricPadding::padBytes(TavricPadding::ISO9797_M2, blockLength, padded))
        return false;
    if (padded.size() % blockLength != 0 || chainingValue.size() != blockLength)
        return false;
    SecretByteVec block(blockLength);
    for (int pos = 0; pos < padded.size(); pos += blockLength) {
        for (int i = 0; i < blockLength; ++i)
            block[i] = static_cast<BYTE>(chainingValue[i] ^ padded[pos + i]);
        if (!desBlock(ka, true, block.data(), chainingValue)) {
            chainingValue.clear();
            return false;
        }
    }
    return true;
}

bool SmSessionMac::macFinal(ByteBuffer& out)
{
    if (chainingValue.size() != blockLength)
        return false;
    // The chaining value is only read here; intermediate results stay in wiping buffers.
    SecretByteVec middle;
    if (!desBlock(kb, false, chainingValue.data(), middle))
        return false;
    SecretByteVec mac;
    if (!desBlock(ka, true, middle.data(), mac))
        return false;
    out.resize(0);
    out.insert(0, mac);
    return true;
}
