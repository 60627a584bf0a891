// The applications that both TCOS families know by DF name (SigG and NetKey), and the shape in
// which the module tables name a directory: a DF name, or a path from the MF.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "platform/Win32Types.h"

struct TcosDirectory {
    const BYTE* bytes;
    int length;

    ByteBuffer buffer() const { return ByteBuffer(bytes, length); }
};

inline constexpr BYTE tcosSigGName[] = {0xD2, 0x76, 0x00, 0x00, 0x66, 0x01};
inline constexpr BYTE tcosNetKeyName[] = {0xD2, 0x76, 0x00, 0x00, 0x03, 0x01, 0x02};

inline constexpr TcosDirectory tcosSigG{tcosSigGName, sizeof tcosSigGName};
inline constexpr TcosDirectory tcosNetKey{tcosNetKeyName, sizeof tcosNetKeyName};
