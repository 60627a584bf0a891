/*
 * Wraps native BUTTON windows as push buttons, check boxes and radio buttons. Caption, style flags
 * and check state are kept in the object first and carried into the window when create runs, so
 * they can be set before a window exists. Click notifications arrive through handleWMCommand,
 * which updates the check state where there is one and then calls the click handler. Radio buttons
 * share a group that holds the current choice, creates its members' windows together and sets
 * their check marks.
 */
#include "gui/Button.h"

#include "foundation/core/ContextCpp.h"
#include "gui/ControlWindow.h"
#include "gui/DlgFont.h"
#include "platform/TraceAddress.h"

using platform::traceAddress;
using platform::traceAddress32;

#include <algorithm>

Button::Button(const std::wstring& caption, const DlgSize& s)
{
    text = caption;
    size = s;
    enabled = true;
}

Button::~Button() = default;

// A fixed id is kept, and the given number is handed back unused so the caller can give it to the
// next item.
int Button::setId(int first)
{
    if (fixedId)
        return first;
    return DlgItem::setId(first);
}

// Shared by the create methods of all button kinds. Refuses a second window for the same object,
// and sets `created` only once CreateEx has succeeded.
bool Button::createWindow(DialogInterface* parent, const char* scope)
{
    CTX_SCOPE(scope);
    if (wnd.m_hWnd) {
        ctxError(ctx, "already created");
        return false;
    }
    ctxPrintf(ctx, "name=%s", UniString(text).getAnsiString().c_str());
    RECT rect = computeRect(dlgScale());
    CWnd* parentWnd = parent ? parent->getCWnd() : nullptr;
    if (!wnd.CreateEx(0, L"BUTTON", text.c_str(), getStyle(), rect, parentWnd, static_cast<UINT>(id)))
        return false;
    created = true;
    return true;
}

bool Button::create(DialogInterface* parent)
{
    CTX_SCOPE("Button::create");
    if (!createWindow(parent, "Button::create"))
        return false;
    setEnabled(enabled);
    setVisible(visible);
    wnd.SetFont(DlgFont::getSingleton()->getDialogFont(), TRUE);
    ctxPrintf(ctx, "return");
    return true;
}

void Button::resize(double scale, bool repaint)
{
    controlwindow::moveTo(wnd, computeRect(scale), repaint);
}

void Button::repaintItem()
{
    controlwindow::repaintNow(wnd);
}

void Button::handleWMCommand(int notifyCode)
{
    if (notifyCode == BN_CLICKED && clickHandler)
        clickHandler->handle(this);
}

void Button::setVisible(bool v)
{
    visible = v;
    controlwindow::show(wnd, v);
}

void Button::setEnabled(bool e)
{
    enabled = e;
    controlwindow::setDisabledStyle(wnd, e);
}

DWORD Button::getStyle()
{
    DWORD s = style | WS_CHILD | WS_TABSTOP;
    if (!enabled)
        s |= WS_DISABLED;
    if (isDefault)
        s |= BS_DEFPUSHBUTTON;
    if (multiLine)
        s |= BS_MULTILINE;
    return s;
}

CWnd* Button::getCWnd()
{
    return &wnd;
}

bool Button::isEnabled() const
{
    return enabled;
}

// Only sets the flag; getStyle reads it when the window is created, so a later call does not
// change an existing window.
void Button::setDefault()
{
    isDefault = true;
}

void Button::setMultiLine(bool m)
{
    multiLine = m;
}

// The caption is stored in either case, because createWindow takes it from there when no window
// exists yet.
void Button::setText(const std::wstring& caption)
{
    text = caption;
    if (wnd.m_hWnd)
        wnd.SetWindowText(caption.c_str());
}

void Button::setFixedId(int fixed)
{
    fixedId = true;
    id = fixed;
}

IdButton::IdButton(const std::wstring& caption, int fixed, const DlgSize& s) : Button(caption, s)
{
    id = fixed;
}

// Keeps the id given to the constructor and returns the number unused.
int IdButton::setId(int first)
{
    return first;
}

// ---- check boxes ----

CheckBox::CheckBox(const std::wstring& caption, const DlgSize& s) : Button(caption, s) {}

DWORD CheckBox::getStyle()
{
    DWORD s = Button::getStyle() | BS_CHECKBOX;
    if (leftText)
        s |= BS_LEFTTEXT;
    if (multiLine)
        s |= BS_TOP;
    return s;
}

bool CheckBox::create(DialogInterface* parent)
{
    CTX_SCOPE("CheckBox::create");
    if (!createWindow(parent, "CheckBox::create"))
        return false;
    wnd.ShowWindow(SW_SHOW);
    wnd.SetFont(DlgFont::getSingleton()->getDialogFont(), TRUE);
    ctxPrintf(ctx, "this=%#lx, id=%d, isChecked ()==%s", traceAddress(this), id, checked ? "true" : "false");
    // Carries the state chosen before creation into the new window; the read-back below serves the
    // trace only.
    setChecked(checked);
    CWnd* parentWnd = wnd.GetParent();
    bool inWindow = parentWnd && parentWnd->IsDlgButtonChecked(id) == BST_CHECKED;
    ctxPrintf(ctx, "isCheckedWM=%s", inWindow ? "true" : "false");
    setVisible(visible);
    return true;
}

// The field is updated in either case and stays the source for toggling; the window follows only
// when it exists and has a parent.
void CheckBox::setChecked(bool b)
{
    CTX_SCOPE("CheckBox::setChecked");
    ctxPrintf(ctx, "this=%#lx, id=%d, b=%s", traceAddress(this), id, b ? "true" : "false");
    checked = b;
    if (wnd.m_hWnd && wnd.GetParent()) {
        ctxPrintf(ctx, "check it, state=%d, par=%#lx", b ? 1 : 0, traceAddress(wnd.GetParent()));
        wnd.SetCheck(b ? BST_CHECKED : BST_UNCHECKED);
    }
}

void CheckBox::handleWMCommand(int notifyCode)
{
    CTX_SCOPE("CheckBox::handleWMCommand");
    ctxPrintf(ctx, "this=%x, id=%d, hi=%d", traceAddress32(this), id, notifyCode);
    if (notifyCode != BN_CLICKED)
        return;
    // BS_CHECKBOX does not toggle by itself, so the mark is switched here, before the handler
    // runs, and the handler sees the new state.
    setChecked(!checked);
    if (clickHandler)
        clickHandler->handle(this);
}

// ---- radio buttons ----

void RadioButtonGroup::select(RadioButton* button)
{
    if (current)
        current->setChecked(false);
    current = button;
    if (button)
        button->setChecked(true);
}

// A null `clicked` keeps the current choice and applies it again. Without a parent window the
// choice is recorded, but no marks change and no handler runs.
void RadioButtonGroup::handleCommand(CWnd* parentWnd, RadioButton* clicked)
{
    CTX_SCOPE("RadioButtonGroup::handleCommand");
    if (members.empty())
        return;
    if (clicked)
        current = clicked;
    if (parentWnd && current) {
        // Members are matched by id, so ids must be assigned and distinct within the group; two
        // members sharing the current id would both be checked.
        for (RadioButton* member : members)
            member->setChecked(member->getId() == current->getId());
        if (handler)
            handler->handle(current);
    }
}

bool RadioButtonGroup::createAll(DialogInterface* parent)
{
    bool ok = true;
    // Walks a copy of the list, so a change to the group's members during creation does not
    // disturb the loop. A failed member does not stop the rest, but makes the result false.
    for (RadioButton* member : std::vector<RadioButton*>(members))
        if (member && !member->createOwn(parent))
            ok = false;
    return ok;
}

RadioButton::RadioButton(RadioButtonGroup* g, const std::wstring& caption, const DlgSize& s, bool select)
    : Button(caption, s), group(g)
{
    if (group)
        group->members.push_back(this);
    enabled = select;
    // If several buttons of a group are constructed with `select`, the last one wins, as select()
    // unchecks the one before.
    if (select && group)
        group->select(this);
}

RadioButton::~RadioButton()
{
    // Leaves the group so that it keeps no pointer to a destroyed button. The group itself must
    // outlive its buttons, since it is used here.
    if (group) {
        auto& m = group->members;
        m.erase(std::remove(m.begin(), m.end(), this), m.end());
        if (group->current == this)
            group->current = nullptr;
    }
}

DWORD RadioButton::getStyle()
{
    DWORD s = Button::getStyle() | BS_RADIOBUTTON;
    if (multiLine)
        s |= BS_TOP;
    return s;
}

// Once the window exists it alone holds the state, and isChecked asks it; `checked` then keeps the
// value from before creation.
void RadioButton::setChecked(bool b)
{
    if (wnd.m_hWnd)
        wnd.SetCheck(b ? BST_CHECKED : BST_UNCHECKED);
    else
        checked = b;
}

bool RadioButton::isChecked()
{
    if (wnd.m_hWnd)
        return wnd.GetCheck() != 0;
    return checked;
}

bool RadioButton::create(DialogInterface* parent)
{
    // The first member created also creates the others, so their own create calls find a window
    // and simply succeed. A button without a group cannot be created this way.
    if (wnd.m_hWnd)
        return true;
    if (!group)
        return false;
    return group->createAll(parent);
}

bool RadioButton::createOwn(DialogInterface* parent)
{
    CTX_SCOPE("RadioButton::create");
    if (!createWindow(parent, "RadioButton::create"))
        return false;
    setChecked(checked);
    wnd.ShowWindow(SW_SHOW);
    wnd.SetFont(DlgFont::getSingleton()->getDialogFont(), TRUE);
    if (group) {
        ctxPrintf(ctx, "call handleCommand");
        // Applies the group's choice again as each window appears. With a parent window and a
        // current choice this also calls the group's handler, so creating three members calls it
        // three times.
        group->handleCommand(parent ? parent->getCWnd() : nullptr, nullptr);
    }
    return true;
}

void RadioButton::handleWMCommand(int notifyCode)
{
    if (notifyCode != BN_CLICKED)
        return;
    // The group moves the mark and calls its own handler first, so the button's click handler runs
    // with the new choice in place.
    if (group)
        group->handleCommand(wnd.GetParent(), this);
    if (clickHandler)
        clickHandler->handle(this);
}
