#include "support/WindowChecks.h"

#include "catalogs/ManageLanguage.h"
#include "gui/DlgItem.h"
#include "platform/gui/CommCtrl.h"
#include "platform/gui/GuiTest.h"
#include "platform/gui/TextMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <sstream>
#include <vector>

namespace guitest {

namespace gt = platform::gui::test;

namespace {

std::string utf8(const std::wstring& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
                c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
                ++i;
            }
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::wstring upperClass(HWND window)
{
    wchar_t name[128] = {};
    GetClassNameW(window, name, 128);
    std::wstring s = name;
    for (auto& c : s)
        c = static_cast<wchar_t>(std::towupper(c));
    return s;
}

// "STATIC 1003 "neue Signatur-PIN:"": class, control id and window text.
std::string describe(HWND window)
{
    std::ostringstream s;
    s << utf8(upperClass(window)) << " " << GetDlgCtrlID(window) << " \"" << utf8(windowText(window)) << "\"";
    return s.str();
}

// Shown within the top window: the control and each of its parents below the top window
// carry WS_VISIBLE (the top window itself need not be shown yet).
bool shownWithin(HWND top, HWND window)
{
    for (HWND w = window; w && w != top; w = GetParent(w))
        if (!(GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE))
            return false;
    return true;
}

int width(const RECT& r) { return r.right - r.left; }
int height(const RECT& r) { return r.bottom - r.top; }

struct Need {
    int width = 0;      // of the widest line
    int height = 0;     // of all lines
    bool wordTooWide = false;
};

int lineWidth(const LOGFONTW& font, std::wstring line)
{
    while (!line.empty() && line.back() == L' ')
        line.pop_back();
    return line.empty() ? 0 : platform::gui::textMeasure().extent(font, line).cx;
}

// The lines of a paragraph wrapped greedily at the room's width: a line may break after a
// space or a hyphen.
std::vector<std::wstring> wrapped(const LOGFONTW& font, const std::wstring& paragraph, int room, bool& wordTooWide)
{
    std::vector<std::wstring> pieces;
    std::wstring piece;
    for (wchar_t c : paragraph) {
        piece.push_back(c);
        if (c == L' ' || c == L'-') {
            pieces.push_back(piece);
            piece.clear();
        }
    }
    if (!piece.empty())
        pieces.push_back(piece);
    std::vector<std::wstring> lines;
    std::wstring line;
    for (const auto& p : pieces) {
        if (lineWidth(font, line + p) <= room) {
            line += p;
            continue;
        }
        if (!line.empty())
            lines.push_back(line);
        line = p;
        if (lineWidth(font, line) > room)
            wordTooWide = true;
    }
    lines.push_back(line);
    return lines;
}

Need need(const gt::ShownText& t)
{
    Need n;
    TEXTMETRICW tm = platform::gui::textMeasure().metrics(t.font);
    std::vector<std::wstring> lines;
    std::wstring paragraph;
    auto endParagraph = [&] {
        if (t.wraps) {
            auto w = wrapped(t.font, paragraph, t.wrapWidth >= 0 ? t.wrapWidth : width(t.room), n.wordTooWide);
            lines.insert(lines.end(), w.begin(), w.end());
        } else {
            lines.push_back(paragraph);
        }
        paragraph.clear();
    };
    for (size_t i = 0; i < t.text.size(); ++i) {
        if (t.text[i] == L'\r' && i + 1 < t.text.size() && t.text[i + 1] == L'\n')
            continue;
        if (t.text[i] == L'\n' || t.text[i] == L'\r')
            endParagraph();
        else
            paragraph.push_back(t.text[i]);
    }
    endParagraph();
    for (const auto& l : lines)
        n.width = std::max(n.width, lineWidth(t.font, l));
    int count = static_cast<int>(lines.size());
    n.height = count * tm.tmHeight + (count - 1) * std::max<int>(0, tm.tmExternalLeading);
    // The control's own line breaking may need more lines than the greedy one above.
    n.height = std::max(n.height, t.wrappedHeight);
    return n;
}

enum class Role { Leaf, Frame, Other };

// Leaves must not touch each other; frames (group boxes, tab controls) may hold leaves and
// other frames but not cut through them; windows with children of their own (pages, hosts)
// are left to their children.
Role roleOf(HWND top, HWND window, const std::vector<HWND>& all)
{
    std::wstring cls = upperClass(window);
    if (cls == L"TOOLTIPS_CLASS32")
        return Role::Other;
    if (cls == L"SYSTABCONTROL32" || (cls == L"BUTTON" && (GetWindowLongW(window, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX))
        return Role::Frame;
    for (HWND other : all)
        if (other != window && GetParent(other) == window && shownWithin(top, other))
            return Role::Other;
    return Role::Leaf;
}

bool intersects(const RECT& a, const RECT& b)
{
    return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

bool contains(const RECT& outer, const RECT& inner)
{
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top && inner.bottom <= outer.bottom;
}

std::string rectText(const RECT& r)
{
    std::ostringstream s;
    s << "(" << r.left << "," << r.top << " " << width(r) << "x" << height(r) << ")";
    return s.str();
}

// Adds a failure when the text is not shown in full in its room; false for a blank text.
bool expectShownInFull(HWND w, const gt::ShownText& t)
{
    if (t.text.find_first_not_of(L" \t\r\n") == std::wstring::npos)
        return false;
    Need n = need(t);
    bool fits = !n.wordTooWide && n.width <= width(t.room) && n.height <= height(t.room);
    if (!fits)
        ADD_FAILURE() << describe(w) << (t.part.empty() ? "" : " " + utf8(t.part)) << ": text \"" << utf8(t.text)
                      << "\" is not shown in full: it needs " << n.width << "x" << n.height << (t.wraps ? " wrapped" : "")
                      << (n.wordTooWide ? " (a word is wider than the room)" : "") << ", the room is " << width(t.room)
                      << "x" << height(t.room);
    return true;
}

} // namespace

std::wstring windowText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

std::string saveScreenshot(HWND window, const std::string& area, const std::string& name)
{
    std::filesystem::path dir = std::filesystem::path(PALVORIN_BUILD_DIR) / "screenshots" / area;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::string path = (dir / (name + ".png")).string();
    gt::processEvents();
    EXPECT_TRUE(gt::grabWindow(window, path)) << "could not grab the window into " << path;
    return path;
}

EnglishCatalog::EnglishCatalog()
{
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_ENGLISH);
}

EnglishCatalog::~EnglishCatalog()
{
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
}

RealFonts::RealFonts() : previous(platform::gui::setTextMeasure(nullptr))
{
    resetDlgScale();
}

RealFonts::~RealFonts()
{
    platform::gui::setTextMeasure(previous);
    resetDlgScale();
}

void expectWithinTheWorkArea(HWND window)
{
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    RECT frame{};
    GetWindowRect(window, &frame);
    EXPECT_LE(width(frame), width(work)) << describe(window);
    EXPECT_LE(height(frame), height(work)) << describe(window);
}

void expectAllTextsFit(HWND window)
{
    gt::processEvents();
    std::vector<HWND> all = gt::childrenOf(window, true);
    std::vector<HWND> shown;
    for (HWND w : all)
        if (shownWithin(window, w))
            shown.push_back(w);

    RECT topRect = gt::shownRect(window);
    topRect = RECT{0, 0, width(topRect), height(topRect)};
    int texts = 0;
    for (HWND w : shown) {
        const auto shownTexts = gt::shownTexts(w);
        if (shownTexts.empty())
            continue;
        // A control cut by its parent (or by the window) is not shown in full either.
        RECT own = gt::shownRect(w);
        for (HWND p = GetParent(w);; p = GetParent(p)) {
            RECT outer = p == window || !p ? topRect : gt::shownRect(p);
            if (!contains(outer, own)) {
                ADD_FAILURE() << describe(w) << " " << rectText(own) << " is cut by "
                              << (p == window || !p ? std::string("the window") : describe(p)) << " " << rectText(outer);
                break;
            }
            if (p == window || !p)
                break;
        }
        for (const auto& t : shownTexts)
            texts += expectShownInFull(w, t) ? 1 : 0;
    }

    if (texts == 0)
        ADD_FAILURE() << "the window shows no text to check (not built, or hidden)";

    std::vector<std::pair<HWND, Role>> placed;
    for (HWND w : shown) {
        Role role = roleOf(window, w, shown);
        if (role != Role::Other)
            placed.emplace_back(w, role);
    }
    for (size_t i = 0; i < placed.size(); ++i) {
        for (size_t j = i + 1; j < placed.size(); ++j) {
            auto [a, roleA] = placed[i];
            auto [b, roleB] = placed[j];
            RECT ra = gt::shownRect(a);
            RECT rb = gt::shownRect(b);
            if (width(ra) <= 0 || height(ra) <= 0 || width(rb) <= 0 || height(rb) <= 0 || !intersects(ra, rb))
                continue;
            if ((roleA == Role::Frame && contains(ra, rb)) || (roleB == Role::Frame && contains(rb, ra)))
                continue;
            ADD_FAILURE() << describe(a) << " " << rectText(ra) << " and " << describe(b) << " " << rectText(rb)
                          << " overlap";
        }
    }
}

void expectNoBlankBands(HWND window)
{
    gt::processEvents();
    for (HWND w : gt::childrenOf(window, true)) {
        if (!shownWithin(window, w))
            continue;
        const std::wstring cls = upperClass(w);
        if (cls == L"SYSTABCONTROL32") {
            // The display area below the tabs, in the top window's coordinates; the pages are
            // the tab control's shown siblings inside it.
            RECT client{};
            GetClientRect(w, &client);
            RECT area = client;
            SendMessageW(w, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
            RECT margins{500, 500, 500, 500};
            SendMessageW(w, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&margins));
            const int margin = margins.bottom - 500;
            const RECT tab = gt::shownRect(w);
            const RECT display{tab.left + area.left, tab.top + area.top, tab.left + area.right, tab.top + area.bottom};
            int lowest = -1;
            HWND page = nullptr;
            for (HWND sibling : gt::childrenOf(GetParent(w), false)) {
                if (sibling == w || !shownWithin(window, sibling))
                    continue;
                const RECT r = gt::shownRect(sibling);
                if (intersects(r, display) && r.bottom > lowest) {
                    lowest = r.bottom;
                    page = sibling;
                }
            }
            if (page && display.bottom - lowest > margin + 1)
                ADD_FAILURE() << describe(page) << " " << rectText(gt::shownRect(page)) << " leaves a blank band of "
                              << display.bottom - lowest << " px below it in " << describe(w) << "'s display area "
                              << rectText(display) << " (its margin is " << margin << " px)";
        } else if (cls == L"SYSLISTVIEW32") {
            const RECT header = gt::listHeaderRect(w);
            if (width(header) <= 8 || height(header) <= 4)
                continue;
            // The header's right end drawn as its left end is (the shading and the bottom line
            // of a header item, above and below its text), not as the window behind it.
            const int end = header.right - 3;
            const int start = header.left + 2;
            for (int y : {header.top + 1, header.top + 2, header.bottom - 2, header.bottom - 1}) {
                const COLORREF atEnd = gt::grabPixel(w, POINT{end, y});
                const COLORREF atStart = gt::grabPixel(w, POINT{start, y});
                if (atEnd != atStart) {
                    ADD_FAILURE() << describe(w) << ": the header " << rectText(header)
                                  << " stops short of the list's right edge (at x " << end << ", y " << y
                                  << " it is drawn as 0x" << std::hex << atEnd << ", at its start as 0x" << atStart
                                  << std::dec << ")";
                    break;
                }
            }
        }
    }
}

void expectListCellsShown(HWND window)
{
    gt::processEvents();
    int texts = 0;
    for (HWND w : gt::childrenOf(window, true)) {
        if (!shownWithin(window, w) || upperClass(w) != L"SYSLISTVIEW32")
            continue;
        for (const auto& t : gt::listCellTexts(w))
            texts += expectShownInFull(w, t) ? 1 : 0;
    }
    if (texts == 0)
        ADD_FAILURE() << "the window shows no list cell to check";
}

} // namespace guitest
