// The base of every control and layout node of the GUI framework, its layout unit and the
// event road from a control's WM_COMMAND to the content object that built the item tree.
//
// Positions and sizes are in layout units: one unit is the pixel height of "W" in the dialog
// font (dlgScale). Items are held through RP<DlgItem> (containers hold their children so);
// an item is numbered by its host, created once, laid out (getSize, setSize, setPos) and
// moved (resize) any number of times.
#pragma once

#include "foundation/core/RP.h"
#include "platform/gui/AfxWnd.h"

#include <functional>
#include <string>
#include <vector>

class CFont;
class DlgItem;

struct DlgSize {
    double width = 0.0;
    double height = 0.0;
};

struct DlgPos {
    double x = 0.0;
    double y = 0.0;
};

// Room around an item's content, in layout units.
struct DlgMargins {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
};

// The tool-tip record an item may carry (filled and shown by the tool-tip manager).
class DlgToolTipInfo : public RPData {
public:
    std::wstring text;
    std::wstring title;
    int flags = 0;
};

// The window that hosts an item tree: a dialog, a property page or a drawn window.
class DialogInterface {
public:
    virtual ~DialogInterface() = default;
    virtual CWnd* getCWnd() = 0;
    // An item changed its size after the layout (a label grown to a new text): the host lays
    // its items out again. By default the item keeps its place and only its window changes.
    virtual void itemSizeChanged(DlgItem* item) { (void)item; }
};

// What items call when something happens to them.
class DlgHandler : public RPData {
public:
    ~DlgHandler() override = default;
    virtual void handle(DlgItem* sender) = 0;
};

// What content objects implement.
class DlgHandlerIfc {
public:
    virtual ~DlgHandlerIfc() = default;
    virtual void handle(DlgItem* sender) = 0;
    // A notification with the sender alone that no item of the framework sends.
    virtual void handleOther(DlgItem* sender);
    virtual void handleNum(DlgItem* sender, int number);
};

// Forwards handle(sender) to the target's handle; nothing without a target.
class DlgCallHandlerIfc : public DlgHandler {
public:
    explicit DlgCallHandlerIfc(DlgHandlerIfc* target) : target(target) {}
    void handle(DlgItem* sender) override;

private:
    DlgHandlerIfc* target;
};

// Forwards handle(sender) to the target's handleNum with a fixed number.
class DlgCallHandlerNumIfc : public DlgHandler {
public:
    DlgCallHandlerNumIfc(DlgHandlerIfc* target, int number) : target(target), number(number) {}
    void handle(DlgItem* sender) override;

private:
    DlgHandlerIfc* target;
    int number;
};

class DlgItem : public RPData {
public:
    DlgItem() = default;
    ~DlgItem() override;

    virtual int setId(int first);
    virtual DlgItem* findById(int id);
    virtual bool create(DialogInterface* parent) = 0;
    virtual void resize(double scale, bool repaint) = 0;
    virtual void repaintItem() = 0;
    virtual void setSize(const DlgSize& size);
    virtual DlgSize getSize(bool alongRow = false);
    virtual void setPos(const DlgPos& pos);
    virtual DlgPos getPos();
    virtual void collectItems(std::vector<RP<DlgItem>>& out, int recursive);
    virtual void handleWMCommand(int notifyCode);
    virtual void setChecked(bool checked);
    virtual void setVisible(bool visible);
    virtual void setEnabled(bool enabled);
    virtual bool checkItems();
    virtual DWORD getExStyle();
    virtual void addExStyle(DWORD bits);
    virtual void setExStyle(DWORD bits);
    virtual DWORD getStyle();
    virtual void addStyle(DWORD bits);
    virtual void setStyle(DWORD bits);
    virtual void setFont(CFont* font);
    virtual CFont* getFont();
    virtual CWnd* getCWnd();

    int getId() const { return id; }
    // The pixel rectangle of the item: each product of scale and a position truncated toward zero.
    RECT computeRect(double scale) const;
    bool isVisible() const { return visible; }
    bool isCreated() const { return created; }
    const std::wstring& getText() const { return text; }
    RP<DlgToolTipInfo> getToolTip() const { return toolTip; }
    void setToolTip(DlgToolTipInfo* info) { toolTip = info; }
    // A secret item (one showing a PIN, say) never has its text traced, and its window has the
    // style WS_EX_SECRET: the window layer keeps no copy of its text and wipes the widget's. A
    // secret edit hands its text out only into wiping strings (gui/Edit.h).
    void setSecret(bool on) { secret = on; }
    bool isSecret() const { return secret; }

protected:
    // Calls `call` on every item of the item's own collection but itself, until it answers false.
    bool forEachOther(const std::function<bool(DlgItem*)>& call);

    DlgSize size;
    bool visible = true;
    std::wstring text;
    RP<DlgToolTipInfo> toolTip;
    bool created = false;
    int id = 0;
    DlgPos position;
    DWORD exStyle = 0;
    DWORD style = 0;
    bool enabled = true;
    bool secret = false;
    CFont* font = nullptr;
};

// The layout unit in pixels: the height of "W" in the dialog font, measured once per process
// (13 when the measurement gives 0).
double dlgScale();
// Forgets the measured scale so that the next dlgScale measures again (tests that install a
// text measure of their own).
void resetDlgScale();
