// ObjViewItemWin: a drawn window (MfcGuiWindow) that shows an object view (OVCollector).
// OVLabel: the label item whose text carries the object-view mark-up (ObjViewTextFormater);
// it sizes itself to the formatted text: mode 0 fixed size (a x b), mode 1 the text's size
// plus (a, b), mode 2 wrapped at width a plus extra height b.
#pragma once

#include "gui/MfcGuiWindow.h"
#include "gui/OVObj.h"

class ObjViewItemWin : public MfcGuiWindow {
public:
    ~ObjViewItemWin() override;

    void createByCwnd(CWnd* parent) override;
    void onDraw(CDC* dc) override;
    void resize(double scale, bool repaint) override;
    void repaintItem() override;
    // Stores the collector's extent as the content size in pixels.
    void updateContentSize();
    OVCollector& getCollector() { return collector; }

protected:
    BOOL OnEraseBkgnd(CDC* dc) override;

    OVCollector collector;
    int contentWidth = 0;   // pixels
    int contentHeight = 0;
};

class OVLabel : public ObjViewItemWin {
public:
    OVLabel(int mode, const std::wstring& text, double a, double b);
    ~OVLabel() override;

    void createByCwnd(CWnd* parent) override;
    DlgSize getSize(bool alongRow = false) override;
    // Lays the text out anew and sizes the label (modes 1 and 2).
    void setText(const std::wstring& text);
    const std::wstring& getMarkup() const { return markup; }

private:
    int mode;
    double a;
    double b;
    std::wstring markup;
};
