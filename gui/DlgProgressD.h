// The progress dialog window: DlgProgressD is a Dialog whose content (DlgProgressItem) is a
// drawn window holding a column: a top spacer (the value's width), the message, the busy
// animation (FadeStateItem, or WinAnimateState) and a row with the cancel button at its right.
// The progress controller pushes texts and flags into the item and asks it to refresh; an
// unchanged tick steps the animation. The dialog never closes itself: Esc only records a close
// request and the cancel button only records that it was pressed.
#pragma once

#include "foundation/core/UniString.h"
#include "gui/Button.h"
#include "gui/Dialog.h"
#include "gui/FadeStateItem.h"
#include "gui/GroupBoxAS.h"
#include "gui/ItemLine.h"
#include "gui/Label.h"
#include "gui/MfcGuiWindow.h"
#include "gui/OVLabel.h"
#include "gui/WinAnimateState.h"

// What the dialog calls at the end of its initialisation.
class DlgProgressUserInitIfc {
public:
    virtual ~DlgProgressUserInitIfc() = default;
    virtual void onInitDialog() = 0;
};

class DlgProgressItem : public DlgHandlerIfc {
public:
    // animate: show a busy animation; fade: the fade band (else WinAnimateState); formatted:
    // the message carries the object-view mark-up.
    explicit DlgProgressItem(bool animate = true, bool fade = true, bool formatted = false);
    ~DlgProgressItem() override;

    void init(const UniString& title, const UniString& message);
    void setMessage(const UniString& text) { message = text; }
    void setCancelButton(bool shown, const UniString& text);
    void setValue(double value);
    void setFadeColours(COLORREF colour1, COLORREF colour2);
    void handle(DlgItem* sender) override;  // the cancel button
    bool takeCancelPressed();
    // Builds the items once; returns the content window.
    DlgItem* build();
    virtual void refreshLayout();
    virtual void tick();
    virtual void setWindowTitle(const UniString& text) = 0;
    virtual void recalcDialogSize(double scale, double width, double height) = 0;
    virtual CWnd* dialogWindow() = 0;

    MfcGuiWindow* getContentWindow() const { return contentWindow.get(); }
    Button* getCancelButton() const { return cancelButton.get(); }
    Label* getMessageLabel() const { return messageLabel.get(); }
    FadeStateItem* getFadeItem() const { return fadeItem.get(); }
    WinAnimateState* getStepAnimation() const { return stepAnimation.get(); }
    bool holdsButtonRow() const { return hold && hold->getItem() != nullptr; }

protected:
    UniString title;
    UniString message;
    UniString cancelText;
    bool cancelPressed = false;
    bool cancelShown = false;
    bool cancelTextChanged = false;
    double value = 0.0;
    COLORREF fadeColour1 = static_cast<COLORREF>(-1);  // -1: unset
    COLORREF fadeColour2 = 0;
    bool animate;
    bool fade;
    bool formatted;
    DlgSize animationSize;
    DlgMargins windowMargins{1.0, 1.0, 1.0, 1.0};

    RP<FadeStateItem> fadeItem;
    RP<WinAnimateState> stepAnimation;
    RP<MfcGuiWindow> contentWindow;
    RP<MfcGuiWindow> animationWindow;
    RP<ItemColAS> column;
    RP<Label> messageLabel;
    RP<OVLabel> ovLabel;
    RP<Button> cancelButton;
    RP<HoldItem> hold;
    RP<ItemRowAS> buttonRow;
    RP<SpaceItemXYHoldSize> topSpacer;
};

class DlgProgressD : public Dialog, public DlgProgressItem {
public:
    explicit DlgProgressD(bool animate = true, bool fade = true, bool formatted = false);
    ~DlgProgressD() override;

    void setUserInit(DlgProgressUserInitIfc* init) { userInit = init; }
    // Builds the items and runs the dialog (leaving its parent as it was).
    bool doModal();
    BOOL OnInitDialog() override;
    void OnCancel() override;  // only records the close request
    // With plain keys the dialog translates no keys; Esc still records a close request.
    BOOL PreTranslateMessage(MSG* message) override;
    bool takeCloseRequest();
    bool show(bool visible);

    void setWindowTitle(const UniString& text) override;
    void recalcDialogSize(double scale, double width, double height) override;
    CWnd* dialogWindow() override { return this; }

private:
    DlgProgressUserInitIfc* userInit = nullptr;
    bool closeRequested = false;
};
