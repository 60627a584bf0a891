// EditP05: the item for longer texts on the plain "EDIT" control (by default multi-line with a
// vertical scroll bar, in the fixed font): appending with scrolling to the end (the test
// protocol), read-only switching and a label look (read-only text in the dialog font).
// appendText and appendLine may be called from a worker thread: they act only through messages
// to the control, which the GUI thread handles.
#pragma once

#include "foundation/core/UniString.h"
#include "gui/DlgItem.h"
#include "platform/Sync.h"
#include "platform/gui/AfxCtrls.h"

#include <mutex>
#include <utility>
#include <vector>

// The few messages the item sends to its control.
class EditP05CEditIfc {
public:
    virtual ~EditP05CEditIfc() = default;
    virtual int getLimitText() = 0;
    virtual void lineScroll(int lines, int chars) = 0;
    virtual int lineLength(int line) = 0;
    virtual int getLineCount() = 0;
    virtual void setRect(const RECT* rect) = 0;
    virtual void setReadOnly(bool readOnly) = 0;
    virtual void setSelection(int start, int end) = 0;  // and scrolls the caret into view
    virtual CWnd* getWnd() = 0;
    virtual const CWnd* getWnd() const = 0;
};

class EditP05CEdit : public EditP05CEditIfc {
public:
    // Appends to the window text (with "\r\n" first when asLine and the text is not empty) and
    // scrolls the end into view. On another thread than the window's, the text is queued and
    // appended by the window's thread, in order (the window text cannot be read from there).
    void append(const std::wstring& text, bool asLine);
    // Remembers the creating thread as the window's thread.
    void created() { windowThread = GetCurrentThreadId(); }

    int getLimitText() override { return static_cast<int>(edit.GetLimitText()); }
    void lineScroll(int lines, int chars) override { edit.LineScroll(lines, chars); }
    int lineLength(int line) override { return edit.LineLength(line); }
    int getLineCount() override { return edit.GetLineCount(); }
    void setRect(const RECT* rect) override { edit.SetRect(rect); }
    void setReadOnly(bool readOnly) override { edit.SetReadOnly(readOnly); }
    void setSelection(int start, int end) override;
    CWnd* getWnd() override { return &edit; }
    const CWnd* getWnd() const override { return &edit; }

private:
    static constexpr UINT WM_APPEND_QUEUED = WM_APP + 0x51;

    class Control : public CEdit {
    public:
        explicit Control(EditP05CEdit& owner) : owner(owner) {}
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    private:
        EditP05CEdit& owner;
    };

    void appendNow(const std::wstring& text, bool asLine);
    void drainQueue();

    Control edit{*this};
    DWORD windowThread = 0;
    std::mutex queueLock;
    std::vector<std::pair<std::wstring, bool>> queued;
};

class EditP05 : public DlgItem {
public:
    static constexpr size_t MAX_STORED_TEXT = 30000;

    EditP05(const std::wstring& text, double width, double height);

    bool create(DialogInterface* parent) override;
    void resize(double scale, bool repaint) override;
    void repaintItem() override;
    void handleWMCommand(int notifyCode) override;
    void setVisible(bool visible) override;
    void setEnabled(bool enabled) override;  // false makes the control read-only, not disabled
    DWORD getStyle() override;
    CWnd* getCWnd() override;
    virtual bool isEnabled() { return enabled; }

    // With a window: cut to the control's limit; without: stored, cut to MAX_STORED_TEXT.
    void setText(const std::wstring& text);
    std::wstring getText() const;  // empty for a secret field (see gui/Edit.h)
    // Whether the text is empty, without reading it (its time does not grow with the text).
    bool isEmpty() const;
    void setSecretText(const SecretUniString& value);
    void getSecretText(SecretUniString& out) const;
    // A field whose text is a secret (see gui/Edit.h): `password` (masked) or marked secret
    // (shown in clear), on an edit without the label look.
    bool isSecretField() const { return (password || isSecret()) && !labelLook; }
    // Appends to the window text and scrolls the end into view; nothing without a window.
    void appendText(const std::wstring& text);
    // As appendText, with "\r\n" before the text when the window text is not empty.
    void appendLine(const std::wstring& text);
    void setReadOnly(bool readOnly);
    void setAutoHScroll(bool on);
    void setLabelLook(bool on);
    void setFocus();
    EditP05CEditIfc& control() { return editCtrl; }

    RP<DlgHandler> changeHandler;
    bool password = false;
    bool multiLine = true;
    bool vScroll = true;
    bool hScroll = false;
    bool clientEdge = true;
    bool autoHScroll = false;
    bool labelLook = false;
    bool fixedPitch = false;  // the fixed font, for hex and protocol views; else the dialog font

private:
    void append(const std::wstring& text, bool asLine);

    EditP05CEdit editCtrl;
    SecretUniString secretText;  // a secret field's text until its window exists
};
