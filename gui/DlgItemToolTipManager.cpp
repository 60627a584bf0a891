/*
 * Collects items with their tool-tip records and registers their windows with one tool-tip
 * control. Items may be added before the control exists: create then registers the waiting
 * entries. Texts are looked up by window handle when the control asks for them.
 */
#include "gui/DlgItemToolTipManager.h"

#include "gui/Dialog.h"

void DlgItemToolTipManager::addAll(DlgItem* root)
{
    if (!root)
        return;
    // Only a list that already has entries is searched for duplicates, so a tree can be passed
    // again after items were added to it.
    bool skipKnown = !entries.empty();
    std::vector<RP<DlgItem>> items;
    root->collectItems(items, 1);
    for (auto& item : items)
        if (item && item->getToolTip())
            addItem(item.get(), skipKnown);
}

bool DlgItemToolTipManager::isRegistered(DlgItem* item) const
{
    for (const Entry& e : entries)
        if (e.item.get() == item)
            return true;
    return false;
}

// The item needs its window first. Before create the answer is false, yet the entry is kept for
// it.
bool DlgItemToolTipManager::addItem(DlgItem* item, bool skipKnown)
{
    if (!item || !item->getCWnd())
        return false;
    if (skipKnown && isRegistered(item))
        return true;
    if (!item->getToolTip())
        item->setToolTip(new DlgToolTipInfo);
    Entry entry;
    entry.item = item;
    entry.tip = item->getToolTip();
    entry.window = item->getCWnd();
    entries.push_back(entry);
    return addTool(entries.back());
}

bool DlgItemToolTipManager::addTool(Entry& entry)
{
    if (!toolTip.m_hWnd || !entry.window || !entry.window->m_hWnd || !entry.tip)
        return false;
    return toolTip.AddTool(entry.window, LPSTR_TEXTCALLBACKW, nullptr, 0) != FALSE;
}

bool DlgItemToolTipManager::create(Dialog* d)
{
    dialog = d;
    if (!toolTip.Create(d, (flags & 2) ? TTS_BALLOON : 0))
        return false;
    toolTip.Activate(TRUE);
    // One failed tool makes the answer false but does not keep the later ones from being
    // registered.
    bool all = true;
    for (Entry& e : entries)
        if (!addTool(e))
            all = false;
    return all;
}

std::wstring DlgItemToolTipManager::textFor(HWND tool) const
{
    for (const Entry& e : entries)
        if (e.window && e.window->m_hWnd == tool && e.tip)
            return e.tip->text;
    return std::wstring();
}
