// The entry points of the certificate viewer (MfcUICertDialog): each runs one viewer modally
// on the GUI thread and tells whether the user closed it with its close button. Whatever
// happens inside, the certificate store compares names by bytes afterwards.
//
//     CertStatusInfo status = ...;                 // the caller's record, updated by the check
//     DlgCertViewZAN::showCertDialog(nullptr, cert, status, TimeItem());
//     showAttrCertDialogNow(nullptr, attributeCertificate);
#pragma once

#include "platform/gui/WinUser.h"
#include "x509/store/CertStatusInfo.h"
#include "x509/store/TimeItem.h"

class X509AttributeCertificate;
class X509Certificate;

class DlgCertViewZAN {
public:
    // A certificate with its status record; false without a window for one that did not parse.
    static bool showCertDialog(HWND parent, const X509Certificate& cert, CertStatusInfo& status, TimeItem time);
    // An attribute certificate, checked first against the time data.
    static bool showAttrCertDialog(HWND parent, const X509AttributeCertificate& attrCert, StatusTimeItem time);
};

// showAttrCertDialog against the current time (shell model).
bool showAttrCertDialogNow(HWND parent, const X509AttributeCertificate& attrCert);
