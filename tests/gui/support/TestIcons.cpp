#include "support/TestIcons.h"

#include "platform/Resources.h"

#include <deque>
#include <vector>

namespace {

void put16(std::vector<unsigned char>& out, unsigned value)
{
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void put32(std::vector<unsigned char>& out, unsigned value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

} // namespace

void registerTestIcon(unsigned id, int size, std::uint32_t rgb)
{
    static std::deque<std::vector<unsigned char>> images;  // resources must live for the run
    unsigned side = static_cast<unsigned>(size);
    unsigned rowBytes = (side * 3 + 3) & ~3u;
    std::vector<unsigned char> bmp;
    bmp.push_back('B');
    bmp.push_back('M');
    put32(bmp, 54 + rowBytes * side);
    put32(bmp, 0);
    put32(bmp, 54);
    put32(bmp, 40);
    put32(bmp, side);
    put32(bmp, side);
    put16(bmp, 1);
    put16(bmp, 24);
    for (int i = 0; i < 6; ++i)
        put32(bmp, 0);
    for (unsigned y = 0; y < side; ++y) {
        for (unsigned x = 0; x < side; ++x) {
            bmp.push_back(static_cast<unsigned char>(rgb));
            bmp.push_back(static_cast<unsigned char>(rgb >> 8));
            bmp.push_back(static_cast<unsigned char>(rgb >> 16));
        }
        bmp.resize(bmp.size() + rowBytes - side * 3, 0);
    }
    images.push_back(std::move(bmp));
    platform::registerResource("ICON", id, images.back().data(), images.back().size());
}

SIZE iconSize(HICON icon)
{
    SIZE size{0, 0};
    ICONINFO info;
    if (!icon || !GetIconInfo(icon, &info))
        return size;
    BITMAP bitmap{};
    if (GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap)) {
        size.cx = bitmap.bmWidth;
        size.cy = bitmap.bmHeight;
    }
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return size;
}
