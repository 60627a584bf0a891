// A child window that is also a dialog item: it hosts a content item tree inside its client
// area (creating the content's windows as its children), scrolls it with its own scroll bars
// when it is larger, routes the commands of the controls inside it to their items, and gives
// subclasses a drawing hook. Also the off-screen buffer of drawn windows, the background
// eraser that spares item windows, and the focus-passing window.
#pragma once

#include "gui/DlgItem.h"
#include "platform/gui/AfxGdi.h"

class MfcGuiWindow : public CWnd, public DlgItem, public DialogInterface {
public:
    MfcGuiWindow();
    ~MfcGuiWindow() override;

    // CWnd side
    BOOL PreTranslateMessage(MSG* message) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    virtual void createByCwnd(CWnd* parent);
    virtual void createPWinByCwnd(CWnd* parent);
    virtual void onDraw(CDC* dc);
    virtual void onRButtonUp(UINT flags, int x, int y);

    // DlgItem side
    int setId(int first) override;
    DlgItem* findById(int id) override;
    bool create(DialogInterface* parent) override;
    void resize(double scale, bool repaint) override;
    void repaintItem() override;
    void setSize(const DlgSize& size) override;
    DlgSize getSize(bool alongRow = false) override;
    void setPos(const DlgPos& pos) override;
    void collectItems(std::vector<RP<DlgItem>>& out, int recursive) override;
    void setVisible(bool visible) override;
    void handleWMCommand(int notifyCode) override;
    void setChecked(bool checked) override;
    CWnd* getCWnd() override;

    // settings
    void setItem(DlgItem* content);
    DlgItem* getItem() const { return content.get(); }
    void setSecondItem(DlgItem* item) { secondItem = item; }
    void setScrollFlag(bool on) { sizeRules = on; }
    void setScrollable(bool on) { scrollable = on; }
    void setNoEraseBackground(bool on) { noEraseBackground = on; }
    void setForwardToParent(bool on) { forwardToParent = on; }
    void setOffsetFlag(int flags) { offsetFlags = flags; }
    void setMinSize(double width, double height);
    void setMaxSize(double width, double height);
    DlgSize getScrollBarSize() const { return scrollBarSize; }
    void relayout();
    void itemSizeChanged(DlgItem* item) override;

    int getVPos() const { return vPos; }
    int getHPos() const { return hPos; }
    int getVMax() const { return vMax; }
    int getHMax() const { return hMax; }
    const DlgPos& getContentOffset() const { return contentOffset; }

    DlgMargins margins;

protected:
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* dc) override;
    void OnVScroll(UINT code, UINT pos, CScrollBar* bar) override;
    void OnHScroll(UINT code, UINT pos, CScrollBar* bar) override;
    void OnRButtonUp(UINT flags, CPoint point) override;

    CWnd* parent = nullptr;
    DlgSize windowSize;
    DlgSize contentSize;
    DlgSize minSize;
    DlgSize maxSize;
    DlgSize scrollBarSize;
    bool sizeRules = false;
    bool scrollable = false;
    bool noEraseBackground = false;
    bool forwardToParent = true;
    int vMax = 0, hMax = 0;
    int vPos = 0, hPos = 0;
    int vPage = 0, hPage = 0;
    int offsetFlags = 0;
    DlgPos contentOffset;
    RP<DlgItem> content;
    CBrush backgroundBrush;
    COLORREF backgroundColour;
    RP<DlgItem> secondItem;

private:
    void createWindow(CWnd* parent, bool child);
    void scroll(bool vertical, UINT code, UINT pos);
    void placeContent(double scale, bool repaint);
    DlgSize clampToRules(DlgSize s) const;
};

// An off-screen bitmap with its memory device context.
class MemoryDCBuffer {
public:
    MemoryDCBuffer() = default;
    ~MemoryDCBuffer() { clear(); }
    MemoryDCBuffer(const MemoryDCBuffer&) = delete;
    MemoryDCBuffer& operator=(const MemoryDCBuffer&) = delete;

    void clear();
    void ensure(CDC* reference, int width, int height);
    void ensureScreen(int width, int height);
    CDC* getDC() const { return dc; }
    CDC* getDC(int& w, int& h) const
    {
        w = width;
        h = height;
        return dc;
    }
    bool isReady() const { return dc && width > 0 && height > 0; }
    void drawTo(CDC* target, int x, int y, int w, int h);
    void drawAt(CDC* target, int x, int y);
    void drawPart(int x, int y, int w, int h, CDC* target, int sourceX, int sourceY, DWORD rop);

private:
    CDC* dc = nullptr;
    CBitmap* bitmap = nullptr;
    CBitmap* oldBitmap = nullptr;
    int width = 0;
    int height = 0;
};

// Fills the area of the window that no item window covers; true.
bool eraseBackgroundExceptItems(CWnd* window, CDC* dc, CBrush* brush, bool useClipBox,
                                const std::vector<RP<DlgItem>>& items);

// A window that, when it gets the focus, gives it to the next tab stop after its owner.
class CDummyTabButton : public CWnd {
public:
    CWnd* owner = nullptr;

protected:
    void OnSetFocus(CWnd* oldWnd) override;
};
