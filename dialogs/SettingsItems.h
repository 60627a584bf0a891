// Helpers of the settings pages: the single-line entry field they all use, a row of items, the
// reading of a typed number and the clearing of a password's temporary copy.
#pragma once

#include "gui/DlgRaster.h"
#include "gui/Edit.h"

#include <initializer_list>

#include <string>

// A single-line, editable edit that scrolls horizontally, with a sunken client edge.
Edit* makeSingleLineEdit(const std::wstring& text, double width, double height);
// A grid holding the items side by side in one row.
DlgRaster* makeItemRow(std::initializer_list<DlgItem*> items);
// The leading decimal number of a text (after blanks, with an optional sign), 0 without one,
// limited to the int range.
int leadingDecimal(const std::wstring& text);
// Clears a temporary copy of a password before it is released.
void wipeText(std::wstring& text);
