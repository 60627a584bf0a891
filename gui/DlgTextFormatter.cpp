/*
 * Wraps a text by taking lines off its front until nothing is left. widthAdjustment drives the
 * loop: getNextLine gathers words from getNextWord until the measured width reaches the limit, and
 * widestBeginning cuts a single word that is too wide. Words and lines are exact beginnings of the
 * remaining input, blanks and breaks included, so the caller can erase them by their length;
 * trimming happens only on the copy that goes into the result. The font and the limit are members
 * set by widthAdjustment, and the line and width methods depend on them.
 */
#include "gui/DlgTextFormatter.h"

#include "foundation/core/ContextCpp.h"
#include "gui/DlgFont.h"
#include "platform/TextConv.h"

#include <algorithm>
#include <vector>

DlgTextFormatter::DlgTextFormatter(const std::string& sep) : separator(sep) {}

namespace {

// Where the quoted run that starts at `at` ends (the index of its closing quote): "…", or the
// shell's $'…' with its backslash escapes. npos when no run starts there or it does not close
// before the line ends: a lone quote is an ordinary character.
size_t quotedRunEnd(const std::string& input, size_t at, const std::string& separator)
{
    const bool doubleQuoted = input[at] == '"';
    if (!doubleQuoted && input.compare(at, 2, "$'") != 0)
        return std::string::npos;
    for (size_t i = at + (doubleQuoted ? 1 : 2); i < input.size(); ++i) {
        // The separator counts as a line end too, unless it is empty, since comparing with an
        // empty string would match at every position.
        if (input[i] == '\n' || (!separator.empty() && input.compare(i, separator.size(), separator) == 0))
            return std::string::npos;
        // The character after a backslash is skipped, so an escaped quote does not close the run:
        // in $'it\'s' the quote at index 5 is passed over and index 7 is returned.
        if (!doubleQuoted && input[i] == '\\') {
            ++i;
            continue;
        }
        if (input[i] == (doubleQuoted ? '"' : '\''))
            return i;
    }
    return std::string::npos;
}

bool isQuotedRun(const std::string& word)
{
    // The run may start anywhere in the word, since a word can carry leading blanks or other
    // characters before the quote.
    for (size_t i = 0; i < word.size(); ++i)
        if (quotedRunEnd(word, i, std::string()) != std::string::npos)
            return true;
    return false;
}

} // namespace

// Returns the beginning of the input up to, but not including, the first blank after some other
// character. Leading blanks stay with the word, so "ab  cd" gives "ab" and then "  cd", and the
// words joined together are the input again. A line break belongs to the word it ends.
std::string DlgTextFormatter::getNextWord(const std::string& input, bool& endsWithNewLine)
{
    CTX_SCOPE("DlgTextFormatter::getNextWord");
    endsWithNewLine = false;
    size_t end = input.size();
    bool seenNonBlank = false;
    // A line kept whole (a command to paste) is one word, with its line break.
    for (const std::string& whole : wholeLines) {
        if (whole.empty() || input.compare(0, whole.size(), whole) != 0)
            continue;
        const size_t after = whole.size();
        if (after == input.size()) {
            ctxPrintf(ctx, "NextWord (a line kept whole):%s", traced(input));
            return input;
        }
        size_t breakLength = 0;
        if (input[after] == '\n')
            breakLength = 1;
        else if (!separator.empty() && input.compare(after, separator.size(), separator) == 0)
            breakLength = separator.size();
        // The input merely begins with the same characters: a kept line "ls" must not match the
        // text "ls -l".
        if (breakLength == 0)
            continue;
        endsWithNewLine = true;
        std::string word = input.substr(0, after + breakLength);
        ctxPrintf(ctx, "NextWord (a line kept whole):%s", traced(word));
        return word;
    }
    for (size_t i = 0; i < input.size(); ++i) {
        // A quoted run (a path in a command) is never broken: the line may grow wider instead.
        if (const size_t close = quotedRunEnd(input, i, separator); close != std::string::npos) {
            seenNonBlank = true;
            // Scanning goes on behind the closing quote, so characters that touch it stay in the
            // same word: in say "a b". the second word includes the full stop.
            i = close;
            continue;
        }
        if (input[i] == '\n') {
            end = i + 1;
            endsWithNewLine = true;
            break;
        }
        if (!separator.empty() && input.compare(i, separator.size(), separator) == 0) {
            end = i + separator.size();
            endsWithNewLine = true;
            break;
        }
        if (input[i] == ' ') {
            if (seenNonBlank) {
                end = i;
                break;
            }
        } else {
            seenNonBlank = true;
        }
    }
    std::string word = input.substr(0, end);
    ctxPrintf(ctx, "NextWord:%s EndsWithNewLine %s", traced(word), endsWithNewLine ? "true" : "false");
    return word;
}

// Adds words until the line reaches the limit, then takes the last one back if it went over. If
// not even the empty line is narrower than the limit, no word is taken and an empty line is
// returned, which widthAdjustment treats as failure.
std::string DlgTextFormatter::getNextLine(const std::string& input, bool& endsWithNewLine)
{
    CTX_SCOPE("DlgTextFormatter::getNextLine");
    ctxPrintf(ctx, "Input:%s", traced(input));
    std::string line;
    std::string rest = input;
    std::string lastWord;
    bool lastEnds = false;
    bool tookWord = false;
    while (calculateWidth(line) < width && !rest.empty() && !lastEnds) {
        lastWord = getNextWord(rest, lastEnds);
        rest.erase(0, lastWord.size());
        line += lastWord;
        tookWord = true;
        ctxPrintf(ctx, "NextLine:%s", traced(line));
    }
    // A line exactly as wide as the limit stays. With a limit of 50 and a line that grows to 20,
    // 40 and then 55, the third word is removed and starts the next line. Its line break goes with
    // it, hence the false below.
    if (calculateWidth(line) > width) {
        line.erase(line.size() - lastWord.size());
        endsWithNewLine = false;
    } else {
        endsWithNewLine = lastEnds;
    }
    if (line.empty() && tookWord) {
        // A word wider than the line is cut to it, a quoted run and a line kept whole excepted.
        line = isQuotedRun(lastWord) || isWholeLine(lastWord) ? lastWord : widestBeginning(lastWord);
        // If the word was cut, its line break is still in the remaining input and must not be
        // counted for this line.
        endsWithNewLine = line == lastWord && lastEnds;
    }
    ctxPrintf(ctx, "NextLine:%s", traced(line));
    return line;
}

std::string DlgTextFormatter::widestBeginning(const std::string& word)
{
    // The ends of its characters, a line break at its end left out: it is not what is too wide.
    size_t size = word.size();
    while (size > 0 && (word[size - 1] == '\n' || word[size - 1] == '\r'))
        --size;
    std::vector<size_t> ends;
    // Collects the places where a cut leaves characters intact. A byte of the form 10xxxxxx
    // continues a UTF-8 character, so for "a" followed by a two-byte character the ends are 1 and
    // 3, never 2.
    for (size_t i = 1; i <= size; ++i)
        if (i == size || (static_cast<unsigned char>(word[i]) & 0xC0) != 0x80)
            ends.push_back(i);
    // The word consists of nothing but line breaks, so there is nothing to cut.
    if (ends.empty())
        return word;
    size_t low = 0;  // the most characters that fit, one at least
    size_t high = ends.size() - 1;
    // Binary search over the character ends, which relies on a longer beginning not being
    // narrower. The middle is rounded up, because otherwise low could stay put forever once high
    // is low + 1. With ten ends the first probe is index 5, that is six characters. Index 0 is
    // never measured: one character is returned even if it is too wide, so the caller always
    // advances.
    while (low < high) {
        const size_t middle = (low + high + 1) / 2;
        if (calculateWidth(word.substr(0, ends[middle])) <= width)
            low = middle;
        else
            high = middle - 1;
    }
    size_t cut = ends[low];
    // A path breaks after a "/", where that still fills half the line.
    const size_t slash = word.rfind('/', cut - 1);
    // With a cut at 20, a slash at index 11 moves the cut to 12, but one at index 5 would leave
    // only 6 and is ignored. A slash at the very start does not count.
    if (slash != std::string::npos && slash > 0 && slash + 1 >= cut / 2)
        cut = slash + 1;
    return word.substr(0, cut);
}

bool DlgTextFormatter::isWholeLine(const std::string& word) const
{
    for (const std::string& whole : wholeLines)
        if (!whole.empty() && word.compare(0, whole.size(), whole) == 0 &&
            (word.size() == whole.size() || word[whole.size()] == '\n' ||
             (!separator.empty() && word.compare(whole.size(), std::string::npos, separator) == 0)))
            return true;
    return false;
}

std::string DlgTextFormatter::removeLeadingNonPrintableChars(const std::string& s)
{
    // Carriage returns are not stripped, so a line of "\r\n" survives while a lone "\n" becomes
    // empty; widthAdjustment makes up for the latter.
    size_t i = s.find_first_not_of(" \n");
    return i == std::string::npos ? std::string() : s.substr(i);
}

double DlgTextFormatter::calculateWidth(const std::string& s)
{
    CTX_SCOPE("DlgTextFormatter::calculateWidth");
    DlgSize measured = calcTextSize(toUni(s), false, font);
    ctxPrintf(ctx, "Text:%s\nDlgSize:%.2f,%.2f\nWidth:%.2f", traced(s), measured.width, measured.height, measured.width);
    return measured.width;
}

// A separator counts once, whatever its length. Outside separators "\r\n" also counts once,
// because the "\n" follows a "\r", and a break at index 0 is not counted.
int DlgTextFormatter::countLineBreaks(const std::string& s)
{
    CTX_SCOPE("DlgTextFormatter::removeLeadingNonPrintableChars");
    int count = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (!separator.empty() && s.compare(i, separator.size(), separator) == 0) {
            ++count;
            i += separator.size() - 1;
            continue;
        }
        if ((s[i] == '\r' || s[i] == '\n') && i != 0 && s[i - 1] != '\r')
            ++count;
    }
    return count;
}

UniString DlgTextFormatter::toUni(const std::string& s) const
{
    // Must mirror the conversion at the start of widthAdjustment: a secret is UTF-8 while it is
    // being wrapped, other text is in the ANSI form.
    return secret ? UniString(platform::utf8ToWide(s)) : UniString(s);
}

DlgSize DlgTextFormatter::widthAdjustment(UniString& text, double w, CFont* f, double sc, bool fixedWidth)
{
    CTX_SCOPE("DlgTextFormatter::widthAdjustment");
    font = f;
    width = w;
    scale = sc;
    DlgSize size;
    std::string input = secret ? platform::wideToUtf8(text.wstr()) : text.getAnsiString();
    std::string result;
    ctxPrintf(ctx, "Width: %.2f Input:%s", w, traced(input));
    int lines = 0;
    double widest = 0;
    while (!input.empty()) {
        bool ends = false;
        std::string line = getNextLine(input, ends);
        if (ends)
            ++lines;
        ctxPrintf(ctx, "width:%.2f hasNewLine:%i NextLine:%s", w, ends ? 1 : 0, traced(line));
        if (!secret)
            ctxHexDump(ctx, line.data(), static_cast<int>(line.size()));
        widest = std::max(widest, calculateWidth(line));
        std::string kept = removeLeadingNonPrintableChars(line);
        result += kept;
        ctxPrintf(ctx, "Size nach remove: %d", static_cast<int>(kept.size()));
        if (!secret)
            ctxHexDump(ctx, kept.data(), static_cast<int>(kept.size()));
        if (ends) {
            // Trimming has removed this line's break, so it is put back; otherwise blank lines in
            // the text would vanish. Other lines still carry their own break.
            if (line == "\n" || line.empty())
                result += separator;
        } else {
            // Without a separator there is nothing to join wrapped lines with, so the result ends
            // at the first line that has no break of its own.
            if (separator.empty())
                break;
            result += separator;
        }
        // An empty line would erase nothing from the input, and the loop would never end.
        if (line.empty()) {
            ctxPrintf(ctx, "could not format the text");
            break;
        }
        // The untrimmed length is used, because the blanks dropped from the result must be
        // consumed as well.
        input.erase(0, line.size());
    }
    // Counted before the final break is removed, while each wrapped line still has one. With "\n"
    // as separator, "one two" wrapped in two becomes "one\ntwo\n": lines is 0, the breaks are 2,
    // and the height is that of two lines.
    int count = std::max(lines, countLineBreaks(result));
    ctxPrintf(ctx, "Anzahl Zeile:%i (calc %d / count %d)", count, lines, countLineBreaks(result));
    // Drops one final break at most. The size checks keep a result that is nothing but a break.
    if (result.size() > 2 && result.compare(result.size() - 2, 2, "\r\n") == 0)
        result.erase(result.size() - 2);
    else if (result.size() > 1 && result.back() == '\n')
        result.pop_back();
    size.height = count * calcTextSize(UniString("W"), false, font).height;
    size.width = fixedWidth ? std::max(w, 0.0) : widest;
    ctxPrintf(ctx, "Calculated Size:%.2f,%.2f", size.width, size.height);
    ctxPrintf(ctx, "Out:\n%s", traced(result));
    text = toUni(result);
    return size;
}
