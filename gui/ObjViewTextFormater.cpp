/*
 * Converts marked-up text into positioned text objects. The scanner cuts the text into control
 * sequences, line breaks, blanks and words; controls change the style `next`, while words and
 * blanks collect in a pending run measured in the style `current`. A control, a line break, a wrap
 * or the end of the text places that run as one object. Vertical positions follow in a last pass,
 * when the tallest font of each line is known. The layout functions then shift the finished chain
 * to its place and append it to the collector.
 */
#include "gui/ObjViewTextFormater.h"

#include "foundation/core/ContextCpp.h"
#include "gui/DlgFont.h"

#include <cwchar>
#include <string>
#include <utility>
#include <vector>

namespace {

// Two copies are in use: `current` for the run being collected and `next` for what the controls
// have changed since. The run is placed before `next` takes over, so a control affects just the
// text after it.
struct Style {
    int fontId = 1;
    CFont* font = nullptr;
    int height = 0;
    int ascent = 0;
    int spaceWidth = 0;
    int tab = 0;
    bool underline = false;
    bool coloured = false;
    COLORREF colour = 0;

    // The style's font must already be selected into dc, since the figures come from the context
    // and not from `font`.
    void measure(CDC& dc)
    {
        TEXTMETRICW tm{};
        dc.GetTextMetrics(&tm);
        height = static_cast<int>(tm.tmHeight);
        ascent = static_cast<int>(tm.tmAscent);
        spaceWidth = static_cast<int>(dc.GetTextExtent(L" ").cx);
    }
};

// Collects the tallest height and the largest ascent of the runs placed on a line. The chain owns
// the objects; `runs` merely points to them.
struct Line {
    int lastHeight = 0;
    int maxHeight = 0;
    int maxAscent = 0;
    int top = 0;
    std::vector<std::pair<OVText*, int>> runs;  // object and the ascent of its style
};

enum class Token { Control, LineBreak, Blanks, Word };

// Font names of $f(name).
int fontKindOf(const std::wstring& name)
{
    // The comparison is exact, including case, and an unknown name falls back to kind 1.
    static const std::pair<const wchar_t*, int> names[] = {
        {L"default", 1}, {L"point", 2}, {L"ansi fixed", 3}, {L"semibold", 5}, {L"bold", 6}};
    for (const auto& entry : names)
        if (name == entry.first)
            return entry.second;
    return 1;
}

// Index after the first ')' at or after `from`, or the end of the text.
size_t throughParenthesis(const std::wstring& text, size_t from)
{
    size_t close = text.find(L')', from);
    return close == std::wstring::npos ? text.size() : close + 1;
}

// Keeps references to the text and the style, so both must outlive it. It stores no position; the
// caller passes the index each time.
class Scanner {
public:
    Scanner(const std::wstring& text, Style& next) : text(text), next(next) {}

    // The length of the control sequence at `i` (0 when there is none); with `apply`, its effect
    // goes to the next style. `lineBreak` tells whether it is a line break.
    size_t control(size_t i, bool apply, bool& lineBreak) const
    {
        lineBreak = false;
        size_t n = text.size();
        // CR LF counts as one break of length 2. A CR without LF is ordinary text.
        if (text[i] == L'\n' || (text[i] == L'\r' && i + 1 < n && text[i + 1] == L'\n')) {
            lineBreak = true;
            return text[i] == L'\n' ? 1 : 2;
        }
        if (text[i] != L'$' || i + 1 >= n)
            return 0;
        wchar_t kind = text[i + 1];
        const wchar_t* from = text.c_str() + i + 1;
        switch (kind) {
        case L'@':
            if (apply)
                next.underline = !next.underline;
            return 2;
        case L'c': {
            int r = 0, g = 0, b = 0;
            // %i also reads hexadecimal and octal numbers, so 0x80 is accepted. "$c(255 0 0)" sets
            // red and has length 11. If fewer than three numbers are found, just "$c" is consumed,
            // which turns the colour off.
            if (std::swscanf(from, L"c(%i %i %i)", &r, &g, &b) == 3) {
                if (apply) {
                    next.coloured = true;
                    next.colour = RGB(r & 0xFF, g & 0xFF, b & 0xFF);
                }
                return throughParenthesis(text, i + 2) - i;
            }
            if (apply)
                next.coloured = false;
            return 2;
        }
        case L't': {
            int tab = 0;
            if (std::swscanf(from, L"t(%i)", &tab) == 1) {
                if (apply)
                    next.tab = tab;
                return throughParenthesis(text, i + 2) - i;
            }
            if (apply)
                next.tab = 0;
            return 2;
        }
        case L'f': {
            // For "$f(bold)" the closing parenthesis is at 7, so the name is the 4 characters from
            // index 3, the kind is 6 and the length 8. Without a closing parenthesis just "$f" is
            // consumed and kind 1 returns.
            size_t close = i + 2 < n && text[i + 2] == L'(' ? text.find(L')', i + 3) : std::wstring::npos;
            int fontKind = 1;
            size_t length = 2;
            if (close != std::wstring::npos) {
                fontKind = fontKindOf(text.substr(i + 3, close - (i + 3)));
                length = close + 1 - i;
            }
            if (apply) {
                next.fontId = fontKind;
                next.font = DlgFont::getSingleton()->getFontOfKind(fontKind);
            }
            return length;
        }
        default: {
            // Digits followed by 'p' are swallowed without any effect on the style: "$12p" has
            // length 4. "$12" alone gives 0 and stays visible text.
            size_t k = i + 1;
            while (k < n && text[k] >= L'0' && text[k] <= L'9')
                ++k;
            if (k > i + 1 && k < n && text[k] == L'p')
                return k + 1 - i;
            return 0;
        }
        }
    }

    // The next token at `i`: its kind and its end; control sequences are applied.
    Token token(size_t i, size_t& end) const
    {
        bool lineBreak = false;
        if (size_t length = control(i, true, lineBreak)) {
            end = i + length;
            return lineBreak ? Token::LineBreak : Token::Control;
        }
        end = i;
        if (text[i] == L' ') {
            while (end < text.size() && text[end] == L' ')
                ++end;
            return Token::Blanks;
        }
        ++end;  // the first character belongs to the word even when it is a lone '$'
        // Looks ahead with apply off, so the style does not change before the word has been
        // handled: "ab$@cd" yields the word "ab", then the control, then "cd".
        while (end < text.size() && text[end] != L' ' && control(end, false, lineBreak) == 0)
            ++end;
        return Token::Word;
    }

private:
    const std::wstring& text;
    Style& next;
};

// `active` is separate from `chars` because a run can be active and empty, as after a wrap at a
// single blank.
struct Run {
    bool active = false;
    int x = 0;
    std::wstring chars;
    int width = 0;
};

} // namespace

void ObjViewTextFormater::layout(int flags, int x, int y, int width, const wchar_t* text)
{
    layout(flags, x, y, width, text, false, nullptr, nullptr);
}

void ObjViewTextFormater::layout(int flags, int x, int y, int width, const wchar_t* text, bool measure, int* outWidth,
                                 int* outHeight)
{
    // Bit 2 places the text to the right of what the collector already holds, bit 4 below it; both
    // can be combined.
    if (flags != 0) {
        int cw = 0;
        int ch = 0;
        collector->getExtent(cw, ch);
        if (flags & 2)
            x += cw;
        if (flags & 4)
            y += ch;
    }
    // `width` is a right edge counted from the origin: 300 with x 40 leaves 260 pixels. A width
    // below 1 turns wrapping off.
    int wrapWidth = width < 1 ? 0 : width - x;
    RP<OVObj> chain;
    formatText(chain, wrapWidth, text ? text : L"");
    if (!chain) {
        if (outWidth)
            *outWidth = 0;
        if (outHeight)
            *outHeight = 0;
        return;
    }
    // Measured before the chain is moved, so the result is the text's own size without x and y.
    if (measure) {
        OVCollector fresh;
        fresh.first = chain;
        int w = 0;
        int h = 0;
        fresh.getExtent(w, h);
        // Without this the destructor of `fresh` would clear the chain and cut its links before it
        // is appended.
        fresh.first = nullptr;
        if (outWidth)
            *outWidth = w;
        if (outHeight)
            *outHeight = h;
    }
    OVCollector::moveBy(chain.get(), x, y);
    collector->append(chain.get());
}

void ObjViewTextFormater::formatText(RP<OVObj>& chain, int wrapWidth, const wchar_t* textChars)
{
    CTX_SCOPE("ObjViewTextFormater::formatText");
    const bool traceTokens = ctxIsNameTraced(ctx, "ObjViewTextFormater::formatTextCms");
    const std::wstring text(textChars ? textChars : L"");
    DlgFont* fonts = DlgFont::getSingleton();
    CWindowDC dc(nullptr);

    Style current;
    current.font = fonts->getFontOfKind(1);
    CFont* firstFont = dc.SelectObject(current.font);
    CFont* startFont = collector->fontId == 0 ? collector->font : fonts->getFontOfKind(collector->fontId);
    if (startFont && startFont != current.font) {
        dc.SelectObject(startFont);
        current.font = startFont;
        current.fontId = collector->fontId;
    }
    current.measure(dc);
    Style next = current;

    std::vector<Line> lines;
    OVObj* last = nullptr;
    int line = 0;
    int x = 0;
    Run pending;

    auto place = [&](const Run& run) {
        // Line numbers can run ahead of `lines`. In "a\n\nb" the empty line gets its entry here,
        // with the current font's height, when "b" is placed.
        while (static_cast<int>(lines.size()) < line) {
            Line before;
            before.lastHeight = before.maxHeight = current.height;
            before.maxAscent = current.ascent;
            lines.push_back(before);
        }
        if (run.chars.empty())
            return;
        if (static_cast<int>(lines.size()) == line)
            lines.push_back(Line{});
        Line& record = lines[static_cast<size_t>(line)];
        if (current.height != record.lastHeight) {
            record.maxHeight = std::max(record.maxHeight, current.height);
            record.maxAscent = std::max(record.maxAscent, current.ascent);
            record.lastHeight = current.height;
        }
        RP<OVText> object(new OVText);
        object->x = run.x;
        object->text = UniString(run.chars);
        object->underline = current.underline;
        object->coloured = current.coloured;
        object->colour = current.colour;
        object->fontId = current.fontId;
        // The pointer is kept for kind 0; other kinds look their font up by number when drawn.
        if (current.fontId == 0)
            object->font = current.font;
        object->width = static_cast<int>(dc.GetTextExtent(run.chars).cx);
        object->height = static_cast<int>(dc.GetTextExtent(L"W").cy);
        if (last)
            last->next = object.get();
        else
            chain = object.get();
        last = object.get();
        record.runs.emplace_back(object.get(), current.ascent);
        ctxPrintf(ctx, "li:%.2i xp:%.2i xwSpace:%.2i  (%s)", line, run.x, current.spaceWidth,
                  UniString(run.chars).getAnsiString().c_str());
    };

    Scanner scanner(text, next);
    size_t i = 0;
    while (i < text.size()) {
        size_t end = i;
        Token kind = scanner.token(i, end);
        std::wstring piece = text.substr(i, end - i);
        i = end;
        if (traceTokens)
            ctxPrintf(ctx, "%s", UniString(piece).getAnsiString().c_str());
        if (kind == Token::Control || kind == Token::LineBreak) {
            // The run has to be placed while `current` and the selected font are still those it
            // was measured with.
            place(pending);
            int placedWidth = pending.active ? pending.width : 0;
            pending = Run{};
            if (next.font && next.font != current.font) {
                dc.SelectObject(next.font);
                next.measure(dc);
            }
            current = next;
            if (kind == Token::LineBreak) {
                ++line;
                x = 0;
            } else {
                // Text after a control continues on the same line: if "ab" at 0 was 14 pixels
                // wide, the next run starts at 14.
                x += placedWidth;
            }
            continue;
        }
        int w = static_cast<int>(dc.GetTextExtent(piece).cx);
        // The tab is a minimum position: with tab 100, x 30 becomes 100 and x 120 stays.
        x = std::max(x, current.tab);
        // With wrap width 100, a run of 80 at x 0 and a word of 30 make 110, so the word moves to
        // the next line. Without an active run there is no wrap, so a word wider than the line is
        // kept whole.
        if (wrapWidth != 0 && x + pending.width + w > wrapWidth && pending.active) {
            place(pending);
            ++line;
            // One blank is dropped at the wrap; further blanks stay and indent the new line.
            if (piece[0] == L' ') {
                piece.erase(0, 1);
                w -= current.spaceWidth;
            }
            x = current.tab > 0 ? current.tab : 0;
            pending = Run{true, x, piece, w};
        } else if (pending.active) {
            pending.chars += piece;
            pending.width += w;
        } else {
            pending = Run{true, x, piece, w};
        }
    }
    // The last run has no token after it that would place it.
    place(pending);

    int top = 0;
    for (Line& record : lines) {
        record.top = top;
        top += record.maxHeight;
        for (auto& [object, ascent] : record.runs) {
            object->y = record.top;
            // Smaller text moves down onto the common baseline: with a largest ascent of 16, a run
            // of ascent 11 is placed 5 pixels below the line's top.
            if (object->height < record.maxHeight && ascent < record.maxAscent)
                object->y += record.maxAscent - ascent;
        }
    }
    // The context gets its original font back before it is released at the end of the function.
    dc.SelectObject(firstFont);
}
