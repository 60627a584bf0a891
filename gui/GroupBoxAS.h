// Items that frame, show a picture or only take room: GroupBoxAS (a titled frame around one
// content item), Icon (an icon of the program's resources; its holder IconRessource is also
// used by list and tree items), HoldItem (a placeholder whose content can be swapped) and
// SpaceItemXYHoldSize (an empty item of fixed size).
#pragma once

#include "gui/DlgItem.h"
#include "platform/gui/AfxCtrls.h"

// A group-box button that can fill its background itself.
class GrpCButton : public CButton {
public:
    bool paintBackground = false;
    BOOL OnEraseBkgnd(CDC* dc) override;
};

class GroupBoxAS : public DlgItem {
public:
    GroupBoxAS(const std::wstring& title, DlgItem* content, const DlgSize& size);

    DlgItem* findById(int id) override;
    bool create(DialogInterface* parent) override;
    void resize(double scale, bool repaint) override;
    void repaintItem() override;
    void setSize(const DlgSize& size) override;
    DlgSize getSize(bool alongRow = false) override;
    void setPos(const DlgPos& pos) override;
    void collectItems(std::vector<RP<DlgItem>>& out, int recursive) override;
    void setVisible(bool visible) override;
    CWnd* getCWnd() override;

    void setTitle(const std::wstring& title);
    void setItem(DlgItem* content) { this->content = content; }
    DlgItem* getItem() const { return content.get(); }

    // The frame in layout units, computed once per process from the scale s: 2 / s on the
    // left, right and bottom, one text line on top.
    static double frameLeft();
    static double frameTop();
    static double frameRight();
    static double frameBottom();
    static double horizontalFrame();  // left + right
    static double verticalFrame();    // top + bottom

    DlgMargins margins;

private:
    GrpCButton wnd;
    RP<DlgItem> content;
    RP<DlgItem> spare;  // kept for a second item; nothing sets it
    std::wstring title;
};

// An icon of the program's resources (type "ICON") and its pixel size.
class IconRessource {
public:
    IconRessource() = default;
    virtual ~IconRessource();
    IconRessource(const IconRessource&) = delete;
    IconRessource& operator=(const IconRessource&) = delete;

    // Takes the icon (destroying the previous one when it was owned); missing sizes come
    // from the icon's bitmap (32 when that gives none).
    virtual bool setIcon(HICON icon, bool owned);
    virtual bool iconChanged(HICON icon);
    bool load(int resourceId);
    bool loadFromInstance(HINSTANCE instance, int resourceId);
    void setPixelSize(int h, int w)
    {
        height = h;
        width = w;
    }
    HICON getIcon() const { return icon; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }

protected:
    HICON icon = nullptr;
    bool owned = false;
    int height = 0;
    int width = 0;
};

class Icon : public DlgItem, public IconRessource {
public:
    Icon(int iconId, int pixelSize);

    int setId(int first) override;
    bool create(DialogInterface* parent) override;
    void resize(double scale, bool repaint) override;
    void repaintItem() override;
    void setVisible(bool visible) override;
    DlgSize getSize(bool alongRow = false) override;
    CWnd* getCWnd() override;
    bool iconChanged(HICON icon) override;
    // What a screen reader is told of the icon: a name of its own (without one, the text beside
    // it names it) and what it shows (a status icon's state).
    void setAccessibleName(const std::wstring& name);
    void setDescription(const std::wstring& description);

private:
    CStatic wnd;
    int iconId;
    std::wstring description;
};

class HoldItem : public DlgItem {
public:
    HoldItem() = default;
    void setItem(DlgItem* held) { item = held; }
    DlgItem* getItem() const { return item.get(); }

    int setId(int first) override;
    DlgItem* findById(int id) override;
    bool create(DialogInterface* parent) override;
    void resize(double scale, bool repaint) override;
    void repaintItem() override;
    void setSize(const DlgSize& size) override;
    DlgSize getSize(bool alongRow = false) override;
    void setPos(const DlgPos& pos) override;
    DlgPos getPos() override;
    void collectItems(std::vector<RP<DlgItem>>& out, int recursive) override;
    void handleWMCommand(int notifyCode) override;
    void setChecked(bool checked) override;
    void setVisible(bool visible) override;

private:
    RP<DlgItem> item;
};

class SpaceItemXYHoldSize : public DlgItem {
public:
    SpaceItemXYHoldSize(double width, double height);
    explicit SpaceItemXYHoldSize(const DlgSize& size);
    // Layouts never change the size (setSize is ignored); its owner may.
    void setHoldSize(const DlgSize& held) { size = held; }

    DlgItem* findById(int id) override;
    bool create(DialogInterface* parent) override;
    void resize(double scale, bool repaint) override;
    void repaintItem() override;
    void setSize(const DlgSize& size) override;
    DlgSize getSize(bool alongRow = false) override;
    void setPos(const DlgPos& pos) override;
    void collectItems(std::vector<RP<DlgItem>>& out, int recursive) override;
    void handleWMCommand(int notifyCode) override;
    void setChecked(bool checked) override;
    void setVisible(bool visible) override;
};
