// The RSA key of a certificate body: modulus and exponent as encoded, their hexadecimal texts,
// the key-size text and the algorithm identifier the key came with. A plain record, copied
// member by member.
//
//     RSAPublicKey key;                               // variant 42: never initialised
//     key.init(modulus, exponent, 1);                 // rsaEncryption
//     key.keySizeText;                                // "256" for a 2048-bit modulus (octets)
//     key.modulusOctets() * 8;                        // 2048
#pragma once

#include "foundation/core/ByteBuffer.h"

#include <string>

class RSAPublicKey {
public:
    // The algorithm identifier a key came with (`variant`).
    enum Variant {
        X509_WITH_SIZE = 0,    // "2 5 8 1 1", the key size in the parameters
        RSA_ENCRYPTION = 1,    // "1 2 840 113549 1 1 1"
        OIW = 2,               // "1 3 14 3 2 11"
        NOT_INITIALISED = 42,
    };

    // For keys without a size parameter. keySizeText becomes the number of modulus octets
    // after the leading zero octets ("0" for an empty modulus); an empty modulus or exponent
    // leaves its text as it was.
    void init(const ByteBuffer& modulus, const ByteBuffer& exponent, int variant);
    // For keys of "2 5 8 1 1": variant 0, keySizeText as given (from the parameter).
    void init(const ByteBuffer& modulus, const ByteBuffer& exponent, const std::string& keySize);

    // Modulus octets after the leading zero octets: 256 for a 2048-bit modulus encoded with
    // its sign octet; 0 for an empty modulus or one of zero octets only.
    int modulusOctets() const;

    int variant = NOT_INITIALISED;
    std::string keySizeText;   // decimal digits; counts octets, not bits
    ByteBuffer modulus;        // as encoded, a leading zero octet included
    ByteBuffer exponent;
    std::string modulusText;   // "C3 5A ...": two upper-case digits and one blank per octet
    std::string exponentText;

private:
    void setTexts();
};
