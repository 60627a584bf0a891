// DER writer of the test-certificate builder: identifier, length and content octets written
// exactly as asked, so that tests can build well-formed values and deliberately odd ones (any
// tag class and number, a length in a non-minimal long form, raw content octets).
//
// It shares no code with the program's ASN.1 classes, so a fault there cannot hide in the
// fixtures. Every function returns the complete encoding of one element (identifier, length
// and content), ready to be nested in another.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace simcerts {

using Bytes = std::vector<std::uint8_t>;

enum class TagClass : std::uint8_t { Universal = 0x00, Application = 0x40, Context = 0x80, Private = 0xC0 };

namespace der {

// Universal tag numbers.
inline constexpr unsigned kBoolean = 1;
inline constexpr unsigned kInteger = 2;
inline constexpr unsigned kBitString = 3;
inline constexpr unsigned kOctetString = 4;
inline constexpr unsigned kNull = 5;
inline constexpr unsigned kObjectIdentifier = 6;
inline constexpr unsigned kUtf8String = 12;
inline constexpr unsigned kSequence = 16;
inline constexpr unsigned kSet = 17;
inline constexpr unsigned kNumericString = 18;
inline constexpr unsigned kPrintableString = 19;
inline constexpr unsigned kT61String = 20;
inline constexpr unsigned kIa5String = 22;
inline constexpr unsigned kUtcTime = 23;
inline constexpr unsigned kGeneralizedTime = 24;
inline constexpr unsigned kVisibleString = 26;
inline constexpr unsigned kBmpString = 30;

// --- Frame -------------------------------------------------------------------------------

// Identifier octets: one octet for tag numbers up to 30, the high-tag-number form (base-128
// continuation octets) above.
Bytes identifier(TagClass cls, bool constructed, unsigned number);

// Definite length octets for n. lengthOctets 0 gives the minimal form; a value of 1 to 8
// forces the long form with exactly that many length octets (0x81 0x05 for 5 with 1), which
// is legal BER but not DER. Throws std::invalid_argument when n does not fit.
Bytes length(std::size_t n, int lengthOctets = 0);

// One element from its parts; the content is written as given.
Bytes tlv(TagClass cls, bool constructed, unsigned number, const Bytes& content, int lengthOctets = 0);
// One element with a given first identifier octet (tag numbers up to 30), e.g. 0xA0.
Bytes tlv(std::uint8_t identifierOctet, const Bytes& content, int lengthOctets = 0);

// The same element with its length rewritten in the long form of lengthOctets octets.
Bytes withLongLength(const Bytes& element, int lengthOctets);
// The same element under another tag (class and number); the constructed bit and the content
// stay (implicit tagging).
Bytes retag(const Bytes& element, TagClass cls, unsigned number);
// [number] EXPLICIT: a constructed context-specific element holding the given elements.
Bytes explicitTag(unsigned number, const Bytes& inner);
// [number] IMPLICIT over an encoded element: retag to the context class.
Bytes implicitTag(unsigned number, const Bytes& element);

// The elements one after another.
Bytes concat(const std::vector<Bytes>& parts);

// --- Constructed ---------------------------------------------------------------------------

Bytes sequence(const std::vector<Bytes>& elements);
// A SET with its elements in the order given (write them sorted for a DER SET OF).
Bytes set(const std::vector<Bytes>& elements);
// A SET OF with its elements sorted by their encodings, as DER requires.
Bytes setOf(std::vector<Bytes> elements);

// --- Primitive -----------------------------------------------------------------------------

Bytes boolean(bool value);
Bytes null();
// The shortest two's-complement INTEGER of value.
Bytes integer(long long value);
// INTEGER with the content octets as given (leading zeros or a set high bit stay as they are).
Bytes integerRaw(const Bytes& content);
// INTEGER of the non-negative number whose big-endian magnitude is given: leading zero octets
// are dropped and one zero octet is put in front when the high bit would be set.
Bytes integerUnsigned(const Bytes& magnitude);
// OBJECT IDENTIFIER from arcs separated by dots or blanks ("2.5.29.15", "2 5 29 15").
Bytes oid(std::string_view arcs);
// The content octets of an OBJECT IDENTIFIER.
Bytes oidContent(std::string_view arcs);
Bytes octetString(const Bytes& content);
// BIT STRING with the unused-bits octet in front of the given octets.
Bytes bitString(const Bytes& octets, unsigned unusedBits = 0);
// BIT STRING of a named-bit list (bit 0 = the high bit of the first octet), DER-minimal:
// trailing zero bits are dropped and counted as unused. An empty list gives 03 01 00.
Bytes namedBits(const std::vector<int>& bits);

// Strings whose content is the given octets, unconverted.
Bytes stringRaw(unsigned tagNumber, std::string_view octets);
Bytes utf8String(std::string_view utf8);
Bytes printableString(std::string_view text);
Bytes ia5String(std::string_view text);
Bytes visibleString(std::string_view text);
Bytes numericString(std::string_view text);
// T61String of UTF-8 text: ASCII passes unchanged; ä ö ü Ä Ö Ü become the non-spacing
// diaeresis 0xC8 and the base letter, ß becomes 0xFB. Other characters throw
// std::invalid_argument.
Bytes t61String(std::string_view utf8);
// BMPString of UTF-8 text: big-endian UTF-16 units (characters of the BMP only).
Bytes bmpString(std::string_view utf8);
// Times with the text as given, so that odd forms (no seconds, offsets, fractions) can be
// written.
Bytes utcTime(std::string_view text);
Bytes generalizedTime(std::string_view text);

// --- Hex -----------------------------------------------------------------------------------

// Hex digits in pairs; blanks, colons and line breaks are passed over. Throws on other text.
Bytes fromHex(std::string_view hex);
// Upper-case pairs separated by one blank ("00 C3 5A"), the form the program's texts use.
std::string toSpacedHex(const Bytes& data);
// Lower-case digits without separators.
std::string toHex(const Bytes& data);

} // namespace der
} // namespace simcerts
