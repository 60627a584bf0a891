// Checks of what a card family's signature commands returned, against the certificate the card
// holds (the key that made the certificate is the card's signature key).
#pragma once

#include "foundation/core/ByteBuffer.h"

// Whether the signature opens under the certificate's RSA key to the PKCS#1 v1.5 block of
// type 1 over the data (00 01 FF … FF 00 data).
bool opensToPkcs1Block(const ByteBuffer& certificate, const ByteBuffer& data, const ByteBuffer& signature);
