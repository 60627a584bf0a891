// Alternative names read once, as general names (SubjectAltNameSIGI), with the German otherName
// form (SubjectAltName) a view beside that reading, and the slots each fills in the container.
#include "x509/extensions/Extensions.h"

#include "asn1/BaseException.h"
#include "catalogs/ManageLanguage.h"
#include "x509/extensions/support/ExtensionDer.h"

#include <gtest/gtest.h>

namespace {

using der::atv;
using der::ctxCons;
using der::ctxPrim;
using der::germanName;
using der::name;
using der::rdn;
using der::seq;

// The expected refusal texts are German and attribute types are compared with their catalog names,
// so the German catalog is loaded once, before the first case runs.
class SubjectAltNameTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
};

ByteBuffer rfc822(const std::string& address)
{
    // The context tag [1] stands in place of the string type's own identifier, so the text octets
    // follow the length directly, with no inner string element.
    return ctxPrim(1, fromText(address));
}

// The list with its identifier 30 made the primitive 10: the octets of names, but no list.
ByteBuffer primitiveList(ByteBuffer list)
{
    // Only the constructed bit 0x20 goes: 0x30 becomes 0x10 while length and content stay, so the
    // length still fits. The list comes by value, which leaves the caller's buffer as it was, and
    // it must hold at least its identifier octet.
    list[0] = 0x10;
    return list;
}

// The message of what the German reading throws for the value.
std::string germanReading(const ByteBuffer& value)
{
    // The result of init is dropped here; a reading that throws nothing gives "<no exception>",
    // whether it returned true or false. The identifier is dotted for the DER writer and separated
    // by blanks for the reader.
    return thrownText([&value] { SubjectAltName().init(der::parse(der::extension("2.5.29.17", value)), "2 5 29 17"); });
}

// Two names with one attribute each must give two attribute records in the order of the list, and
// the throwing and the quiet reading must agree on them.
TEST_F(SubjectAltNameTest, GermanFormGivesOneAttributePerName)
{
    SubjectAltName reading;
    const ByteBuffer value = seq({germanName("2.5.4.3", der::t61("Anna")), germanName("2.5.4.4", der::t61("B"))});
    ASSERT_TRUE(reading.init(der::parse(der::extension("2.5.29.17", value)), "2 5 29 17"));
    EXPECT_TRUE(reading.available);
    ASSERT_EQ(reading.attributes.size(), 2u);
    EXPECT_EQ(reading.attributes[0].type.oid, "2 5 4 3");
    EXPECT_EQ(reading.attributes[0].type.name, getOidName("2 5 4 3"));
    // The expected value is the type name and then the octets in hex, two for each letter: A is 00
    // 41, n is 00 6E, a is 00 61. A blank follows each octet, so the text ends in one, and a
    // comparison without it would fail.
    EXPECT_EQ(reading.attributes[0].values, std::vector<std::string>{"T61STRING 00 41 00 6E 00 6E 00 61 "});
    EXPECT_EQ(reading.attributes[1].type.oid, "2 5 4 4");

    // initIfGerman runs on a fresh object, so nothing left by init above can make these checks
    // pass.
    SubjectAltName quiet;
    ASSERT_TRUE(quiet.initIfGerman(der::parse(der::extension("2.5.29.17", value)), "2 5 29 17"));
    EXPECT_TRUE(quiet.available);
    ASSERT_EQ(quiet.attributes.size(), 2u);
    EXPECT_EQ(quiet.attributes[1].type.oid, "2 5 4 4");
    EXPECT_EQ(quiet.attributes[0].values, reading.attributes[0].values);
}

// Each row is refused for one fault, and the text after setExtnValue tells how far the reading had
// come. The throwing reading must name that step; the quiet one must refuse the same value without
// an exception.
TEST_F(SubjectAltNameTest, OtherFormsAreRefusedWithTheirStep)
{
    // These two pieces are right in themselves. Rows whose fault lies in the otherName around them
    // build it by hand, because germanName always writes the complete, well-formed structure.
    const ByteBuffer type = der::oid("0.2.262.1.10.3.0");
    const ByteBuffer cn = atv("2.5.4.3", der::t61("Anna"));
    // The first rows move inwards: list, otherName, [0] wrapper (val2), name (val3), RDN (val4),
    // attribute (val5), its type and value (val6). In "wrapper of two" the type and the [0] are
    // right but the [0] holds a name and a NULL, so the text ends in val2. In the padded rows an
    // octet 0x80 leads a subidentifier: 0x80 0x03 still carries 3, but with a needless group of
    // zero bits that the encoding rules forbid.
    const MessageCase cases[] = {
        {"value no SEQUENCE", der::integer({1}), "!!! SEQ erwartet für SubjectAltName.setExtnValue"},
        {"value no ASN.1", bytes({0xFF}), "!!! SEQ erwartet für SubjectAltName.setExtnValue"},
        {"rfc822Name", seq({rfc822("a@example.org")}), "!!! [0] erwartet für SubjectAltName.setExtnValue"},
        {"otherName without value", seq({ctxCons(0, type)}), "!!! size zu klein für SubjectAltName.setExtnValue"},
        {"otherName type no OID", seq({ctxCons(0, der::cat({der::integer({1}), ctxCons(0, seq({}))}))}),
         "!!! OID erwartet für SubjectAltName.setExtnValue"},
        {"other otherName type", seq({der::otherName("1.3.6.1.4.1.311.20.2.3", der::utf8("a@b"))}),
         "!!! OID nicht unterstützt"},
        {"value wrapper [1]", seq({ctxCons(0, der::cat({type, ctxCons(1, name({rdn({cn})}))}))}),
         "!!! [0] erwartet für SubjectAltName.setExtnValue val2"},
        {"wrapper of two", seq({ctxCons(0, der::cat({type, ctxCons(0, der::cat({name({rdn({cn})}), der::null()}))}))}),
         "!!! size ist zu klein für SubjectAltName.setExtnValue val2"},
        {"name no SEQUENCE", seq({der::otherName("0.2.262.1.10.3.0", der::set({rdn({cn})}))}),
         "!!! SEQ erwartet für SubjectAltName.setExtnValue val3"},
        {"two RDNs", seq({der::otherName("0.2.262.1.10.3.0", name({rdn({cn}), rdn({cn})}))}),
         "!!! size ist zu klein für SubjectAltName.setExtnValue val3"},
        {"RDN no SET", seq({der::otherName("0.2.262.1.10.3.0", name({seq({cn})}))}),
         "!!! SET erwartet für SubjectAltName.setExtnValue val4"},
        {"two attributes in the RDN", seq({der::otherName("0.2.262.1.10.3.0", name({rdn({cn, cn})}))}),
         "!!! size ist zu klein für SubjectAltName.setExtnValue val4"},
        {"attribute no SEQUENCE", seq({der::otherName("0.2.262.1.10.3.0", name({der::set({der::set({})})}))}),
         "!!! SEQ erwartet für SubjectAltName.setExtnValue val5"},
        {"attribute of three", seq({der::otherName("0.2.262.1.10.3.0", name({rdn({seq({der::oid("2.5.4.3"),
                                    der::t61("A"), der::t61("B")})})}))}),
         "!!! size ist zu klein für SubjectAltName.setExtnValue val6"},
        {"attribute type no OID", seq({der::otherName("0.2.262.1.10.3.0", name({rdn({seq({der::integer({3}),
                                       der::t61("A")})})}))}),
         "!!! OID erwartet für SubjectAltName.setExtnValue val6.0"},
        {"PrintableString value", seq({germanName("2.5.4.3", der::printable("Anna"))}),
         "!!! T61 erwartet für SubjectAltName.setExtnValue val6.1"},
        // Every element in the one identifier DER gives it, and types as OBJECT IDENTIFIERs in DER:
        // what the type name alone would take (another class, a padded identifier) is no view.
        {"attribute type padded",
         seq({der::otherName("0.2.262.1.10.3.0", name({rdn({seq({bytes({0x06, 0x04, 0x55, 0x04, 0x80, 0x03}), der::t61("Hans")})})}))}),
         "!!! OID erwartet für SubjectAltName.setExtnValue val6.0"},
        {"type-id padded", seq({ctxCons(0, der::cat({bytes({0x06, 0x08, 0x02, 0x82, 0x06, 0x80, 0x01, 0x0A, 0x03, 0x00}),
                                                     ctxCons(0, name({rdn({cn})}))}))}),
         "!!! OID nicht unterstützt"},
        {"name an APPLICATION 16", seq({der::otherName("0.2.262.1.10.3.0", der::tlv(0x70, rdn({cn})))}),
         "!!! SEQ erwartet für SubjectAltName.setExtnValue val3"},
        {"RDN an APPLICATION 17", seq({der::otherName("0.2.262.1.10.3.0", name({der::tlv(0x71, cn)}))}),
         "!!! SET erwartet für SubjectAltName.setExtnValue val4"},
        {"attribute a [16]",
         seq({der::otherName("0.2.262.1.10.3.0", name({rdn({der::tlv(0xB0, der::cat({der::oid("2.5.4.3"), der::t61("A")}))})}))}),
         "!!! SEQ erwartet für SubjectAltName.setExtnValue val5"},
        {"value a [20]", seq({germanName("2.5.4.3", der::tlv(0x94, fromText("Anna")))}),
         "!!! T61 erwartet für SubjectAltName.setExtnValue val6.1"},
        {"second name wrong", seq({germanName("2.5.4.3", der::t61("A")), rfc822("a@example.org")}),
         "!!! [0] erwartet für SubjectAltName.setExtnValue"},
        // What the general-names reading takes as an otherName of unknown form is none.
        {"element after the value", seq({ctxCons(0, der::cat({type, ctxCons(0, name({rdn({cn})})), ctxPrim(2, fromText("evil.com"))}))}),
         "!!! Elemente nach dem Wert für SubjectAltName.setExtnValue"},
        {"class PRIVATE", seq({der::tlv(0xE0, der::cat({type, ctxCons(0, name({rdn({cn})}))}))}),
         "!!! [0] erwartet für SubjectAltName.setExtnValue"},
        {"class APPLICATION", seq({der::tlv(0x60, der::cat({type, ctxCons(0, name({rdn({cn})}))}))}),
         "!!! [0] erwartet für SubjectAltName.setExtnValue"},
        {"value wrapper primitive", seq({ctxCons(0, der::cat({type, ctxPrim(0, name({rdn({cn})}))}))}),
         "!!! [0] erwartet für SubjectAltName.setExtnValue val2"},
        // The value is read whole and in DER.
        {"a second list after the first", der::cat({seq({germanName("2.5.4.3", der::t61("A"))}), seq({rfc822("a@example.org")})}),
         "!!! SEQ erwartet für SubjectAltName.setExtnValue"},
        {"a name's length in the long form", seq({der::withBerLength(germanName("2.5.4.3", der::t61("A")), der::BerLength::LongForm)}),
         "!!! SEQ erwartet für SubjectAltName.setExtnValue"},
    };
    // Both entry points run on the same encoding, so a check added to one reading and not to the
    // other shows up as a failing row, named by its label.
    for (const MessageCase& c : cases) {
        EXPECT_EQ(germanReading(c.encoding), c.message) << c.label;
        // the reading of a certificate: the same refusal without the exception
        SubjectAltName quiet;
        // The inner check covers the result and the outer one the absence of a BaseException. Were
        // the call made bare, a throw would end the whole test at this row and hide the rows after
        // it.
        EXPECT_EQ(thrownText([&] {
                      EXPECT_FALSE(quiet.initIfGerman(der::parse(der::extension("2.5.29.17", c.encoding)), "2 5 29 17"));
                  }),
                  "<no exception>")
            << c.label;
        // In the row "second name wrong" the first name is well formed, and the object must still
        // not be available: one bad name refuses the whole list.
        EXPECT_FALSE(quiet.available) << c.label;
    }
    // An empty list has no name that could break the form, so it counts as German in both
    // readings: init throws nothing, and initIfGerman returns true and marks the object available.
    // The container cases rely on this when they expect slot 2 filled for an empty SEQUENCE.
    EXPECT_EQ(germanReading(seq({})), "<no exception>");
    SubjectAltName empty;
    EXPECT_TRUE(empty.initIfGerman(der::parse(der::extension("2.5.29.17", seq({}))), "2 5 29 17"));
    EXPECT_TRUE(empty.available);
}

// One list mixes an rfc822Name with an otherName whose attribute is a PrintableString. The German
// reading refuses both, while the general-names reading takes them side by side.
TEST_F(SubjectAltNameTest, PlainReadingTakesEveryGeneralNameForm)
{
    SubjectAltNameSIGI reading;
    const ByteBuffer value = seq({rfc822("a@example.org"), germanName("2.5.4.3", der::printable("Anna"))});
    ASSERT_TRUE(reading.init(der::parse(der::extension("2.5.29.18", value)), "2 5 29 18"));
    EXPECT_TRUE(reading.available);
    ASSERT_EQ(reading.names.names.size(), 2u);
    EXPECT_EQ(reading.names.names[0].rfc822Name, "a@example.org");
    EXPECT_TRUE(reading.names.names[1].hasOtherName);
    // The otherName keeps its type identifier, in the form with blanks, so a caller can still tell
    // a German name from other otherNames after this reading.
    EXPECT_EQ(reading.names.names[1].otherName.type.oid, "0 2 262 1 10 3 0");
}

// Failure comes in two kinds, and callers must handle both: a list with a bad element throws, a
// value that is no list makes init return false.
TEST_F(SubjectAltNameTest, PlainReadingFailures)
{
    const ByteBuffer badForms[] = {
        seq({ctxPrim(9, fromText("x"))}),   // no general-name form
        seq({ctxPrim(0, fromText("x"))}),   // otherName that is not constructed (OtherNameError)
        seq({ctxCons(4, seq({der::set({der::integer({1})})}))}),  // attribute that is no SEQUENCE
    };
    // The three faults lie at different depths, yet all must end in the same BaseException text.
    // thrownText catches nothing but a BaseException, so another exception type leaving init would
    // fail the test instead of matching.
    for (const ByteBuffer& value : badForms) {
        SubjectAltNameSIGI reading;
        EXPECT_EQ(thrownText([&] { reading.init(der::parse(der::extension("2.5.29.17", value)), "2 5 29 17"); }),
                  "Fehler bei GeneralNames")
            << toHex(value);
        EXPECT_FALSE(reading.available);
    }
    // Content that is no ASN.1 value, or a value of another type than the constructed SEQUENCE
    // (no list, a SET): false, without an exception.
    for (const ByteBuffer& value : {bytes({0xFF}), primitiveList(seq({rfc822("a@example.org")})),
                                    der::set({rfc822("a@example.org")})}) {
        // A new object for each value keeps the check of available honest: it cannot reflect the
        // outcome of an earlier value.
        SubjectAltNameSIGI reading;
        // init is called without thrownText, so an exception would itself fail the test; a plain
        // false is the one accepted answer.
        EXPECT_FALSE(reading.init(der::parse(der::extension("2.5.29.17", value)), "2 5 29 17")) << toHex(value);
        EXPECT_FALSE(reading.available);
    }
}

// One container case: a single extension entry, the slots it must fill and whether it must appear
// in unknownExtensions instead.
struct SlotCase {
    const char* label;
    const char* dottedOid;
    ByteBuffer value;
    // Slot numbers in ascending order, because the test collects them that way and compares the
    // vectors as they stand. In the rows below, 2 and 3 are the German view and the general names
    // of the subject, 6 and 7 those of the issuer.
    std::vector<int> filledSlots;
    // True in exactly the rows whose filledSlots is empty: an entry is either read into a slot or
    // listed, so nothing in a certificate disappears unnoticed.
    bool listed;
};

// The general names decide whether the entry is read at all, and the German view comes only on
// top. No row expects slot 2 without 3, or 6 without 7.
TEST_F(SubjectAltNameTest, ContainerReadsTheGeneralNamesAndKeepsTheGermanViewBeside)
{
    const ByteBuffer anna = germanName("2.5.4.3", der::t61("Anna"));
    const ByteBuffer annaList = seq({anna});
    // A rfc822Name fills 3 alone and a German name fills 2 and 3. The row with class PRIVATE
    // changes the identifier in a copy of anna to 0xE0: the general names still take it, the
    // German view does not, so only 3 is left.
    const SlotCase cases[] = {
        {"German form", "2.5.29.17", annaList, {2, 3}, false},
        {"PrintableString value", "2.5.29.17", seq({germanName("2.5.4.3", der::printable("Anna"))}), {3}, false},
        {"rfc822Name", "2.5.29.17", seq({rfc822("a@example.org")}), {3}, false},
        {"empty SEQUENCE", "2.5.29.17", seq({}), {2, 3}, false},
        // An otherName of unknown form to the general names is no German name.
        {"German form followed by a dNSName",
         "2.5.29.17",
         seq({ctxCons(0, der::cat({der::oid("0.2.262.1.10.3.0"), ctxCons(0, name({rdn({atv("2.5.4.3", der::t61("Anna"))})})),
                                   ctxPrim(2, fromText("evil.com"))}))}),
         {3},
         false},
        {"German form in the class PRIVATE", "2.5.29.17", [&] { ByteBuffer e = anna; e[0] = 0xE0; return seq({e}); }(), {3}, false},
        // A value not whole or not in DER: neither reading, the entry listed.
        {"a second list", "2.5.29.17", der::cat({annaList, seq({rfc822("a@example.org")})}), {}, true},
        {"an indefinite list", "2.5.29.17", der::withBerLength(annaList, der::BerLength::Indefinite), {}, true},
        {"an indefinite list followed by a dNSName", "2.5.29.17",
         der::cat({der::withBerLength(seq({rfc822("a@example.org")}), der::BerLength::Indefinite), ctxPrim(2, fromText("evil.com"))}),
         {}, true},
        {"a German name's length in the long form", "2.5.29.17", seq({der::withBerLength(anna, der::BerLength::LongForm)}), {}, true},
        {"neither reading", "2.5.29.17", bytes({0xFF}), {}, true},
        {"bad general name", "2.5.29.17", seq({ctxPrim(9, fromText("x"))}), {}, true},
        {"primitive list", "2.5.29.17", primitiveList(seq({rfc822("a@example.org")})), {}, true},
        {"primitive empty list", "2.5.29.17", bytes({0x10, 0x00}), {}, true},
        {"German form in a primitive list", "2.5.29.17", primitiveList(seq({germanName("2.5.4.3", der::t61("Anna"))})), {},
         true},
        {"issuer, German form", "2.5.29.18", annaList, {6, 7}, false},
        {"issuer, rfc822Name", "2.5.29.18", seq({rfc822("a@example.org")}), {7}, false},
        {"issuer, empty SEQUENCE", "2.5.29.18", seq({}), {6, 7}, false},
        {"issuer, a second list", "2.5.29.18", der::cat({annaList, annaList}), {}, true},
        {"issuer, primitive list", "2.5.29.18", primitiveList(seq({rfc822("a@example.org")})), {}, true},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.label);
        Extensions extensions;
        // parse must return true even in the rows where the entry cannot be read; such an entry is
        // no failure of the whole list.
        ASSERT_TRUE(extensions.parse(nullptr, der::parse(seq({der::extension(c.dottedOid, c.value)}))));
        std::vector<int> filled;
        // All slots are looked at, not just the expected ones, so an entry that also lands in a
        // foreign slot fails the comparison.
        for (int i = 0; i < Extensions::SLOT_COUNT; ++i)
            if (extensions.slot(i))
                filled.push_back(i);
        EXPECT_EQ(filled, c.filledSlots);
        // With one entry per container the count is 1 or 0; a 1 beside a filled slot would mean
        // the entry was both read and listed.
        EXPECT_EQ(extensions.unknownExtensions.size(), c.listed ? 1u : 0u);
    }
}

// Looks into the slots instead of only counting them: subject and issuer names from one container
// must not be mixed up, and a repeated extension must not replace the first.
TEST_F(SubjectAltNameTest, SlotsHoldTheReadNames)
{
    Extensions extensions;
    ASSERT_TRUE(extensions.parse(
        nullptr, der::parse(seq({der::extension("2.5.29.17", seq({germanName("2.5.4.3", der::t61("Anna"))})),
                                 der::extension("2.5.29.18", seq({rfc822("ca@example.org")}))}))));
    ASSERT_TRUE(extensions.subjectAltName);
    ASSERT_EQ(extensions.subjectAltName->attributes.size(), 1u);
    // rfind with position 0 can match at the start only, so this tests the prefix and leaves the
    // octets after it to the German-form test.
    EXPECT_EQ(extensions.subjectAltName->attributes[0].values.at(0).rfind("T61STRING ", 0), 0u);
    ASSERT_TRUE(extensions.issuerAltNameSIGI);
    EXPECT_EQ(extensions.issuerAltNameSIGI->names.names.at(0).rfc822Name, "ca@example.org");

    // A second subjectAltName of the German form after one the general names took: no view of
    // it, listed as the duplicate it is.
    Extensions twice;
    ASSERT_TRUE(twice.parse(nullptr, der::parse(seq({der::extension("2.5.29.17", seq({rfc822("a@example.org")})),
                                                     der::extension("2.5.29.17", seq({germanName("2.5.4.3", der::t61("Anna"))}))}))));
    EXPECT_FALSE(twice.subjectAltName);
    ASSERT_TRUE(twice.subjectAltNameSIGI);
    EXPECT_EQ(twice.subjectAltNameSIGI->names.names.at(0).rfc822Name, "a@example.org");
    // Only the second entry is counted; the first was read into its slot.
    EXPECT_EQ(twice.unknownExtensions.size(), 1u);
}

} // namespace
