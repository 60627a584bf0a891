/*
 * Turns plain spec structs into the DER records of a PKCS#15 application and assembles them into
 * the files of a card. The record builders nest Der values in a fixed order and write optional
 * elements only where the spec asks for them; directoryFile joins records and appends filler.
 * applicationCard derives the ODF from the directories that are present, sampleCard supplies a
 * filled set of them, and install puts a file list and the application's AID on the in-memory
 * card.
 */
#include "support/pkcs15/Pkcs15Fixtures.h"

#include "cards/pkcs15/FlagSet.h"
#include "support/Bytes.h"
#include "support/pkcs15/DerBuilder.h"
#include "support/pkcs15/MemoryFileReader.h"

#include <stdexcept>

namespace Pkcs15Fixture {

namespace {

// Sets the character at each name's index in the table, giving bit text for Der::bits. The text
// grows only as far as the highest position set, so it has no trailing zeros: positions 2 and 9
// give "0010000001", and no names give an empty text. The order of the names and repeats make no
// difference.
std::string namedBits(const std::vector<std::string>& names, const char* const* table, int count)
{
    std::string text;
    for (const std::string& name : names) {
        int position = -1;
        for (int i = 0; i < count; ++i)
            if (name == table[i])
                position = i;
        // Without the exception a misspelt name would index the text at -1.
        if (position < 0)
            throw std::invalid_argument("unknown flag name: " + name);
        if (text.size() <= static_cast<std::size_t>(position))
            text.resize(static_cast<std::size_t>(position) + 1, '0');
        text[static_cast<std::size_t>(position)] = '1';
    }
    return text;
}

// The label, flags and authId have different universal tags, so a parser can tell which optional
// element is absent. The flags are written only for a private object.
ByteBuffer commonObjectAttributes(const std::string& label, const std::optional<std::string>& authId,
                                  bool privateObject = false)
{
    std::vector<ByteBuffer> elements{Der::utf8(label)};
    if (privateObject)
        elements.push_back(Der::bits("1"));  // CommonObjectFlags: private
    if (authId)
        elements.push_back(Der::octets(*authId));
    return Der::seq(elements);
}

}  // namespace

// The index is a plain INTEGER and the length a primitive [0], which keeps the two apart when only
// one is there. Presence decides, not the value, so index 0 is still written: index 0 with length
// 1200 ends the sequence in 02 01 00 80 02 04 B0.
ByteBuffer path(const PathSpec& spec)
{
    std::vector<ByteBuffer> elements{Der::octets(spec.path)};
    if (spec.index)
        elements.push_back(Der::integer(*spec.index));
    if (spec.length)
        elements.push_back(Der::ctxPrim(0, Der::intContent(*spec.length)));
    return Der::seq(elements);
}

std::string keyUsageBits(const std::vector<std::string>& names)
{
    return namedBits(names, Pkcs15::KeyUsageFlags::names, Pkcs15::KeyUsageFlags::nameCount);
}

std::string pinFlagBits(const std::vector<std::string>& names)
{
    return namedBits(names, Pkcs15::PinFlags::names, Pkcs15::PinFlags::nameCount);
}

ByteBuffer certificate(const CertificateSpec& spec)
{
    std::vector<ByteBuffer> classAttributes{Der::octets(spec.id)};
    // BOOLEAN TRUE is FF in DER. A false authority is left out, as DER requires for a default
    // value.
    if (spec.authority)
        classAttributes.push_back(Der::tlv(0x01, fromHex("FF")));
    // A given value takes the place of the path, and spec.path then has no effect.
    const ByteBuffer value = spec.value ? *spec.value : path(spec.path);
    return Der::seq({
        commonObjectAttributes(spec.label, std::nullopt),
        Der::seq(classAttributes),
        Der::ctx(1, {Der::seq({value})}),
    });
}

ByteBuffer privateKey(const PrivateKeySpec& spec)
{
    std::vector<ByteBuffer> keyAttributes{Der::octets(spec.id), Der::bits(keyUsageBits(spec.usage))};
    if (spec.keyReference)
        keyAttributes.push_back(Der::integer(*spec.keyReference));
    std::vector<ByteBuffer> record{commonObjectAttributes(spec.label, spec.authId, spec.privateObject),
                                   Der::seq(keyAttributes)};
    // The [0] element has to come between the class attributes and the [1] type attributes. Its
    // content is fixed; the spec only chooses whether it is there.
    if (spec.subClassAttributes)
        record.push_back(Der::ctx(0, {Der::seq({Der::octets("0A0B")})}));
    // A given modulusElement goes in as it is, and modulusLength is then ignored.
    const ByteBuffer modulus = spec.modulusElement ? *spec.modulusElement : Der::integer(spec.modulusLength);
    record.push_back(Der::ctx(1, {Der::seq({path(spec.path), modulus})}));
    return Der::seq(record);
}

ByteBuffer pin(const PinSpec& spec)
{
    // The minimum, stored and maximum lengths are all INTEGERs, so only their order tells them
    // apart. The optional maximum comes last and can be dropped without changing the meaning of
    // the others.
    std::vector<ByteBuffer> attributes{
        Der::bits(pinFlagBits(spec.flags)),
        Der::enumerated(spec.type),
        Der::integer(spec.minLength),
        Der::integer(spec.storedLength),
    };
    if (spec.maxLength)
        attributes.push_back(Der::integer(*spec.maxLength));
    // The hex digits become the content unchanged: reference 81 gives 80 01 81, without the
    // leading 00 that Der::intContent would put before 0x81.
    if (spec.reference)
        attributes.push_back(Der::ctxPrim(0, fromHex(*spec.reference)));
    if (spec.padChar)
        attributes.push_back(Der::octets(*spec.padChar));
    if (spec.lastPinChange)
        attributes.push_back(Der::generalizedTime(*spec.lastPinChange));
    if (spec.path)
        attributes.push_back(path(*spec.path));
    // The flag puts the attributes directly into [1] and drops the SEQUENCE that otherwise wraps
    // them.
    const ByteBuffer typeAttributes =
        spec.withoutInnerSequence ? Der::ctx(1, attributes) : Der::ctx(1, {Der::seq(attributes)});
    // The common attributes carry a BIT STRING without bits here, since pinFlagBits of no names is
    // an empty text.
    return Der::seq({
        Der::seq({Der::utf8(spec.label), Der::bits(pinFlagBits({}))}),
        Der::seq({Der::octets(spec.authId)}),
        typeAttributes,
    });
}

// The filler follows the last record, so a parser of the file has to find the end of the records
// itself. A count of zero adds nothing.
ByteBuffer directoryFile(const std::vector<ByteBuffer>& records, int fillerCount, int filler)
{
    ByteBuffer file = Der::cat(records);
    for (int i = 0; i < fillerCount; ++i)
        file.append(static_cast<BYTE>(filler));
    return file;
}

ByteBuffer pkcs15Aid()
{
    return fromHex("A0 00 00 00 63 50 4B 43 53 2D 31 35");
}

// The AID, label and path get the identifiers 4F, 50 and 51 inside a record with identifier 61. An
// empty label or path leaves its element out, while the AID is written in every case.
ByteBuffer efDirRecord(const ApplicationSpec& spec)
{
    std::vector<ByteBuffer> elements{Der::appPrim(15, spec.aid)};
    if (!spec.label.empty())
        elements.push_back(Der::appPrim(16, fromText(spec.label)));
    if (!spec.path.empty())
        elements.push_back(Der::appPrim(17, fromHex(spec.path)));
    if (spec.ddo)
        elements.push_back(Der::app(18, {Der::octets("01")}));
    return Der::app(1, elements);
}

// The tag number tells the reader which kind of directory the path leads to: tag 4 gives an entry
// with identifier A4.
ByteBuffer odfEntry(int tag, const PathSpec& file)
{
    return Der::ctx(tag, {path(file)});
}

ByteBuffer tokenInfo(const TokenInfoSpec& spec)
{
    std::vector<ByteBuffer> elements{Der::integer(spec.version), Der::octets(spec.serialNumber)};
    if (spec.manufacturer)
        elements.push_back(Der::utf8(*spec.manufacturer));
    // An untagged label is a UTF8String just like the manufacturer, so only the order separates
    // them. Otherwise the text goes into a primitive [0], identifier 80.
    if (spec.label)
        elements.push_back(spec.untaggedLabel ? Der::utf8(*spec.label) : Der::ctxPrim(0, fromText(*spec.label)));
    if (spec.tokenFlags)
        elements.push_back(Der::bits(*spec.tokenFlags));
    // Extensions are appended as given, without a check, so each must already be a complete
    // encoded element.
    for (const ByteBuffer& element : spec.extensions)
        elements.push_back(element);
    return Der::seq(elements);
}

std::vector<CardFile> applicationCard(const ApplicationFiles& files)
{
    const ByteBuffer efDir = directoryFile({efDirRecord({.label = "Palvorin PKCS#15", .path = "3F00 5015"})});
    struct Directory {
        const std::optional<ByteBuffer>& content;
        int odfTag;
        const char* path;
    };
    // One table feeds both the ODF entries and the file list, so an ODF path cannot differ from
    // the path its directory is stored under.
    const Directory directories[] = {
        {files.prkdf, 0, "3F00 5015 4400"},
        {files.cdf, 4, "3F00 5015 4401"},
        {files.trustedCdf, 5, "3F00 5015 4402"},
        {files.aodf, 8, "3F00 5015 4403"},
    };
    // A directory without content gets neither an ODF entry here nor a file below; one with empty
    // content gets both.
    std::vector<ByteBuffer> odfEntries;
    for (const Directory& directory : directories)
        if (directory.content)
            odfEntries.push_back(odfEntry(directory.odfTag, {directory.path}));

    std::vector<CardFile> card{
        {"3F00 2F00", efDir},
        {"3F00 5015 5031", directoryFile(odfEntries, 8)},
        {"3F00 5015 5032", tokenInfo({})},
    };
    for (const Directory& directory : directories)
        if (directory.content)
            card.push_back({directory.path, *directory.content});
    return card;
}

// Keys and certificates pair up by id, 45 with 45 and 46 with 46, and authId 01 ties both keys to
// the PIN. The CA certificate, id 10, has no key. The files the records point to, such as C000 or
// 4B01, are not on the card, so reading them fails until a test adds them.
std::vector<CardFile> sampleCard()
{
    ApplicationFiles files;
    files.prkdf = directoryFile(
        {
            privateKey({.label = "Signaturschluessel", .id = "45", .authId = "01",
                        .usage = {"sign", "nonRepudiation"}, .keyReference = 0x84,
                        .path = {"3F00 5015 4B01"}, .modulusLength = 2048}),
            privateKey({.label = "Authentisierungsschluessel", .id = "46", .authId = "01",
                        .usage = {"decrypt", "sign"}, .keyReference = 0x85,
                        .path = {"3F00 5015 4B02"}, .modulusLength = 2048,
                        .subClassAttributes = true}),
        },
        16);
    files.cdf = directoryFile(
        {
            certificate({.label = "Signaturzertifikat", .id = "45", .path = {"3F00 5015 C000"}}),
            certificate({.label = "Authentisierungszertifikat", .id = "46",
                         .path = {"3F00 5015 C100", 0, 1200}}),
        },
        16);
    files.trustedCdf = directoryFile(
        {certificate({.label = "CA", .id = "10", .path = {"3F00 5015 C200"}, .authority = true})}, 16);
    files.aodf = directoryFile(
        {pin({.label = "Signatur-PIN", .authId = "01", .flags = {"local", "initialized", "needs_padding"},
              .type = 1, .minLength = 6, .storedLength = 8, .maxLength = 8, .reference = "81",
              .padChar = "FF", .path = PathSpec{"3F00 5015"}})},
        16);
    return applicationCard(files);
}

// Adds to what the card already holds and replaces only files with the same path. The AID is
// registered for 3F00 5015 whatever the list contains, so the files of the application belong
// under that DF.
void install(MemoryFileReader& card, const std::vector<CardFile>& files)
{
    for (const CardFile& file : files)
        card.addFile(file.path, file.content);
    card.addApplication(pkcs15Aid(), "3F00 5015");
}

}  // namespace Pkcs15Fixture
