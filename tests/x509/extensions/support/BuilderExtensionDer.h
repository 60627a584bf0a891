// Extension values for the standard-extension decoder tests, written by the DER writer of the
// test-certificate builder (sim/certs), which shares no code with the program's ASN.1 classes.
// toBuffer and toTree come from the certificate tests' BuilderDer.h. Link a test that
// includes this header with sim_certs.
//
//     namespace d = simcerts::der;
//     ExtKeyUsage usage;
//     usage.init(entryNode("2.5.29.37", d::sequence({d::oid("1.3.6.1.5.5.7.3.2")})));
#pragma once

#include "asn1/ASN1Object.h"
#include "sim/certs/Der.h"
#include "sim/certs/ExtensionBuilder.h"
#include "sim/certs/NameBuilder.h"
#include "x509/cert/support/BuilderDer.h"
#include "x509/extensions/Extensions.h"

#include <string>
#include <string_view>
#include <vector>

// An extension entry { OID, [critical,] OCTET STRING { value } } as the container passes it to
// init.
inline ASN1Object entryNode(std::string_view oid, const simcerts::Bytes& value)
{
    return toTree(simcerts::ext::extension(oid, value));
}

// The OCTET STRING node that setExtnValue reads; the value may be any octets.
inline ASN1Object valueNode(const simcerts::Bytes& value)
{
    return toTree(simcerts::der::octetString(value));
}

// The container after parsing a list of extension entries.
inline Extensions parseEntries(const std::vector<simcerts::Bytes>& entries)
{
    Extensions extensions;
    extensions.parse(nullptr, toTree(simcerts::der::sequence(entries)));
    return extensions;
}

// The identifier texts of the unrecognised entries, in order.
inline std::vector<std::string> unrecognisedOids(const Extensions& extensions)
{
    std::vector<std::string> oids;
    for (const UnknownExtension& unknown : extensions.unknownExtensions)
        oids.push_back(unknown.oid.oid);
    return oids;
}
