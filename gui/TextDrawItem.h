// TextDrawItem: a light log window keeping the last lines handed to it (at most 1001 shown),
// drawn in the fixed ANSI font on white, 13 pixels a line, scrolled vertically by lines; lines
// may be added from any thread. ScollableWnd is its vertical-scroll part; DlgTextDrawItem puts
// it into a drawn window so that it can stand in an item tree.
#pragma once

#include "foundation/core/UniString.h"
#include "gui/MfcGuiWindow.h"
#include "platform/Sync.h"

class ScollableWnd {
public:
    virtual ~ScollableWnd() = default;
    virtual void invalidate() = 0;
    virtual CWnd* window() = 0;

    // pos is kept within 0 … maxPos; a change moves the bar and, with redraw, repaints.
    void setPos(int pos, bool redraw);
    // The largest position becomes total - page (0 when total < page).
    void setRange(int total, int page);
    // Lines and pages up and down, and the released thumb.
    void onVScroll(UINT code, int thumb);
    int getPos() const { return pos; }
    int getMaxPos() const { return maxPos; }
    int getPage() const { return page; }

protected:
    int page = 0;
    int maxPos = -1;
    int pos = 0;
};

class TextDrawItem : public CWnd, public ScollableWnd {
public:
    TextDrawItem();
    ~TextDrawItem() override;

    void invalidate() override;
    CWnd* window() override { return this; }

    virtual bool create(CWnd* parent);
    virtual void destroy();
    virtual void onDraw(CDC* dc);
    // Adds the lines of a narrow text (lines end at LF or CR LF); any thread.
    virtual void appendText(char* text);
    virtual void addLine(const char* text, bool update);

    int getLineCount();
    int getVisibleLines() const { return visibleLines; }
    // The texts of the lines held, oldest first.
    std::vector<std::wstring> lines();
    void setControlId(int id) { controlId = id; }

protected:
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* dc) override;
    void OnVScroll(UINT code, UINT pos, CScrollBar* bar) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct TextLine {
        int length = 0;
        const wchar_t* chars = nullptr;
        UniString text;
        TextLine* prev = nullptr;
        TextLine* next = nullptr;
    };
    static constexpr UINT WM_LINES_ADDED = WM_APP + 0x52;

    static void deleteChain(TextLine* from);
    void chooseLines(int clientHeight);
    // Steps 2 to 4 of appending, for the lines added since the last time: the range,
    // following the end, the repaint (on the window's thread once the window exists).
    void linesAdded();

    int maxLines = 1000;
    int lineCount = 0;
    int visibleLines = 0;
    int lineHeight = 13;
    TextLine* first;
    TextLine* last;
    TextLine* firstVisible;
    LPCRITICAL_SECTION lock = nullptr;  // the chain is changed and painted under it
    CFont font;
    int controlId = 0;
    DWORD windowThread = 0;
    int pendingAdded = 0;  // lines added and not yet counted by linesAdded (under lock)
};

class DlgTextDrawItem : public MfcGuiWindow {
public:
    DlgTextDrawItem() = default;
    ~DlgTextDrawItem() override;

    void createByCwnd(CWnd* parent) override;
    void resize(double scale, bool repaint) override;
    TextDrawItem& getTextItem() { return textItem; }

private:
    TextDrawItem textItem;
};
