// The eleven attribute types read the test-certificate builder's sample value of each type, the
// layout the attribute-certificate fixtures carry, written by a writer independent of the
// program's ASN.1 code.
#include "x509/extensions/ChargingIdentity.h"
#include "x509/extensions/Clearance.h"
#include "x509/extensions/ExtensionAttribute.h"
#include "x509/extensions/Role.h"
#include "x509/extensions/ServiceAuthenticationInformation.h"

#include "catalogs/ManageLanguage.h"
#include "sim/certs/AttributeValues.h"
#include "sim/certs/NameBuilder.h"
#include "x509/cert/support/BuilderDer.h"
#include "x509/extensions/support/AttributeDer.h"
#include "x509/extensions/support/CatalogTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace sample = simcerts::attr;

// Compares whole lines, not parts of them, so an expected hex dump needs its closing blank, as in
// L"01 ".
bool hasLine(const std::vector<std::wstring>& lines, const std::wstring& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::wstring msg(int key) { return getCertMsg(key); }

class AttributeSamplesTest : public GermanCatalogTest {};

TEST_F(AttributeSamplesTest, EveryTypeReadsItsSampleValue)
{
    // The DER of a complete Name, handed to the procuration sample as the person represented.
    const simcerts::Bytes person = simcerts::NameBuilder().add("C", "DE").add("CN", "Vertretene Person").der();
    struct Case {
        const char* type;
        simcerts::Bytes value;
        // Creates a new object of the type under test; the caller takes ownership.
        std::function<Attribute*()> make;
        // Selects the call that reads the value: expandExtensionAttribute if true, expandAttribute
        // if false. It also sets how many extensions are expected afterwards.
        bool extensionValues;
        std::wstring line;  // one of the lines the value gives
    };
    // Each expected line can be traced to an argument of the sample: the group's OID 1.2.4 becomes
    // L"1 2 4", the octet 0x02 becomes L"02 ", and classification 3 gives the confidential label.
    // The role is checked by its heading alone. The access identity uses the same builder as the
    // service information, with other values and its own type.
    const Case cases[] = {
        {sample::kProcuration, sample::procuration("DE", "Vollmacht", person), [] { return new ProcurationAttribute; },
         true, msg(CE_IFC_PROCURATION_TOS) + L" Vollmacht"},
        {sample::kAdmission, sample::admission("Rechtsanwalt", "4711"), [] { return new AdmissionAttribute; }, true,
         msg(CE_IFC_ADMISSION_REGNO) + L" 4711"},
        {sample::kAdditionalInformation, sample::additionalInformation("Zusatz"),
         [] { return new AdditionalInformationAttribute; }, true, L"Zusatz"},
        {sample::kRestriction, sample::restriction("Nur intern"), [] { return new RestrictionAttribute; }, true,
         L"Nur intern"},
        {sample::kDeclarationOfMajority, sample::declarationOfMajority(18),
         [] { return new DeclarationOfMajorityAttribute; }, true, msg(CE_IFC_DECLARATIONOFMAJORITY_NYT) + L" 18"},
        {sample::kServiceAuthInfo, sample::serviceAuthInfo("https://dienst.example", "a@example.org", {0x01}),
         [] { return new ServiceAuthenticationInformation; }, false, L"01 "},
        {sample::kAccessIdentity, sample::serviceAuthInfo("https://zugang.example", "b@example.org", {0x02}),
         [] { return new AccessIdentity; }, false, L"02 "},
        {sample::kChargingIdentity, sample::ietfAttrSyntax("https://ca.example", "Konto", "1.2.3", {0xAA}),
         [] { return new ChargingIdentity; }, false, L"Konto"},
        {sample::kGroup, sample::ietfAttrSyntax("https://ca.example", "Gruppe", "1.2.4", {0xBB}),
         [] { return new Group; }, false, L"1 2 4"},
        {sample::kRole, sample::role("https://rollen.example", "urn:rolle"), [] { return new Role; }, false,
         msg(CE_CERT_ROLE_NAME)},
        {sample::kClearance, sample::clearance("1.2.5", 3, "1.2.6", "Wert"), [] { return new Clearance; }, false,
         msg(CE_CERT_CLASSLIST_CONFIDENTIAL)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // A copy that can be changed: the encoder needs the OID with dots, the comparison below
        // needs it with blanks.
        std::string dotted = c.type;
        RP<Attribute> attribute(c.make());
        // init only takes the attribute apart into type and remaining elements; the value is not
        // read until the expand call below, so this order is required.
        ASSERT_TRUE(attribute->init(nullptr, der::parse(der::attribute(dotted, {toBuffer(c.value)}))));
        // The attribute keeps its type with blanks between the arcs, so 1.2.3 would read "1 2 3".
        std::replace(dotted.begin(), dotted.end(), '.', ' ');
        EXPECT_EQ(attribute->getType().oid, dotted);
        EXPECT_TRUE(c.extensionValues ? attribute->expandExtensionAttribute(nullptr) : attribute->expandAttribute(nullptr));
        // The first five types store their value as one extension; the other six read it into
        // their own members and leave the list empty.
        EXPECT_EQ(attribute->extensions.size(), c.extensionValues ? 1u : 0u);
        EXPECT_TRUE(hasLine(attributeLines(*attribute), c.line));
    }
}

} // namespace
