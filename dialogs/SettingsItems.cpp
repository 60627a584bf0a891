/*
 * Creates simple controls for the settings pages and converts or clears the text that passes
 * through them.
 */
#include "dialogs/SettingsItems.h"

#include <algorithm>
#include <climits>
#include <cwchar>

Edit* makeSingleLineEdit(const std::wstring& text, double width, double height)
{
    Edit* edit = new Edit(text, DlgSize{width, height});
    edit->multiLine = false;
    edit->hScroll = true;
    edit->autoHScroll = true;
    edit->clientEdge = true;
    return edit;
}

DlgRaster* makeItemRow(std::initializer_list<DlgItem*> items)
{
    DlgRaster* grid = new DlgRaster;
    int column = 0;
    for (DlgItem* item : items)
        grid->setItem(column++, 0, item);
    return grid;
}

int leadingDecimal(const std::wstring& text)
{
    // wcstol leaves end at the start when it finds no digits: "80abc" gives 80, "abc" gives 0.
    // Values beyond long saturate, and the clamp then limits them to int.
    wchar_t* end = nullptr;
    long value = std::wcstol(text.c_str(), &end, 10);
    if (end == text.c_str())
        return 0;
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

void wipeText(std::wstring& text)
{
    std::fill(text.begin(), text.end(), L'\0');
}
