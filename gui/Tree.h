// Tree: the item that shows a TreeElement tree (foundation/core/StdTreeElement.h) in a tree view.
// The view is rebuilt from the elements whenever a root is set; items and elements are matched
// by their positions in the two trees (the view keeps no item data). Expanding and collapsing
// are written back into the elements, so they survive a rebuild; an element with both icons
// shows its open icon while expanded (a node with children) or selected (a leaf).
#pragma once

#include "foundation/core/StdTreeElement.h"
#include "gui/DlgItem.h"
#include "platform/gui/AfxCtrls.h"
#include "platform/gui/AfxGdi.h"
#include "platform/gui/CommCtrl.h"

#include <utility>
#include <vector>

// What the tree's host window calls with the tree view's notifications.
class TreeParentWndIfc {
public:
    virtual ~TreeParentWndIfc() = default;
    virtual void onItemExpanding(NMTREEVIEW* info) = 0;
    virtual void onSelChanged(NMTREEVIEW* info) = 0;
    virtual void onGetDispInfo(NMTVDISPINFO* info) = 0;
    virtual CTreeCtrl* getTreeCtrl() = 0;  // null while the view does not exist
    virtual void onRightClick() = 0;
    virtual void onClick() = 0;
    virtual LRESULT onBeginLabelEdit(NMTVDISPINFO* info) = 0;
    virtual void onEndLabelEdit(NMTVDISPINFO* info) = 0;
    virtual void onKeyDown(NMTVKEYDOWN* info) = 0;
};

// The plain child window that hosts the tree view and receives its notifications.
class TreeParentWnd : public CWnd {
public:
    explicit TreeParentWnd(TreeParentWndIfc* owner) : owner(owner) {}
    BOOL PreTranslateMessage(MSG* message) override;

protected:
    void OnSize(UINT type, int cx, int cy) override;
    BOOL OnEraseBkgnd(CDC* dc) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    TreeParentWndIfc* owner;
};

class Tree : public TreeParentWndIfc, public DlgItem {
public:
    static constexpr UINT TREE_ID = 3;

    Tree(double width, double height);
    ~Tree() override;

    void setRoot(TreeElement* root);
    TreeElement* getRoot() const { return root; }
    TreeElement* getCurrent() const { return current; }
    void selectElementById(int id);
    DWORD getTreeStyle() const { return treeStyle; }
    void setTreeStyle(DWORD bits) { treeStyle = bits; }
    // The image-list index that shows an icon; -1 for an icon the tree does not know.
    int imageIndexOf(HICON icon) const;
    int imageCount() const;
    // The tree view item of an element, and the element of an item (null when the walks fail).
    HTREEITEM itemOf(TreeElement* element);
    TreeElement* elementOf(HTREEITEM item);

    bool create(DialogInterface* parent) override;
    void resize(double scale, bool repaint) override;
    void repaintItem() override;
    CWnd* getCWnd() override { return nullptr; }

    void onItemExpanding(NMTREEVIEW* info) override;
    void onSelChanged(NMTREEVIEW* info) override;
    void onGetDispInfo(NMTVDISPINFO* info) override;
    CTreeCtrl* getTreeCtrl() override;
    void onRightClick() override {}
    void onClick() override;
    LRESULT onBeginLabelEdit(NMTVDISPINFO* info) override;
    void onEndLabelEdit(NMTVDISPINFO* info) override;
    void onKeyDown(NMTVKEYDOWN* info) override;

private:
    void rebuild();
    void rebuildImages();
    void registerIcons(TreeElement* element);
    void insert(TreeElement* element, HTREEITEM parent);
    void applyExpansion(TreeElement* element, HTREEITEM item);
    // The element's two icons (its untyped handles are the window layer's icons).
    static void iconsOf(TreeElement* element, HICON& normal, HICON& open);
    static bool hasBothIcons(TreeElement* element);

    CImageList imageList;
    TreeElement* root = nullptr;
    TreeElement* current = nullptr;
    std::vector<std::pair<HICON, int>> iconMap;
    CTreeCtrl treeCtrl;
    TreeParentWnd hostWindow;
    DWORD treeStyle = TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT;
};
