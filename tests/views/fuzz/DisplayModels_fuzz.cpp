// Fuzz target of the certificate display models: any input is read as a certificate, as an
// attribute certificate, as an extension list and as an ASN.1 value, and each reading is turned
// into display lines. Nothing may crash, stop the program, trip a sanitizer or throw.
#include "asn1/ASN1Object.h"
#include "catalogs/ManageLanguage.h"
#include "views/AttributeCertificateGUIInterfaceZAN.h"
#include "views/CertASN1.h"
#include "views/CertExtensionsZAN.h"
#include "views/CertificateGUIInterfaceZAN.h"
#include "x509/cert/X509AttributeCertificate.h"
#include "x509/cert/X509Certificate.h"
#include "x509/extensions/Extensions.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(INT_MAX))
        return 0;
    static const bool catalogLoaded = [] {
        ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
        return true;
    }();
    (void)catalogLoaded;
    const ByteBuffer input(data, static_cast<int>(size));

    X509Certificate cert;
    cert.parse(input, false);
    CertificateGUIInterfaceZAN certificateModel;
    certificateModel.init(cert);

    X509AttributeCertificate acert;
    acert.parse(ByteVec(input));
    AttributeCertificateGUIInterfaceZAN attributeModel;
    attributeModel.init(acert);

    ASN1Object node;
    if (node.parse(input)) {
        std::wostringstream dump;
        CertASN1::traverse(nullptr, dump, node, {});
        Extensions extensions;
        extensions.parse(nullptr, node);
        CertExtensionsZAN part;
        part.fill(extensions);
    }
    return 0;
}
