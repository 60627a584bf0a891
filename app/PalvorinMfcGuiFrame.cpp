// PalvorinMfcGui: what the main frame asks of the main GUI object, fitting the frame to the
// work area and giving back the keyboard focus.
#include "app/MfcGuiMainWin.h"
#include "app/PalvorinMfcGui.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/ContextCpp.h"

// Measures the frame's borders and the content, lets fitContentToWorkArea choose the pixel size,
// then applies it to the frame and, divided by the scale, to the main window. Does nothing until
// both windows have handles.
void PalvorinMfcGui::fitToWorkArea(CWnd* frame)
{
    CTX_SCOPE("PalvorinMfcGui::fitToWorkArea");
    if (!frame || !frame->m_hWnd || !mainWindow || !mainWindow->m_hWnd)
        return;
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    CRect windowRect;
    CRect clientRect;
    frame->GetWindowRect(&windowRect);
    frame->GetClientRect(&clientRect);

    // The content size is read with the scroll flag off, the bar sizes only after it is on again.
    mainWindow->setScrollFlag(false);
    const DlgSize content = mainWindow->getSize();
    mainWindow->setScrollFlag(true);
    const DlgSize bars = mainWindow->getScrollBarSize();

    WorkAreaFitInput in;
    in.workWidth = work.right - work.left;
    in.workHeight = work.bottom - work.top;
    // Borders plus one spare pixel: a window 816 wide with a client area of 800 gives 17.
    in.frameExtraWidth = (windowRect.Width() - clientRect.Width()) + 1;
    in.frameExtraHeight = (windowRect.Height() - clientRect.Height()) + 1;
    in.contentWidth = content.width;
    in.contentHeight = content.height;
    in.scale = scale;
    in.vScrollWidth = bars.width;
    in.hScrollHeight = bars.height;
    const WorkAreaFit fit = fitContentToWorkArea(in);
    ctxPrintf(ctx, "work area %d x %d, content %d x %d", in.workWidth, in.workHeight, fit.width, fit.height);

    frame->MoveWindow(0, 0, fit.width + in.frameExtraWidth, fit.height + in.frameExtraHeight, FALSE);
    // Back to unscaled units: 1200 pixels at scale 1.5 give 800. Equal minimum and maximum pin the
    // window to that size.
    const double w = fit.width / scale;
    const double h = fit.height / scale;
    mainWindow->setMinSize(w, h);
    mainWindow->setMaxSize(w, h);
    mainWindow->setSize(DlgSize{w, h});
    mainWindow->setPos(DlgPos{0, 0});
    mainWindow->resize(scale, true);
}

void PalvorinMfcGui::restoreFocus()
{
    if (sheet && sheet->getCWnd() && sheet->getCWnd()->m_hWnd)
        sheet->getCWnd()->SetFocus();
}

// Replaces the first line that begins with "Version", case-sensitively, by the catalog's text;
// without such a line the text comes back unchanged.
std::wstring PalvorinMfcGui::withCatalogVersion(const std::wstring& text)
{
    const std::wstring version = getDlgMsg(DLG_VERSION);
    size_t start = 0;
    // start may equal the size, where compare is still valid; beyond it compare would throw.
    while (start <= text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        if (text.compare(start, 7, L"Version") == 0) {
            // A carriage return before the line feed stays, so the line ending survives.
            size_t lineEnd = end;
            if (lineEnd > start && text[lineEnd - 1] == L'\r')
                --lineEnd;
            return text.substr(0, start) + version + text.substr(lineEnd);
        }
        start = end + 1;
    }
    return text;
}
