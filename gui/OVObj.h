// The objects of an object view: positioned pieces of text, each with its own font, colour and
// underline, held as a chain (OVObj::next) by an OVCollector that draws the visible ones.
// Positions and sizes are pixels relative to the top-left corner of the drawn area.
#pragma once

#include "foundation/core/RP.h"
#include "foundation/core/UniString.h"
#include "platform/gui/AfxGdi.h"

class OVText;

class OVObj : public RPData {
public:
    ~OVObj() override = default;
    virtual bool asText(OVText*& out);
    virtual bool asOther(OVObj*& out);  // a second object kind; no object of the program is one
    virtual void draw(CDC* dc, int dx, int dy) = 0;
    // The font the object is drawn in: DlgFont's kind fontId, or `font` for kind 0.
    CFont* getDrawFont() const;

    RP<OVObj> next;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int fontId = 1;
    CFont* font = nullptr;  // not owned
};

class OVText : public OVObj {
public:
    bool asText(OVText*& out) override;
    void draw(CDC* dc, int dx, int dy) override;
    // Sets width and height in pixels in the object's font: the widest line plus extraWidth, and
    // the number of lines times the height of "W" plus extraHeight. Lines end at LF or CR LF;
    // a break at the very end adds no line.
    void measure(int extraWidth, int extraHeight);

    bool underline = false;
    bool coloured = false;
    COLORREF colour = 0;
    UniString text;
};

class OVCollector {
public:
    // Draws the objects that meet the visible area (scrollX, scrollY, viewWidth, viewHeight),
    // switching the context's font only when an object's font differs from the current one.
    void draw(CDC* dc, int scrollX, int scrollY, int viewWidth, int viewHeight);
    // The largest right and bottom edges over all objects; 0 and 0 when empty.
    void getExtent(int& width, int& height) const;
    void append(OVObj* chain);
    OVCollector() = default;
    ~OVCollector() { clear(); }
    OVCollector(const OVCollector&) = delete;
    OVCollector& operator=(const OVCollector&) = delete;
    // Releases the chain (one object after the other, so a long chain never recurses deeply).
    void clear();
    OVObj* getFirst() const { return first.get(); }
    int count() const;
    // Moves every object from `from` on by (dx, dy).
    static void moveBy(OVObj* from, int dx, int dy);

    RP<OVObj> first;
    int fontId = 1;
    CFont* font = nullptr;  // the starting font for kind 0
};
