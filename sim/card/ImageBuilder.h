// Builds card images in C++: the file tree with contents, PINs with their PUKs, and keys.
// Modifiers apply to the file, PIN or key added last:
//
//   CardImage image = ImageBuilder("generic")
//       .protocol(Protocol::T0)
//       .df("3F00/DF01", hex("D2 76 00 00 66 01"))
//       .ef("3F00/DF01/5015", contents).read(Access::pin(0x81))
//       .records("3F00/DF01/5016", {rec1, rec2})
//       .pin("3F00/DF01", 0x81, {'1','2','3','4'}).tries(3).puk(0x82)
//       .pin("3F00/DF01", 0x82, {'1','2','3','4','5','6','7','8'})
//       .rsaKey("3F00/DF01", hex("80 01 02"), 1024, 7).keyPin(0x81)
//       .build();
//
// Paths are file ids in hex from 3F00 ("3F00/DF01/5015"); missing directories on the way are
// created. A malformed path or a modifier without its object throws std::invalid_argument:
// the builder serves code, not outside input.
#pragma once

#include "sim/card/CardImage.h"

#include <string>
#include <vector>

namespace sim {

class ImageBuilder {
public:
    explicit ImageBuilder(std::string personality = "generic");

    ImageBuilder& protocol(Protocol protocol);
    ImageBuilder& atr(const Bytes& atr);
    ImageBuilder& fileSizeTag(std::uint8_t tag);
    ImageBuilder& option(const std::string& name, const std::string& value);

    ImageBuilder& df(const std::string& path, const Bytes& name = {});
    ImageBuilder& ef(const std::string& path, const Bytes& content);
    ImageBuilder& records(const std::string& path, const std::vector<Bytes>& records,
                          FileKind kind = FileKind::LinearVariable, std::size_t recordSize = 0);
    // Modifiers of the last file.
    ImageBuilder& read(Access access);
    ImageBuilder& update(Access access);
    ImageBuilder& sfi(std::uint8_t sfi);
    ImageBuilder& fciExtra(const Bytes& tlvs);
    ImageBuilder& maxRecords(std::size_t count);

    ImageBuilder& pin(const std::string& df, std::uint8_t reference, const Bytes& value);
    // Modifiers of the last PIN.
    ImageBuilder& tries(int tries, int maxTries = -1);
    ImageBuilder& puk(std::uint8_t reference);
    ImageBuilder& pinLengths(std::size_t minLength, std::size_t maxLength);
    ImageBuilder& pinBlock(std::size_t blockLength, std::uint8_t padByte);

    // An RSA key generated from a seed (the same key on every load).
    ImageBuilder& rsaKey(const std::string& df, const Bytes& reference, unsigned bits, std::uint64_t seed);
    ImageBuilder& rsaKey(const std::string& df, const Bytes& reference, const RsaKey& key);
    // Modifiers of the last key.
    ImageBuilder& keyPin(std::uint8_t reference);
    ImageBuilder& keyUse(bool sign, bool decipher, bool authenticate);

    CardImage build() const { return image_; }

private:
    FileNode& addFile(const std::string& path, FileKind kind);
    FileNode& lastFile();

    CardImage image_;
    Path lastFile_;
    int lastPin_ = -1;
    int lastKey_ = -1;
};

// The generic test card every simulator test and the bridge program can start from:
//   MF 3F00 with EF 2F00 (records), EF 2FE4 (8 bytes, the card's serial number)
//   DF 3F00/DF01 named D2 76 00 00 66 01 ("the application"), holding
//     EF 5015: 300 bytes 00 01 02 … (byte i is i mod 256)
//     EF 5016: linear fixed records of 16 bytes, 3 records
//     EF 5017: 32 bytes readable after PIN 81 is verified, updatable after PIN 81
//     PIN 81 "1234" (3 tries, min 4, max 8) reset by PUK 82 "12345678" (3 tries)
//     RSA key 1024 bits, reference 80 01 02, seed 1, for signatures after PIN 81
//   global PIN 01 "0000" with 3 tries and no PUK.
CardImage genericTestImage(Protocol protocol = Protocol::T1);

}  // namespace sim
