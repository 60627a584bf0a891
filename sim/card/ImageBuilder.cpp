/*
 * Assembles a card image through chained calls and ends with a ready-made image for tests. Calls
 * that add a file, PIN or key remember it, and the modifiers after them change the one added last
 * of that kind. The three are remembered separately, so adding a PIN does not change which file is
 * modified next. Order therefore matters within a kind, and a modifier with nothing to act on
 * throws std::invalid_argument, as malformed paths do.
 */
#include "sim/card/ImageBuilder.h"

#include <stdexcept>

namespace sim {

namespace {

Path pathOf(const std::string& text)
{
    Path p;
    if (!parsePath(text, p))
        throw std::invalid_argument("not a card path: " + text);
    return p;
}

}  // namespace

ImageBuilder::ImageBuilder(std::string personality) { image_.personality = std::move(personality); }

ImageBuilder& ImageBuilder::protocol(Protocol protocol)
{
    image_.protocol = protocol;
    return *this;
}

ImageBuilder& ImageBuilder::atr(const Bytes& atr)
{
    image_.atr = atr;
    return *this;
}

ImageBuilder& ImageBuilder::fileSizeTag(std::uint8_t tag)
{
    image_.fileSizeTag = tag;
    return *this;
}

ImageBuilder& ImageBuilder::option(const std::string& name, const std::string& value)
{
    // A second call with the same name replaces the earlier value.
    image_.options[name] = value;
    return *this;
}

ImageBuilder& ImageBuilder::df(const std::string& path, const Bytes& name)
{
    const Path p = pathOf(path);
    // A null result means that part of the path is already a file that cannot hold others. On
    // success the directory also becomes the target of the file modifiers.
    FileNode* node = image_.makeDf(p);
    if (!node)
        throw std::invalid_argument("path runs through an EF: " + path);
    node->dfName = name;
    lastFile_ = p;
    return *this;
}

// Gets the parent directory through makeDf, then finds or appends the child with the last
// identifier. The path needs at least two parts, as in 3F00/2F00, because the last one names the
// file and the rest its directory.
FileNode& ImageBuilder::addFile(const std::string& path, FileKind kind)
{
    const Path p = pathOf(path);
    if (p.size() < 2)
        throw std::invalid_argument("an EF needs a directory: " + path);
    FileNode* dir = image_.makeDf(Path(p.begin(), p.end() - 1));
    if (!dir)
        throw std::invalid_argument("path runs through an EF: " + path);
    FileNode* node = dir->child(p.back());
    if (!node) {
        dir->children.push_back(FileNode{});
        node = &dir->children.back();
    }
    *node = FileNode{};
    // The node has just been reset, so adding a path a second time starts from defaults: earlier
    // contents, access conditions and children are gone. The identifier and kind have to be set
    // after that reset.
    node->fid = p.back();
    node->kind = kind;
    lastFile_ = p;
    return *node;
}

FileNode& ImageBuilder::lastFile()
{
    // The file is remembered by path and looked up anew on each call, so nothing here depends on a
    // node staying at the same address while others are added.
    FileNode* node = lastFile_.empty() ? nullptr : image_.find(lastFile_);
    if (!node)
        throw std::invalid_argument("no file to modify");
    return *node;
}

ImageBuilder& ImageBuilder::ef(const std::string& path, const Bytes& content)
{
    addFile(path, FileKind::Transparent).content = content;
    return *this;
}

ImageBuilder& ImageBuilder::records(const std::string& path, const std::vector<Bytes>& records, FileKind kind,
                                    std::size_t recordSize)
{
    // Checked before addFile, so a wrong kind throws without adding or resetting a file.
    if (kind != FileKind::LinearFixed && kind != FileKind::LinearVariable)
        throw std::invalid_argument("not a record file kind: " + path);
    FileNode& node = addFile(path, kind);
    node.records = records;
    node.recordSize = recordSize;
    // A size of 0 for fixed records means the length of the first record; with no records it stays
    // 0.
    if (kind == FileKind::LinearFixed && recordSize == 0 && !records.empty())
        node.recordSize = records.front().size();
    return *this;
}

ImageBuilder& ImageBuilder::read(Access access)
{
    lastFile().read = access;
    return *this;
}

ImageBuilder& ImageBuilder::update(Access access)
{
    lastFile().update = access;
    return *this;
}

ImageBuilder& ImageBuilder::sfi(std::uint8_t sfi)
{
    // Short identifiers run from 1 to 30. In ISO/IEC 7816-4 commands the value 0 refers to the
    // current file.
    if (sfi == 0 || sfi > 30)
        throw std::invalid_argument("short file identifier out of range");
    lastFile().sfi = sfi;
    return *this;
}

ImageBuilder& ImageBuilder::fciExtra(const Bytes& tlvs)
{
    lastFile().fciExtra = tlvs;
    return *this;
}

ImageBuilder& ImageBuilder::maxRecords(std::size_t count)
{
    lastFile().maxRecords = count;
    return *this;
}

ImageBuilder& ImageBuilder::pin(const std::string& df, std::uint8_t reference, const Bytes& value)
{
    PinObject pin;
    pin.reference = reference;
    pin.df = pathOf(df);
    pin.value = SecretBytes(value);
    image_.pins.push_back(std::move(pin));
    // An index is kept instead of a pointer, since appending later PINs may move the earlier ones.
    // It starts below zero, which the modifiers test for.
    lastPin_ = static_cast<int>(image_.pins.size()) - 1;
    return *this;
}

ImageBuilder& ImageBuilder::tries(int tries, int maxTries)
{
    if (lastPin_ < 0)
        throw std::invalid_argument("no PIN to modify");
    PinObject& pin = image_.pins[static_cast<std::size_t>(lastPin_)];
    // A negative maxTries makes both counts equal: (2, -1) gives 2 of 2, while (1, 3) gives one
    // try left of three.
    pin.maxTries = maxTries < 0 ? tries : maxTries;
    pin.tries = tries;
    return *this;
}

ImageBuilder& ImageBuilder::puk(std::uint8_t reference)
{
    if (lastPin_ < 0)
        throw std::invalid_argument("no PIN to modify");
    // Only the reference number is stored, so the PIN it names may be added later in the chain, as
    // genericTestImage does with 0x82.
    image_.pins[static_cast<std::size_t>(lastPin_)].pukReference = reference;
    return *this;
}

ImageBuilder& ImageBuilder::pinLengths(std::size_t minLength, std::size_t maxLength)
{
    if (lastPin_ < 0)
        throw std::invalid_argument("no PIN to modify");
    PinObject& pin = image_.pins[static_cast<std::size_t>(lastPin_)];
    pin.minLength = minLength;
    pin.maxLength = maxLength;
    return *this;
}

ImageBuilder& ImageBuilder::pinBlock(std::size_t blockLength, std::uint8_t padByte)
{
    if (lastPin_ < 0)
        throw std::invalid_argument("no PIN to modify");
    PinObject& pin = image_.pins[static_cast<std::size_t>(lastPin_)];
    pin.blockLength = blockLength;
    pin.padByte = padByte;
    return *this;
}

ImageBuilder& ImageBuilder::rsaKey(const std::string& df, const Bytes& reference, unsigned bits, std::uint64_t seed)
{
    // The other overload stores the key and sets lastKey_, so keyPin and keyUse work the same
    // after either.
    return rsaKey(df, reference, RsaKey::generate(bits, seed));
}

ImageBuilder& ImageBuilder::rsaKey(const std::string& df, const Bytes& reference, const RsaKey& key)
{
    KeyObject k;
    k.reference = reference;
    k.df = pathOf(df);
    k.key = key;
    image_.keys.push_back(std::move(k));
    lastKey_ = static_cast<int>(image_.keys.size()) - 1;
    return *this;
}

ImageBuilder& ImageBuilder::keyPin(std::uint8_t reference)
{
    if (lastKey_ < 0)
        throw std::invalid_argument("no key to modify");
    image_.keys[static_cast<std::size_t>(lastKey_)].pinReference = reference;
    return *this;
}

ImageBuilder& ImageBuilder::keyUse(bool sign, bool decipher, bool authenticate)
{
    if (lastKey_ < 0)
        throw std::invalid_argument("no key to modify");
    KeyObject& k = image_.keys[static_cast<std::size_t>(lastKey_)];
    // All three uses are overwritten together, so a use left false here is switched off even if it
    // was on before.
    k.sign = sign;
    k.decipher = decipher;
    k.authenticate = authenticate;
    return *this;
}

CardImage genericTestImage(Protocol protocol)
{
    // Each byte is the low byte of its offset, so a read from a wrong offset shows: offset 255
    // holds FF, 256 holds 00 and 299 holds 2B. At 300 bytes the file is longer than one short read
    // of 256 bytes.
    Bytes ef5015(300);
    for (std::size_t i = 0; i < ef5015.size(); ++i)
        ef5015[i] = static_cast<std::uint8_t>(i);
    std::vector<Bytes> fixed;
    for (std::uint8_t r = 1; r <= 3; ++r)
        fixed.push_back(Bytes(16, r));
    // The record in 2F00 carries under tag 4F the same identifier that names DF01, so the two must
    // change together. The read and update conditions belong to 5017, the file added just before
    // them, and maxRecords belongs to 5016. Each pinLengths call applies to the PIN directly above
    // it, and keyPin ties the key to PIN 0x81.
    return ImageBuilder("generic")
        .protocol(protocol)
        .records("3F00/2F00", {hex("61 0B 4F 06 D2 76 00 00 66 01 50 01 41")})
        .ef("3F00/2FE4", hex("01 02 03 04 05 06 07 08"))
        .pin("3F00", 0x01, {'0', '0', '0', '0'})
        .df("3F00/DF01", hex("D2 76 00 00 66 01"))
        .ef("3F00/DF01/5015", ef5015)
        .records("3F00/DF01/5016", fixed, FileKind::LinearFixed, 16)
        .maxRecords(5)
        .ef("3F00/DF01/5017", Bytes(32, 0x5A))
        .read(Access::pin(0x81))
        .update(Access::pin(0x81))
        .pin("3F00/DF01", 0x81, {'1', '2', '3', '4'})
        .pinLengths(4, 8)
        .puk(0x82)
        .pin("3F00/DF01", 0x82, {'1', '2', '3', '4', '5', '6', '7', '8'})
        .pinLengths(8, 8)
        .rsaKey("3F00/DF01", hex("80 01 02"), 1024, 1)
        .keyPin(0x81)
        .build();
}

}  // namespace sim
