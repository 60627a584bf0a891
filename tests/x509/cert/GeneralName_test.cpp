// General names: the nine forms with their display lines, directory names in both taggings,
// lists with their failure handling, other names and the diagnostic forms.
#include "x509/cert/GeneralName.h"

#include "asn1/BaseException.h"
#include "catalogs/ManageLanguage.h"

#include "support/ErrorText.h"
#include "support/NameDer.h"

#include <gtest/gtest.h>

#include <set>

#include <sstream>

namespace {

using der::BerLength;
using der::ctxCons;
using der::ctxPrim;

// The content octets of an encoding whose length fits one octet.
ByteBuffer contentOf(const ByteBuffer& tlv)
{
    // The copy starts at index 2, behind one identifier octet and one length octet: 06 03 2A 03 04
    // gives 2A 03 04. An encoding with 128 or more content octets has further length octets, and
    // they would end up in the result. An element without content gives an empty buffer.
    ByteBuffer out;
    for (int i = 2; i < tlv.size(); ++i)
        out.append(tlv[i]);
    return out;
}

// Adds up the nine form flags, each counting 0 or 1. A sum of 1 says that exactly one form is set,
// 0 that none is, and 2 would show a flag left over from an earlier init. It does not say which
// form is set, so tests that care also look at the flag or at the display lines.
int presentForms(const GeneralName& n)
{
    return n.hasOtherName + n.hasRfc822Name + n.hasDNSName + n.hasX400Address + n.hasDirectoryName +
           n.hasEdiPartyName + n.hasUniformResourceIdentifier + n.hasIPAddress + n.hasRegisteredID;
}

std::vector<std::wstring> linesOf(const GeneralName& n)
{
    // getText fills a vector handed to it. Starting from an empty one means the comparison sees
    // this name's lines and nothing else, in their order.
    std::vector<std::wstring> lines;
    n.getText(lines);
    return lines;
}

// The German profile's otherName around a Name of this one attribute.
ByteBuffer germanName(const ByteBuffer& attribute)
{
    // One RDN with one attribute is the shape this type is read in. Cases that need two RDNs or
    // two attributes in one SET build their encoding themselves.
    return der::otherName("0.2.262.1.10.3.0", der::name({der::rdn({attribute})}));
}

// The German profile's type-id with its subidentifier 1 padded (80 01).
ByteBuffer paddedGermanName(const ByteBuffer& attribute)
{
    // Eight content octets: 02 is 0.2, 82 06 is 2*128+6 = 262, 80 01 is 1 with a superfluous
    // leading zero digit, then 10, 3 and 0. Without the 80 there would be seven. A decoder that
    // tolerated the padding would arrive at the same identifier as in germanName.
    const ByteBuffer paddedId = bytes({0x06, 0x08, 0x02, 0x82, 0x06, 0x80, 0x01, 0x0A, 0x03, 0x00});
    // Outer [0] around the type-id and an inner explicit [0] around the Name, so the padding alone
    // sets this encoding apart from a readable one.
    return ctxCons(0, der::cat({paddedId, ctxCons(0, der::name({der::rdn({attribute})}))}));
}

// An emailAddress attribute of the value.
ByteBuffer emailAttribute(const ByteBuffer& value) { return der::atv("1.2.840.113549.1.9.1", value); }

// The expected lines are German catalog texts, so the catalog has to be loaded before the first
// name is displayed. SetUpTestSuite does that once for the whole suite, and the tests share the
// loaded singleton.
class GeneralNameTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
};

// Display lines are composed of catalog texts. When this test fails along with the others, the
// catalog has changed rather than the reading of names. Identifiers are looked up with their arcs
// separated by blanks, the same notation the oid members hold.
TEST_F(GeneralNameTest, CatalogTextsPinned)
{
    EXPECT_EQ(getOidName("1 3 6 1 4 1 311 20 2 3"), L"Benutzerprinzipalname");
    EXPECT_EQ(getCertMsg(CE_IFC_SUBALT_REGID), L"Registered ID:");
    EXPECT_EQ(getCertMsg(CE_IFC_SUBALT_DIRECTORYNAME), L"Verzeichnisname:");
}

// One encoding with the lines getText must give for it. In the test of unreadable values the label
// is more than failure output: it is looked up in formKnown and so decides the expected
// formUnknown.
struct FormCase {
    const char* label;
    ByteBuffer encoding;
    // Compared as a whole, so order, trailing blanks and the empty line that closes a directory
    // name all count.
    std::vector<std::wstring> lines;
};

TEST_F(GeneralNameTest, NineFormsAndTheirLines)
{
    // Attribute labels are filled up to 13 columns before the colon: "Land" and "Name" have 4
    // letters and need 9 blanks, "Organisation" has 12 and needs one.
    const std::wstring pad(9, L' ');
    const FormCase cases[] = {
        {"rfc822Name", ctxPrim(1, fromText("a@example.org")), {L"E-Mail:a@example.org"}},
        {"dNSName", ctxPrim(2, fromText("host.example.org")), {L"DNS:host.example.org"}},
        // The values of an ORAddress as the ASN.1 dump shows them: country-name [APPLICATION 1]
        // "DE", a primitive [0] by its octets.
        {"x400Address", ctxCons(3, der::seq({der::tlv(0x61, der::printable("DE")), ctxPrim(0, bytes({0x01, 0xAB}))})),
         {L"X400:", L"DE", L"01 AB "}},
        {"iPAddress v4", ctxPrim(7, bytes({192, 168, 0, 1})), {L"IP:C0 A8 00 01 "}},
        {"iPAddress v6",
         ctxPrim(7, bytes({0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})),
         {L"IP:20 01 0D B8 00 00 00 00 00 00 00 00 00 00 00 01 "}},
        {"registeredID named", ctxPrim(8, contentOf(der::oid("1.3.6.1.4.1.311.20.2.3"))),
         {L"Registered ID:Benutzerprinzipalname (1 3 6 1 4 1 311 20 2 3)"}},
        {"registeredID unnamed", ctxPrim(8, contentOf(der::oid("1.3.6.1.4.1.99999.1"))),
         {L"Registered ID:1 3 6 1 4 1 99999 1 (1 3 6 1 4 1 99999 1)"}},
        {"uniformResourceIdentifier", ctxPrim(6, fromText("http://crl.example.org/ca.crl")),
         {L"URL:http://crl.example.org/ca.crl"}},
        // A length of 128 or more takes the long form in DER too.
        {"uniformResourceIdentifier of 200 octets", ctxPrim(6, fromText("http://" + std::string(193, 'a'))),
         {L"URL:http://" + std::wstring(193, L'a')}},
        {"otherName", der::otherName("1.3.6.1.4.1.311.20.2.3", der::utf8("anna@example.org")),
         {L"OtherName:", L"Benutzerprinzipalname:anna@example.org"}},
        // The German profile's name as its attribute; an internationalised mailbox as a mailbox.
        {"German otherName", germanName(emailAttribute(der::tlv(0x14, fromText("anna@example.org")))),
         {L"OtherName:", L"Alternativer Name (SigI):E-Mail: anna@example.org"}},
        {"SmtpUTF8Mailbox", der::otherName("1.3.6.1.5.5.7.8.9", der::utf8("j\xC3\xBCrgen@example.org")),
         {L"E-Mail:j\u00FCrgen@example.org"}},
        {"directoryName", ctxCons(4, der::sampleName()),
         {L"Verzeichnisname:", L"Land" + pad + L": DE ", L"Organisation : Beispiel GmbH ",
          L"Name" + pad + L": Anna Muster ", L""}},
        {"ediPartyName", ctxCons(5, der::ctxCons(1, der::utf8("x"))),
         {L"EDIPartyName:", L"NameAssigner: ", L"PartyName: x"}},
        {"ediPartyName with its name assigner",
         ctxCons(5, der::cat({der::ctxCons(0, der::printable("Palvorin")),
                              der::ctxCons(1, der::tlv(0x1E, bytes({0x00, 0xE4})))})),
         {L"EDIPartyName:", L"NameAssigner: Palvorin", L"PartyName: \u00E4"}},
    };
    for (const FormCase& c : cases) {
        // A new object for each case, so no flag or value can come from the case before.
        GeneralName n;
        n.init(der::parse(c.encoding));
        // The count shows that one form was recognised; the label at the start of the expected
        // lines shows which one.
        EXPECT_EQ(presentForms(n), 1) << c.label;
        EXPECT_EQ(linesOf(n), c.lines) << c.label;
        // A name in its proper encoding carries neither mark. The two are independent: an implicit
        // directoryName has formUnknown alone, a dNSName with a NUL has unreadable alone.
        EXPECT_FALSE(n.formUnknown) << c.label;
        EXPECT_FALSE(n.unreadable) << c.label;
    }
}

// A value of the IA5String, OCTET STRING and OBJECT IDENTIFIER forms in an encoding DER does not
// give it is of its form, but unreadable: no text, and a line that says so.
TEST_F(GeneralNameTest, ValuesThatDoNotDecodeInTheirFormAreUnreadable)
{
    // Tag 0x14 is TeletexString. This attribute serves as the additional one in the cases with two
    // RDNs or two attributes.
    const ByteBuffer hans = der::atv("2.5.4.3", der::tlv(0x14, fromText("Hans")));
    // The same string type as in the German otherName that NineFormsAndTheirLines reads
    // successfully. Cases built on it are therefore refused for what surrounds the attribute, not
    // for the attribute itself.
    const ByteBuffer mailOfExample = emailAttribute(der::tlv(0x14, fromText("a@example.org")));
    const FormCase cases[] = {
        {"constructed [1]", ctxCons(1, der::ia5("b@example.org")), {L"E-Mail:(nicht lesbar)"}},
        {"constructed [2] of two segments", ctxCons(2, der::cat({der::ia5("evil"), der::ia5(".com")})),
         {L"DNS:(nicht lesbar)"}},
        {"universal class, tag number 2", der::tlv(0x02, fromText("evil.com")), {L"DNS:(nicht lesbar)"}},
        {"octets beyond IA5", ctxPrim(6, fromText("http://\xC3\xA9vil.com")), {L"URL:(nicht lesbar)"}},
        {"constructed [7]", ctxCons(7, der::tlv(0x04, bytes({192, 0, 2, 1}))), {L"IP:(nicht lesbar)"}},
        {"OBJECT IDENTIFIER cut off", ctxPrim(8, bytes({0x2A, 0x86})), {L"Registered ID:(nicht lesbar)"}},
        {"OBJECT IDENTIFIER with a leading zero digit", ctxPrim(8, bytes({0x2A, 0x80, 0x01})),
         {L"Registered ID:(nicht lesbar)"}},
        // A NUL: a display would end the name there while a check reads on.
        {"dNSName with a NUL", ctxPrim(2, fromText(std::string("evil.com\0.example.org", 20))), {L"DNS:(nicht lesbar)"}},
        {"rfc822Name with a NUL", ctxPrim(1, fromText(std::string("a@evil.com\0x", 12))), {L"E-Mail:(nicht lesbar)"}},
        // Octets of UTF-8: shown as their text, marked as no host name, read by no check.
        {"dNSName of UTF-8 octets", ctxPrim(2, fromText("biztos\xC3\xADt\xC3\xA1s.hu")),
         {L"DNS:biztos\u00EDt\u00E1s.hu (kein g\u00FCltiger Hostname)"}},
        // Anything after the one element the form holds: never read as its first element.
        {"directoryName of two Names", ctxCons(4, der::cat({der::name({der::rdn({der::atv("2.5.4.10", der::printable("Good"))})}),
                                                             der::name({der::rdn({der::atv("2.5.4.10", der::printable("Evil"))})})})),
         {L"Verzeichnisname:", L"(nicht lesbar)", L""}},
        {"otherName with an element after its value",
         ctxCons(0, der::cat({der::oid("1.3.6.1.4.1.311.20.2.3"), ctxCons(0, der::utf8("anna@example.org")), der::utf8("evil")})),
         {L"OtherName:", L"(nicht lesbar)"}},
        {"otherName with two values",
         ctxCons(0, der::cat({der::oid("1.3.6.1.4.1.311.20.2.3"), ctxCons(0, der::cat({der::utf8("anna@example.org"),
                                                                                        der::utf8("evil")}))})),
         {L"OtherName:", L"(nicht lesbar)"}},
        {"otherName carrying a dNSName after its value",
         ctxCons(0, der::cat({der::oid("1.3.6.1.4.1.311.20.2.3"), ctxCons(0, der::utf8("anna@example.org")),
                              ctxPrim(2, fromText("evil.com"))})),
         {L"OtherName:", L"(nicht lesbar)"}},
        {"otherName whose value is a [1]",
         ctxCons(0, der::cat({der::oid("1.3.6.1.4.1.311.20.2.3"), ctxCons(1, der::utf8("anna@example.org"))})),
         {L"OtherName:", L"(nicht lesbar)"}},
        // A type-id that is no OBJECT IDENTIFIER in DER may name any type.
        {"otherName whose type-id is padded", paddedGermanName(mailOfExample),
         {L"OtherName:", L"(nicht lesbar)"}},
        {"otherName whose type-id is empty",
         ctxCons(0, der::cat({bytes({0x06, 0x00}), ctxCons(0, der::utf8("a@example.org"))})),
         {L"OtherName:", L"(nicht lesbar)"}},
        // The German profile's type and SmtpUTF8Mailbox in another shape than their own.
        {"German otherName with the address as IA5String", germanName(emailAttribute(der::ia5("a@example.org"))),
         {L"OtherName:", L"(nicht lesbar)"}},
        {"German otherName with the address as UTF8String", germanName(emailAttribute(der::utf8("a@example.org"))),
         {L"OtherName:", L"(nicht lesbar)"}},
        {"German otherName of two RDNs",
         der::otherName("0.2.262.1.10.3.0", der::name({der::rdn({hans}), der::rdn({mailOfExample})})),
         {L"OtherName:", L"(nicht lesbar)"}},
        {"German otherName of two attributes in one SET",
         der::otherName("0.2.262.1.10.3.0", der::name({der::rdn({hans, mailOfExample})})), {L"OtherName:", L"(nicht lesbar)"}},
        {"German otherName whose attribute type is padded",
         germanName(der::seq({bytes({0x06, 0x04, 0x55, 0x04, 0x80, 0x03}), der::tlv(0x14, fromText("Hans"))})),
         {L"OtherName:", L"(nicht lesbar)"}},
        {"German otherName whose Name is a SET", der::otherName("0.2.262.1.10.3.0", der::set({der::rdn({mailOfExample})})),
         {L"OtherName:", L"(nicht lesbar)"}},
        {"German otherName whose RDN is an APPLICATION 17",
         der::otherName("0.2.262.1.10.3.0", der::seq({der::tlv(0x71, mailOfExample)})), {L"OtherName:", L"(nicht lesbar)"}},
        {"SmtpUTF8Mailbox as IA5String", der::otherName("1.3.6.1.5.5.7.8.9", der::ia5("a@example.org")),
         {L"OtherName:", L"(nicht lesbar)"}},
        {"SmtpUTF8Mailbox without '@'", der::otherName("1.3.6.1.5.5.7.8.9", der::utf8("a.example.org")),
         {L"OtherName:", L"(nicht lesbar)"}},
        {"SmtpUTF8Mailbox without a local part", der::otherName("1.3.6.1.5.5.7.8.9", der::utf8("@example.org")),
         {L"OtherName:", L"(nicht lesbar)"}},
        {"SmtpUTF8Mailbox of malformed UTF-8", der::otherName("1.3.6.1.5.5.7.8.9", der::utf8("\xC3@example.org")),
         {L"OtherName:", L"(nicht lesbar)"}},
        // A length DER does not allow, of the name or of anything in it: read as if it were DER,
        // the name would stand for the one DER writes otherwise.
        {"dNSName's length in the long form", der::withBerLength(ctxPrim(2, fromText("evil.com")), BerLength::LongForm),
         {L"DNS:(nicht lesbar)"}},
        {"rfc822Name's length with a leading zero octet",
         der::withBerLength(ctxPrim(1, fromText("a@evil.com")), BerLength::LeadingZero), {L"E-Mail:(nicht lesbar)"}},
        {"uniformResourceIdentifier's length in the long form",
         der::withBerLength(ctxPrim(6, fromText("http://evil.com")), BerLength::LongForm), {L"URL:(nicht lesbar)"}},
        {"iPAddress's length in the long form", der::withBerLength(ctxPrim(7, bytes({192, 0, 2, 1})), BerLength::LongForm),
         {L"IP:(nicht lesbar)"}},
        {"registeredID's length in the long form",
         der::withBerLength(ctxPrim(8, contentOf(der::oid("1.3.6.1.4.1.99999.1"))), BerLength::LongForm),
         {L"Registered ID:(nicht lesbar)"}},
        {"x400Address in the indefinite form", der::withBerLength(ctxCons(3, der::seq({})), BerLength::Indefinite),
         {L"X400:(nicht lesbar)"}},
        {"otherName in the indefinite form",
         der::withBerLength(der::otherName("1.3.6.1.4.1.311.20.2.3", der::utf8("anna@example.org")), BerLength::Indefinite),
         {L"OtherName:", L"(nicht lesbar)"}},
        {"otherName whose value's length is in the long form",
         ctxCons(0, der::cat({der::oid("1.3.6.1.4.1.311.20.2.3"),
                              ctxCons(0, der::withBerLength(der::utf8("anna@example.org"), BerLength::LongForm))})),
         {L"OtherName:", L"(nicht lesbar)"}},
        {"directoryName in the indefinite form", der::withBerLength(ctxCons(4, der::sampleName()), BerLength::Indefinite),
         {L"Verzeichnisname:", L"(nicht lesbar)", L""}},
        {"directoryName whose RDN's length is in the long form",
         ctxCons(4, der::name({der::withBerLength(der::rdn({der::atv("2.5.4.10", der::printable("Evil"))}), BerLength::LongForm)})),
         {L"Verzeichnisname:", L"(nicht lesbar)", L""}},
    };
    // Well-formed in their form, their values cannot be read; the others' form is a guess.
    const std::set<std::string> formKnown = {"octets beyond IA5", "OBJECT IDENTIFIER cut off",
                                             "OBJECT IDENTIFIER with a leading zero digit", "dNSName with a NUL",
                                             "rfc822Name with a NUL", "dNSName of UTF-8 octets"};
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.label);
        GeneralName n;
        // None of these encodings makes init throw. It records the problem in the object, so one
        // such name does not end the reading of a list, unlike an unknown tag or a primitive
        // directoryName.
        n.init(der::parse(c.encoding));
        EXPECT_TRUE(n.unreadable);
        // A label missing from formKnown means the form is expected to be a guess: "constructed
        // [1]" is not in the set and expects true, "dNSName with a NUL" is and expects false. A
        // new or renamed case has to be matched with the set.
        EXPECT_EQ(n.formUnknown, formKnown.count(c.label) == 0);
        // The form's flag is set although its value cannot be read, so code that asks for a
        // dNSName learns that there is one. The tag number alone picks the form: 02 of the
        // universal class still counts as a dNSName.
        EXPECT_EQ(presentForms(n), 1);
        // No value may be left behind for a check to compare with. This holds even for the dNSName
        // of UTF-8 octets, whose text appears in the display line while the member stays empty.
        EXPECT_TRUE(n.dNSName.empty() && n.rfc822Name.empty() && n.uniformResourceIdentifier.empty() && n.iPAddress.empty() &&
                    n.registeredID.oid.empty() && n.x400Address.empty() && n.directoryName.attributes.empty());
        EXPECT_EQ(linesOf(n), c.lines);
        // Read again as a readable name, the marks go.
        n.init(der::parse(ctxPrim(2, fromText("host"))));
        // The same object is used again on purpose: init has to reset both marks, or a good name
        // would inherit them from the bad one before it.
        EXPECT_FALSE(n.unreadable);
        EXPECT_FALSE(n.formUnknown);
    }
}

// An x400Address holds an ORAddress (its [3] implicit): standard attributes, then optionally
// domain-defined attributes (SEQUENCE) and extension attributes (SET). An ediPartyName holds an
// EDIPartyName (its [5] implicit): optionally nameAssigner [0], then partyName [1], each the
// explicit tag of one DirectoryString. Anything else, a name of another form after them too, is
// a form that is a guess.
TEST_F(GeneralNameTest, X400AddressAndEdiPartyNameInTheirOwnForms)
{
    // 0x61 is the APPLICATION class (0x40), the constructed bit (0x20) and tag number 1.
    const ByteBuffer country = der::tlv(0x61, der::printable("DE"));  // country-name [APPLICATION 1]
    // Well-formed on its own. Placed inside or after another form's content, it must not be taken
    // for a name of the certificate.
    const ByteBuffer evilHost = ctxPrim(2, fromText("evil.com"));
    // The [1] wraps a complete UTF8String, as an explicit tag does. The implicit variant among the
    // cases puts the text directly under the [1] and is expected to count as a guess.
    const ByteBuffer party = ctxCons(1, der::utf8("evil.com"));
    const ByteBuffer assigner = ctxCons(0, der::printable("Palvorin"));
    const struct {
        const char* label;
        ByteBuffer encoding;
        // False where the content matches the form's own structure completely; one element too
        // many, missing or out of order makes it true.
        bool formUnknown;
    } cases[] = {
        {"ORAddress of standard attributes", ctxCons(3, der::seq({country})), false},
        {"ORAddress of no standard attributes", ctxCons(3, der::seq({})), false},
        {"ORAddress with domain-defined attributes", ctxCons(3, der::cat({der::seq({country}), der::seq({})})), false},
        {"ORAddress with extension attributes", ctxCons(3, der::cat({der::seq({}), der::set({})})), false},
        {"ORAddress with both", ctxCons(3, der::cat({der::seq({}), der::seq({}), der::set({})})), false},
        {"ORAddress followed by a dNSName", ctxCons(3, der::cat({der::seq({}), evilHost})), true},
        {"ORAddress followed by a second SET", ctxCons(3, der::cat({der::seq({}), der::set({}), der::set({})})), true},
        {"ORAddress of its parts in the wrong order", ctxCons(3, der::cat({der::seq({}), der::set({}), der::seq({})})), true},
        {"ORAddress without standard attributes", ctxCons(3, der::set({})), true},
        {"empty x400Address", ctxCons(3, ByteBuffer()), true},
        {"x400Address of a dNSName", ctxCons(3, evilHost), true},
        {"EDIPartyName of partyName", ctxCons(5, party), false},
        {"EDIPartyName of nameAssigner and partyName", ctxCons(5, der::cat({assigner, party})), false},
        {"EDIPartyName followed by a dNSName", ctxCons(5, der::cat({party, evilHost})), true},
        {"EDIPartyName of nameAssigner alone", ctxCons(5, assigner), true},
        {"EDIPartyName of its parts in the wrong order", ctxCons(5, der::cat({party, assigner})), true},
        {"EDIPartyName with partyName implicit", ctxCons(5, ctxPrim(1, fromText("evil.com"))), true},
        {"EDIPartyName with partyName an IA5String", ctxCons(5, ctxCons(1, der::ia5("evil.com"))), true},
        {"EDIPartyName with partyName of two strings", ctxCons(5, ctxCons(1, der::cat({der::utf8("a"), der::utf8("b")}))), true},
        {"empty ediPartyName", ctxCons(5, ByteBuffer()), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        GeneralName n;
        n.init(der::parse(c.encoding));
        // Even with content that does not fit, the outer tag still decides the form, and init does
        // not throw.
        EXPECT_EQ(presentForms(n), 1);
        EXPECT_EQ(n.formUnknown, c.formUnknown);
        // Guards against the embedded evilHost being picked up: a [2] inside a [3] or [5] must not
        // turn into a host name.
        EXPECT_FALSE(n.hasDNSName);
    }
}

TEST_F(GeneralNameTest, InitClearsTheFlagsOfTheFormBefore)
{
    GeneralName n;
    n.init(der::parse(ctxPrim(2, fromText("host"))));
    // Second init on the same object, without a reset by the caller. If the flags were only ever
    // added, both forms would now be set.
    n.init(der::parse(ctxPrim(6, fromText("http://x"))));
    EXPECT_FALSE(n.hasDNSName);
    EXPECT_TRUE(n.hasUniformResourceIdentifier);

    // These values only select the encoding and label the failure message. 0x89 is the context
    // class with number 9, one past the last form. In 0x9F the low five bits are all ones, so the
    // number follows in the next octet: 0x21 is 33.
    for (int tag : {0x89, 0x9F}) {  // [9], and an identifier of more than one octet
        const ByteBuffer encoding = tag == 0x9F ? bytes({0x9F, 0x21, 0x01, 0x00}) : ctxPrim(9, bytes({0}));
        try {
            n.init(der::parse(encoding));
            ADD_FAILURE() << "no exception for " << tag;
        } catch (const BaseException& e) {
            EXPECT_STREQ(e.what(), "!!! GeneralNames id Fehler");
        }
        // The first round enters with the flag of the URI still set, so a count of 0 shows that
        // init clears the flags before it throws. A caller that catches the exception finds no
        // form from the previous name.
        EXPECT_EQ(presentForms(n), 0);
    }
}

TEST_F(GeneralNameTest, DirectoryNameExplicitOrImplicit)
{
    const ByteBuffer name = der::sampleName();
    GeneralName explicitName, implicitName;
    // Explicit: the [4] holds the whole Name with its SEQUENCE header.
    explicitName.init(der::parse(ctxCons(4, name)));
    // Implicit: the [4] stands in place of the SEQUENCE header and holds the RDNs directly.
    // contentOf needs the sample name to stay below 128 content octets.
    implicitName.init(der::parse(ctxCons(4, contentOf(name))));
    // Fatal assertions, because the loop below indexes three attributes in both lists.
    ASSERT_EQ(explicitName.directoryName.attributes.size(), 3u);
    ASSERT_EQ(implicitName.directoryName.attributes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(explicitName.directoryName.attributes[i].type.oid, implicitName.directoryName.attributes[i].type.oid);
        EXPECT_EQ(explicitName.directoryName.attributes[i].values, implicitName.directoryName.attributes[i].values);
    }
    EXPECT_TRUE(implicitName.hasDirectoryName);
    // DER has no implicit directoryName (a Name is a CHOICE): shown as read, its form a guess.
    EXPECT_FALSE(explicitName.formUnknown);
    // formUnknown without unreadable: the attributes are there and can be displayed, but code
    // relying on the form can tell that the encoding was not the proper one.
    EXPECT_TRUE(implicitName.formUnknown);
    EXPECT_FALSE(implicitName.unreadable);

    // Content that is neither a Name nor the RDNs of one: the second attempt's exception.
    GeneralName neither;
    try {
        // A SEQUENCE and a SET as in a Name, but a bare string where the SEQUENCE of type and
        // value belongs, so both readings fail at the attribute.
        neither.init(der::parse(ctxCons(4, der::seq({der::set({der::printable("x")})}))));
        ADD_FAILURE() << "no exception";
    } catch (const BaseException& e) {
        EXPECT_STREQ(e.what(), "AttributTypeAndValue::parse");
    }
    // The flag is not left set when reading fails, so it never stands for a name without content.
    EXPECT_FALSE(neither.hasDirectoryName);

    // Primitive encodings carry octets, not a name: the Name inside, the [4] itself.
    ByteBuffer primitiveName = name;
    // Clears the constructed bit, 0x30 to 0x10, and leaves all other octets alone. The change is
    // made on a copy because the loop below still needs the original.
    primitiveName[0] = 0x10;
    for (const ByteBuffer& encoding : {ctxCons(4, primitiveName), ctxPrim(4, contentOf(name))}) {
        GeneralName primitive;
        try {
            primitive.init(der::parse(encoding));
            ADD_FAILURE() << "no exception: " << toHex(encoding);
        } catch (const BaseException& e) {
            EXPECT_STREQ(e.what(), "!!! directoryName nicht konstruiert");
        }
        EXPECT_FALSE(primitive.hasDirectoryName);
    }
}

TEST_F(GeneralNameTest, OtherNameFailuresAreTheirOwnExceptionType)
{
    // The encoding is the complete [0] element, handed to OtherName directly and not through
    // GeneralName.
    struct Case {
        ByteBuffer encoding;
        const char* message;
    };
    // One case for each check in set. The primitive [0] has no elements either, yet it reports the
    // missing SEQUENCE, so that check comes before the count. The messages are compared octet by
    // octet, so the umlaut must be encoded here as it is in the parser's source.
    const Case cases[] = {
        {ctxPrim(0, bytes({1})), "!!! SEQ erwartet für OtherName"},
        {ctxCons(0, der::oid("1.2.3")), "!!! SEQ falsche Anzahl Elemente für OtherName"},
        {ctxCons(0, der::cat({der::integer({1}), ctxCons(0, der::utf8("x"))})), "!!! OID erwartet für OtherName"},
    };
    for (const Case& c : cases) {
        OtherName other;
        // A marker that shows whether a failing set touches the object.
        other.value = L"kept";
        try {
            other.set(der::parse(c.encoding));
            ADD_FAILURE() << "no exception: " << c.message;
        } catch (const OtherNameError& e) {
            // Only OtherNameError is caught here; an exception of another, unrelated type would
            // leave the test body and fail it.
            EXPECT_STREQ(e.what(), c.message);
        }
        // After a failure the old value is still there and the type is still empty: set stores
        // nothing until its checks have passed.
        EXPECT_EQ(other.value, L"kept");
        EXPECT_TRUE(other.type.oid.empty());
    }

    OtherName empty;
    empty.value = L"old";
    // The inner [0] is present but empty. The count of two elements is right, so this is accepted,
    // and the old value is replaced by an empty one instead of being kept.
    empty.set(der::parse(ctxCons(0, der::cat({der::oid("1.2.3"), ctxCons(0, {})}))));
    EXPECT_EQ(empty.type.oid, "1 2 3");
    EXPECT_EQ(empty.value, L"");

    OtherName printable;
    // The value may be a PrintableString as well; it is not tied to UTF8String.
    printable.set(der::parse(der::otherName("1.2.3", der::printable("abc"))));
    EXPECT_EQ(printable.value, L"abc");
}

TEST_F(GeneralNameTest, ListStopsAtTheFirstBadName)
{
    // The third name has an unknown tag and the fourth is good. Reading has to stop at the third,
    // so "late" must not show up in any result.
    const ASN1Object list = der::parse(der::seq({ctxPrim(2, fromText("host")), ctxPrim(6, fromText("http://x")),
                                                 ctxPrim(9, bytes({0})), ctxPrim(2, fromText("late"))}));
    GeneralNames direct;
    try {
        direct.init(list);
        ADD_FAILURE() << "no exception";
    } catch (const BaseException& e) {
        EXPECT_STREQ(e.what(), "!!! GeneralNames id Fehler");
    }
    // The names read before the bad one stay in the list. Since available stays false, that flag
    // and not the size tells whether a list is complete.
    EXPECT_EQ(direct.names.size(), 2u);
    EXPECT_FALSE(direct.available);

    // Provides the ctx that tryInit reports its errors to.
    CTX_SCOPE("test");
    GeneralNames tried;
    // Five leftover entries: a result of 2 rather than 7 shows that the list is emptied before
    // reading.
    tried.names.resize(5);
    // The exception that init let through becomes a false result and an error text here.
    EXPECT_FALSE(tried.tryInit(ctx, list));
    EXPECT_EQ(errorText(), "Exception beim parsen.");
    ASSERT_EQ(tried.names.size(), 2u);
    EXPECT_TRUE(tried.names[0].hasDNSName);
    EXPECT_TRUE(tried.names[1].hasUniformResourceIdentifier);
    EXPECT_FALSE(tried.available);

    // A good list replaces what was there.
    const ASN1Object good = der::parse(der::seq({ctxPrim(1, fromText("a@example.org"))}));
    // Neither the two names of the failed attempt nor its false available may survive; a list that
    // was only appended to would now have three names.
    EXPECT_TRUE(tried.tryInit(ctx, good));
    EXPECT_TRUE(tried.available);
    ASSERT_EQ(tried.names.size(), 1u);
    std::vector<std::wstring> lines;
    tried.getText(lines);
    EXPECT_EQ(lines, std::vector<std::wstring>{L"E-Mail:a@example.org"});

}

// A list under any tag, constructed: the primitive form of the same octets is no list of names.
TEST_F(GeneralNameTest, ListInPrimitiveFormIsRefused)
{
    const ByteBuffer names = der::seq({ctxPrim(2, fromText("evil.com"))});
    ByteBuffer primitive = names;
    // 0x30 to 0x10: the SEQUENCE tag without its constructed bit, every other octet unchanged.
    primitive[0] = 0x10;
    CTX_SCOPE("test");
    // A primitive SEQUENCE, a primitive [1] and a primitive SEQUENCE without content. The last
    // shows that an empty element is not let through as an empty list.
    for (const ByteBuffer& encoding : {primitive, ctxPrim(1, contentOf(names)), bytes({0x10, 0x00})}) {
        GeneralNames list;
        EXPECT_FALSE(list.tryInit(ctx, der::parse(encoding))) << toHex(encoding);
        EXPECT_FALSE(list.available);
        EXPECT_TRUE(list.names.empty());
    }
    // Implicitly tagged lists (the authority key's issuer [1], a distribution point's [0]).
    GeneralNames tagged;
    // Same content octets as in the refused [1] above, now with the constructed bit: that bit
    // makes the difference, not the tag number.
    EXPECT_TRUE(tagged.tryInit(ctx, der::parse(ctxCons(1, contentOf(names)))));
    ASSERT_EQ(tagged.names.size(), 1u);
    EXPECT_EQ(tagged.names[0].dNSName, "evil.com");
}

TEST_F(GeneralNameTest, MalformedOtherNamePassesThroughTryInit)
{
    CTX_SCOPE("test");
    GeneralNames names;
    const ASN1Object list = der::parse(der::seq({ctxPrim(2, fromText("host")), ctxPrim(0, bytes({1}))}));
    // The exception to the rule that tryInit answers with false: a primitive [0] raises
    // OtherNameError, which tryInit does not turn into an error text. Callers have to be ready to
    // catch it.
    EXPECT_THROW(names.tryInit(ctx, list), OtherNameError);
    // The list is left as after any other failure: the names before the bad one are kept, and
    // available is false.
    EXPECT_EQ(names.names.size(), 1u);
    EXPECT_FALSE(names.available);
}

TEST_F(GeneralNameTest, PrintersWriteEveryFormFilledOrEmpty)
{
    GeneralNames names;
    names.init(der::parse(der::seq({ctxPrim(2, fromText("host")), ctxPrim(7, bytes({10, 0, 0, 1}))})));
    std::ostringstream text;
    names.print(text);
    // An OtherName without content: nothing between "Code: " and " / Descr:", then the colon that
    // separates the empty description from the empty value.
    const std::string empties = "\r\notherName:Code:  / Descr::";
    EXPECT_EQ(text.str(), empties + "\r\nDNSName:host\r\nX400:\r\ndirName:\r\nuniID:\r\nIP:\r\nRID:Code:  / Descr:" +
                              empties + "\r\nDNSName:\r\nX400:\r\ndirName:\r\nuniID:\r\nIP:0A 00 00 01 \r\nRID:Code:  / Descr:");

    std::ostringstream other;
    OtherName upn;
    upn.set(der::parse(der::otherName("1.3.6.1.4.1.311.20.2.3", der::utf8("anna"))));
    upn.print(other);
    // The same pattern as in empties, filled in: the number, its catalog name and the value.
    // Without a surrounding GeneralName there is no leading line break and no label.
    EXPECT_EQ(other.str(), "Code: 1 3 6 1 4 1 311 20 2 3 / Descr:Benutzerprinzipalname:anna");
}

} // namespace
