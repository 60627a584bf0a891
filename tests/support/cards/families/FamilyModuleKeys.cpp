/*
 * Makes RSA keys with matching certificates on demand and caches them for the rest of the process.
 * A request looks up the seed prefix and then the module; on a miss the key pair, its certificate
 * and the simulator's form of the key are built together. One lock covers lookup and creation, so
 * concurrent requests for a module get the same object.
 */
#include "support/cards/families/FamilyModuleKeys.h"

#include "sim/certs/CertificateBuilder.h"
#include "sim/certs/NameBuilder.h"

#include <cryptopp/rsa.h>

#include <map>
#include <mutex>
#include <stdexcept>

namespace {

sim::Bytes integerBytes(const CryptoPP::Integer& value)
{
    sim::Bytes out(value.MinEncodedSize());
    value.Encode(out.data(), out.size());
    return out;
}

FamilyModuleKey makeModuleKey(const std::string& displayName, const std::string& seedPrefix,
                              const std::string& module, std::uint8_t serial)
{
    const simcerts::TestKey key = simcerts::TestKey::rsaFromSeed(seedPrefix + "-" + module, 1024);
    const simcerts::TestKey issuer = simcerts::TestKey::rsaFromSeed(seedPrefix + "-ca", 1024);
    simcerts::CertificateSpec spec;
    // The second byte is the module's running number, so the first module of a prefix gets 4F 01
    // and the second 4F 02.
    spec.serial = {0x4F, serial};
    spec.issuer =
        simcerts::NameBuilder().add("C", "DE").add("O", "Palvorin Test").add("CN", displayName + " Test CA").der();
    spec.subject =
        simcerts::NameBuilder().add("C", "DE").add("O", "Palvorin Test").add("CN", displayName + " " + module).der();
    spec.subjectPublicKeyInfo = key.subjectPublicKeyInfo();
    // cardKey starts empty and is filled by fromComponents below; a refusal throws, so no
    // half-built entry reaches the cache.
    FamilyModuleKey made{key, {}, simcerts::buildCertificate(spec, issuer)};
    const CryptoPP::InvertibleRSAFunction& rsa = key.rsa();
    if (!sim::RsaKey::fromComponents(integerBytes(rsa.GetModulus()), integerBytes(rsa.GetPublicExponent()),
                                     integerBytes(rsa.GetPrivateExponent()), integerBytes(rsa.GetPrime1()),
                                     integerBytes(rsa.GetPrime2()), made.cardKey))
        throw std::logic_error("test key " + seedPrefix + "-" + module);
    return made;
}

} // namespace

const FamilyModuleKey& familyModuleKey(const std::string& displayName, const std::string& seedPrefix,
                                       const std::string& module)
{
    static std::mutex lock;
    // Per seed prefix: the modules in the order they were first asked for (their serials).
    static std::map<std::string, std::map<std::string, FamilyModuleKey>> families;
    std::lock_guard<std::mutex> guard(lock);
    std::map<std::string, FamilyModuleKey>& modules = families[seedPrefix];
    // The display name is not part of the lookup, so the name given on the first request stays in
    // the certificate.
    auto it = modules.find(module);
    if (it == modules.end()) {
        // Taken before the insertion, so numbering starts at 1 and follows request order; asking
        // in another order changes the certificates' bytes.
        const std::uint8_t serial = static_cast<std::uint8_t>(modules.size() + 1);
        it = modules.emplace(module, makeModuleKey(displayName, seedPrefix, module, serial)).first;
    }
    return it->second;
}
