// The rows of the certificate viewer: every part of a certificate or attribute certificate as
// one row (a list text, the detail text shown when it is selected, and the bits that decide in
// which views it is listed), read from the display models; and the filter of the views. No
// window is involved, so this works and is tested on its own; MfcUICertDialog builds on it.
//
//     CertDlg data;
//     data.cert = cert;                         // or attrCert with isAttrCert = true
//     std::wstring label;
//     data.readCertData(label);                 // rows of the fixed parts, extensions, attributes
//     for (const CertDetailRow& row : data.rows)
//         if (CertDlg::isListed(row, CertDlg::VIEW_EXTENSIONS)) ... CertDlg::listText(row) ...
#pragma once

#include "views/DisplayLines.h"
#include "x509/cert/X509AttributeCertificate.h"
#include "x509/cert/X509Certificate.h"

#include <string>
#include <vector>

struct CertDetailRow {
    static constexpr int OWN_TEXT = 197;  // labelId of a row that brings its own list text (CE_EMPTY)

    int labelId = OWN_TEXT;  // certificate-catalog id of the list text
    std::wstring text;       // the row's own list text when labelId is OWN_TEXT
    std::wstring detail;     // every line followed by "\r\n"
    int ownBits = 0;
    int groupBits = 0;       // the view code of the row's group
    bool isAttribute = false;
    int attributeIndex = -1;  // attribute rows: position in the model's attribute list
};

class CertDlg {
public:
    // The view codes of the viewer's combo, in combo order (VIEW_ATTRIBUTES only for an
    // attribute certificate).
    enum ViewCode : unsigned {
        VIEW_ALL = 0,
        VIEW_TBS = 1,
        VIEW_SIGNATURE = 0x10000,
        VIEW_EXTENSIONS = 0x4000,
        VIEW_ATTRIBUTES = 0x20000,
    };
    static constexpr int MAX_UNKNOWN_EXTENSION_ROWS = 8;

    CertDlg() = default;
    virtual ~CertDlg() = default;
    CertDlg(const CertDlg&) = delete;
    CertDlg& operator=(const CertDlg&) = delete;

    // Replaces `rows` with the rows of `cert`, or of `attrCert` when isAttrCert is set, and
    // gives the display label. An object that failed to parse gives the fixed rows with empty
    // details (no public-key row for an attribute certificate). Never throws.
    void readCertData(std::wstring& label);
    // The detail text of the last row: every line followed by "\r\n".
    void setLastRowDetail(const DisplayLines& lines);

    // Whether the view lists the row: an attribute row only in VIEW_ATTRIBUTES; any other row
    // in VIEW_ALL and in every view sharing a bit with its group and own bits.
    static bool isListed(const CertDetailRow& row, unsigned view);
    // The catalog text of the row's labelId, or its own text.
    static std::wstring listText(const CertDetailRow& row);

    X509Certificate cert;
    X509AttributeCertificate attrCert;
    bool isAttrCert = false;
    std::vector<CertDetailRow> rows;

private:
    void addRow(int labelId, int ownBits, int groupBits, const DisplayLines& lines);
    void addOwnTextRow(const std::wstring& text, int ownBits, int groupBits, const DisplayLines& lines);
};
