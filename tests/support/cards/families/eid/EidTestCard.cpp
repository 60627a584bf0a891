/*
 * Builds the eID card image with one key, one PIN and a certificate file in a chosen form, and the
 * values tests expect to read back from it. The certificate goes through zlibCompressed into the
 * image, while eidCertificate returns the plain DER that decompression must give. The TokenInfo
 * and eidUid repeat the same serial number and label as separate literals, so a change to one
 * needs the same change to the other.
 */
#include "support/cards/families/eid/EidTestCard.h"

#include "sim/card/ImageBuilder.h"
#include "sim/card/IsoCore.h"
#include "support/cards/families/FamilyTestKeys.h"

#include <cryptopp/filters.h>
#include <cryptopp/zlib.h>

namespace {

using sim::Bytes;

const FamilyTestIssuer eidIssuer{"eid", "EidSpain", 0x45};
using sim::iso::tlv;

const FamilyTestModule& module()
{
    return familyTestModule(eidIssuer, "ds");
}

// The four elements take 3 + 10 + 10 + 6 = 29 bytes, so the outer header is 30 1D.
Bytes tokenInfo()
{
    return tlv(0x30, sim::concat({sim::hex("02 01 00"), tlv(0x04, sim::hex("11 22 33 44 55 66 77 88")),
                                  tlv(0x0C, familyAscii("DGP-FNMT")), tlv(0x14, familyAscii("DNIe"))}));
}

Bytes certificateFile(EidCertificateFile form)
{
    const Bytes& der = module().certificate;
    switch (form) {
    case EidCertificateFile::atStart:
        return zlibCompressed(der);
    case EidCertificateFile::behindPrefix:
        // A zlib header read as a 16-bit number must be a multiple of 31; 18 00 is 6144, which
        // leaves 6, so a search has to go on to offset 3.
        return sim::concat({sim::hex("18 00 01"), zlibCompressed(der)});
    case EidCertificateFile::undecodable:
        break;
    }
    // Plain DER starts with 30, whose low four bits are not 8, the deflate method, so it does not
    // pass as a zlib stream.
    return der;
}

} // namespace

Bytes zlibCompressed(const Bytes& bytes)
{
    std::string out;
    // With true the source pumps all input and the end signal inside its constructor, so out is
    // complete on the next line. The source owns the compressor and the compressor owns the sink;
    // the sink only refers to out, which therefore has to be declared first.
    CryptoPP::StringSource source(bytes.data(), bytes.size(), true,
                                  new CryptoPP::ZlibCompressor(new CryptoPP::StringSink(out)));
    return Bytes(out.begin(), out.end());
}

ByteBuffer eidCertificate()
{
    const Bytes& der = module().certificate;
    return ByteBuffer(der.data(), static_cast<int>(der.size()));
}

const sim::RsaKey& eidKey()
{
    return module().cardKey;
}

ByteBuffer eidUid()
{
    const Bytes uid = sim::concat({sim::hex("0D 00"), familyAscii("DNIe"), sim::hex("11 22 33 44 55 66 77 88")});
    return ByteBuffer(uid.data(), static_cast<int>(uid.size()));
}

sim::CardImage eidTestImage(EidCertificateFile certificate)
{
    return sim::ImageBuilder("eid-spain")
        .protocol(sim::Protocol::T0)
        .df("3F00", familyAscii("Master.File"))
        .pin("3F00", 0x00, familyAscii(eidPin))
        .tries(3)
        .pinLengths(4, 16)
        .rsaKey("3F00", sim::hex("01"), eidKey())
        .keyPin(0x00)
        .keyUse(true, true, false)
        .ef("3F00/6061/7001", certificateFile(certificate))
        .df("3F00/5015", sim::concat({sim::hex("A0 00 00 00 63"), familyAscii("PKCS-15")}))
        .ef("3F00/5015/5032", tokenInfo())
        .build();
}
