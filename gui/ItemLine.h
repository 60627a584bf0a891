// Line layout containers: a row places its children side by side, a column one below the
// other. They own no window; they compute sizes and positions in layout units and pass the
// other item operations on to their children.
#pragma once

#include "gui/DlgItem.h"

#include <string>

// The simple line: sums its children along its axis, may give them all the largest size
// across (equalize) and may turn spare length into equal gaps (distribute).
class ItemLine : public DlgItem {
public:
    ItemLine(bool horizontal, bool equalize, bool distribute);

    DlgItem* findById(int id) override;
    bool create(DialogInterface* parent) override;
    void resize(double scale, bool repaint) override;
    void repaintItem() override;
    void setSize(const DlgSize& size) override;
    DlgSize getSize(bool alongRow = false) override;
    void setPos(const DlgPos& pos) override;
    void collectItems(std::vector<RP<DlgItem>>& out, int recursive) override;
    void setVisible(bool visible) override;

    void add(DlgItem* item) { children.emplace_back(item); }
    double getGap() const { return gap; }

    double gap = 0;
    DlgMargins margins;

protected:
    std::vector<RP<DlgItem>> children;
    bool horizontal;
    bool distribute;
    bool equalize;
};

class ItemRow : public ItemLine {
public:
    explicit ItemRow(bool equalize = false, bool distribute = false) : ItemLine(true, equalize, distribute) {}
};

class ItemCol : public ItemLine {
public:
    explicit ItemCol(bool equalize = false, bool distribute = false) : ItemLine(false, equalize, distribute) {}
};

// The line of every dialog's root: stored child sizes, switches for spreading spare length
// (distributeX, distributeY), equal widths and heights, and adding and removing children.
class ItemLineAS : public DlgItem {
public:
    ItemLineAS(bool horizontal, bool distributeX, bool distributeY, bool equalWidth, bool equalHeight);

    DlgItem* findById(int id) override;
    bool create(DialogInterface* parent) override;
    void resize(double scale, bool repaint) override;
    void repaintItem() override;
    void setSize(const DlgSize& size) override;
    DlgSize getSize(bool alongRow = false) override;
    void setPos(const DlgPos& pos) override;
    void collectItems(std::vector<RP<DlgItem>>& out, int recursive) override;
    void setVisible(bool visible) override;

    virtual void setAlignment(bool distributeX, bool distributeY, bool equalWidth, bool equalHeight);
    virtual void add(DlgItem* item);
    virtual void remove(DlgItem* item);
    virtual void removeAt(int index);
    virtual void clear();

    int count() const { return static_cast<int>(children.size()); }
    DlgItem* at(int index) const { return children[static_cast<size_t>(index)].get(); }
    const std::vector<DlgSize>& childSizes() const { return sizes; }

    std::string name;  // a name for traces; nothing reads it
    DlgMargins margins;

protected:
    std::vector<DlgSize> sizes;
    std::vector<RP<DlgItem>> children;
    bool distributeX;
    bool distributeY;
    bool equalWidth;
    bool equalHeight;
    bool horizontal;
};

class ItemRowAS : public ItemLineAS {
public:
    ItemRowAS(bool distributeX = false, bool distributeY = false, bool equalWidth = false, bool equalHeight = false)
        : ItemLineAS(true, distributeX, distributeY, equalWidth, equalHeight) {}
};

class ItemColAS : public ItemLineAS {
public:
    ItemColAS(bool distributeX = false, bool distributeY = false, bool equalWidth = false, bool equalHeight = false)
        : ItemLineAS(false, distributeX, distributeY, equalWidth, equalHeight) {}
};
