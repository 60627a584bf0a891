// Keys and certificates of the modules on the families' test cards: a 1024-bit RSA key from a
// fixed seed with an X.509 certificate for it, issued by the family's test CA, both made once
// per process (the test-certificate builder, sim/certs).
//
//     const FamilyModuleKey& ds = familyModuleKey("Orga", "orga", "ds");
//     image.ef("3F00/DF01/C000", ds.certificate).rsaKey("3F00/DF01", ref, ds.cardKey);
//
// The key's seed is "<seedPrefix>-<module>", the CA's "<seedPrefix>-ca"; the subject's common
// name is "<displayName> <module>", the issuer's "<displayName> Test CA".
#pragma once

#include "sim/card/RsaKey.h"
#include "sim/certs/TestKey.h"

#include <string>

struct FamilyModuleKey {
    simcerts::TestKey key;
    // The same key as the simulator's card holds it.
    sim::RsaKey cardKey;
    // DER.
    sim::Bytes certificate;
};

const FamilyModuleKey& familyModuleKey(const std::string& displayName, const std::string& seedPrefix,
                                       const std::string& module);
