// The public key of a certificate read from a card, for the signing side: the card service
// takes the user certificate's key with these to keep it with the card and to choose the hash
// algorithms the key allows. The certificate is outside input: it is searched as a BER-TLV tree
// (TlvTree) by object identifiers, and anything missing or malformed gives false.
#pragma once

#include "foundation/core/ByteBuffer.h"

class TavricKey;

// The RSA public key of a DER certificate, set as a raw RSA key (modulus without sign byte,
// exponent). The key is the BIT STRING below the node two levels above the algorithm OID: the
// second rsaEncryption OID when the certificate has two (signature and key algorithm), else
// the first OID under 1.2.840.113549 (normally the signature algorithm in the body).
bool getRsaKeyFromCert(const ByteBuffer& cert, TavricKey& key);

// The elliptic-curve public key of a DER certificate: the SubjectPublicKeyInfo two levels above
// the id-ecPublicKey OID (the second one when there are two), set with
// TavricKey::setPublicASN1EcpKey, whose answer is the result.
bool getEcpFromCert(const ByteBuffer& cert, TavricKey& key);
