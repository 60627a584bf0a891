// Malicious answers on demand: a fault replaces what the card sends for chosen commands, so
// that the card layers can be shown to survive hostile cards.
#pragma once

#include "sim/card/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

struct Fault {
    enum class Kind {
        Empty,              // no bytes at all
        OneByte,            // the first byte of the real answer
        NoStatusWord,       // the real answer without its status word
        OverLong,           // `count` data bytes (the real data, then filler) and the real status word
        Random,             // `count` bytes from a generator seeded with `seed`
        StatusWord,         // `sw` alone, or after the real data with keepData
        Raw,                // exactly `raw`
        Spurious61,         // 61 xx (xx = low byte of `sw`) where no data waits
        Spurious6C,         // 6C xx where the length was right
        TlvPastEnd,         // the TLV's length says `count` bytes more than there are
        TlvFiveByteLength,  // the TLV's length written with five length bytes (84 xx xx xx xx)
        Remove,             // the card is pulled when the command arrives; no answer
        RemoveAfter,        // the card carries the command out, then is pulled; no answer
    };

    // Which commands: the nth command counted from when the fault was added (only commands
    // matching `header` count when it is given), or every matching command.
    std::optional<std::size_t> nth;
    Bytes header;           // leading command bytes to match (CLA INS P1 P2 …)
    Bytes mask;             // bits of `header` that count; empty for all
    int times = 1;          // commands it changes; 0 for no limit

    Kind kind = Kind::Empty;
    std::size_t count = 0;
    std::uint16_t sw = 0;
    bool keepData = false;
    Bytes raw;
    std::uint64_t seed = 1;
    int tag = -1;           // TLV faults: the first TLV with this tag, searched through
                            // constructed TLVs; -1 for the outermost TLV of the data

    // One fault as text, for the C interface and the bridge program:
    //   [nth=N] [header=HEX[/MASK]] [times=N|every] ACTION
    // with ACTION one of: empty, one-byte, no-sw, overlong=N, random=N[,SEED], sw=XXXX[,keep],
    // raw=HEX, spurious61=XX, spurious6c=XX, tlv-past-end=N[,TAG], tlv-five-length[=TAG], remove,
    // remove-after.
    static bool parse(const std::string& spec, Fault& out, std::string& error);

    bool matches(const Bytes& command) const;
    // The answer the client gets instead of `real` (not used for Remove).
    Bytes apply(const Bytes& real) const;
};

}  // namespace sim
