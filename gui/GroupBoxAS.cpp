/*
 * Implements layout items that surround, show, stand in for or separate others. A group box draws
 * a titled frame and keeps its content inside it: sizes and positions are converted between outer
 * and inner by the same margins and frame widths in each method, so a change to one must be made
 * in all. The icon item inherits the handling of the icon handle and its ownership, and follows a
 * new icon through the iconChanged hook. A holder passes calls on to the item it holds, and a
 * spacer takes up room without having a window.
 */
#include "gui/GroupBoxAS.h"

#include "foundation/core/ContextCpp.h"
#include "gui/ControlWindow.h"
#include "gui/DlgFont.h"

namespace {

struct Frame {
    bool measured = false;
    double left = 0, top = 0, right = 0, bottom = 0;
};

Frame& frame()
{
    static Frame f;
    // Measured on first use and then kept for the life of the program; a later change of the scale
    // does not alter it. The sides are two pixels expressed in dialog units, so a scale of 8 gives
    // 0.25, while the top is one whole unit.
    if (!f.measured) {
        double s = dlgScale();
        f.left = 2.0 / s;
        f.right = 2.0 / s;
        f.bottom = 2.0 / s;
        f.top = 1.0;
        f.measured = true;
    }
    return f;
}

} // namespace

BOOL GrpCButton::OnEraseBkgnd(CDC* dc)
{
    if (!paintBackground)
        return CButton::OnEraseBkgnd(dc);
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(&r, ::GetSysColor(COLOR_BTNFACE));
    // TRUE tells Windows that the background is done, so it is not erased a second time.
    return TRUE;
}

double GroupBoxAS::frameLeft()
{
    return frame().left;
}

double GroupBoxAS::frameTop()
{
    return frame().top;
}

double GroupBoxAS::frameRight()
{
    return frame().right;
}

double GroupBoxAS::frameBottom()
{
    return frame().bottom;
}

double GroupBoxAS::horizontalFrame()
{
    return frame().left + frame().right;
}

double GroupBoxAS::verticalFrame()
{
    return frame().top + frame().bottom;
}

GroupBoxAS::GroupBoxAS(const std::wstring& t, DlgItem* c, const DlgSize& s) : content(c), title(t)
{
    size = s;
    frame();
}

DlgItem* GroupBoxAS::findById(int wanted)
{
    // Looks in the content only; the id of the frame itself is not found this way.
    return content ? content->findById(wanted) : nullptr;
}

bool GroupBoxAS::create(DialogInterface* parent)
{
    CTX_SCOPE("GroupBoxAS::create");
    if (wnd.m_hWnd) {
        ctxError(ctx, "already created");
        return false;
    }
    RECT rect = computeRect(dlgScale());
    if (!wnd.CreateEx(0, L"BUTTON", title.c_str(), getStyle() | WS_CHILD | WS_VISIBLE | BS_GROUPBOX, rect,
                      parent ? parent->getCWnd() : nullptr, static_cast<UINT>(id)))
        return false;
    wnd.ShowWindow(SW_SHOW);
    created = true;
    if (content)
        content->create(parent);
    wnd.SetFont(font ? font : DlgFont::getSingleton()->getDialogFont(), TRUE);
    setVisible(visible);
    ctxPrintf(ctx, "return");
    return true;
}

void GroupBoxAS::resize(double scale, bool repaint)
{
    CTX_SCOPE("GroupBoxAS::resize");
    ctxPrintf(ctx, " %.1f %.1f", size.width, size.height);
    controlwindow::moveTo(wnd, computeRect(scale), repaint);
    if (content) {
        // The content's place is derived afresh from the frame's on each resize. With position.x
        // 5, a left margin of 1 and a frame of 0.25, the content starts at 6.25.
        content->setPos(DlgPos{position.x + margins.left + frameLeft(), position.y + margins.top + frameTop()});
        content->resize(scale, repaint);
    }
}

void GroupBoxAS::repaintItem()
{
    CTX_SCOPE("GroupBoxAS::repaintItem");
    if (wnd.m_hWnd)
        wnd.RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
}

void GroupBoxAS::setSize(const DlgSize& s)
{
    size = s;
    // The content gets what the outer size leaves: a width of 30 with margins of 1 and frame sides
    // of 0.25 leaves 27.5.
    if (content)
        content->setSize(DlgSize{s.width - (margins.right + margins.left + frameLeft() + frameRight()),
                                 s.height - (margins.bottom + margins.top + frameTop() + frameBottom())});
}

DlgSize GroupBoxAS::getSize(bool alongRow)
{
    if (!content)
        return size;
    // The reverse of setSize. With a content, the outer size follows from what the content
    // reports, so a content that keeps its own size determines the result; the stored `size` is
    // returned only for an empty box.
    DlgSize c = content->getSize(alongRow);
    return DlgSize{margins.right + margins.left + frameLeft() + frameRight() + c.width,
                   margins.bottom + margins.top + frameTop() + frameBottom() + c.height};
}

void GroupBoxAS::setPos(const DlgPos& p)
{
    if (content)
        content->setPos(DlgPos{p.x + margins.left + frameLeft(), p.y + margins.top + frameTop()});
    position = p;
}

void GroupBoxAS::collectItems(std::vector<RP<DlgItem>>& out, int recursive)
{
    out.emplace_back(this);
    if (content)
        content->collectItems(out, recursive);
}

void GroupBoxAS::setVisible(bool v)
{
    // Affects the frame window alone; the content keeps its own visibility and has to be switched
    // separately.
    visible = v;
    controlwindow::show(wnd, v);
}

CWnd* GroupBoxAS::getCWnd()
{
    return &wnd;
}

void GroupBoxAS::setTitle(const std::wstring& t)
{
    title = t;
    if (wnd.m_hWnd)
        wnd.SetWindowText(t.c_str());
}

// ---- IconRessource and Icon ----

IconRessource::~IconRessource()
{
    if (owned && icon)
        ::DestroyIcon(icon);
}

bool IconRessource::setIcon(HICON newIcon, bool takeOwnership)
{
    // The bitmap is measured only for a dimension still at 0, so a size chosen beforehand, as in
    // the Icon constructor, is kept.
    if (newIcon && (width == 0 || height == 0)) {
        ICONINFO info;
        if (::GetIconInfo(newIcon, &info)) {
            BITMAP bm;
            if (info.hbmColor && ::GetObjectW(info.hbmColor, sizeof(bm), &bm)) {
                if (width == 0)
                    width = bm.bmWidth > 0 ? bm.bmWidth : 32;
                if (height == 0)
                    height = bm.bmHeight > 0 ? bm.bmHeight : 32;
            }
            // GetIconInfo makes new bitmaps that belong to the caller; without these deletes each
            // measurement would leak two GDI objects. The colour bitmap is null for a black and
            // white icon.
            if (info.hbmColor)
                ::DeleteObject(info.hbmColor);
            if (info.hbmMask)
                ::DeleteObject(info.hbmMask);
        }
    }
    // Called while the old handle still exists, so that a window can change over to the new icon
    // before the old one is destroyed.
    iconChanged(newIcon);
    // Setting the same handle again must not destroy it, since it stays in use.
    if (owned && icon && icon != newIcon)
        ::DestroyIcon(icon);
    icon = newIcon;
    owned = takeOwnership;
    return true;
}

bool IconRessource::iconChanged(HICON)
{
    return false;
}

bool IconRessource::loadFromInstance(HINSTANCE instance, int resourceId)
{
    auto loaded = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(resourceId), IMAGE_ICON, width, height,
                                                  LR_DEFAULTCOLOR));
    // The image is loaded without LR_SHARED, so it has to be destroyed by its holder; hence the
    // ownership.
    return setIcon(loaded, true);
}

bool IconRessource::load(int resourceId)
{
    return loadFromInstance(::GetModuleHandleW(nullptr), resourceId);
}

Icon::Icon(int resourceId, int pixelSize) : iconId(resourceId)
{
    // The size must be set before load, which passes it to LoadImage. The iconChanged call made on
    // the way does nothing, as there is no window yet.
    width = pixelSize;
    height = pixelSize;
    id = resourceId;
    load(resourceId);
}

int Icon::setId(int first)
{
    // The icon keeps the resource id as its own and uses up no number, so `first` goes back
    // unchanged.
    return first;
}

DlgSize Icon::getSize(bool)
{
    double s = dlgScale();
    // Computed from the pixel size on each call, so the icon keeps its pixels when the scale
    // changes: 32 pixels are 4 units at a scale of 8.
    size = DlgSize{width / s, height / s};
    return size;
}

bool Icon::create(DialogInterface* parent)
{
    CTX_SCOPE("Icon::create");
    if (wnd.m_hWnd) {
        ctxError(ctx, "already created");
        return false;
    }
    DWORD s = getStyle() | WS_CHILD | WS_VISIBLE | SS_ICON;
    if (!icon)
        load(iconId);
    // Called for its side effect: it refreshes `size` before the rectangle is computed.
    getSize();
    RECT rect = computeRect(dlgScale());
    if (!wnd.CreateEx(0, L"STATIC", text.c_str(), s, rect, parent ? parent->getCWnd() : nullptr, static_cast<UINT>(iconId)))
        return false;
    created = true;
    wnd.ShowWindow(SW_SHOW);
    wnd.SetFont(DlgFont::getSingleton()->getDialogFont(), TRUE);
    wnd.SetIcon(icon);
    if (!description.empty())
        SetWindowAccessibleDescriptionW(wnd.m_hWnd, description.c_str());
    setVisible(visible);
    return true;
}

void Icon::setAccessibleName(const std::wstring& name)
{
    text = name;
    if (wnd.m_hWnd)
        wnd.SetWindowText(name.c_str());
}

void Icon::setDescription(const std::wstring& newDescription)
{
    description = newDescription;
    if (wnd.m_hWnd)
        SetWindowAccessibleDescriptionW(wnd.m_hWnd, description.c_str());
}

void Icon::resize(double scale, bool repaint)
{
    RECT r = computeRect(scale);
    // The position follows the scale, but the extent stays at the icon's pixels; the computed
    // rectangle serves only for a dimension that is not known.
    if (wnd.m_hWnd)
        wnd.MoveWindow(r.left, r.top, width > 0 ? width : r.right - r.left, height > 0 ? height : r.bottom - r.top, repaint);
}

void Icon::repaintItem()
{
    controlwindow::repaintNow(wnd);
}

void Icon::setVisible(bool v)
{
    visible = v;
    controlwindow::show(wnd, v);
}

CWnd* Icon::getCWnd()
{
    return &wnd;
}

bool Icon::iconChanged(HICON newIcon)
{
    if (!wnd.m_hWnd)
        return false;
    wnd.SetIcon(newIcon);
    double scale = dlgScale();
    RECT r = computeRect(scale);
    CRect client;
    wnd.GetClientRect(&client);
    // The window is moved only when its client area differs from the computed rectangle, which
    // spares a repaint when icons of one size are exchanged.
    if (client.Width() != r.right - r.left || client.Height() != r.bottom - r.top)
        resize(scale, true);
    return true;
}

// ---- HoldItem ----

int HoldItem::setId(int first)
{
    return item ? item->setId(first) : first;
}

DlgItem* HoldItem::findById(int wanted)
{
    return item ? item->findById(wanted) : nullptr;
}

bool HoldItem::create(DialogInterface* parent)
{
    // An empty holder counts as created, so a place left free does not make the creation of its
    // dialog fail.
    return item ? item->create(parent) : true;
}

void HoldItem::resize(double scale, bool repaint)
{
    if (item)
        item->resize(scale, repaint);
}

void HoldItem::repaintItem()
{
    if (item)
        item->repaintItem();
}

void HoldItem::setSize(const DlgSize& s)
{
    if (item)
        item->setSize(s);
}

DlgSize HoldItem::getSize(bool alongRow)
{
    return item ? item->getSize(alongRow) : DlgSize{};
}

void HoldItem::setPos(const DlgPos& p)
{
    // The position is kept in the held item if there is one and in the holder otherwise; getPos
    // reads from the same place.
    if (item)
        item->setPos(p);
    else
        DlgItem::setPos(p);
}

DlgPos HoldItem::getPos()
{
    return item ? item->getPos() : DlgItem::getPos();
}

void HoldItem::collectItems(std::vector<RP<DlgItem>>& out, int recursive)
{
    if (item)
        item->collectItems(out, recursive);
}

void HoldItem::handleWMCommand(int notifyCode)
{
    if (item)
        item->handleWMCommand(notifyCode);
}

void HoldItem::setChecked(bool checked)
{
    if (item)
        item->setChecked(checked);
}

void HoldItem::setVisible(bool v)
{
    // Without an item the call is dropped and not remembered, so an item put in later does not
    // receive it; setSize and setChecked behave the same way.
    if (item)
        item->setVisible(v);
}

// ---- SpaceItemXYHoldSize ----

SpaceItemXYHoldSize::SpaceItemXYHoldSize(double w, double h)
{
    size = DlgSize{w, h};
}

SpaceItemXYHoldSize::SpaceItemXYHoldSize(const DlgSize& s)
{
    size = s;
}

DlgItem* SpaceItemXYHoldSize::findById(int)
{
    return nullptr;
}

bool SpaceItemXYHoldSize::create(DialogInterface*)
{
    // There is no window to make, so creation succeeds at once and the spacer has nothing to move,
    // paint or find.
    return true;
}

void SpaceItemXYHoldSize::resize(double, bool) {}

void SpaceItemXYHoldSize::repaintItem() {}

// The size given to the constructor is final; ignoring this call keeps a grid from stretching the
// gap.
void SpaceItemXYHoldSize::setSize(const DlgSize&) {}

DlgSize SpaceItemXYHoldSize::getSize(bool)
{
    return size;
}

void SpaceItemXYHoldSize::setPos(const DlgPos&) {}

// Adds nothing to the list, so code that walks the collected items does not meet spacers.
void SpaceItemXYHoldSize::collectItems(std::vector<RP<DlgItem>>&, int) {}

void SpaceItemXYHoldSize::handleWMCommand(int) {}

void SpaceItemXYHoldSize::setChecked(bool) {}

void SpaceItemXYHoldSize::setVisible(bool) {}
