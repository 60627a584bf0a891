/*
 * Assembles the progress content once, then lets a caller push texts and flags into members that
 * mostly take effect at the next refreshLayout. doModal builds the items before the window exists;
 * OnInitDialog then runs the first refresh, centres the window and calls the user hook. Presses
 * and close requests travel the other way, as flags that the take functions read and clear.
 */
#include "gui/DlgProgressD.h"

#include "foundation/core/ContextCpp.h"
#include "gui/DlgFont.h"

#include <algorithm>

namespace {

// The text's width plus one unit, but never under 6: a text 3.2 wide gives 6, one 7.5 wide gives
// 8.5.
DlgSize cancelButtonSize(const UniString& text)
{
    return DlgSize{std::max(calcTextSize(text, false, nullptr).width + 1.0, 6.0), 1.8};
}

} // namespace

// ---- DlgProgressItem ----

DlgProgressItem::DlgProgressItem(bool a, bool f, bool fm) : animate(a), fade(f), formatted(fm) {}

DlgProgressItem::~DlgProgressItem() = default;

void DlgProgressItem::init(const UniString& t, const UniString& m)
{
    title = t;
    message = m;
}

void DlgProgressItem::setCancelButton(bool shown, const UniString& text)
{
    // The comparison has to come before cancelText is overwritten. The flag is only ever raised
    // here, so a change survives further calls until refreshLayout applies it.
    if (text.wstr() != cancelText.wstr())
        cancelTextChanged = true;
    cancelShown = shown;
    cancelText = text;
}

void DlgProgressItem::setValue(double v)
{
    value = v;
    // Before build there is no spacer; the stored value is then handed to its constructor. The
    // height of 0 lets the value widen the column without making it taller.
    if (topSpacer)
        topSpacer->setHoldSize(DlgSize{v, 0});
}

// The colours are read only when build creates the band, so they must be set before that.
void DlgProgressItem::setFadeColours(COLORREF c1, COLORREF c2)
{
    fadeColour1 = c1;
    fadeColour2 = c2;
}

void DlgProgressItem::handle(DlgItem* sender)
{
    // The null test matters before build: cancelButton is still null then, and a null sender would
    // otherwise match it.
    if (sender && sender == cancelButton.get())
        cancelPressed = true;
}

// Reading clears the flag, so several presses between two polls count as one.
bool DlgProgressItem::takeCancelPressed()
{
    bool pressed = cancelPressed;
    cancelPressed = false;
    return pressed;
}

DlgItem* DlgProgressItem::build()
{
    // A second call returns the same window, so the dialog can run again with its items kept.
    if (contentWindow)
        return contentWindow.get();
    RP<DlgHandler> forward(new DlgCallHandlerIfc(this));
    // Makes the first refreshLayout set the button's text and size even if setCancelButton was
    // never called.
    cancelTextChanged = true;
    double scale = dlgScale();
    // Dividing by the scale keeps the width constant in pixels: at scale 10, 202 becomes 20.2
    // layout units. The height is in layout units and grows with the scale.
    animationSize = DlgSize{(fade ? 202.0 : 224.0) / scale, 1.0};

    column = new ItemColAS(false, false, true, false);
    contentWindow = new MfcGuiWindow;
    messageLabel = new Label(L"", DlgSize{20, 2});
    ovLabel = new OVLabel(1, L"", 1.0, 1.0);
    if (fadeColour1 != static_cast<COLORREF>(-1))
        fadeItem = new FadeStateItem(false, fadeColour1, fadeColour2, animationSize.width, animationSize.height);
    else
        fadeItem = new FadeStateItem(animationSize.width, animationSize.height);
    stepAnimation = new WinAnimateState;
    stepAnimation->setSize(animationSize);
    hold = new HoldItem;
    topSpacer = new SpaceItemXYHoldSize(value, 0);
    cancelButton = new Button(cancelText.wstr(), cancelButtonSize(cancelText));
    cancelButton->clickHandler = forward;

    RP<ItemRowAS> textRow(new ItemRowAS(false, false, true, false));
    // Both labels exist, but only the one in the row is updated by refreshLayout.
    if (formatted)
        textRow->add(ovLabel.get());
    else
        textRow->add(messageLabel.get());
    RP<ItemRowAS> animationRow(new ItemRowAS(true, false, false, false));
    // Both animations are created whatever the flags say, so the set-up below needs no null
    // checks; animationWindow points to the chosen one.
    animationWindow = fade ? static_cast<MfcGuiWindow*>(fadeItem.get()) : static_cast<MfcGuiWindow*>(stepAnimation.get());
    animationRow->add(animationWindow.get());
    buttonRow = new ItemRowAS(true, false, false, false);
    buttonRow->margins = DlgMargins{0, 0.8, 0, 0};
    buttonRow->add(new SpaceItemXYHoldSize(0, 0));
    buttonRow->add(cancelButton.get());

    // The row starts out held although cancelShown is false by default; refreshLayout sees the
    // mismatch and takes it out.
    hold->setItem(buttonRow.get());
    column->add(topSpacer.get());
    column->add(textRow.get());
    if (animate)
        column->add(animationRow.get());
    column->add(hold.get());

    contentWindow->setItem(column.get());
    contentWindow->setNoEraseBackground(false);
    contentWindow->setScrollFlag(true);
    contentWindow->margins = windowMargins;
    contentWindow->setOffsetFlag(0);
    for (MfcGuiWindow* animation : {static_cast<MfcGuiWindow*>(fadeItem.get()), static_cast<MfcGuiWindow*>(stepAnimation.get())}) {
        animation->setNoEraseBackground(false);
        animation->setScrollFlag(true);
        animation->margins = DlgMargins{};
    }
    fadeItem->setStep(4);
    fadeItem->setFramed(true);
    return contentWindow.get();
}

// Applies all stored state in one pass: button, title and message first, then measuring, then the
// window sizes. The order matters because the column's natural size depends on the texts and on
// whether the button row is held. Does nothing before build.
void DlgProgressItem::refreshLayout()
{
    double scale = dlgScale();
    if (!contentWindow || scale == 0)
        return;
    if (cancelTextChanged) {
        cancelButton->setText(cancelText.wstr());
        cancelButton->setSize(cancelButtonSize(cancelText));
        cancelTextChanged = false;
    }
    if (cancelShown != holdsButtonRow()) {
        cancelButton->setVisible(cancelShown);
        hold->setItem(cancelShown ? buttonRow.get() : nullptr);
        contentWindow->margins.bottom = cancelShown ? 0.5 : windowMargins.bottom;
    }
    setWindowTitle(title);

    CWnd* labelWindow = nullptr;
    if (formatted) {
        ovLabel->setText(message.wstr());
    } else {
        DlgSize text = calcTextSize(message, true, nullptr);
        CWnd* w = messageLabel->getCWnd();
        if (w && w->m_hWnd && w->IsWindowVisible()) {
            // The label stays hidden while it is resized and moved, and is shown again after the
            // layout. One that was not visible is not remembered, so it stays hidden.
            labelWindow = w;
            w->ShowWindow(SW_HIDE);
        }
        messageLabel->setSize(DlgSize{text.width + 1, text.height + 1});
        if (w && w->m_hWnd)
            messageLabel->resize(scale, false);
        messageLabel->setText(message.wstr());
    }
    if (animate) {
        animationWindow->setMinSize(animationSize.width, animationSize.height);
        animationWindow->setMaxSize(animationSize.width, animationSize.height);
    }
    DlgSize natural = column->getSize();
    // Adds the margins around the column: 20 by 6 with margins of 1 on each side gives 22 by 8.
    // Equal minimum and maximum then pin the window to that size.
    DlgSize outer{natural.width + contentWindow->margins.left + contentWindow->margins.right,
                  natural.height + contentWindow->margins.top + contentWindow->margins.bottom};
    contentWindow->setMinSize(outer.width, outer.height);
    contentWindow->setMaxSize(outer.width, outer.height);
    recalcDialogSize(scale, outer.width, outer.height);
    contentWindow->setSize(contentWindow->getSize());
    contentWindow->setPos(DlgPos{0, 0});
    contentWindow->resize(scale, true);
    if (labelWindow)
        labelWindow->ShowWindow(SW_SHOW);
    if (contentWindow->m_hWnd) {
        CWnd* target = dialogWindow() ? dialogWindow() : contentWindow.get();
        if (target->m_hWnd) {
            target->InvalidateRect(nullptr, TRUE);
            // Paints at once instead of waiting for the message loop, so a new text shows even if
            // the caller goes straight back to work.
            target->UpdateWindow();
        }
    }
}

void DlgProgressItem::tick()
{
    if (!contentWindow || !animate)
        return;
    if (fade)
        fadeItem->nextStep();
    else
        stepAnimation->nextStep();
}

// ---- DlgProgressD ----

DlgProgressD::DlgProgressD(bool a, bool f, bool fm) : DlgProgressItem(a, f, fm) {}

DlgProgressD::~DlgProgressD() = default;

bool DlgProgressD::doModal()
{
    // Drops a request left over from an earlier run, which would otherwise be reported in the new
    // one.
    closeRequested = false;
    setMiddle(build());
    return DoModalLeavingParent();
}

BOOL DlgProgressD::OnInitDialog()
{
    BOOL result = Dialog::OnInitDialog();
    if (!result)
        return result;
    // The layout comes before centring, which needs the final size; the hook comes last and finds
    // a finished window.
    refreshLayout();
    CenterWindow();
    if (userInit)
        userInit->onInitDialog();
    return result;
}

void DlgProgressD::OnCancel()
{
    // The base class is not called, since the MFC default would end the dialog here.
    closeRequested = true;
}

BOOL DlgProgressD::PreTranslateMessage(MSG* message)
{
    if (message->message == WM_KEYDOWN && message->wParam == VK_ESCAPE) {
        OnCancel();
        return TRUE;
    }
    return Dialog::PreTranslateMessage(message);
}

bool DlgProgressD::takeCloseRequest()
{
    bool requested = closeRequested;
    closeRequested = false;
    return requested;
}

bool DlgProgressD::show(bool visible)
{
    CTX_SCOPE("DlgProgressD::show");
    ctxPrintf(ctx, "show (%s)", visible ? "true" : "false");
    if (!m_hWnd || !::IsWindow(m_hWnd)) {
        ctxPrintf(ctx, "!IsWindow (m_hWnd)");
        return false;
    }
    // SW_SHOWNORMAL also activates the window, so it is sent only to a hidden one; repeated calls
    // don't pull the focus. True means that the window exists, not that its state changed.
    if (visible && !IsWindowVisible())
        ShowWindow(SW_SHOWNORMAL);
    else if (!visible && IsWindowVisible())
        ShowWindow(SW_HIDE);
    return true;
}

void DlgProgressD::setWindowTitle(const UniString& text)
{
    // Without a window nothing is lost: OnInitDialog's refresh sets the stored title.
    if (m_hWnd)
        SetWindowText(text.wstr().c_str());
}

// The arguments are unused; refreshLayout has already put the size into the content window's
// minimum and maximum.
void DlgProgressD::recalcDialogSize(double, double, double)
{
    if (m_hWnd)
        CalculateDialogSizes();
}
