// A card image: what a simulated card holds (file tree, PINs, keys) and how it presents
// itself (personality, protocol, ATR). Images are built in C++ (ImageBuilder) and saved to and
// loaded from a small text file (ImageText).
#pragma once

#include "sim/card/Bytes.h"
#include "sim/card/RsaKey.h"

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class Protocol { T0, T1 };

// A file path from the master file: 3F 00 first, then one file id per level.
using Path = std::vector<std::uint16_t>;
// "3F00/DF01/5015" (hex file ids separated by '/'); false for anything else.
bool parsePath(const std::string& text, Path& out);
std::string pathText(const Path& path);

enum class FileKind { Df, Transparent, LinearFixed, LinearVariable };

// Who may read or update a file: always, never, or whoever verified the PIN with this
// reference (looked up from the file's directory upwards).
struct Access {
    enum Kind { Always, Never, Pin } kind = Always;
    std::uint8_t pinReference = 0;

    static Access always() { return {}; }
    static Access never() { return {Never, 0}; }
    static Access pin(std::uint8_t reference) { return {Pin, reference}; }
    bool operator==(const Access&) const = default;
};

struct FileNode {
    FileKind kind = FileKind::Df;
    std::uint16_t fid = 0x3F00;
    Bytes dfName;           // DFs: the application or DF name (SELECT by name)
    std::uint8_t sfi = 0;   // EFs: short file identifier 1..30, 0 for none
    Bytes content;          // transparent EFs; its size is the file size
    std::vector<Bytes> records;  // record EFs, record 1 first
    std::size_t recordSize = 0;  // linear fixed: every record has this size
    std::size_t maxRecords = 0;  // record EFs: APPEND RECORD refuses more; 0 for no limit
    Access read;
    Access update;
    Bytes fciExtra;         // further TLVs a personality puts into this file's FCI
    std::list<FileNode> children;  // DFs only; a list keeps nodes in place

    bool isDf() const { return kind == FileKind::Df; }
    bool isRecordFile() const { return kind == FileKind::LinearFixed || kind == FileKind::LinearVariable; }
    FileNode* child(std::uint16_t id);
    const FileNode* child(std::uint16_t id) const;
};

// A PIN or PUK: a reference, a value and a retry counter. A PIN names the PUK that resets it.
struct PinObject {
    std::uint8_t reference = 0;
    Path df{0x3F00};        // the directory it belongs to
    SecretBytes value;
    int maxTries = 3;
    int tries = 3;          // remaining tries; 0 is blocked
    std::optional<std::uint8_t> pukReference;
    std::size_t minLength = 1;   // of a new value (CHANGE REFERENCE DATA, RESET RETRY COUNTER)
    std::size_t maxLength = 64;
    // Block format: every PIN travels padded with padByte to blockLength bytes; 0 for a
    // plain PIN that travels as its bytes.
    std::size_t blockLength = 0;
    std::uint8_t padByte = 0xFF;
};

// A private key the card holds, named in MSE SET by the value of tag 83 or 84.
struct KeyObject {
    Bytes reference;
    Path df{0x3F00};
    std::optional<std::uint8_t> pinReference;  // the PIN that must be verified to use it
    bool sign = true;
    bool decipher = false;
    bool authenticate = false;
    RsaKey key;
};

struct CardImage {
    std::string personality = "generic";
    std::optional<Protocol> protocol;         // unset: the personality's choice
    Bytes atr;                                // empty: the personality's choice
    std::optional<std::uint8_t> fileSizeTag;  // unset: the personality's choice
    FileNode mf;                              // the master file 3F 00
    std::vector<PinObject> pins;
    std::vector<KeyObject> keys;
    // Settings a personality reads ("name" -> "value"); the core ignores them.
    std::map<std::string, std::string> options;

    FileNode* find(const Path& path);
    const FileNode* find(const Path& path) const;
    // The directory of this path with every level created as a DF when missing; null when
    // the path does not start at 3F 00 or runs through an EF.
    FileNode* makeDf(const Path& path);
};

}  // namespace sim
