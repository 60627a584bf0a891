// Whether a signature a card made opens under the key of a certificate to the PKCS#1 type 1
// block of the signed data (00 01 FF … FF 00 data), the way a verifier of the card's
// signatures would check it.
//
//     ByteBuffer cert;
//     ASSERT_TRUE(card.readSignCert(cert));
//     EXPECT_TRUE(signatureOpensUnder(cert, digestInfo, signature));
#pragma once

#include "foundation/core/ByteBuffer.h"

bool signatureOpensUnder(const ByteBuffer& certificate, const ByteBuffer& data, const ByteBuffer& signature);
