/*
 * Shows a tree of TreeElement objects in a Windows tree control and carries the user's changes
 * back to them. The control sits in a host window, whose OnNotify passes its notifications to the
 * handlers in Tree. rebuild fills the control from the root: images, items, selection, expansion.
 * Items hold no pointer to their element; itemOf and elementOf translate between the two by child
 * positions. Elements and items must therefore have the same shape and order, and a change in the
 * element structure needs a rebuild before either is used again.
 */
#include "gui/Tree.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/UniString.h"
#include "gui/ControlWindow.h"

// ---- TreeParentWnd ----

void TreeParentWnd::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    CTreeCtrl* tree = owner ? owner->getTreeCtrl() : nullptr;
    if (tree)
        tree->MoveWindow(0, 0, cx, cy, TRUE);
}

BOOL TreeParentWnd::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

BOOL TreeParentWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (!owner || !header || header->idFrom != Tree::TREE_ID)
        return CWnd::OnNotify(wParam, lParam, result);
    // The cases that break get the result 0, which lets an expansion go ahead. For label edits,
    // TRUE at the start forbids the edit, and 1 at the end makes the control keep the new text.
    switch (header->code) {
    case TVN_ITEMEXPANDINGW:
        owner->onItemExpanding(reinterpret_cast<NMTREEVIEW*>(lParam));
        break;
    case TVN_SELCHANGEDW:
        owner->onSelChanged(reinterpret_cast<NMTREEVIEW*>(lParam));
        break;
    case TVN_GETDISPINFOW:
        owner->onGetDispInfo(reinterpret_cast<NMTVDISPINFO*>(lParam));
        break;
    case NM_RCLICK:
        owner->onRightClick();
        *result = 0;
        return TRUE;
    case NM_CLICK:
        owner->onClick();
        *result = 0;
        return TRUE;
    case TVN_BEGINLABELEDITW:
        *result = owner->onBeginLabelEdit(reinterpret_cast<NMTVDISPINFO*>(lParam));
        return TRUE;
    case TVN_ENDLABELEDITW:
        owner->onEndLabelEdit(reinterpret_cast<NMTVDISPINFO*>(lParam));
        *result = 1;
        return TRUE;
    case TVN_KEYDOWN:
        owner->onKeyDown(reinterpret_cast<NMTVKEYDOWN*>(lParam));
        *result = 0;
        return TRUE;
    default:
        return CWnd::OnNotify(wParam, lParam, result);
    }
    *result = 0;
    return TRUE;
}

BOOL TreeParentWnd::PreTranslateMessage(MSG* message)
{
    // While a label is edited, Enter and Escape end the edit instead of closing the dialog.
    CTreeCtrl* tree = owner ? owner->getTreeCtrl() : nullptr;
    if (tree && message->message == WM_KEYDOWN && (message->wParam == VK_RETURN || message->wParam == VK_ESCAPE)) {
        if (CEdit* edit = tree->GetEditControl()) {
            edit->SendMessage(WM_KEYDOWN, message->wParam, message->lParam);
            return TRUE;
        }
    }
    return CWnd::PreTranslateMessage(message);
}

// ---- Tree ----

Tree::Tree(double width, double height) : hostWindow(this)
{
    size = DlgSize{width, height};
    style = WS_CHILD | WS_TABSTOP;
}

Tree::~Tree()
{
    if (treeCtrl.m_hWnd)
        treeCtrl.DestroyWindow();
    if (hostWindow.m_hWnd)
        hostWindow.DestroyWindow();
}

CTreeCtrl* Tree::getTreeCtrl()
{
    return treeCtrl.m_hWnd ? &treeCtrl : nullptr;
}

bool Tree::create(DialogInterface* parent)
{
    CTX_SCOPE("Tree::create");
    if (treeCtrl.m_hWnd) {
        ctxError(ctx, "already created");
        return false;
    }
    ctxPrintf(ctx, "name=%s", UniString(text).getAnsiString().c_str());
    RECT rect = computeRect(dlgScale());
    if (!hostWindow.CreateEx(getExStyle() | WS_EX_CONTROLPARENT, nullptr, L"", getStyle(), rect,
                             parent ? parent->getCWnd() : nullptr, 0))
        return false;
    RECT inner{0, 0, rect.right - rect.left, rect.bottom - rect.top};
    if (!treeCtrl.Create(treeStyle | WS_CHILD | WS_TABSTOP, inner, &hostWindow, TREE_ID))
        return false;
    created = true;
    rebuild();
    treeCtrl.ShowWindow(SW_SHOW);
    hostWindow.ShowWindow(SW_SHOW);
    return true;
}

void Tree::resize(double scale, bool repaint)
{
    // Only the host is moved; its OnSize then sizes the control.
    controlwindow::moveTo(hostWindow, computeRect(scale), repaint);
}

void Tree::repaintItem()
{
    controlwindow::repaintNow(treeCtrl);
    controlwindow::repaintNow(hostWindow);
}

void Tree::setRoot(TreeElement* newRoot)
{
    root = newRoot;
    rebuild();
}

// Without a control this only clears current, and create calls it again once the window exists.
// current is set anew by the selection notification that selectElementById causes. Expansion comes
// after the insertion because the control can expand only items that already have children.
void Tree::rebuild()
{
    current = nullptr;
    if (!treeCtrl.m_hWnd)
        return;
    treeCtrl.DeleteAllItems();
    if (!root)
        return;
    rebuildImages();
    insert(root, TVI_ROOT);
    selectElementById(root->getId());
    applyExpansion(root, treeCtrl.GetRootItem());
}

void Tree::iconsOf(TreeElement* element, HICON& normal, HICON& open)
{
    void* n = nullptr;
    void* o = nullptr;
    element->getIcons(&n, &o);
    normal = static_cast<HICON>(n);
    open = static_cast<HICON>(o);
}

bool Tree::hasBothIcons(TreeElement* element)
{
    HICON normal = nullptr;
    HICON open = nullptr;
    iconsOf(element, normal, open);
    return normal && open;
}

void Tree::rebuildImages()
{
    iconMap.clear();
    // The control does not own the image list, so the list is detached from it before being
    // deleted and built anew.
    if (imageList.m_hImageList) {
        treeCtrl.SetImageList(nullptr, TVSIL_NORMAL);
        imageList.SetImageCount(0);
        imageList.DeleteImageList();
    }
    imageList.Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 20);
    registerIcons(root);
    if (imageList.GetImageCount() > 0)
        treeCtrl.SetImageList(&imageList, TVSIL_NORMAL);
}

void Tree::registerIcons(TreeElement* element)
{
    if (hasBothIcons(element)) {
        HICON icons[2] = {nullptr, nullptr};
        iconsOf(element, icons[0], icons[1]);
        for (HICON icon : icons) {
            if (imageIndexOf(icon) >= 0)
                continue;
            // The index is the map's size before the insertion, which is also the position Add
            // gives the image in the list. Elements with the icons (h1, h2) and (h1, h3) give h1
            // index 0, h2 index 1 and h3 index 2.
            iconMap.emplace_back(icon, static_cast<int>(iconMap.size()));
            imageList.Add(icon);
        }
    }
    TreeElement* child = nullptr;
    for (int i = 0; element->getChild(i, &child); ++i)
        registerIcons(child);
}

int Tree::imageIndexOf(HICON icon) const
{
    for (const auto& entry : iconMap)
        if (entry.first == icon)
            return entry.second;
    return -1;
}

int Tree::imageCount() const
{
    return imageList.m_hImageList ? imageList.GetImageCount() : 0;
}

void Tree::insert(TreeElement* element, HTREEITEM parent)
{
    std::wstring label = element->getText();
    // With I_IMAGECALLBACK the control asks onGetDispInfo for the image when it needs one, so the
    // picture can follow expansion and selection; other elements use image 0. TVI_LAST below keeps
    // the children in element order, on which itemOf and elementOf depend.
    int image = hasBothIcons(element) ? I_IMAGECALLBACK : 0;
    HTREEITEM item = treeCtrl.InsertItem(label.c_str(), image, image, parent, TVI_LAST);
    TreeElement* child = nullptr;
    for (int i = 0; element->getChild(i, &child); ++i)
        insert(child, item);
}

// Walks elements and items side by side and goes into collapsed branches too, so that their inner
// state is already right when they are opened.
void Tree::applyExpansion(TreeElement* element, HTREEITEM item)
{
    if (!item)
        return;
    if (element->hasChildren())
        treeCtrl.Expand(item, element->isExpanded() ? TVE_EXPAND : TVE_COLLAPSE);
    HTREEITEM childItem = treeCtrl.GetChildItem(item);
    TreeElement* child = nullptr;
    for (int i = 0; childItem && element->getChild(i, &child); ++i) {
        applyExpansion(child, childItem);
        childItem = treeCtrl.GetNextSiblingItem(childItem);
    }
}

void Tree::selectElementById(int wanted)
{
    TreeElement* element = nullptr;
    if (!root || !treeCtrl.m_hWnd || !root->findById(wanted, &element))
        return;
    HTREEITEM item = itemOf(element);
    if (!item)
        return;
    // The first call selects the item and so leads to onSelChanged; the second scrolls it to the
    // top.
    treeCtrl.Select(item, TVGN_CARET);
    treeCtrl.Select(item, TVGN_FIRSTVISIBLE);
}

namespace {

// The path of child positions from the root element down to `wanted`; false when absent.
bool pathTo(TreeElement* element, TreeElement* wanted, std::vector<int>& path)
{
    if (element == wanted)
        return true;
    TreeElement* child = nullptr;
    for (int i = 0; element->getChild(i, &child); ++i) {
        path.push_back(i);
        if (pathTo(child, wanted, path))
            return true;
        path.pop_back();
    }
    return false;
}

} // namespace

// The path {1, 0} leads to the root's second child and then to that one's first child: at each
// level the first child is taken, then as many siblings are stepped over as the position says. The
// root itself has an empty path.
HTREEITEM Tree::itemOf(TreeElement* element)
{
    std::vector<int> path;
    if (!root || !element || !treeCtrl.m_hWnd || !pathTo(root, element, path))
        return nullptr;
    HTREEITEM item = treeCtrl.GetRootItem();
    for (int position : path) {
        item = item ? treeCtrl.GetChildItem(item) : nullptr;
        for (int k = 0; item && k < position; ++k)
            item = treeCtrl.GetNextSiblingItem(item);
    }
    return item;
}

TreeElement* Tree::elementOf(HTREEITEM wanted)
{
    if (!root || !wanted || !treeCtrl.m_hWnd)
        return nullptr;
    std::vector<int> path;
    // Climbs from the item to the top and counts the siblings before it at each level; the
    // positions come deepest first and are therefore inserted at the front. The path then leads
    // down through the elements, and the result is null if one of them lacks the position.
    for (HTREEITEM item = wanted; item; item = treeCtrl.GetParentItem(item)) {
        int position = 0;
        HTREEITEM parent = treeCtrl.GetParentItem(item);
        if (!parent) {
            if (item != treeCtrl.GetRootItem())
                return nullptr;  // a second top-level item has no element
            break;
        }
        for (HTREEITEM sibling = treeCtrl.GetChildItem(parent); sibling && sibling != item;
             sibling = treeCtrl.GetNextSiblingItem(sibling))
            ++position;
        path.insert(path.begin(), position);
    }
    TreeElement* element = root;
    for (int position : path) {
        TreeElement* child = nullptr;
        if (!element->getChild(position, &child))
            return nullptr;
        element = child;
    }
    return element;
}

void Tree::onGetDispInfo(NMTVDISPINFO* info)
{
    TreeElement* element = elementOf(info->item.hItem);
    int index = 0;
    if (element && hasBothIcons(element)) {
        HICON normal = nullptr;
        HICON open = nullptr;
        iconsOf(element, normal, open);
        // An element with children shows the open icon while expanded, one without while selected.
        // Both image fields get the same index, so selection alone does not change the picture of
        // an element with children. A handle that was not registered at the last rebuildImages
        // gives -1.
        bool showOpen = element->hasChildren() ? (info->item.state & TVIS_EXPANDED) != 0
                                               : (info->item.state & TVIS_SELECTED) != 0;
        index = imageIndexOf(showOpen ? open : normal);
    }
    info->item.iImage = index;
    info->item.iSelectedImage = index;
}

// The state is kept in the element, from where applyExpansion restores it after a rebuild.
void Tree::onItemExpanding(NMTREEVIEW* info)
{
    if (info->action != TVE_COLLAPSE && info->action != TVE_EXPAND)
        return;
    if (TreeElement* element = elementOf(info->itemNew.hItem))
        element->setExpanded(info->action == TVE_EXPAND);
}

void Tree::onSelChanged(NMTREEVIEW* info)
{
    current = elementOf(info->itemNew.hItem);
}

LRESULT Tree::onBeginLabelEdit(NMTVDISPINFO* info)
{
    TreeElement* element = elementOf(info->item.hItem);
    return element && element->canEditLabel() ? FALSE : TRUE;
}

void Tree::onEndLabelEdit(NMTVDISPINFO* info)
{
    TreeElement* element = elementOf(info->item.hItem);
    // pszText is null when the edit was cancelled; the element then keeps its text.
    if (element && info->item.pszText)
        element->setText(info->item.pszText);
}

void Tree::onKeyDown(NMTVKEYDOWN* info)
{
    if (info->wVKey != VK_F2 || !current || !current->canEditLabel())
        return;
    if (HTREEITEM item = itemOf(current))
        treeCtrl.SendMessage(TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(item));
}

void Tree::onClick()
{
    // A click on the 18 pixels left of an item's text toggles a checkable element.
    DWORD pos = GetMessagePos();
    // Screen coordinates are signed: left of the main monitor a low word of 0xFFF6 means -10, and
    // without the cast to short it would be read as 65526.
    POINT point{static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
    treeCtrl.ScreenToClient(&point);
    HTREEITEM item = treeCtrl.HitTest(CPoint(point.x, point.y));
    TreeElement* element = elementOf(item);
    if (!element || !element->isCheckable())
        return;
    RECT textRect{};
    // With the text starting at 40, x from 22 to 39 toggles.
    if (!treeCtrl.GetItemRect(item, &textRect, TRUE) || point.x >= textRect.left || point.x < textRect.left - 18)
        return;
    element->setChecked(!element->isChecked());
    RECT whole{};
    if (treeCtrl.GetItemRect(item, &whole, FALSE))
        treeCtrl.InvalidateRect(&whole);
}
