/*
 * Builds the rows of the certificate viewer and decides which of them a view lists. readCertData
 * fills a display model from either the certificate or the attribute certificate, then appends
 * rows in a set order: the fixed parts, the recognised extensions, the unrecognised ones and, for
 * an attribute certificate, its attributes. Each row carries its finished detail text and two sets
 * of bits. isListed compares those bits with the chosen view, and listText supplies the text of
 * the list entry, so neither needs the model any more.
 */
#include "views/CertDlg.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "foundation/core/ContextCpp.h"
#include "views/AttributeCertificateGUIInterfaceZAN.h"
#include "views/CertificateGUIInterfaceZAN.h"

#include <exception>

namespace {

// The group bits are the view values themselves, so choosing one of these views matches each row
// of that group in isListed.
constexpr int GROUP_TBS = CertDlg::VIEW_TBS;
constexpr int GROUP_SIGNATURE = CertDlg::VIEW_SIGNATURE;
constexpr int GROUP_EXTENSIONS = CertDlg::VIEW_EXTENSIONS;
constexpr int GROUP_ATTRIBUTES = CertDlg::VIEW_ATTRIBUTES;

// The shift is done on an unsigned value because bit(31) does not fit a signed int; the result is
// then negative, and isListed turns it back into 0x80000000.
constexpr int bit(int n) { return static_cast<int>(1u << n); }

// The fixed parts, in row order: list text, the model's line list, own bits and group.
struct FixedRow {
    int labelId;
    int content;  // CertificateGUIInterfaceZAN::Content
    // Lets a view pick out this row without the rest of its group: the serial number has 16, so a
    // view of 16 lists it.
    int ownBits;
    int groupBits;
};
constexpr FixedRow FIXED_ROWS[] = {
    {CE_CERT_VERSION, CertificateGUIInterfaceZAN::VERSION, 8, GROUP_TBS},
    {CE_CERT_SERIAL_NUMBER, CertificateGUIInterfaceZAN::SERIAL_NUMBER, 16, GROUP_TBS},
    {CE_CERT_ISSUER_INFO, CertificateGUIInterfaceZAN::ISSUER, 32, GROUP_TBS},
    {CE_CERT_SUBJECT_INFO, CertificateGUIInterfaceZAN::SUBJECT, 128, GROUP_TBS},
    {CE_CERT_VALIDITY, CertificateGUIInterfaceZAN::VALIDITY, 64, GROUP_TBS},
    {CE_CERT_TBS_SIGNATURE, CertificateGUIInterfaceZAN::TBS_SIGNATURE_ALGORITHM, 512, GROUP_TBS},
    {CE_CERT_KEY_INFO, CertificateGUIInterfaceZAN::PUBLIC_KEY, 256, GROUP_TBS},  // certificates only
    {CE_CERT_SIGNATURE_ALGORITHM, CertificateGUIInterfaceZAN::SIGNATURE_ALGORITHM, 8192, GROUP_SIGNATURE},
    {CE_CERT_SIGNATURE, CertificateGUIInterfaceZAN::SIGNATURE, 2, GROUP_SIGNATURE},
};

// The extension rows, in row order, each made when its block is available (group: extensions).
struct ExtensionRow {
    int labelId;
    int block;  // CertExtensionsZAN::Block
    int ownBits;
};
// The order here is the order in the list, whatever the order in the certificate. A row with own
// bits 0, such as the admission, has no view of its own and is found through its group or
// VIEW_ALL.
constexpr ExtensionRow EXTENSION_ROWS[] = {
    {CE_CERT_EXT_SUBJECT_ALT_NAME, CertExtensionsZAN::SUBJECT_ALT_NAME, 0x400},
    {CE_CERT_EXT_ISSUER_ALT_NAME, CertExtensionsZAN::ISSUER_ALT_NAME, bit(19)},
    {CE_CERT_EXT_KEY_USAGE, CertExtensionsZAN::KEY_USAGE, 0x800},
    {CE_CERT_EXT_EXT_KEY_USAGE, CertExtensionsZAN::EXT_KEY_USAGE, 0x1000},
    {CE_CERT_EXT_BASICCONSTRAINTS, CertExtensionsZAN::BASIC_CONSTRAINTS, 0x20000},
    {CE_CERT_EXT_CERTIFICATEPOLICIES, CertExtensionsZAN::CERTIFICATE_POLICIES, bit(18)},
    {CE_CERT_EXT_SUBJECTKEYIDENTIFIER, CertExtensionsZAN::SUBJECT_KEY_IDENTIFIER, bit(21)},
    {CE_CERT_EXT_AUTHORITYKEYIDENTIFIER, CertExtensionsZAN::AUTHORITY_KEY_IDENTIFIER, bit(20)},
    {CE_CERT_EXT_POLICYMAPPINGS, CertExtensionsZAN::POLICY_MAPPINGS, bit(22)},
    {CE_CERT_EXT_CRLDISTRIBUTIONPOINTS, CertExtensionsZAN::CRL_DISTRIBUTION_POINTS, bit(23)},
    {CE_CERT_EXT_POLICYCONSTRAINTS, CertExtensionsZAN::POLICY_CONSTRAINTS, bit(24)},
    {CE_CERT_EXT_SUBJECTDIRECTORYATTRIBUTES, CertExtensionsZAN::SUBJECT_DIRECTORY_ATTRIBUTES, bit(25)},
    {CE_CERT_EXT_NAMECONSTRAINTS, CertExtensionsZAN::NAME_CONSTRAINTS, bit(26)},
    {CE_CERT_EXT_PRIVATEKEYUSAGEPERIOD, CertExtensionsZAN::PRIVATE_KEY_USAGE_PERIOD, bit(27)},
    {CE_CERT_EXT_AUTHORITYINFOACCESS, CertExtensionsZAN::AUTHORITY_INFO_ACCESS, bit(28)},
    {CE_CERT_EXT_LIABILITYLIMITATIONFLAG, CertExtensionsZAN::LIABILITY_LIMITATION_FLAG, bit(29)},
    {CE_CERT_EXT_DATEOFCERTGEN, CertExtensionsZAN::DATE_OF_CERT_GEN, bit(30)},
    {CE_CERT_EXT_PROCURATION, CertExtensionsZAN::PROCURATION, bit(31)},
    {CE_CERT_EXT_ADMISSION, CertExtensionsZAN::ADMISSION, 0},
    {CE_CERT_EXT_MONETARYLIMIT, CertExtensionsZAN::MONETARY_LIMIT, 1},
    {CE_CERT_EXT_DECLARATIONOFMAJORITY, CertExtensionsZAN::DECLARATION_OF_MAJORITY, 2},
    {CE_CERT_EXT_ICCSN, CertExtensionsZAN::ICCSN, 4},
    {CE_CERT_EXT_PKREFERENCE, CertExtensionsZAN::PK_REFERENCE, 8},
    {CE_CERT_EXT_RESTRICTION, CertExtensionsZAN::RESTRICTION, 16},
    {CE_CERT_EXT_QCSTATEMENT, CertExtensionsZAN::QC_STATEMENT, 0xFFE},
    {CE_IFC_VALIDITYMODE, CertExtensionsZAN::VALIDITY_MODEL, 0x4000},
    {CE_CERT_EXT_ADDITIONAL_INFORMATION, CertExtensionsZAN::ADDITIONAL_INFORMATION, 0x8000},
};

// Own bits of the first to eighth unrecognised extension.
constexpr int UNKNOWN_EXTENSION_BITS[CertDlg::MAX_UNKNOWN_EXTENSION_ROWS] = {0x20,  0x40,  0x80,  0x100,
                                                                            0x200, 0x3FF, 0x7FF, 0xFFF};

} // namespace

void CertDlg::addRow(int labelId, int ownBits, int groupBits, const DisplayLines& lines)
{
    CertDetailRow row;
    row.labelId = labelId;
    row.ownBits = ownBits;
    row.groupBits = groupBits;
    rows.push_back(row);
    setLastRowDetail(lines);
}

// For rows whose name comes from the certificate instead of the message catalog. labelId is left
// at its default, and listText shows the text only if that is OWN_TEXT.
void CertDlg::addOwnTextRow(const std::wstring& text, int ownBits, int groupBits, const DisplayLines& lines)
{
    CertDetailRow row;
    row.text = text;
    row.ownBits = ownBits;
    row.groupBits = groupBits;
    rows.push_back(row);
    setLastRowDetail(lines);
}

// Works on the row at the end of the list, so it must be called right after the push_back. Each
// line gets a CR LF, the last one too: "a" and "b" become "a\r\nb\r\n", and an empty list gives an
// empty detail.
void CertDlg::setLastRowDetail(const DisplayLines& lines)
{
    if (rows.empty())
        return;
    std::wstring detail;
    for (const std::wstring& line : lines) {
        detail += line;
        detail += L"\r\n";
    }
    rows.back().detail = std::move(detail);
}

void CertDlg::readCertData(std::wstring& label)
{
    CTX_SCOPE("CertDlg::readCertData");
    CertificateGUIInterfaceZAN certModel;
    AttributeCertificateGUIInterfaceZAN attrModel;
    if (isAttrCert)
        attrModel.init(attrCert);
    else
        certModel.init(cert);
    // Both operands are lvalues of the same class, so this binds to the model itself and copies
    // nothing. Both models are therefore declared outside the branch, to live as long as the
    // reference is used.
    const CertificateGUIInterfaceZAN& model = isAttrCert ? attrModel.getBase() : certModel;
    label = model.getLabel();
    rows.clear();

    for (const FixedRow& fixed : FIXED_ROWS) {
        // An attribute certificate has no public key, so the row is left out; other fixed rows are
        // added even when their line list is empty.
        if (isAttrCert && fixed.content == CertificateGUIInterfaceZAN::PUBLIC_KEY)
            continue;
        addRow(fixed.labelId, fixed.ownBits, fixed.groupBits, model.lines(fixed.content));
    }

    const CertExtensionsZAN& extensions = model.getExtensions();
    for (const ExtensionRow& extension : EXTENSION_ROWS) {
        const ExtensionDisplayBlock& block = extensions.block(extension.block);
        if (!block.available)
            continue;
        addRow(extension.labelId, extension.ownBits, GROUP_EXTENSIONS, block.lines);
        ctxPrintf(ctx, "Parse #val#");
    }

    const std::vector<ExtensionDisplayBlock>& unknown = extensions.getUbExtensions();
    // An exception here ends only the unrecognised extensions: the rows already added stay, and
    // the attributes below are still read.
    try {
        // The limit keeps i inside UNKNOWN_EXTENSION_BITS. With ten unrecognised extensions the
        // first eight get a row and the last two get none.
        for (size_t i = 0; i < unknown.size() && i < static_cast<size_t>(MAX_UNKNOWN_EXTENSION_ROWS); ++i)
            addOwnTextRow(unknown[i].name, UNKNOWN_EXTENSION_BITS[i], GROUP_EXTENSIONS, unknown[i].lines);
    } catch (const std::exception&) {
        ctxPrintf(ctx, "try->catch");
    }

    if (isAttrCert) {
        const std::vector<std::wstring>& names = attrModel.getAttributeNames();
        const std::vector<DisplayLines>& lines = attrModel.getAttributeLines();
        for (size_t i = 0; i < names.size(); ++i) {
            CertDetailRow row;
            row.text = names[i];
            row.groupBits = GROUP_ATTRIBUTES;
            row.isAttribute = true;
            // This is the position in the model's attribute vectors, which leave out empty
            // entries, not the position in the certificate.
            row.attributeIndex = static_cast<int>(i);
            rows.push_back(row);
            // Should there be fewer line lists than names, the row is kept with an empty detail
            // instead of reading past the end.
            setLastRowDetail(i < lines.size() ? lines[i] : DisplayLines());
        }
    } else {
        ctxPrintf(ctx, "nUnnownExtensions=%d", static_cast<int>(unknown.size()));
    }
}

bool CertDlg::isListed(const CertDetailRow& row, unsigned view)
{
    // Attributes are settled before any bits are compared: they appear in their own view only, and
    // not even VIEW_ALL lists them.
    if (row.isAttribute)
        return view == VIEW_ATTRIBUTES;
    // One shared bit is enough, from the group or from the row itself. The casts keep the
    // comparison unsigned, as bit 31 makes ownBits negative.
    const unsigned bits = static_cast<unsigned>(row.groupBits) | static_cast<unsigned>(row.ownBits);
    return view == VIEW_ALL || (bits & view) != 0;
}

std::wstring CertDlg::listText(const CertDetailRow& row)
{
    // Catalog texts are looked up on each call, since the row stores only the message id.
    return row.labelId == CertDetailRow::OWN_TEXT ? row.text : getCertMsg(row.labelId);
}
