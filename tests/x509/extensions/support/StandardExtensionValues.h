// One well-formed entry of each standard extension (key identifiers, private-key usage period,
// policy mappings, name constraints, subject directory attributes, CRL distribution points,
// extended key usage, policy constraints, authority information access), written with the
// test-certificate builder and using every optional part, for the certificate test, the
// mutation sweep and the fuzz seeds. Link with sim_certs.
#pragma once

#include "sim/certs/Der.h"
#include "sim/certs/ExtensionBuilder.h"
#include "sim/certs/NameBuilder.h"

#include <vector>

struct StandardExtensionEntry {
    const char* oid;  // dotted
    simcerts::Bytes value;
    bool critical;
};

// The entries in slot order of the container; `keyId` is the subject and authority key
// identifier.
inline std::vector<StandardExtensionEntry> standardExtensionEntries(const simcerts::Bytes& keyId)
{
    namespace d = simcerts::der;
    namespace gn = simcerts::gn;
    using simcerts::TagClass;
    const simcerts::Bytes caName = simcerts::NameBuilder().add("C", "DE").add("CN", "Extension Test CA").der();
    const simcerts::Bytes caNames = d::retag(d::sequence({gn::directoryName(caName)}), TagClass::Context, 1);
    return {
        {"2.5.29.37", d::sequence({d::oid("1.3.6.1.5.5.7.3.2"), d::oid("1.3.6.1.5.5.7.3.4"), d::oid("1.3.6.1.5.5.7.3.5")}),
         false},
        {"2.5.29.35", d::sequence({d::tlv(0x80, keyId), caNames, d::tlv(0x82, {0x00, 0xC3, 0x5A})}), false},
        {"2.5.29.14", d::octetString(keyId), false},
        {"2.5.29.31",
         d::sequence({d::sequence({d::explicitTag(0, d::retag(d::sequence({gn::uri("http://crl.example.org/ca.crl")}),
                                                             TagClass::Context, 0)),
                                   d::implicitTag(1, d::namedBits({1, 6})),
                                   d::retag(d::sequence({gn::directoryName(caName)}), TagClass::Context, 2)}),
                      d::sequence({d::explicitTag(
                          0, d::retag(d::set({simcerts::attributeTypeAndValue("CN", simcerts::StringType::Printable, "CRL 2")}), TagClass::Context, 1))})}),
         false},
        {"2.5.29.33", d::sequence({d::sequence({d::oid("1.3.36.8.1.1"), d::oid("1.2.3.9")}),
                                   d::sequence({d::oid("2.5.29.32.0"), d::oid("1.2.3.10")})}),
         false},
        {"2.5.29.36", d::sequence({d::implicitTag(0, d::integer(0)), d::implicitTag(1, d::integer(2))}), true},
        {"2.5.29.9",
         d::sequence({d::sequence({d::oid("1.3.6.1.5.5.7.9.1"), d::set({d::generalizedTime("19700101120000Z")})}),
                      d::sequence({d::oid("1.3.6.1.5.5.7.9.4"), d::set({d::printableString("DE")})})}),
         false},
        {"2.5.29.30",
         d::sequence({d::retag(d::sequence({d::sequence({gn::dnsName(".example.com")}),
                                            d::sequence({gn::directoryName(caName), d::implicitTag(0, d::integer(1)),
                                                         d::implicitTag(1, d::integer(5))})}),
                               TagClass::Context, 0),
                      d::retag(d::sequence({d::sequence({gn::rfc822Name("example.org")})}), TagClass::Context, 1)}),
         true},
        {"2.5.29.16", d::sequence({d::implicitTag(0, d::generalizedTime("20240101000000Z")),
                                   d::implicitTag(1, d::generalizedTime("20261231235959Z"))}),
         false},
        {"1.3.6.1.5.5.7.1.1",
         d::sequence({d::sequence({d::oid("1.3.6.1.5.5.7.48.1"), gn::uri("http://ocsp.example.org")}),
                      d::sequence({d::oid("1.3.6.1.5.5.7.48.2"), gn::uri("http://ca.example.org/ca.crt")})}),
         false},
    };
}
