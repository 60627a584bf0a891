/*
 * Opens the certificate viewer for a certificate or an attribute certificate and reports its modal
 * result. The certificate path works on the caller's status record, the attribute path makes and
 * proves its own. Both pass runViewer a lambda that calls the matching init method and leave
 * through finish, which sets the store's compare mode to bytes.
 */
#include "views/DlgCertViewZAN.h"

#include "foundation/core/ContextCpp.h"
#include "gui/MUIFixedValues.h"
#include "gui/MfcUIManageIcons.h"
#include "platform/TraceAddress.h"
#include "views/MfcUICertDialog.h"
#include "x509/store/CertStatusProof.h"
#include "x509/store/X509Manager.h"

#include <chrono>

namespace {

// Runs the viewer once it is made: icon, initialisation, the modal run; then the store's
// comparison mode goes back to bytes.
template <class Init>
bool runViewer(TraceContext* ctx, Init init)
{
    // Declared outside the block so that the dialog is destroyed before this function returns;
    // finish then resets the compare mode with the viewer already gone.
    bool result = false;
    {
        MfcUICertDialog dialog;
        dialog.setIcon(MfcUIManageIcons::getSingleton()->getDialogIcon());
        const auto started = std::chrono::steady_clock::now();
        // Must come before DoModal, since init builds the areas the window shows.
        init(dialog, MUIFixedValues::getInstance()->getDialogWidth());
        if (ctxIsTraced(ctx))
            ctxPrintf(ctx, "Dlg init time (%u)",
                      static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - started)
                                                .count()));
        result = dialog.DoModal(nullptr, true);
        if (!result)
            ctxPrintf(ctx, "!dlg.DoModal");
    }
    return result;
}

// Common exit of both entry points, taken also when no window was opened; result passes through
// unchanged.
bool finish(TraceContext* ctx, bool result)
{
    X509Manager::getInstance()->setCompareMode(X509Manager::COMPARE_BYTES);
    ctxPrintf(ctx, "Set Manager comapreMode Bytes");
    ctxPrintf(ctx, "return = %s", result ? "true" : "false");
    return result;
}

} // namespace

bool DlgCertViewZAN::showCertDialog(HWND parent, const X509Certificate& cert, CertStatusInfo& status, TimeItem time)
{
    CTX_SCOPE("DlgCertViewZAN::showCertDialog");
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "Parent %x Cert %s", platform::traceAddress32(parent), cert.getSubjectLabel("2 5 4 3").c_str());
    if (!cert.parsed) {
        ctxPrintf(ctx, "Cert INVALID");
        return finish(ctx, false);
    }
    const bool result = runViewer(ctx, [&](MfcUICertDialog& dialog, double width) {
        dialog.initCert(cert, status, time, width);
    });
    return finish(ctx, result);
}

bool DlgCertViewZAN::showAttrCertDialog(HWND, const X509AttributeCertificate& attrCert, StatusTimeItem time)
{
    CTX_SCOPE("DlgCertViewZAN::showAttrCertDialog");
    RP<ManagerCertEntry> entry;
    X509Manager::getInstance()->addAttrCert(entry, attrCert);
    // The dialog's init repeats the proof unless the record is marked as proofed and its check
    // time equals this source's time text, so both are made from the same argument.
    TimeItem timeSource(time.signTime, time.timeToCheckAgainst);
    CertStatusProof proof(timeSource);
    CertStatusInfo status;
    status.timeInfo = time;
    // Without an entry the proof is skipped here, and the viewer starts from a record holding only
    // the time data.
    if (entry)
        proof.proofAttributeCertificate(entry, status);
    const bool result = runViewer(ctx, [&](MfcUICertDialog& dialog, double width) {
        dialog.initAttrCert(attrCert, status, timeSource, width);
    });
    return finish(ctx, result);
}

bool showAttrCertDialogNow(HWND parent, const X509AttributeCertificate& attrCert)
{
    return DlgCertViewZAN::showAttrCertDialog(parent, attrCert, StatusTimeItem());
}
