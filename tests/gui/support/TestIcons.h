// Icon resources for tests: square 24-bit BMP images of one colour registered as "ICON"
// resources (the window layer reads any image format), and the pixel size of an icon.
#pragma once

#include "platform/gui/WinGdi.h"

#include <cstdint>

void registerTestIcon(unsigned id, int size, std::uint32_t rgb = 0x00c000);
SIZE iconSize(HICON icon);
