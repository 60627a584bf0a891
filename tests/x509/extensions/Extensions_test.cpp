// The extension container: slots, unrecognised entries, clear and copies, and the dispatch of a
// list of extension entries with its trace lines.
#include "x509/extensions/Extensions.h"

#include "catalogs/ManageLanguage.h"
#include "x509/extensions/support/ExtensionDer.h"

#include "support/ScratchDir.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <typeinfo>

namespace {

using der::encodingOf;
using der::extension;
using der::seq;

// Asks slot() for each index from 0 to SLOT_COUNT - 1 and keeps those that answer non-null, so the
// result is ascending and can be compared with a literal list such as {0, 4}.
std::vector<int> filledSlots(const Extensions& extensions)
{
    std::vector<int> filled;
    for (int i = 0; i < Extensions::SLOT_COUNT; ++i)
        if (extensions.slot(i))
            filled.push_back(i);
    return filled;
}

std::vector<std::string> unknownOids(const Extensions& extensions)
{
    std::vector<std::string> oids;
    for (const UnknownExtension& unknown : extensions.unknownExtensions)
        oids.push_back(unknown.oid.oid);
    return oids;
}

// Not critical; its value encodes as 30 03 02 01 05, a SEQUENCE holding the INTEGER 5, which the
// tests compare as "3003020105".
ByteBuffer unknownEntry()
{
    return extension("1.2.3.4", seq({der::integer({5})}));
}

// Carries an explicit TRUE between identifier and value, so the value is the third element here.
// The value encodes as 13 01 78, a PrintableString "x".
ByteBuffer criticalUnknownEntry()
{
    return extension("1.2.3.5", true, der::printable("x"));
}

ByteBuffer germanAltNameEntry(const char* dottedOid)
{
    return extension(dottedOid, seq({der::germanName("2.5.4.3", der::t61("Anna"))}));
}

ByteBuffer rfc822AltNameEntry(const char* dottedOid)
{
    return extension(dottedOid, seq({der::ctxPrim(1, fromText("a@example.org"))}));
}

// Slots 0, 2, 3, 4 and 7 filled (2 the German view beside the general names of 3) and two
// unrecognised entries.
Extensions filledContainer()
{
    Extensions extensions;
    const bool parsed = extensions.parse(
        nullptr, der::parse(seq({der::keyUsageEntry(), germanAltNameEntry("2.5.29.17"), der::basicConstraintsEntry(),
                                 rfc822AltNameEntry("2.5.29.18"), unknownEntry(), criticalUnknownEntry()})));
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns a container. A failure here is therefore reported while the calling
    // test runs on with whatever was parsed.
    EXPECT_TRUE(parsed);
    EXPECT_EQ(filledSlots(extensions), (std::vector<int>{0, 2, 3, 4, 7}));
    EXPECT_EQ(extensions.unknownExtensions.size(), 2u);
    return extensions;
}

class ExtensionsTest : public testing::Test {
protected:
    // Runs once before the first test of the suite. The catalogue is loaded into the one
    // ManageLanguage instance, so all tests of the suite share it and none of them may count on
    // another language.
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
};

TEST_F(ExtensionsTest, NewContainerIsEmpty)
{
    const Extensions extensions;
    EXPECT_EQ(filledSlots(extensions), std::vector<int>{});
    // An index just outside either end gives null and not an access out of bounds, so callers may
    // probe slot() without checking the range first.
    EXPECT_EQ(extensions.slot(-1), nullptr);
    EXPECT_EQ(extensions.slot(Extensions::SLOT_COUNT), nullptr);
    EXPECT_TRUE(extensions.unknownExtensions.empty());
}

TEST_F(ExtensionsTest, SlotOrder)
{
    Extensions extensions;
    // The members are set directly, without the parser, so that only the mapping from slot number
    // to member is checked. Four samples from the first slot to number 28 would show a member
    // inserted or moved in between, which would shift the numbers other code relies on.
    extensions.keyUsage = std::make_unique<KeyUsage>();
    extensions.issuerAltNameSIGI = std::make_unique<SubjectAltNameSIGI>();
    extensions.nameConstraints = std::make_unique<NameConstraints>();
    extensions.additionalInformation = std::make_unique<AdditionalInformation>();
    EXPECT_EQ(extensions.slot(0), extensions.keyUsage.get());
    EXPECT_EQ(extensions.slot(7), extensions.issuerAltNameSIGI.get());
    EXPECT_EQ(extensions.slot(14), extensions.nameConstraints.get());
    EXPECT_EQ(extensions.slot(28), extensions.additionalInformation.get());
}

TEST_F(ExtensionsTest, ClearKeepsTheUnrecognisedEntries)
{
    Extensions extensions = filledContainer();
    // clear() releases the slot objects only. A caller that wants the list of unrecognised entries
    // gone too has to assign an empty container, as AssigningAnEmptyContainerEmptiesTheTarget
    // does.
    extensions.clear();
    EXPECT_EQ(filledSlots(extensions), std::vector<int>{});
    EXPECT_EQ(unknownOids(extensions), (std::vector<std::string>{"1 2 3 4", "1 2 3 5"}));
}

TEST_F(ExtensionsTest, SelfAssignmentChangesNothing)
{
    Extensions extensions = filledContainer();
    // The address is kept to show that the object itself survives. An assignment that first
    // released its own slots and then copied from the source would read freed objects here, and
    // one that cloned them would change the address.
    const Extension* keyUsage = extensions.slot(0);
    // Assigning through a reference makes source and target the same object without the plain "x =
    // x" that compilers warn about.
    const Extensions& alias = extensions;
    extensions = alias;
    EXPECT_EQ(extensions.slot(0), keyUsage);
    EXPECT_TRUE(extensions.keyUsage->digitalSignature);
    EXPECT_EQ(filledSlots(extensions), (std::vector<int>{0, 2, 3, 4, 7}));
    EXPECT_EQ(unknownOids(extensions), (std::vector<std::string>{"1 2 3 4", "1 2 3 5"}));
}

TEST_F(ExtensionsTest, CopyIsIndependentOfItsSource)
{
    // Held by pointer so that the source can be destroyed halfway through the test while both
    // copies live on.
    auto source = std::make_unique<Extensions>(filledContainer());
    const Extensions copy(*source);
    Extensions assigned;
    // The target gets entries of its own before the assignment. If the assignment appended and did
    // not replace, the list would hold three unknown entries and not the two expected below.
    assigned.parse(nullptr, der::parse(seq({extension("2.5.29.19", seq({})), unknownEntry()})));
    assigned = *source;
    // The copy constructor and the copy assignment go through the same checks.
    const Extensions* const targets[] = {&copy, &assigned};
    for (const Extensions* target : targets) {
        for (int i = 0; i < Extensions::SLOT_COUNT; ++i) {
            SCOPED_TRACE(i);
            // Fatal on a mismatch, because the lines below dereference both sides once the source
            // slot is known to be filled.
            ASSERT_EQ(target->slot(i) != nullptr, source->slot(i) != nullptr);
            if (source->slot(i)) {
                // A different address with the same dynamic type means that each slot was cloned
                // as its own class: neither shared with the source nor cut down to the base class
                // Extension.
                EXPECT_NE(target->slot(i), source->slot(i));
                EXPECT_EQ(typeid(*target->slot(i)), typeid(*source->slot(i)));
            }
        }
        ASSERT_EQ(target->unknownExtensions.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const UnknownExtension& copied = target->unknownExtensions[i];
            const UnknownExtension& original = source->unknownExtensions[i];
            EXPECT_EQ(copied.oid.oid, original.oid.oid);
            EXPECT_EQ(copied.oid.name, original.oid.name);
            EXPECT_EQ(copied.lines, original.lines);
            EXPECT_EQ(toHex(encodingOf(copied.value)), toHex(encodingOf(original.value)));
        }
    }
    // From here on a copy that still pointed into the source would read freed memory, so the
    // values are read again only after the source is gone.
    source.reset();
    for (const Extensions* target : targets) {
        EXPECT_TRUE(target->keyUsage->nonRepudiation);
        // extnValue keeps the enclosing OCTET STRING: 04 04 around the BIT STRING 03 02 06 C0. Six
        // unused bits leave two, and C0 sets both, digitalSignature and nonRepudiation. The value
        // of an unknown entry, checked below, is the content without that wrapper.
        EXPECT_EQ(toHex(encodingOf(target->keyUsage->extnValue)), "0404030206c0");
        EXPECT_EQ(target->subjectAltName->attributes.at(0).type.oid, "2 5 4 3");
        EXPECT_TRUE(target->basicConstraints->cA);
        EXPECT_EQ(target->issuerAltNameSIGI->names.names.at(0).rfc822Name, "a@example.org");
        EXPECT_EQ(toHex(encodingOf(target->unknownExtensions[0].value)), "3003020105");
    }
}

TEST_F(ExtensionsTest, AssigningAnEmptyContainerEmptiesTheTarget)
{
    Extensions extensions = filledContainer();
    // Unlike clear(), assignment takes over the source's list of unknown entries as well, so an
    // empty source leaves nothing behind.
    extensions = Extensions();
    EXPECT_EQ(filledSlots(extensions), std::vector<int>{});
    EXPECT_TRUE(extensions.unknownExtensions.empty());
}

TEST_F(ExtensionsTest, EmptyListAndNonSequence)
{
    Extensions extensions;
    // A list without entries is a valid result, not a failure: parse() returns true and fills
    // nothing.
    EXPECT_TRUE(extensions.parse(nullptr, der::parse(seq({}))));
    EXPECT_EQ(filledSlots(extensions), std::vector<int>{});
    EXPECT_TRUE(extensions.unknownExtensions.empty());

    Extensions filled = filledContainer();
    const Extension* keyUsage = filled.slot(0);
    // parse() returns false when the outer value is no SEQUENCE. The SET below holds a key usage
    // that would otherwise decode, so the outer type alone decides. In both cases the container
    // keeps what it had, down to the same key usage object.
    EXPECT_FALSE(filled.parse(nullptr, der::parse(der::integer({1}))));
    EXPECT_FALSE(filled.parse(nullptr, der::parse(der::set({der::keyUsageEntry()}))));
    EXPECT_EQ(filled.slot(0), keyUsage);
    EXPECT_EQ(filledSlots(filled), (std::vector<int>{0, 2, 3, 4, 7}));
    EXPECT_EQ(filled.unknownExtensions.size(), 2u);
}

TEST_F(ExtensionsTest, RecognisedAndUnrecognisedEntries)
{
    Extensions extensions;
    ASSERT_TRUE(extensions.parse(nullptr, der::parse(seq({der::keyUsageEntry(), der::basicConstraintsEntry(),
                                                          unknownEntry(), criticalUnknownEntry()}))));
    EXPECT_EQ(filledSlots(extensions), (std::vector<int>{0, 4}));
    EXPECT_TRUE(extensions.keyUsage->digitalSignature);
    // The path length is held as text, so a limit of zero is "0" and can be told from an absent
    // one.
    EXPECT_EQ(extensions.basicConstraints->pathLenConstraint, "0");
    ASSERT_EQ(unknownOids(extensions), (std::vector<std::string>{"1 2 3 4", "1 2 3 5"}));

    const UnknownExtension& plain = extensions.unknownExtensions[0];
    // Where the identifier has no name of its own, its number form stands in as the name.
    EXPECT_EQ(plain.oid.name, L"1 2 3 4");
    EXPECT_EQ(toHex(encodingOf(plain.value)), "3003020105");
    ASSERT_EQ(plain.lines.size(), 1u);
    std::ostringstream dump;
    // The stored line is the dump of the whole OCTET STRING, while value holds only what is inside
    // it. The expected text is produced with the same traverseFull() call, so the layout of the
    // dump is not fixed here.
    der::parse(der::octets(seq({der::integer({5})}))).traverseFull(dump, {});
    EXPECT_EQ(plain.lines[0], dump.str());

    // Critical: the value is the OCTET STRING's content, not the BOOLEAN's.
    const UnknownExtension& critical = extensions.unknownExtensions[1];
    EXPECT_EQ(toHex(encodingOf(critical.value)), "130178");
}

TEST_F(ExtensionsTest, FirstEntryOfAnIdentifierWins)
{
    Extensions extensions;
    // The second key usage is 03 02 05 20: five unused bits leave three, and 20 sets the last of
    // them, bit 2, keyEncipherment. It neither replaces nor extends the first one. It goes to the
    // unknown list under its own identifier, so the repetition stays visible to whoever reads the
    // container.
    ASSERT_TRUE(extensions.parse(
        nullptr, der::parse(seq({der::keyUsageEntry(), extension("2.5.29.15", der::bitString(5, {0x20}))}))));
    EXPECT_TRUE(extensions.keyUsage->digitalSignature);
    EXPECT_FALSE(extensions.keyUsage->keyEncipherment);
    ASSERT_EQ(unknownOids(extensions), std::vector<std::string>{"2 5 29 15"});
    EXPECT_EQ(toHex(encodingOf(extensions.unknownExtensions[0].value)), "03020520");
}

TEST_F(ExtensionsTest, EntryWhoseDecodingThrowsIsListed)
{
    Extensions extensions;
    // The key usage value is an OCTET STRING where a BIT STRING belongs. The failure stays within
    // that entry: parse() still returns true and the basic constraints after it reach slot 4.
    ASSERT_TRUE(extensions.parse(
        nullptr, der::parse(seq({extension("2.5.29.15", der::octets(bytes({0x06, 0xC0}))), der::basicConstraintsEntry()}))));
    EXPECT_EQ(filledSlots(extensions), std::vector<int>{4});
    EXPECT_EQ(unknownOids(extensions), std::vector<std::string>{"2 5 29 15"});
}

// An entry whose class does not decode its value, whether it throws or leaves its object
// unavailable, is listed as unknown with its criticality: never an absent extension. The
// extensions a certification path acts on are read in DER only.
TEST_F(ExtensionsTest, EntryItsClassDoesNotDecodeIsListed)
{
    const ByteBuffer keyUsage = der::bitString(6, {0xC0});
    // Rewrites the key usage 03 02 06 C0 as 03 81 02 06 C0. The length is still 2 but is written
    // in the long form, which BER allows and DER forbids for lengths below 128. The loop starts at
    // 2 to skip the original tag and length.
    ByteBuffer longLength = der::cat({bytes({0x03, 0x81}), bytes({keyUsage.size() - 2})});
    for (int i = 2; i < keyUsage.size(); ++i)
        longLength.append(keyUsage[i]);
    Extensions extensions;
    // Each entry fails for a different reason: a model identifier that is not the expected one, a
    // length form outside DER, a stray octet behind a complete SEQUENCE, and the permitted
    // subtrees [0] given twice.
    ASSERT_TRUE(extensions.parse(
        nullptr,
        der::parse(seq({extension("1.3.6.1.4.1.8301.3.5", true, seq({der::oid("1.2.3")})),      // another model
                        extension("2.5.29.15", longLength),                                       // a length not in DER
                        extension("2.5.29.19", der::cat({seq({der::boolean(true)}), bytes({0})})),  // an octet after it
                        extension("2.5.29.30", seq({der::ctxCons(0, seq({seq({der::ctxPrim(2, fromText("a.test"))})})),
                                                    der::ctxCons(0, seq({seq({der::ctxPrim(2, fromText("b.test"))})}))}))}))));
    EXPECT_TRUE(filledSlots(extensions).empty());
    EXPECT_EQ(unknownOids(extensions),
              (std::vector<std::string>{"1 3 6 1 4 1 8301 3 5", "2 5 29 15", "2 5 29 19", "2 5 29 30"}));
    // These entries have a readable frame, so they keep the criticality they came with. Only an
    // entry whose frame or flag cannot be read is made critical regardless.
    EXPECT_TRUE(extensions.unknownExtensions[0].critical);
    EXPECT_FALSE(extensions.unknownExtensions[1].critical);
}

// Every BOOLEAN of the extensions is read in DER alone, the one octet FF or 00, by one reading:
// the criticality of a known and of an unknown entry, the CA flag, the liability-limitation flag
// and the full age of a declaration of majority. Any other shape (BER's 01 for TRUE, another
// octet, two octets, none) cannot be read: as a criticality it counts as critical, as a value it
// makes its extension unreadable, listed and neither TRUE nor FALSE.
TEST_F(ExtensionsTest, EveryBooleanIsReadInDerAlone)
{
    enum Reading { READ_FALSE, READ_TRUE, UNREADABLE };
    const struct {
        const char* content;
        Reading reading;
    } shapes[] = {{"FF", READ_TRUE},    {"00", READ_FALSE},   {"01", UNREADABLE}, {"80", UNREADABLE},
                  {"FF FF", UNREADABLE}, {"FF 00", UNREADABLE}, {"", UNREADABLE}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(std::string("01 [") + shape.content + "]");
        // The raw content is wrapped in tag 01 with its own length, so "FF FF" becomes 01 02 FF FF
        // and the empty string 01 00.
        const ByteBuffer flag = der::tlv(0x01, fromHex(shape.content));
        // Only a readable FALSE makes an entry not critical; an unreadable flag counts like TRUE.
        const bool critical = shape.reading != READ_FALSE;
        Extensions extensions;
        // The same flag is used five times: as the criticality of a known and of an unknown entry,
        // then as a value inside three extensions. The first two are built by hand because the
        // flag has to be set octet by octet.
        ASSERT_TRUE(extensions.parse(
            nullptr, der::parse(seq({seq({der::oid("2.5.29.15"), flag, der::octets(der::bitString(6, {0xC0}))}),
                                     seq({der::oid("1.2.3.5"), flag, der::octets(der::printable("x"))}),
                                     extension("2.5.29.19", seq({flag})), extension("0.2.262.1.10.12", flag),
                                     extension("1.3.36.8.3.5", der::ctxCons(1, der::cat({flag, der::printable("DE")})))}))));
        // The key usage is decoded for every shape. An unreadable criticality raises the entry to
        // critical but does not keep a sound value out of its slot.
        ASSERT_TRUE(extensions.keyUsage);
        EXPECT_EQ(extensions.keyUsage->critical, critical);
        ASSERT_FALSE(extensions.unknownExtensions.empty());
        EXPECT_EQ(extensions.unknownExtensions[0].oid.oid, "1 2 3 5");
        EXPECT_EQ(extensions.unknownExtensions[0].critical, critical);
        if (shape.reading == UNREADABLE) {
            EXPECT_EQ(unknownOids(extensions), (std::vector<std::string>{"1 2 3 5", "2 5 29 19", "0 2 262 1 10 12", "1 3 36 8 3 5"}));
            EXPECT_FALSE(extensions.basicConstraints);
            EXPECT_FALSE(extensions.liabilityLimitationFlag);
            EXPECT_FALSE(extensions.declarationOfMajority);
            for (std::size_t i = 1; i < extensions.unknownExtensions.size(); ++i)
                EXPECT_TRUE(extensions.unknownExtensions[i].valueUnread) << i;
            continue;
        }
        const bool value = shape.reading == READ_TRUE;
        EXPECT_EQ(unknownOids(extensions), std::vector<std::string>{"1 2 3 5"});
        ASSERT_TRUE(extensions.basicConstraints && extensions.liabilityLimitationFlag && extensions.declarationOfMajority);
        EXPECT_EQ(extensions.basicConstraints->cA, value);
        EXPECT_EQ(extensions.liabilityLimitationFlag->flag, value);
        EXPECT_TRUE(extensions.declarationOfMajority->hasFullAgeAtCountry);
        EXPECT_EQ(extensions.declarationOfMajority->fullAge, value);
    }
}

// Entries of the second identifiers of the liability-limitation flag and the admission are
// taken by their classes, not listed; a neighbouring identifier is listed.
TEST_F(ExtensionsTest, SecondIdentifiersAreRecognised)
{
    Extensions extensions;
    ASSERT_TRUE(extensions.parse(
        nullptr, der::parse(seq({extension("0.2.262.1.10.12.0", der::boolean(true)),
                                 extension("1.3.36.8.3.3", seq({seq({})})),
                                 extension("0.2.262.1.10.12.1", der::boolean(true))}))));
    EXPECT_EQ(unknownOids(extensions), std::vector<std::string>{"0 2 262 1 10 12 1"});
}

// The positions matter: 0 is an empty SEQUENCE, 1 an INTEGER, 2 an identifier without a value, 3 a
// key usage and 4 an unknown entry that reads. The trace test expects the index 4 in its lines, so
// inserting an entry here changes what it must look for.
ByteBuffer listWithMalformedEntries()
{
    return seq({seq({}), der::integer({1}), seq({der::oid("1.2.3.6")}), der::keyUsageEntry(), unknownEntry()});
}

TEST_F(ExtensionsTest, MalformedEntriesAreListedAndLaterOnesParsed)
{
    Extensions extensions;
    ASSERT_TRUE(extensions.parse(nullptr, der::parse(listWithMalformedEntries())));
    EXPECT_EQ(filledSlots(extensions), std::vector<int>{0});
    // The first two entries offer no identifier and are listed under an empty one; the third is
    // named because its first element can be read. The key usage is missing from the list since it
    // reached its slot.
    EXPECT_EQ(unknownOids(extensions), (std::vector<std::string>{"", "", "1 2 3 6", "1 2 3 4"}));
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(extensions.unknownExtensions[i].entryUnread && extensions.unknownExtensions[i].critical) << i;
    EXPECT_FALSE(extensions.unknownExtensions[3].entryUnread || extensions.unknownExtensions[3].critical);
}

// An entry that is not Extension ::= SEQUENCE { extnID OBJECT IDENTIFIER, critical BOOLEAN
// DEFAULT FALSE, extnValue OCTET STRING } in DER cannot be read: whatever its identifier and its
// flag say, no class takes it (a key usage whose value reads stays out of its slot), and it is
// listed as critical with its value unread, under its identifier where its first element is one
// in DER (a NameConstraints in a SET is still known as one, and binds as one that cannot be
// read). The shapes with an explicit FALSE show that the shape alone makes the entry critical;
// an explicit FALSE in the frame stays readable, and not critical.
TEST_F(ExtensionsTest, AnEntryThatIsNoExtensionCannotBeReadAndIsCritical)
{
    const ByteBuffer value = der::octets(der::bitString(6, {0xC0}));
    const ByteBuffer isTrue = der::boolean(true);
    const ByteBuffer isFalse = der::boolean(false);
    const ByteBuffer null = fromHex("05 00");
    const struct {
        const char* what;
        std::function<ByteBuffer(const ByteBuffer& id)> entry;
        FrameFault fault;
        // The expected faults also fix the order of the checks. With the right number of elements,
        // the identifier is judged before the flag and the flag before the value: {id, value,
        // FALSE} reports NO_BOOLEAN although its last element is no OCTET STRING either, and
        // {value, id} reports NO_IDENTIFIER.
        bool named = true;  // its first element is the identifier
    } shapes[] = {
        {"four elements flagged TRUE", [&](const ByteBuffer& id) { return seq({id, isTrue, value, null}); },
         FrameFault::ELEMENT_COUNT},
        {"four elements flagged FALSE", [&](const ByteBuffer& id) { return seq({id, isFalse, value, null}); },
         FrameFault::ELEMENT_COUNT},
        {"two elements, the flag TRUE and no value", [&](const ByteBuffer& id) { return seq({id, isTrue}); },
         FrameFault::NO_OCTET_STRING},
        {"the identifier alone", [&](const ByteBuffer& id) { return seq({id}); }, FrameFault::ELEMENT_COUNT},
        {"the value a NULL", [&](const ByteBuffer& id) { return seq({id, null}); }, FrameFault::NO_OCTET_STRING},
        {"the value an INTEGER after FALSE", [&](const ByteBuffer& id) { return seq({id, isFalse, der::integer({0})}); },
         FrameFault::NO_OCTET_STRING},
        {"the value a constructed OCTET STRING",
         [&](const ByteBuffer& id) { return seq({id, der::tlv(0x24, value)}); }, FrameFault::NO_OCTET_STRING},
        {"FALSE after the value", [&](const ByteBuffer& id) { return seq({id, value, isFalse}); }, FrameFault::NO_BOOLEAN},
        {"TRUE after the value", [&](const ByteBuffer& id) { return seq({id, value, isTrue}); }, FrameFault::NO_BOOLEAN},
        {"the flag an INTEGER", [&](const ByteBuffer& id) { return seq({id, der::integer({0}), value}); },
         FrameFault::NO_BOOLEAN},
        {"the identifier missing", [&](const ByteBuffer&) { return seq({isTrue, value}); }, FrameFault::NO_IDENTIFIER,
         false},
        {"the identifier after the value", [&](const ByteBuffer& id) { return seq({value, id}); },
         FrameFault::NO_IDENTIFIER, false},
        {"a SET", [&](const ByteBuffer& id) { return der::set({id, value}); }, FrameFault::NO_SEQUENCE},
        {"a primitive 10", [&](const ByteBuffer& id) { return der::tlv(0x10, der::cat({id, value})); },
         FrameFault::NO_SEQUENCE, false},
        {"no SEQUENCE", [&](const ByteBuffer&) { return value; }, FrameFault::NO_SEQUENCE, false},
    };
    // One identifier with a class and one without, so that a broken frame is seen to end the same
    // way for both.
    for (const char* dotted : {"2.5.29.15", "1.2.3.5"}) {
        const ByteBuffer id = der::oid(dotted);
        std::string spaced = dotted;
        std::replace(spaced.begin(), spaced.end(), '.', ' ');
        for (const auto& shape : shapes) {
            SCOPED_TRACE(spaced + ": " + shape.what);
            const ByteBuffer entry = shape.entry(id);
            ExtensionFrame frame;
            // The frame reader is called directly because the container shows only that an entry
            // was unread, not which fault was found.
            EXPECT_EQ(readExtensionFrame(der::parse(entry), frame), shape.fault);
            Extensions extensions;
            // A broken entry does not fail the list: parse() returns true and the entry is
            // reported through the unknown list.
            ASSERT_TRUE(extensions.parse(nullptr, der::parse(seq({entry}))));
            EXPECT_EQ(filledSlots(extensions), std::vector<int>{});
            ASSERT_EQ(extensions.unknownExtensions.size(), 1u);
            const UnknownExtension& listed = extensions.unknownExtensions[0];
            EXPECT_TRUE(listed.entryUnread);
            EXPECT_TRUE(listed.critical);
            EXPECT_TRUE(listed.valueUnread);
            EXPECT_EQ(listed.identifierUnread, !shape.named);
            EXPECT_EQ(listed.oid.oid, shape.named ? spaced : "");
            EXPECT_EQ(listed.lines.size(), 1u);
        }
        // The frame as it should be, with the default left out or FALSE and TRUE written out.
        const struct {
            const char* what;
            ByteBuffer entry;
            bool critical;
        } frames[] = {{"no flag", seq({id, value}), false},
                      {"FALSE", seq({id, isFalse, value}), false},
                      {"TRUE", seq({id, isTrue, value}), true}};
        for (const auto& [what, entry, critical] : frames) {
            SCOPED_TRACE(spaced + ": " + what);
            Extensions extensions;
            ASSERT_TRUE(extensions.parse(nullptr, der::parse(seq({entry}))));
            const bool keyUsage = spaced == "2 5 29 15";
            EXPECT_EQ(filledSlots(extensions), keyUsage ? std::vector<int>{0} : std::vector<int>{});
            if (keyUsage) {
                EXPECT_EQ(extensions.keyUsage->critical, critical);
                continue;
            }
            ASSERT_EQ(extensions.unknownExtensions.size(), 1u);
            EXPECT_FALSE(extensions.unknownExtensions[0].entryUnread || extensions.unknownExtensions[0].valueUnread);
            EXPECT_EQ(extensions.unknownExtensions[0].critical, critical);
        }
    }
}

TEST_F(ExtensionsTest, TraceLinesOnlyWhenTheScopeIsTraced)
{
    ScratchDir dir;
    // The name is looked up and not spelled out, so the expected trace line follows whatever name
    // the program uses for key usage.
    const std::string name = wstring2string(getOidName("2 5 29 15"));
    {
        // Each capture lives in its own block, so the first is closed before the second one opens
        // its file.
        TraceCapture capture(dir / "traced.txt");
        Extensions extensions;
        ASSERT_TRUE(extensions.parse(nullptr, der::parse(listWithMalformedEntries())));
        // The second call is there for the last expected line, the one reporting that the object
        // is no SEQUENCE.
        EXPECT_FALSE(extensions.parse(nullptr, der::parse(der::integer({1}))));
        const std::string text = capture.text();
        for (const std::string& line : {std::string("try parse 0"), std::string("try parse 4"),
                                        "parse keyUsage " + name, std::string("Parse unbekannte Extension [4] 1 2 3 4"),
                                        std::string("parsed"), std::string("fertig"),
                                        std::string("Extensions Object keine SEQUENCE.")})
            EXPECT_TRUE(capture.hasLine(line)) << line;
        std::size_t unreadable = 0;
        // The newlines on both sides make only whole lines count. The search resumes one character
        // after the start of a match, so the newline that closes one line can open the next and
        // adjacent lines are both counted. Entries 0, 1 and 2 of the list give the three hits.
        for (std::size_t at = text.find("\nkeine Extension: nicht lesbar, kritisch\n"); at != std::string::npos;
             at = text.find("\nkeine Extension: nicht lesbar, kritisch\n", at + 1))
            ++unreadable;
        EXPECT_EQ(unreadable, 3u);
        // The dump of an unknown entry must follow its heading directly, indented by 27 spaces
        // before the opening bracket.
        EXPECT_NE(text.find("\nParse unbekannte Extension [4] 1 2 3 4\n" + std::string(27, ' ') + "["),
                  std::string::npos);
    }
    {
        TraceCapture capture(dir / "untraced.txt");
        // Leaves tracing on for everything except Extensions::parse. It is set once the capture
        // exists, so it is the setting in force during the two calls below.
        ContextCpp::getInstance()->setOptions("nohdr all -Extensions::parse");
        Extensions extensions;
        ASSERT_TRUE(extensions.parse(nullptr, der::parse(listWithMalformedEntries())));
        EXPECT_FALSE(extensions.parse(nullptr, der::parse(der::integer({1}))));
        const std::string text = capture.text();
        // Some trace output must still arrive; otherwise the missing parts below would prove only
        // that nothing was recorded at all.
        EXPECT_FALSE(text.empty());
        for (const char* part : {"try parse", "parse keyUsage", "Parse unbekannte", "\nparsed\n", "nicht lesbar",
                                 "fertig", "keine SEQUENCE"})
            EXPECT_EQ(text.find(part), std::string::npos) << part;
    }
}

} // namespace

// A value that is no complete ASN.1 value (a length running past its octets), or one whose
// outer type is not the extension's own (a NULL, an INTEGER, a primitive 10 where a SEQUENCE
// belongs), is read by no class: the entry is listed as unknown, critical as it came, never taken
// as an empty extension (no policies, no key identifier, no distribution point). So is a value
// that holds a field in another class, form or tag than its own, or an element of no field: its
// content is never read as the field of that number (a [1] FF as the CA flag, a universal INTEGER
// as a date of birth). The card's serial number (ICCSN) is not in the table: its reader takes the
// value's octets as they are.
TEST_F(ExtensionsTest, AValueOfAnotherTypeIsListedAsUnknownByEveryReader)
{
    const char* const oids[] = {
        "2.5.29.15",  "2.5.29.19",  "2.5.29.32",   "2.5.29.14",   "2.5.29.33",         "2.5.29.36",
        "2.5.29.9",   "2.5.29.31",  "2.5.29.35",   "2.5.29.30",   "2.5.29.16",         "1.3.6.1.5.5.7.1.1",
        "1.3.36.8.3.1", "1.3.36.8.3.2", "1.3.36.8.3.3", "1.3.36.8.3.4", "1.3.36.8.3.5", "1.3.36.8.3.7",
        "1.3.36.8.3.8", "1.3.6.1.5.5.7.1.3", "1.3.6.1.4.1.8301.3.5", "1.3.36.8.3.15", "2.5.29.17", "2.5.29.18",
        "2.5.29.37", "0.2.262.1.10.12.0", "1.3.36.8.3.11",
    };
    struct Row {
        std::string what;
        const char* oid;
        ByteBuffer value;
    };
    std::vector<Row> rows;
    // Crosses every identifier with five wrong outer values, which gives 27 x 5 = 135 rows. In "30
    // 05 02 01" the SEQUENCE announces five octets and only two follow.
    for (const char* oid : oids)
        for (const auto& [what, value] : {std::pair{"no ASN.1", "30 05 02 01"}, std::pair{"a NULL", "05 00"},
                                          std::pair{"an INTEGER", "02 01 00"}, std::pair{"a primitive 10", "10 00"},
                                          std::pair{"a constructed [0]", "A0 00"}})
            rows.push_back({what, oid, fromHex(value)});
    // Most rows keep the tag number and alter the class or form. For field [0], 80 is the
    // primitive context tag, 40 is APPLICATION 0, C0 is private 0 and A0 is the constructed form;
    // all four have number 0, so a reader that compared only the number would accept them. Other
    // rows put a field out of order, such as the path length 02 01 01 before the CA flag 01 01 FF.
    const std::vector<Row> fields = {
        {"cA as [1]", "2.5.29.19", fromHex("30 03 81 01 FF")},
        {"cA as an OCTET STRING", "2.5.29.19", fromHex("30 03 04 01 FF")},
        {"cA after the path length", "2.5.29.19", fromHex("30 06 02 01 01 01 01 FF")},
        {"path length as [2]", "2.5.29.19", fromHex("30 06 01 01 FF 82 01 01")},
        {"key identifier as APPLICATION 0", "2.5.29.35", fromHex("30 04 40 02 0A 0B")},
        {"key identifier constructed", "2.5.29.35", fromHex("30 06 A0 04 04 02 0A 0B")},
        {"authority serial as a universal INTEGER", "2.5.29.35", fromHex("30 03 02 01 05")},
        {"notAfter as a universal BOOLEAN", "2.5.29.16", fromHex("30 03 01 01 FF")},
        {"notBefore as APPLICATION 0", "2.5.29.16",
         der::seq({der::tlv(0x40, fromText("20240101000000Z"))})},
        {"distribution point name primitive", "2.5.29.31", fromHex("30 04 30 02 80 00")},
        {"full name primitive", "2.5.29.31", fromHex("30 06 30 04 A0 02 80 00")},
        {"reasons as APPLICATION 1", "2.5.29.31", fromHex("30 06 30 04 41 02 06 40")},
        {"reasons constructed", "2.5.29.31", fromHex("30 08 30 06 A1 04 03 02 06 40")},
        {"CRL issuer primitive", "2.5.29.31", fromHex("30 04 30 02 82 00")},
        {"date of birth as a universal INTEGER", "1.3.36.8.3.5", fromHex("02 07 49 12 31 23 59 59 00")},
        {"not younger than as a private 0", "1.3.36.8.3.5", fromHex("C0 01 12")},
        {"full age with a country of another type", "1.3.36.8.3.5", fromHex("A1 04 0C 02 44 45")},
        {"admission entry's authority primitive", "1.3.36.8.3.11", fromHex("30 0A 30 08 30 06 80 02 61 62 30 00")},
        {"profession record's naming authority as APPLICATION 0", "1.3.36.8.3.11",
         fromHex("30 0E 30 0C 30 0A 30 08 30 06 60 02 30 00 30 00")},
        {"procuration country primitive", "1.3.36.8.3.2", fromHex("30 0A 81 02 44 45 A3 04 86 02 61 62")},
        {"permitted subtrees primitive", "2.5.29.30", fromHex("30 02 80 00")},
        {"key purpose as [6]", "2.5.29.37", fromHex("30 0A 86 08 2B 06 01 05 05 07 03 02")},
        {"policy information as [0]", "2.5.29.32", fromHex("30 07 A0 05 06 03 2A 03 04")},
        {"policy qualifiers as a SET", "2.5.29.32", fromHex("30 09 30 07 06 03 2A 03 04 31 00")},
        {"statement as [0]", "1.3.6.1.5.5.7.1.3", fromHex("30 0A A0 08 06 06 04 00 8E 46 01 01")},
        {"retention period as an OCTET STRING", "1.3.6.1.5.5.7.1.3",
         fromHex("30 0D 30 0B 06 06 04 00 8E 46 01 03 04 01 05")},
        {"limit amount as [2]", "1.3.36.8.3.4", fromHex("30 0B 13 03 45 55 52 82 01 05 02 01 00")},
        {"model as [6]", "1.3.6.1.4.1.8301.3.5", fromHex("30 0C 86 0A 2B 06 01 04 01 C0 6D 03 05 01")},
        {"policy constraint in a SEQUENCE as [0]", "2.5.29.36", fromHex("30 05 30 03 80 01 01")},
    };
    rows.insert(rows.end(), fields.begin(), fields.end());
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.oid) + ": " + row.what);
        Extensions extensions;
        // Every entry is sent as critical so that the flag can be seen to survive the rejection.
        // The return value is left aside, because the state of the container decides.
        extensions.parse(nullptr, der::parse(seq({extension(row.oid, true, row.value)})));
        EXPECT_EQ(filledSlots(extensions), std::vector<int>{});
        EXPECT_EQ(extensions.unknownExtensions.size(), 1u);
        // The size check above is not fatal, so that the remaining rows still run; this line
        // therefore tests for an empty list itself before reading entry 0.
        EXPECT_TRUE(!extensions.unknownExtensions.empty() && extensions.unknownExtensions[0].critical);
    }
}
