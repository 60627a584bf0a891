/*
 * Fills the dialog texts by key and reads them by number, using a moving hint so that entries in
 * number order are found at the first try.
 */
#include "catalogs/DlgMsgTable.h"

void DlgMsgTable::resize(int count)
{
    entries_.clear();
    // Clearing alone keeps the capacity; this asks for the memory back.
    entries_.shrink_to_fit();
    if (count > 0)
        entries_.resize(static_cast<std::size_t>(count));
}

void DlgMsgTable::setText(int& hint, const std::wstring& key, const std::wstring& text)
{
    const int n = count();
    // A match in the last entry leaves the hint at n, and the next search then starts over at 0.
    if (hint < 0 || hint >= n)
        hint = 0;
    auto tryAt = [&](int i) {
        DlgMsgEntry& e = entries_[static_cast<std::size_t>(i)];
        if (e.key != key)
            return false;
        e.text = text;
        e.found = 1;
        hint = i + 1;
        return true;
    };
    const int start = hint;
    for (int i = start; i < n; ++i)
        if (tryAt(i))
            return;
    for (int i = 0; i < start; ++i)
        if (tryAt(i))
            return;
}

void DlgMsgTable::fillMissingWithKeys()
{
    for (DlgMsgEntry& e : entries_)
        if (!e.found)
            e.text = e.key;
}

std::wstring DlgMsgTable::getText(int index) const
{
    if (index < 0 || index >= count())
        return empty_;
    return entries_[static_cast<std::size_t>(index)].text;
}
