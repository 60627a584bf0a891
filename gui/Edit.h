// The input items: Edit ("EDIT"), ComboBox ("COMBOBOX") and ListBox ("LISTBOX", reporting
// right clicks). Each keeps its content in its own fields until its window exists.
#pragma once

#include "foundation/core/UniString.h"
#include "gui/DlgItem.h"
#include "platform/gui/AfxCtrls.h"

// The style of an edit control from an edit item's flags (Edit and EditP05). A label-look
// (display-only) control gets exactly WS_CHILD | WS_DISABLED | ES_READONLY | ES_MULTILINE,
// with ES_AUTOHSCROLL when asked; otherwise the item's style plus WS_CHILD | WS_TABSTOP and
// the bits of the flags.
struct EditStyleFlags {
    bool labelLook = false;
    bool password = false;
    bool enabled = true;
    bool multiLine = true;
    bool vScroll = true;
    bool hScroll = false;
    bool autoHScroll = false;
};
DWORD editControlStyle(DWORD itemStyle, const EditStyleFlags& flags);

// Password edits (Edit and EditP05 with `password` set, not shown as a label), and edits marked
// secret (setSecret: a secret shown in clear, the window's style WS_EX_SECRET) hand their text out
// only into a SecretUniString and take it only from one: getSecretText / setSecretText. Their
// getText gives an empty text, and a text set before the window exists is held in a wiping
// string (never in the item's plain `text`), given to the window after it is made, then wiped.
// The window layer keeps no copy of such a text of its own and wipes the widget's when the
// window goes.
// The window's own text into `out`, with no plain copy on the way.
void readWindowSecret(const CWnd& wnd, SecretUniString& out);

// Two flags no item of the framework reads.
class Scrollable {
public:
    virtual ~Scrollable() = default;
    bool scrollFirst = true;
    bool scrollSecond = false;
};

class Edit : public DlgItem, public Scrollable {
public:
    static constexpr size_t MAX_TEXT = 64000;

    Edit(const std::wstring& text, const DlgSize& size);

    bool create(DialogInterface* parent) override;
    void resize(double scale, bool repaint) override;
    void repaintItem() override;
    void setVisible(bool visible) override;
    void setEnabled(bool enabled) override;  // a disabled edit is read-only, never a disabled window
    void handleWMCommand(int notifyCode) override;
    DWORD getStyle() override;
    CWnd* getCWnd() override;
    virtual bool isEnabled() const { return enabled; }

    void setReadOnly(bool readOnly);
    void setAutoHScroll(bool on);
    void setText(const std::wstring& text);  // cut to MAX_TEXT characters
    std::wstring getText() const;            // empty for a secret field
    void setSecretText(const SecretUniString& value);
    void getSecretText(SecretUniString& out) const;
    // A field whose text is a secret: `password` (masked) or marked secret (setSecret, shown in
    // clear), on an edit that is not display-only.
    bool isSecretField() const { return (password || isSecret()) && !displayOnly; }
    void setSelection(int start, int end) { selStart = start; selEnd = end; }

    RP<DlgHandler> changeHandler;
    RP<DlgHandler> killFocusHandler;
    bool password = false;
    bool multiLine = true;
    bool autoVScroll = true;
    bool hScroll = false;
    bool clientEdge = true;
    bool autoHScroll = false;
    bool displayOnly = false;
    bool fixedPitch = false;  // the fixed font, for hex and protocol views; else the dialog font

private:
    CEdit wnd;
    SecretUniString secretText;  // a secret field's text until its window exists
    int selStart = -1;
    int selEnd = -1;
};

class ComboBox : public DlgItem {
public:
    explicit ComboBox(const DlgSize& size);

    bool create(DialogInterface* parent) override;
    void resize(double scale, bool repaint) override;
    void repaintItem() override;
    void setVisible(bool visible) override;
    void setEnabled(bool enabled) override;
    void handleWMCommand(int notifyCode) override;
    DWORD getStyle() override;
    CWnd* getCWnd() override;
    virtual bool isEnabled() const { return enabled; }

    void addString(const std::wstring& text);  // stored before creation, only sent afterwards
    void addItem(const std::wstring& text) { addString(text); }
    int getCurSel();
    void setCurSel(int index);
    std::wstring getLBText(int index);
    const std::vector<std::wstring>& storedEntries() const { return entries; }

    RP<DlgHandler> selChangeHandler;
    RP<DlgHandler> killFocusHandler;
    int dropHeight = 120;
    bool sorted = false;
    bool tabStop = true;

private:
    CComboBox wnd;
    int selection = 0;
    std::vector<std::wstring> entries;
};

class MfcGuiListBoxIfc {
public:
    virtual ~MfcGuiListBoxIfc() = default;
    virtual void onRButtonUp() = 0;
};

// A list box window that reports right clicks to its item.
class MfcGuiListBox : public CListBox {
public:
    MfcGuiListBoxIfc* owner = nullptr;
    void OnRButtonUp(UINT flags, CPoint point) override;
};

class ListBox : public DlgItem, public MfcGuiListBoxIfc, public Scrollable {
public:
    explicit ListBox(const DlgSize& size);

    bool create(DialogInterface* parent) override;
    void resize(double scale, bool repaint) override;
    void repaintItem() override;
    void setVisible(bool visible) override;
    void handleWMCommand(int notifyCode) override;
    DWORD getStyle() override;
    CWnd* getCWnd() override;
    void onRButtonUp() override;

    void addString(const std::wstring& text);  // always stored; also sent once the window exists
    void resetContent();
    int getCurSel();
    void setCurSel(int index, bool select);
    double getHorizontalExtent() const { return hExtent; }

    RP<DlgHandler> selChangeHandler;
    RP<DlgHandler> killFocusHandler;
    RP<DlgHandler> dblClkHandler;
    RP<DlgHandler> rightClickHandler;
    bool tabStop = true;
    bool multiSelect = false;

private:
    void widenExtent(const std::wstring& entry);
    MfcGuiListBox wnd;
    int selection = -1;
    std::vector<std::wstring> entries;
    std::vector<int> selected;
    double hExtent = 0;
};
