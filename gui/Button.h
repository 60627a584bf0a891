// Push buttons, check boxes and radio buttons. Each owns one "BUTTON" window made from the
// item's stored state, and reports clicks through its click handler.
#pragma once

#include "gui/DlgItem.h"
#include "platform/gui/AfxCtrls.h"

class RadioButton;

class Button : public DlgItem {
public:
    Button(const std::wstring& text, const DlgSize& size);
    ~Button() override;

    int setId(int first) override;
    bool create(DialogInterface* parent) override;
    void resize(double scale, bool repaint) override;
    void repaintItem() override;
    void handleWMCommand(int notifyCode) override;
    void setVisible(bool visible) override;
    void setEnabled(bool enabled) override;
    DWORD getStyle() override;
    CWnd* getCWnd() override;
    virtual bool isEnabled() const;
    virtual void setDefault();
    virtual void setMultiLine(bool multiLine);

    void setText(const std::wstring& caption);
    void setFixedId(int fixed);

    RP<DlgHandler> clickHandler;

protected:
    // Steps 1 to 5 of the creation: the window from the stored state; false when it exists.
    bool createWindow(DialogInterface* parent, const char* scope);

    CButton wnd;
    bool fixedId = false;
    bool isDefault = false;
    bool multiLine = false;
};

// A push button with a fixed command id that numbering never changes.
class IdButton : public Button {
public:
    IdButton(const std::wstring& text, int id, const DlgSize& size);
    int setId(int first) override;
};

class OkButton : public IdButton {
public:
    OkButton(const std::wstring& text, const DlgSize& size) : IdButton(text, IDOK, size) {}
};

class CancelButton : public IdButton {
public:
    CancelButton(const std::wstring& text, const DlgSize& size) : IdButton(text, IDCANCEL, size) {}
};

// A check box that keeps its own state and toggles it on a click.
class CheckBox : public Button {
public:
    CheckBox(const std::wstring& text, const DlgSize& size);
    bool create(DialogInterface* parent) override;
    void handleWMCommand(int notifyCode) override;
    void setChecked(bool checked) override;
    DWORD getStyle() override;
    bool isChecked() const { return checked; }
    void setLeftText(bool left) { leftText = left; }

private:
    bool checked = false;
    bool leftText = false;
};

// The radio buttons of one choice: keeps one of them checked and reports the selection.
class RadioButtonGroup : public RPData {
public:
    RadioButtonGroup() = default;
    void select(RadioButton* button);
    void handleCommand(CWnd* parentWnd, RadioButton* clicked);
    bool createAll(DialogInterface* parent);
    RadioButton* getCurrent() const { return current; }
    const std::vector<RadioButton*>& getMembers() const { return members; }

    RP<DlgHandler> handler;

private:
    friend class RadioButton;
    std::vector<RadioButton*> members;  // not owned, in order of construction
    RadioButton* current = nullptr;
};

class RadioButton : public Button {
public:
    RadioButton(RadioButtonGroup* group, const std::wstring& text, const DlgSize& size, bool select);
    ~RadioButton() override;
    bool create(DialogInterface* parent) override;
    void handleWMCommand(int notifyCode) override;
    void setChecked(bool checked) override;
    DWORD getStyle() override;
    bool isChecked();
    RadioButtonGroup* getGroup() const { return group.get(); }

private:
    friend class RadioButtonGroup;
    bool createOwn(DialogInterface* parent);
    RP<RadioButtonGroup> group;
    bool checked = false;
};
