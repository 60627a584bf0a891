// SmSessionMac: the MAC of TCOS 3.0 secure messaging, ISO/IEC 9797-1 MAC algorithm 3 with
// single DES and padding method 2 (the retail MAC), over the send sequence counter as the
// first block followed by the data:
//
//     mac.startMac(ssc, header);   // chaining value = DES(ka, ssc); header bytes 0-3 taken in
//     mac.macUpdate(dataObjects);  // padded with 80 00 … to a multiple of 8, CBC under ka
//     mac.macFinal(out);           // DES(ka, DES⁻¹(kb, chaining value)): 8 bytes
//
// Each macUpdate pads its own bytes, so the header and the data objects are padded apart, as
// secure messaging wants.
#pragma once

#include "crypto/TavricKey.h"
#include "foundation/core/ByteBuffer.h"

class SmSessionMac {
public:
    // Clears both keys, then takes bytes 0-7 of kMac into ka and 8-15 into kb (single DES).
    // False when kMac does not have exactly 16 bytes or a key is refused.
    bool setMacKey(const ByteBuffer& kMac);
    // Clears both keys and the chaining value.
    void clear();
    // Starts a MAC: the chaining value becomes the encipherment of ssc under ka; then the
    // first 4 bytes of a header of more than 3 bytes are taken in as by macUpdate.
    void startMac(const ByteBuffer& ssc, const ByteBuffer& header);
    // Pads a copy of the bytes to a multiple of 8 and chains each block into the MAC. False
    // when the MAC was not started (or its key is missing).
    bool macUpdate(const ByteBuffer& bytes);
    // The 8-byte MAC of what was taken in. False when an intermediate result is not 8 bytes.
    bool macFinal(ByteBuffer& out);

    SecretByteVec chainingValue;
    TavricKey ka;
    TavricKey kb;

private:
    // One DES block of in (8 bytes) through the key into out; false when the key refuses.
    static bool desBlock(TavricKey& key, bool encrypt, const BYTE* in, ByteBuffer& out);
};
