// The admission extension: admitting authorities, admission entries with naming authorities and
// profession records, their display lines, and the container's slot for both identifiers.
#include "x509/extensions/Admission.h"
#include "x509/extensions/Extensions.h"

#include "catalogs/ManageLanguage.h"
#include "x509/extensions/support/AttributeDer.h"
#include "x509/extensions/support/CatalogTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using der::ctxCons;
using der::ctxPrim;
using der::extension;
using der::seq;

// Expected labels come from the same catalog lookup as the program's text, so a reworded catalog
// entry changes both sides and breaks no test here.
std::wstring msg(int key) { return getCertMsg(key); }
// Exactly one blank joins label and value, and the value's own trailing blank is kept, so a caller
// has to pass L"Arzt " where the program's line ends in a blank.
std::wstring labelled(int key, const std::wstring& value) { return msg(key) + L" " + value; }

// In a GeneralName the context tag 6, primitive, stands for the uniformResourceIdentifier.
ByteBuffer uri(const std::string& text) { return ctxPrim(6, fromText(text)); }
// A directoryName is the constructed context tag 4 around the whole Name; Name is a CHOICE, so its
// own SEQUENCE tag must stay inside.
ByteBuffer directoryName() { return ctxCons(4, der::sampleName()); }

// Goes through init with the complete extension, OID included, where the malformed cases further
// down call setExtnValue directly. The checks are EXPECT because an ASSERT needs a function
// returning void; after a failure the test therefore continues with whatever was read.
Admission decoded(const ByteBuffer& value)
{
    Admission admission;
    EXPECT_TRUE(admission.init(der::parse(extension("1.3.36.8.3.11", value))));
    EXPECT_TRUE(admission.available);
    return admission;
}

std::vector<std::wstring> linesOf(const Admission& admission)
{
    // Starts as false so that the check below passes only if displayLines itself reports success.
    bool ok = false;
    const std::vector<std::wstring> lines = displayLines(admission, ok);
    EXPECT_TRUE(ok);
    return lines;
}

class AdmissionTest : public GermanCatalogTest {};

TEST_F(AdmissionTest, AdmissionListAloneAndNumberedEntries)
{
    // The smallest entry that is accepted: neither authority nor naming authority, just its
    // mandatory last element, the list of profession records, here empty.
    const ByteBuffer entry = seq({seq({})});
    // A single element in the outer SEQUENCE is read as the list of entries, not as an authority.
    const Admission one = decoded(seq({seq({entry})}));
    EXPECT_FALSE(one.admissionAuthority.hasDirectoryName);
    ASSERT_EQ(one.contentsOfAdmissions.size(), 1u);
    // The authority heading is shown even though no authority was given, and the entries are
    // numbered from 0.
    EXPECT_EQ(linesOf(one), (std::vector<std::wstring>{msg(CE_IFC_ADMISSION_AAUTH), L"0. " + msg(CE_IFC_ADMISSION_ADMISSIONS)}));

    // With two elements the first is the admitting authority and the second the list. Using the
    // same entry twice shows that the number comes from the position: "0. " and then "1. ".
    const Admission two = decoded(seq({directoryName(), seq({entry, entry})}));
    EXPECT_TRUE(two.admissionAuthority.hasDirectoryName);
    std::vector<std::wstring> expected = joinedLines({msg(CE_IFC_ADMISSION_AAUTH)}, generalNameLines(directoryName()));
    expected = joinedLines(expected, {L"0. " + msg(CE_IFC_ADMISSION_ADMISSIONS), L"1. " + msg(CE_IFC_ADMISSION_ADMISSIONS)});
    EXPECT_EQ(linesOf(two), expected);
}

TEST_F(AdmissionTest, ProfessionRecords)
{
    struct Case {
        const char* label;
        ByteBuffer professionInfo;
        std::vector<std::wstring> lines;  // after the entry's heading
    };
    // The expected blanks depend on the string type. PrintableString items and the naming
    // authority's text end in a blank (L"Arzt ", L"Kammer "), while BMPString and UTF8String items
    // (L"Notar") and the registration number (L"123") do not. Profession OIDs appear under the
    // same label as the items, with blanks between the arcs. The literal for Prüfer is split after
    // \xBC because the following f would otherwise be taken as another hex digit of the escape.
    const Case cases[] = {
        {"PrintableString items and a registration number",
         seq({seq({der::printable("Arzt"), der::printable("Zahnarzt")}), der::printable("123")}),
         {labelled(CE_IFC_ADMISSION_ITEM, L"Arzt "), labelled(CE_IFC_ADMISSION_ITEM, L"Zahnarzt "),
          labelled(CE_IFC_ADMISSION_REGNO, L"123")}},
        {"BMPString and UTF8String items", seq({seq({der::bmp("Notar"), der::utf8("Pr\xC3\xBC" "fer")})}),
         {labelled(CE_IFC_ADMISSION_ITEM, L"Notar"), labelled(CE_IFC_ADMISSION_ITEM, L"Pr\u00fcfer")}},
        {"profession OIDs, a registration number and addProfessionInfo",
         seq({seq({der::printable("Arzt")}), seq({der::oid("1.3.36.8.3.11.1.1")}), der::printable("1"),
              der::octets(bytes({0xAB}))}),
         {labelled(CE_IFC_ADMISSION_ITEM, L"Arzt "), labelled(CE_IFC_ADMISSION_ITEM, L"1 3 36 8 3 11 1 1 "),
          labelled(CE_IFC_ADMISSION_REGNO, L"1"), labelled(CE_IFC_ADMISSION_ADDPROINF, L"AB ")}},
        {"naming authority with a URL only",
         seq({ctxCons(0, seq({der::ia5("https://kammer.example.org")})), seq({})}),
         {msg(CE_IFC_ADMISSION_NAUTH), labelled(CE_IFC_ADMISSION_URL, L"https://kammer.example.org")}},
        {"naming authority with all three parts",
         seq({ctxCons(0, seq({der::oid("1.3.36.8.3.11.1"), der::ia5("u"), der::printable("Kammer")})), seq({})}),
         {msg(CE_IFC_ADMISSION_NAUTH),
          labelled(CE_IFC_ADMISSION_ID, getOidName("1 3 36 8 3 11 1") + L" (1 3 36 8 3 11 1)"),
          labelled(CE_IFC_ADMISSION_URL, L"u"), labelled(CE_IFC_ADMISSION_TEXT, L"Kammer ")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // From the inside out, the four SEQUENCEs are the list of profession records, the entry,
        // the list of entries and the extension value. The optional parts of the outer levels are
        // left out, so the lines after the heading come from the record alone.
        const Admission admission = decoded(seq({seq({seq({seq({c.professionInfo})})})}));
        EXPECT_EQ(linesOf(admission),
                  joinedLines({msg(CE_IFC_ADMISSION_AAUTH), L"0. " + msg(CE_IFC_ADMISSION_ADMISSIONS)}, c.lines));
    }
}

TEST_F(AdmissionTest, EntryAuthorityAndNamingAuthority)
{
    const ByteBuffer namingAuthority = seq({der::oid("1.3.36.8.3.11.1")});
    // Inside an entry, [0] holds the authority and [1] the naming authority, each wrapped around a
    // complete element, and the profession list comes last. The second entry leaves out [1] to
    // show that nothing is carried over from the first.
    const Admission admission = decoded(seq({seq({
        seq({ctxCons(0, directoryName()), ctxCons(1, namingAuthority), seq({})}),
        seq({ctxCons(0, uri("https://kammer.example.org")), seq({})}),
    })}));
    // Stops the test here if an entry is missing, because the indexing below would otherwise run
    // past the end.
    ASSERT_EQ(admission.contentsOfAdmissions.size(), 2u);
    const Admissions& first = admission.contentsOfAdmissions[0];
    ASSERT_EQ(first.admissionAuthority.names.size(), 1u);
    EXPECT_TRUE(first.admissionAuthority.names[0].hasDirectoryName);
    EXPECT_TRUE(first.namingAuthority.hasId);
    const Admissions& second = admission.contentsOfAdmissions[1];
    ASSERT_EQ(second.admissionAuthority.names.size(), 1u);
    EXPECT_EQ(second.admissionAuthority.names[0].uniformResourceIdentifier, "https://kammer.example.org");
    // An absent [1] is no error; it leaves the naming authority marked as not available.
    EXPECT_FALSE(second.namingAuthority.available);

    // The authority heading is expected twice: first for the value's own authority, which is
    // absent and so has no lines of its own, then for the first entry's.
    std::vector<std::wstring> expected{msg(CE_IFC_ADMISSION_AAUTH), L"0. " + msg(CE_IFC_ADMISSION_ADMISSIONS),
                                       msg(CE_IFC_ADMISSION_AAUTH)};
    expected = joinedLines(expected, generalNameLines(directoryName()));
    expected = joinedLines(expected, {msg(CE_IFC_ADMISSION_NAUTH),
                                      labelled(CE_IFC_ADMISSION_ID, getOidName("1 3 36 8 3 11 1") + L" (1 3 36 8 3 11 1)"),
                                      L"1. " + msg(CE_IFC_ADMISSION_ADMISSIONS), msg(CE_IFC_ADMISSION_AAUTH)});
    expected = joinedLines(expected, generalNameLines(uri("https://kammer.example.org")));
    EXPECT_EQ(linesOf(admission), expected);
}

TEST_F(AdmissionTest, MalformedValuesThrow)
{
    // A valid entry, so that a case built with it can fail solely because of the part it changes.
    const ByteBuffer entry = seq({seq({})});
    // Just one case expects a text: the [9] authority, whose error comes from reading the general
    // name. Two cases write the tag byte by hand to get the number right but the class wrong: 0x61
    // is APPLICATION, constructed, number 1, where [1] would be 0xA1, and 0xE0 is PRIVATE,
    // constructed, number 0, where [0] would be 0xA0.
    const MessageCase cases[] = {
        {"no SEQUENCE", der::set({seq({entry})}), ""},
        {"three elements", seq({uri("a"), uri("b"), seq({entry})}), ""},
        {"no elements", seq({}), ""},
        {"list no SEQUENCE", seq({uri("a"), der::set({entry})}), ""},
        {"entry no SEQUENCE", seq({seq({der::integer({1})})}), ""},
        {"entry without elements", seq({seq({seq({})})}), ""},
        {"entry's last element no SEQUENCE", seq({seq({seq({ctxCons(1, seq({})), der::integer({1})})})}), ""},
        {"profession record no SEQUENCE", seq({seq({seq({seq({der::integer({1})})})})}), ""},
        {"naming authority no SEQUENCE", seq({seq({seq({ctxCons(1, der::integer({1})), seq({})})})}), ""},
        {"authority of no kind", seq({ctxPrim(9, fromText("x")), seq({entry})}), "!!! GeneralNames id Fehler"},
        // Every part only in its own class, form and tag, in its order, and nothing else: an
        // element that is not the part it stands for is never read as it.
        {"entry's authority a primitive [0]", seq({seq({seq({ctxPrim(0, fromText("x")), seq({})})})}), ""},
        {"entry's naming authority an APPLICATION 1", seq({seq({seq({der::tlv(0x61, seq({})), seq({})})})}), ""},
        {"entry's naming authority before its authority",
         seq({seq({seq({ctxCons(1, seq({})), ctxCons(0, uri("a")), seq({})})})}), ""},
        {"entry with an element of no part", seq({seq({seq({ctxCons(5, der::null()), seq({})})})}), ""},
        {"record's naming authority a primitive [0]", seq({seq({seq({seq({seq({ctxPrim(0, fromText("x")), seq({})})})})})}),
         ""},
        {"record's naming authority a private [0]", seq({seq({seq({seq({seq({der::tlv(0xE0, seq({})), seq({})})})})})}),
         ""},
        {"record's item of no directory string", seq({seq({seq({seq({seq({seq({der::ia5("Arzt")})})})})})}), ""},
        {"record's second registration number",
         seq({seq({seq({seq({seq({seq({}), der::printable("1"), der::printable("2")})})})})}), ""},
        {"record's INTEGER", seq({seq({seq({seq({seq({seq({}), der::integer({5})})})})})}), ""},
        {"naming authority's text of no directory string",
         seq({seq({seq({ctxCons(1, seq({der::integer({5})})), seq({})})})}), ""},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A new object for each case, so that available cannot be left over from an earlier one.
        Admission admission;
        // setExtnValue takes the OCTET STRING that wraps the value, so the case's encoding is
        // wrapped here first.
        EXPECT_EQ(thrownText([&] { admission.setExtnValue(der::parse(der::octets(c.encoding))); }), c.message);
        // A value that fails part of the way through must not leave the object marked as
        // available.
        EXPECT_FALSE(admission.available);
    }
}

// Both identifiers fill the admission slot; a value the class rejects is listed as unrecognised.
TEST_F(AdmissionTest, ContainerSlot)
{
    const ByteBuffer value = seq({seq({seq({seq({})})})});
    for (const char* dottedOid : {"1.3.36.8.3.11", "1.3.36.8.3.3"}) {
        SCOPED_TRACE(dottedOid);
        Extensions extensions;
        ASSERT_TRUE(extensions.parse(nullptr, der::parse(seq({extension(dottedOid, value)}))));
        // ASSERT, because the pointer is dereferenced below.
        ASSERT_NE(extensions.admission, nullptr);
        // The numbered slot and the named member have to lead to the same object, whichever of the
        // two identifiers was read.
        EXPECT_EQ(extensions.slot(20), extensions.admission.get());
        EXPECT_EQ(extensions.admission->contentsOfAdmissions.size(), 1u);
        EXPECT_TRUE(extensions.unknownExtensions.empty());
    }
    Extensions extensions;
    // Three elements make the value invalid, yet parse still succeeds: one rejected extension does
    // not cost the certificate's other extensions. It leaves admission null and is counted among
    // the unknown ones.
    ASSERT_TRUE(extensions.parse(nullptr, der::parse(seq({extension("1.3.36.8.3.11", seq({uri("a"), uri("b"), value}))}))));
    EXPECT_EQ(extensions.admission, nullptr);
    ASSERT_EQ(extensions.unknownExtensions.size(), 1u);
}

} // namespace
