// PKCS#15 objects: certificate, private RSA key and PIN records and their attributes.
#include "asn1/ASN1Object.h"
#include "cards/pkcs15/ObjectSets.h"
#include "cards/pkcs15/PathOrObjects.h"
#include "foundation/core/ContextCpp.h"

#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/ErrorText.h"
#include "support/pkcs15/ApplicationCardTest.h"
#include "support/pkcs15/DerBuilder.h"
#include "support/pkcs15/MemoryFileReader.h"
#include "support/pkcs15/Pkcs15Fixtures.h"
#include "support/pkcs15/TraceCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Pkcs15;
using namespace Pkcs15Fixture;

namespace {

// Hands one record straight to a set, with no card and no directory walk in between. A failure is
// therefore seen directly and not swallowed as the end of a walk.
template <class Set>
bool parseRecord(TraceContext* ctx, Set& set, const ByteBuffer& der)
{
    return set.parse(ctx, Der::node(der));
}

std::string labelOf(const CommonObjectAttributes& common)
{
    return common.label ? common.label->text.getAnsiString() : "<none>";
}

// The sample card's directory files, read as the ODF would read them.
class SampleCard : public ApplicationCardTest {
protected:
    // Runs after the base class has built its card, which the tests of this fixture then read
    // through enumerateAt.
    void SetUp() override { install(card, sampleCard()); }
};

TEST_F(SampleCard, DirectoryFilesGiveTheirObjectsWithEveryKeptAttribute)
{
    const RP<PrivateKeySet> keys = enumerateAt<PrivateKeys, PrivateKeySet>("4400");
    // An ASSERT, because the objects are accessed by index below.
    ASSERT_EQ(keys->objects.size(), 2u);
    const PrivateRSAKeyObject& signKey = *keys->objects[0];
    EXPECT_EQ(labelOf(signKey.commonObjectAttributes), "Signaturschluessel");
    ASSERT_TRUE(signKey.commonObjectAttributes.authId);
    EXPECT_EQ(toHex(signKey.commonObjectAttributes.authId->bytes), "01");
    EXPECT_EQ(toHex(signKey.classAttributes.iD.bytes), "45");
    // The names come in the order of the bits, here 2 and 9, whatever order the fixture listed
    // them in.
    EXPECT_EQ(signKey.classAttributes.usage->toText(), "sign|nonRepudiation");
    ASSERT_TRUE(signKey.classAttributes.keyReference);
    // 0x84 has its top bit set, so as a positive INTEGER it needs a leading zero octet. The
    // reference keeps the octets as encoded, including that zero.
    EXPECT_EQ(toHex(signKey.classAttributes.keyReference->bytes), "0084");
    ASSERT_TRUE(signKey.typeAttributes.path);
    EXPECT_EQ(toHex(signKey.typeAttributes.path->bytes), "3f0050154b01");
    EXPECT_EQ(signKey.typeAttributes.modulusLength, 2048);
    // The second key carries [0] subclass attributes before its [1] type attributes.
    const PrivateRSAKeyObject& authKey = *keys->objects[1];
    EXPECT_EQ(toHex(authKey.classAttributes.iD.bytes), "46");
    EXPECT_EQ(authKey.classAttributes.usage->toText(), "decrypt|sign");
    ASSERT_TRUE(authKey.typeAttributes.path);
    EXPECT_EQ(toHex(authKey.typeAttributes.path->bytes), "3f0050154b02");
    // The [0] element is present in the record but is passed over: the field stays null, and the
    // type attributes behind it are still found.
    EXPECT_TRUE(authKey.subClassAttributes.isNull());

    const RP<CertificateSet> certs = enumerateAt<Certificates, CertificateSet>("4401");
    ASSERT_EQ(certs->objects.size(), 2u);
    EXPECT_EQ(labelOf(certs->objects[1]->commonObjectAttributes), "Authentisierungszertifikat");
    EXPECT_EQ(toHex(certs->objects[1]->classAttributes.iD.bytes), "46");
    RP<ReferencedValue<Certificate>> reference;
    RP<Path> certPath;
    // The path of a certificate is reached in two steps, from the value to its reference and from
    // there to the path. Both can fail, so each is asserted before its result is used.
    ASSERT_TRUE(certs->objects[1]->typeAttributes.value.getReference(ctx, reference));
    ASSERT_TRUE(reference->getPath(ctx, certPath));
    EXPECT_EQ(toHex(certPath->bytes), "3f005015c100");
    EXPECT_EQ(certPath->length->value, 1200);

    const RP<AuthObjectSet> pins = enumerateAt<AuthObjects, AuthObjectSet>("4403");
    ASSERT_EQ(pins->objects.size(), 1u);
    const PinObject& pinObject = *pins->objects[0];
    EXPECT_EQ(labelOf(pinObject.commonObjectAttributes), "Signatur-PIN");
    ASSERT_TRUE(pinObject.commonObjectAttributes.flags);
    EXPECT_EQ(toHex(pinObject.classAttributes.authId.bytes), "01");
    const PinAttributes& attributes = pinObject.typeAttributes;
    // One character for each bit, with bit 0 on the left, so bits 1, 4 and 5 are set. Bit 1 is
    // local and bit 4 is initialized.
    EXPECT_EQ(attributes.pinFlags->flags, "010011");
    EXPECT_EQ(attributes.pinType.value, PinType::ASCII_NUMERIC);
    EXPECT_STREQ(attributes.pinType.name(), "ascii-numeric");
    EXPECT_EQ(attributes.minLength, 6);
    EXPECT_EQ(attributes.storedLength, 8);
    ASSERT_TRUE(attributes.maxLength);
    EXPECT_EQ(attributes.maxLength->value, 8);
    EXPECT_EQ(toHex(attributes.pinReference->bytes), "81");
    EXPECT_EQ(toHex(attributes.padChar), "ff");
    ASSERT_TRUE(attributes.path);
    EXPECT_EQ(toHex(attributes.path->bytes), "3f005015");
}

// --- records -----------------------------------------------------------------------------------

TEST(CertificateRecords, OtherKindsAreSkippedWithTheirTag)
{
    FrameTraceCapture trace;
    CTX_SCOPE("CertificateRecords");
    CertificateSet set;
    // The content is laid out like a record and even carries the id 45. It is the tag [0] around
    // it that marks it as another kind of certificate.
    const ByteBuffer attributeCertificate = Der::ctx(0, {Der::seq({Der::seq({}), Der::seq({Der::octets("45")})})});
    // Skipping counts as success, so a directory walk can go on to the certificates behind such a
    // record.
    EXPECT_TRUE(parseRecord(ctx, set, attributeCertificate));
    EXPECT_TRUE(trace.hasLine("tag=0"));
    EXPECT_TRUE(parseRecord(ctx, set, certificate({.label = "X", .id = "45", .path = {"C000"}})));
    // Both records have the id 45, so only the count shows that the first was left out.
    ASSERT_EQ(set.objects.size(), 1u);
    EXPECT_EQ(toHex(set.objects[0]->classAttributes.iD.bytes), "45");
}

TEST(CertificateRecords, RecordMustBeConstructed)
{
    CTX_SCOPE("CertificateRecords");
    CertificateSet set;
    // A primitive element has no children to read attributes from, so it is refused up front and
    // the set stays empty.
    EXPECT_FALSE(parseRecord(ctx, set, Der::octets("45")));
    EXPECT_EQ(errorText(), "Constructed ASN1-object expected");
    EXPECT_TRUE(set.objects.empty());
}

TEST(CommonObjectAttributes, OnlyAnOctetStringGivesTheAuthIdAlone)
{
    CTX_SCOPE("CommonObjectAttributes");
    CommonObjectAttributes common;
    // All elements are optional and are recognised by their type, not their position, so a lone
    // OCTET STRING in first place is the authId.
    ASSERT_TRUE(common.parse(ctx, Der::node(Der::seq({Der::octets("07")}))));
    ASSERT_TRUE(common.authId);
    EXPECT_EQ(toHex(common.authId->bytes), "07");
    EXPECT_TRUE(common.label.isNull());
    EXPECT_TRUE(common.flags.isNull());

    CommonObjectAttributes full;
    // The escape \xBC ends by itself because the next letter, s, is no hex digit. The INTEGER at
    // the end has no field checked here, but it must not make the parse fail.
    ASSERT_TRUE(full.parse(ctx, Der::node(Der::seq({Der::utf8("Schl\xC3\xBCssel"), Der::bits("11"), Der::octets("02"),
                                                  Der::integer(1)}))));
    // The two UTF-8 bytes C3 BC have to become the single character U+00FC.
    EXPECT_EQ(full.label->text, L"Schl\u00fcssel");
    EXPECT_EQ(full.flags->flags, "11");
    EXPECT_EQ(toHex(full.authId->bytes), "02");
}

TEST(PrivateKeyRecords, ModulusLengthThatIsNoIntKeepsTheKeyWithZero)
{
    // Two ways to miss an int: the first element has the wrong type, the second is an INTEGER of
    // 2^32, which is too large.
    for (const ByteBuffer& modulus : {Der::octets("0800"), Der::integer(0x100000000LL)}) {
        SCOPED_TRACE(toHex(modulus));
        CTX_SCOPE("PrivateKeyRecords");
        PrivateKeySet set;
        ASSERT_TRUE(parseRecord(ctx, set, privateKey({.label = "K", .id = "45", .usage = {"sign"},
                                                      .path = {"4B01"}, .modulusElement = modulus})));
        // The zero below proves little for 2^32, since cutting that value to 32 bits would also
        // give 0. The error text shows that it was really refused.
        EXPECT_EQ(errorText(), "INTEGER expected");
        // The length is only informative for the caller, but the path is needed to use the key, so
        // the key is kept.
        ASSERT_EQ(set.objects.size(), 1u);
        EXPECT_EQ(set.objects[0]->typeAttributes.modulusLength, 0);
        EXPECT_EQ(toHex(set.objects[0]->typeAttributes.path->bytes), "4b01");
    }
}

TEST(PrivateKeyRecords, TypeAttributesWithOneElementRefuseTheKey)
{
    CTX_SCOPE("PrivateKeyRecords");
    PrivateKeySet set;
    // The SEQUENCE inside [1] holds the path but no modulus length. An unreadable length is
    // tolerated, a missing one is not.
    const ByteBuffer record = Der::seq({Der::seq({Der::utf8("K")}), Der::seq({Der::octets("45"), Der::bits("001")}),
                                        Der::ctx(1, {Der::seq({path({"4B01"})})})});
    EXPECT_FALSE(parseRecord(ctx, set, record));
    // Here [1] has no content at all, so there isn't even an inner SEQUENCE to look into.
    const ByteBuffer emptyWrapper = Der::seq({Der::seq({}), Der::seq({Der::octets("45"), Der::bits("001")}), Der::ctx(1, {})});
    EXPECT_FALSE(parseRecord(ctx, set, emptyWrapper));
    EXPECT_TRUE(set.objects.empty());
}

// --- PIN attributes ------------------------------------------------------------------------------

TEST(PinRecords, PinTypeOutsideTheEnumIsRefused)
{
    struct Case {
        long long type;
        const char* error;
    };
    // 5 is a valid int but no PIN type, so the enum check refuses it. 2^32 must already fail while
    // decoding: cut to 32 bits it would become 0, which is the valid type BCD.
    for (const Case& c : {Case{5, "Invalid enum code 5"}, Case{0x100000000LL, "can't decode PinType"}}) {
        CTX_SCOPE("PinRecords");
        AuthObjectSet set;
        EXPECT_FALSE(parseRecord(ctx, set, pin({.label = "PIN", .authId = "01", .type = c.type})));
        EXPECT_EQ(errorText(), c.error);
        EXPECT_TRUE(set.objects.empty());
    }
}

TEST(PinRecords, ReferenceKeepsItsOctetsAsTheyStand)
{
    // As INTEGER contents these are different numbers, -127 and 129. The reference is compared
    // octet by octet, so neither adding nor dropping a leading zero would pass.
    for (const char* reference : {"81", "0081"}) {
        CTX_SCOPE("PinRecords");
        AuthObjectSet set;
        ASSERT_TRUE(parseRecord(ctx, set, pin({.label = "PIN", .authId = "01", .maxLength = 8, .reference = reference})));
        EXPECT_EQ(toHex(set.objects.at(0)->typeAttributes.pinReference->bytes), reference);
    }
}

TEST(PinRecords, AttributesWithoutInnerSequenceAreReadFromTheWrapper)
{
    CTX_SCOPE("PinRecords");
    AuthObjectSet set;
    // The elements stand directly in the [1] wrapper, so the parser has to fall back to the
    // enclosing node. Unlike the other PIN tests, this one gives values for nearly every element,
    // so that a shift by one position would show.
    ASSERT_TRUE(parseRecord(ctx, set, pin({.label = "PIN", .authId = "02", .flags = {"initialized"}, .type = 0,
                                           .minLength = 5, .storedLength = 12, .reference = "03",
                                           .withoutInnerSequence = true})));
    const PinAttributes& attributes = set.objects.at(0)->typeAttributes;
    // The flag initialized is bit 4, hence four zeros before the one.
    EXPECT_EQ(attributes.pinFlags->flags, "00001");
    EXPECT_EQ(attributes.pinType.value, PinType::BCD);
    EXPECT_EQ(attributes.minLength, 5);
    EXPECT_EQ(attributes.storedLength, 12);
    EXPECT_EQ(toHex(attributes.pinReference->bytes), "03");
}

TEST(PinRecords, OptionalElementsAndUnexpectedData)
{
    CTX_SCOPE("PinRecords");
    // Builds the four elements that come first, flags, type, minimum length and stored length, and
    // appends what a test wants to see after them.
    const auto attributes = [](std::vector<ByteBuffer> tail) {
        std::vector<ByteBuffer> elements{Der::bits("1"), Der::enumerated(2), Der::integer(4), Der::integer(8)};
        elements.insert(elements.end(), tail.begin(), tail.end());
        return Der::seq(elements);
    };
    PinAttributes pinAttributes;
    // The time is accepted although the optional elements before it are absent. The BIT STRING
    // after it fits nowhere, and the INTEGER 9 is there to show whether reading goes on.
    const ASN1Object withTime = Der::node(attributes({Der::generalizedTime("20240229120000Z"), Der::bits("1"), Der::integer(9)}));
    ASSERT_TRUE(pinAttributes.parse(ctx, withTime, withTime));
    // Unexpected data leaves an error text but doesn't fail the parse: what was read up to that
    // point is kept.
    EXPECT_EQ(errorText(), "Found unexpected data");
    // Only the fourteen digits of date and time are compared, which leaves open how the text ends.
    EXPECT_EQ(pinAttributes.lastPinChange.substr(0, 14), "20240229120000");
    EXPECT_TRUE(pinAttributes.maxLength.isNull());  // the walk ended at the BIT STRING

    PinAttributes notASequence;
    // Passed both as the element and as its wrapper, so the fallback to the enclosing node finds
    // no SEQUENCE either.
    const ASN1Object integer = Der::node(Der::integer(1));
    EXPECT_FALSE(notASequence.parse(ctx, integer, integer));
    EXPECT_EQ(errorText(), "no sequence");
}

// --- flag sets -----------------------------------------------------------------------------------

TEST(FlagSets, KeyUsageSignAndNonRepudiation)
{
    CTX_SCOPE("FlagSets");
    KeyUsageFlags usage;
    ASSERT_TRUE(usage.parse(ctx, Der::node(Der::bits(keyUsageBits({"sign", "nonRepudiation"})))));
    for (int position = 0; position < 12; ++position)
        EXPECT_EQ(usage.isSet(position), position == 2 || position == 9) << position;
    EXPECT_EQ(usage.toText(), "sign|nonRepudiation");

    // Created only after the parse, so that the messages come from the dump alone.
    CardTraceRecorder cardTrace;
    {
        // The inner block ends the invocation before the messages are read.
        CwlThInvocation scope("Test::dump");
        usage.dump(&scope);
    }
    // Only the set bits are written, one line each, with the names right-aligned to 15 columns.
    EXPECT_EQ(cardTrace.messages(), (std::vector<std::string>{"           sign : TRUE", " nonRepudiation : TRUE"}));
}

TEST(FlagSets, PinFlagsDumpAllTwelveBits)
{
    CTX_SCOPE("FlagSets");
    PinFlags flags;
    ASSERT_TRUE(flags.parse(ctx, Der::node(Der::bits(pinFlagBits({"local", "exchangeRefData"})))));
    CardTraceRecorder cardTrace;
    {
        CwlThInvocation scope("Test::dump");
        flags.dump(&scope);
    }
    const std::vector<std::string> lines = cardTrace.messages();
    // In contrast to the key usage, clear bits are listed as well, so the line index equals the
    // bit number. The count is asserted first because lines up to index 11 are accessed.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], " case_sensitive : FALSE");
    EXPECT_EQ(lines[1], "          local : TRUE");
    EXPECT_EQ(lines[10], "confidentiality : FALSE");
    EXPECT_EQ(lines[11], "exchangeRefData : TRUE");
}

TEST(FlagSets, NonBitStringsAreRefusedWithEachSetsText)
{
    CTX_SCOPE("FlagSets");
    // One node serves all three sets, so a difference between the texts comes from the set and not
    // from the input. PinFlags starts its text with a capital letter, the other two don't.
    const ASN1Object octets = Der::node(Der::octets("01"));
    EXPECT_FALSE(PinFlags().parse(ctx, octets));
    EXPECT_EQ(errorText(), "No bit-string");
    EXPECT_FALSE(KeyUsageFlags().parse(ctx, octets));
    EXPECT_EQ(errorText(), "no bit-string");
    EXPECT_FALSE(CommonObjectFlags().parse(ctx, octets));
    EXPECT_EQ(errorText(), "no bit-string");
}

}  // namespace
