// Session keys and the starting counter of the secure-messaging tests, the seed generator and
// the fuzz target (whose seeds only verify under these values). Test values, agreed by no card.
#pragma once

#include "foundation/core/ByteBuffer.h"

namespace smtest {

// The counter starts close to a carry, so that a few exchanges carry through bytes.
inline ByteBuffer cipherKey() { return ByteBuffer(reinterpret_cast<const BYTE*>("\x3A\x91\x5C\x07\xE4\x28\xB6\x4F\x0D\x73\xA2\x19\xC8\x5E\x34\xF0"), 16); }
inline ByteBuffer macKey() { return ByteBuffer(reinterpret_cast<const BYTE*>("\x6B\x02\xD9\x45\x8E\x17\xF3\xAC\x50\xBE\x29\x64\x1D\x87\xCA\x3B"), 16); }
inline ByteBuffer startCounter() { return ByteBuffer(reinterpret_cast<const BYTE*>("\x12\x34\x56\x78\x9A\xBC\xDE\xFC"), 8); }

} // namespace smtest
