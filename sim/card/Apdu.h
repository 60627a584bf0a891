// Command and response APDUs as the simulated card sees them: short and extended forms of
// ISO/IEC 7816-3 cases 1 to 4.
#pragma once

#include "sim/card/Bytes.h"

#include <cstdint>
#include <string>

namespace sim {

// Status words the core answers with.
namespace sw {
constexpr std::uint16_t ok = 0x9000;
constexpr std::uint16_t endOfFile = 0x6282;
constexpr std::uint16_t wrongLength = 0x6700;
constexpr std::uint16_t smNotSupported = 0x6882;
constexpr std::uint16_t chainingNotSupported = 0x6884;
constexpr std::uint16_t incompatibleFile = 0x6981;
constexpr std::uint16_t securityNotSatisfied = 0x6982;
constexpr std::uint16_t blocked = 0x6983;
constexpr std::uint16_t referenceNotUsable = 0x6984;
constexpr std::uint16_t conditionsNotSatisfied = 0x6985;
constexpr std::uint16_t noCurrentEf = 0x6986;
constexpr std::uint16_t wrongData = 0x6A80;
constexpr std::uint16_t fileNotFound = 0x6A82;
constexpr std::uint16_t recordNotFound = 0x6A83;
constexpr std::uint16_t notEnoughMemory = 0x6A84;
constexpr std::uint16_t wrongP1P2 = 0x6A86;
constexpr std::uint16_t referenceNotFound = 0x6A88;
constexpr std::uint16_t offsetOutside = 0x6B00;
constexpr std::uint16_t insNotSupported = 0x6D00;
constexpr std::uint16_t claNotSupported = 0x6E00;
constexpr std::uint16_t noDiagnosis = 0x6F00;
}  // namespace sw

struct Apdu {
    std::uint8_t cla = 0;
    std::uint8_t ins = 0;
    std::uint8_t p1 = 0;
    std::uint8_t p2 = 0;
    Bytes data;
    // Ne, the most response bytes the command accepts: 0 when it has no Le field; a short
    // Le 00 gives 256, an extended Le 00 00 gives 65536.
    std::size_t ne = 0;
    bool hasLe = false;
    bool extended = false;

    // ISO/IEC 7816-3 case: 1 no data no Le, 2 Le only, 3 data only, 4 data and Le.
    int isoCase() const { return data.empty() ? (hasLe ? 2 : 1) : (hasLe ? 4 : 3); }
    std::uint16_t p1p2() const { return static_cast<std::uint16_t>(p1 << 8 | p2); }

    // Splits a command; false with a reason for bytes that are no APDU (fewer than 4 bytes,
    // lengths that disagree with the size).
    static bool parse(const Bytes& raw, Apdu& out, std::string& reason);
    // Writes the command in its shortest form (extended when the data or Ne need it).
    Bytes encode() const;
};

struct Response {
    Bytes data;
    std::uint16_t sw = sw::ok;
    // T=1: the data goes out even to a command without Le (cards that answer case 1 and 3
    // commands with their data). T=0 keeps its own rules.
    bool dataWithoutLe = false;

    Response() = default;
    explicit Response(std::uint16_t status) : sw(status) {}
    Response(Bytes body, std::uint16_t status) : data(std::move(body)), sw(status) {}

    std::uint8_t sw1() const { return static_cast<std::uint8_t>(sw >> 8); }
    std::uint8_t sw2() const { return static_cast<std::uint8_t>(sw & 0xFF); }
    Bytes encode() const;
};

}  // namespace sim
