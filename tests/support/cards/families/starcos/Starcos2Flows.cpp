// The STARCOS 2 flows of the hostile-card sweep and the card-answer fuzz target: the StarCert
// card under T=1 and T=0, and the S-Trust card with its PKCS#15 directories and without them
// (the certificate found by walking EF 43 00), each recognised, with the common operations on
// its first module and the PIN, signature, authentication and decipher commands.
#include "support/cards/families/FamilyFlows.h"
#include "support/cards/families/starcos/Starcos2TestCard.h"

namespace {

ByteBuffer bytesOf(const sim::Bytes& bytes)
{
    return ByteBuffer(bytes.data(), static_cast<int>(bytes.size()));
}

// SHA-1 DigestInfo of "abc".
ByteBuffer sha1DigestInfo()
{
    return bytesOf(sim::hex("30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14 A9 99 3E 36 47 06 81 6A BA 3E 25 71 78 50 "
                            "C2 6C 9C D0 D8 9D"));
}

// A PKCS#1 type 2 block with the message "star" under a module's public key.
ByteBuffer encryptedFor(const std::string& module)
{
    const sim::RsaKey& key = starcosKey(module);
    sim::Bytes block(key.modulusBytes(), 0x5A);
    block[0] = 0x00;
    block[1] = 0x02;
    const sim::Bytes tail = sim::hex("00 73 74 61 72");
    std::copy(tail.begin(), tail.end(), block.end() - static_cast<std::ptrdiff_t>(tail.size()));
    sim::Bytes cipher;
    key.publicOperation(block, cipher);
    return bytesOf(cipher);
}

void starCertSteps(FamilySeries& series)
{
    ByteBuffer out;
    if (AllCards* ds = series.card(0)) {
        ds->sign(SecretUniString(starCertPin), sha1DigestInfo(), out);
        ds->changePin(SecretUniString(starCertPin), SecretUniString(starCertPin));
        bool mustInit = false;
        ds->mustPinInitialize(mustInit);
    }
    if (AllCards* auth = series.card(1))
        auth->sign(SecretUniString(starCertPin), sha1DigestInfo(), out);
    if (AllCards* ke = series.card(2))
        ke->decipher(SecretUniString(starCertPin), encryptedFor("ke"), out);
}

} // namespace

FAMILY_FLOW(starcosStarCertT1, {"starcos-starcert-t1", "starcos", [] { return starCertTestImage(sim::Protocol::T1); },
                                starCertSteps});
// Under T=0 the answers come through GET RESPONSE: the signature is enough beside the common
// operations.
FAMILY_FLOW(starcosStarCertT0, {"starcos-starcert-t0", "starcos", [] { return starCertTestImage(sim::Protocol::T0); },
                                [](FamilySeries& series) {
                                    ByteBuffer out;
                                    if (AllCards* ds = series.card(0))
                                        ds->sign(SecretUniString(starCertPin), sha1DigestInfo(), out);
                                }});
// The certificates through EF 44 00 and EF 44 04.
FAMILY_FLOW(starcosSTrust, {"starcos-strust", "starcos", [] { return sTrustTestImage(STrustLayout::directories); },
                            [](FamilySeries& series) {
                                ByteBuffer out;
                                if (AllCards* auth = series.card(1)) {
                                    auth->readSignCert(out);
                                    auth->sign(SecretUniString(sTrustPin), sha1DigestInfo(), out);
                                }
                            }});
// The certificate as the fourth object of EF 43 00.
FAMILY_FLOW(starcosSTrustWalk, {"starcos-strust-walk", "starcos", [] { return sTrustTestImage(STrustLayout::walk); },
                                nullptr});
