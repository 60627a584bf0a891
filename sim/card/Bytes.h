// Byte strings of the card simulator: a plain vector and the hex text that images, logs and
// tests use. The simulator stands apart from the program's own containers on purpose.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

// Hex digits in pairs; blanks, colons and line breaks between pairs are passed over.
// False (and `out` untouched) for any other character or an odd number of digits.
bool parseHex(std::string_view text, Bytes& out);

// As parseHex, for text the caller controls (tests, built-in images); an invalid text gives
// an empty string.
Bytes hex(std::string_view text);

// Upper-case hex digits, one blank between bytes ("00 A4 04 00") or none.
std::string toHex(const Bytes& data, bool blanks = true);

Bytes concat(std::initializer_list<Bytes> parts);

// Overwrites the bytes with zeros and empties the vector.
void wipe(Bytes& data);

// A byte string for a card's PIN and PUK values and key seeds: its storage is zeroed before it
// is released or replaced. Copies are explicit values of their own, wiped the same way.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(Bytes value) : value_(std::move(value)) {}
    SecretBytes(const SecretBytes& other) : value_(other.value_) {}
    SecretBytes& operator=(const SecretBytes& other)
    {
        if (this != &other) {
            wipe(value_);
            value_ = other.value_;
        }
        return *this;
    }
    ~SecretBytes() { wipe(value_); }

    const Bytes& get() const { return value_; }
    std::size_t size() const { return value_.size(); }
    bool empty() const { return value_.empty(); }
    // Constant-time comparison over the stored length.
    bool equals(const std::uint8_t* data, std::size_t size) const;

private:
    Bytes value_;
};

}  // namespace sim
