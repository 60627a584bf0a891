// Fuzz target of the certificate display models: any input is read as a certificate, as an
// attribute certificate, as an extension list and as an ASN.1 value, and each reading is turned
// into display lines; the certificate viewer's rows are read from both models and filtered by
// every view. Nothing may crash, stop the program, trip a sanitizer or throw.
#include "asn1/ASN1Object.h"
#include "catalogs/ManageLanguage.h"
#include "views/AttributeCertificateGUIInterfaceZAN.h"
#include "views/CertASN1.h"
#include "views/CertDlg.h"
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

    // The viewer's rows of both readings, and every view's list.
    for (bool attribute : {false, true}) {
        CertDlg rows;
        rows.isAttrCert = attribute;
        if (attribute)
            rows.attrCert = acert;
        else
            rows.cert = cert;
        std::wstring label;
        rows.readCertData(label);
        std::size_t listed = 0;
        for (unsigned view : {CertDlg::VIEW_ALL, CertDlg::VIEW_TBS, CertDlg::VIEW_SIGNATURE, CertDlg::VIEW_EXTENSIONS,
                              CertDlg::VIEW_ATTRIBUTES})
            for (const CertDetailRow& row : rows.rows)
                if (CertDlg::isListed(row, view))
                    listed += CertDlg::listText(row).size();
        (void)listed;
    }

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
