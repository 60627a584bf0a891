/*
 * Holds text as wide units and converts it to and from narrow text in the ANSI code page, with
 * comparison, editing, formatting and hex output on top. Narrow input is converted once on entry;
 * narrow output is built on request into a buffer inside the object, so a pointer from c_str lasts
 * only until that buffer is rewritten. The secret variant zeroes its wide value and its narrow
 * copy before either is replaced, and again on destruction. The free conversions at the end do the
 * code page work for the plain string class.
 */
#include "foundation/core/UniString.h"

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "platform/LastError.h"
#include "platform/TextConv.h"
#include "platform/WideFormat.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string.h>
#include <vector>

namespace {

// The pointer form of dynamic_cast gives null for another kind of Compareable instead of throwing,
// which lets the comparisons below answer false.
const UniString* asUniString(const Compareable& other)
{
    return dynamic_cast<const UniString*>(&other);
}

// Negative counts become 0; cast directly to size_t they would turn into huge lengths.
std::size_t clampCount(int count) { return count > 0 ? static_cast<std::size_t>(count) : 0; }

// Units compared as unsigned numbers; a proper prefix is less.
bool unitsLess(const std::wstring& a, const std::wstring& b)
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        // The unsigned cast keeps the order the same whether wchar_t is signed or not.
        const auto x = static_cast<std::uint32_t>(a[i]);
        const auto y = static_cast<std::uint32_t>(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

// Formats are doubled from 1024 bytes at most this many times (largest buffer 1,048,576).
constexpr std::size_t kFormatFirstSize = 1024;
constexpr int kFormatMaxDoublings = 10;

// Length of hex fields in one hex-dump line (16 fields of two characters, one blank between).
constexpr std::size_t kHexFieldsLength = 47;

// hexOrAnsi2wstring decodes at most this many characters.
constexpr std::size_t kHexTextMaxChars = 9999;

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that isHexDigit has accepted, because whatever is not a decimal digit or a
// small letter is computed as a capital.
unsigned hexValue(char c)
{
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

// Reads one hex number the way "%x" does (leading white space, optional sign and "0x");
// false when none can be read. The result keeps the low 8 bits.
bool readHexByte(const std::string& s, std::size_t& i, unsigned& byte)
{
    std::size_t j = i;
    while (j < s.size() && (s[j] == ' ' || (s[j] >= '\t' && s[j] <= '\r')))
        ++j;
    bool negative = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-'))
        negative = s[j++] == '-';
    // The prefix is skipped only when a hex digit follows it. For "0x" alone the 0 is read as the
    // number and the position stops at the x.
    if (j + 2 < s.size() && s[j] == '0' && (s[j + 1] == 'x' || s[j + 1] == 'X') && isHexDigit(s[j + 2]))
        j += 2;
    if (j >= s.size() || !isHexDigit(s[j]))
        return false;
    unsigned v = 0;
    // The whole run of digits is consumed and high bits fall out of the unsigned value, so "1234"
    // is one number that ends as 0x34, not two bytes.
    while (j < s.size() && isHexDigit(s[j]))
        v = (v << 4) | hexValue(s[j++]);
    // Unsigned negation wraps around, so "-1" becomes 0xFF after the mask.
    if (negative)
        v = 0u - v;
    byte = v & 0xFF;
    // The caller's position moves only on success; a failed read leaves both i and byte untouched.
    i = j;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// UniString

UniString::UniString() = default;
UniString::UniString(const UniString& other) : Compareable(other), m_value(other.m_value) {}
UniString::UniString(UniString&& other) noexcept : m_value(std::move(other.m_value)) {}
// Narrow text is decoded with the ANSI code page, and a null pointer gives an empty value, as it
// does for the wide pointer constructor.
UniString::UniString(const char* narrow) : m_value(cstring2wstring(narrow)) {}
UniString::UniString(const std::string& narrow) : m_value(string2wstring(narrow)) {}
UniString::UniString(const wchar_t* wide) : m_value(wide ? wide : L"") {}
UniString::UniString(const std::wstring& wide) : m_value(wide) {}
UniString::~UniString() = default;

bool UniString::isLess(const Compareable& other) const
{
    const UniString* o = asUniString(other);
    return o && unitsLess(m_value, o->m_value);
}

// Built from the other two comparisons. The type check comes first because isLess and isEqual are
// both false for a foreign type, which would otherwise count as greater.
bool UniString::isGreater(const Compareable& other) const
{
    return asUniString(other) && !isLess(other) && !isEqual(other);
}

bool UniString::isEqual(const Compareable& other) const
{
    const UniString* o = asUniString(other);
    return o && m_value == o->m_value;
}

std::string UniString::getAnsiString() const
{
    if (m_value.empty())
        return std::string();
    return wstring2ansi(m_value);
}

UniString& UniString::assign(const UniString& other)
{
    if (this != &other)
        m_value = other.m_value;
    return *this;
}
UniString& UniString::assign(const char* narrow)
{
    m_value = cstring2wstring(narrow);
    return *this;
}
UniString& UniString::assign(const std::string& narrow)
{
    m_value = string2wstring(narrow);
    return *this;
}
UniString& UniString::assign(const wchar_t* wide)
{
    // A temporary string is built before the value is replaced, so wide may point into this
    // object's own text.
    m_value = wide ? std::wstring(wide) : std::wstring();
    return *this;
}
UniString& UniString::assign(const std::wstring& wide)
{
    m_value = wide;
    return *this;
}
// Takes exactly count characters without looking for a terminator, so the caller must have that
// many readable. A null pointer or a count of 0 or less gives an empty value.
UniString& UniString::assign(const char* narrow, int count)
{
    const std::size_t n = narrow ? clampCount(count) : 0;
    m_value = string2wstring(std::string(narrow ? narrow : "", n));
    return *this;
}
UniString& UniString::assign(const wchar_t* wide, int count)
{
    const std::size_t n = wide ? clampCount(count) : 0;
    m_value = std::wstring(wide ? wide : L"", n);
    return *this;
}

UniString& UniString::operator=(const UniString& other) { return assign(other); }
UniString& UniString::operator=(UniString&& other) noexcept
{
    if (this != &other)
        m_value = std::move(other.m_value);
    return *this;
}
UniString& UniString::operator=(const char* narrow) { return assign(narrow); }
UniString& UniString::operator=(const std::string& narrow) { return assign(narrow); }
UniString& UniString::operator=(const wchar_t* wide) { return assign(wide); }
UniString& UniString::operator=(const std::wstring& wide) { return assign(wide); }

UniString& UniString::append(const UniString& other)
{
    m_value += other.m_value;  // safe for self-append
    return *this;
}
UniString& UniString::append(const char* narrow)
{
    m_value += cstring2wstring(narrow);
    return *this;
}
UniString& UniString::append(const std::string& narrow)
{
    m_value += string2wstring(narrow);
    return *this;
}
UniString& UniString::append(const wchar_t* wide)
{
    if (wide)
        m_value += std::wstring(wide);  // a copy first: wide may point into the value
    return *this;
}
UniString& UniString::append(const std::wstring& wide)
{
    m_value += wide;
    return *this;
}
UniString& UniString::append(const char* narrow, int count)
{
    if (narrow)
        m_value += string2wstring(std::string(narrow, clampCount(count)));
    return *this;
}
// As with the counted assign, count characters must be readable. The temporary lets wide point
// into this value, whose storage may move while it grows.
UniString& UniString::append(const wchar_t* wide, int count)
{
    if (wide)
        m_value += std::wstring(wide, clampCount(count));
    return *this;
}

UniString& UniString::operator+=(const UniString& other) { return append(other); }
UniString& UniString::operator+=(const char* narrow) { return append(narrow); }
UniString& UniString::operator+=(const std::string& narrow) { return append(narrow); }
UniString& UniString::operator+=(const wchar_t* wide) { return append(wide); }
UniString& UniString::operator+=(const std::wstring& wide) { return append(wide); }

// Growing pads with NUL units that length() then counts; a negative size empties the value.
void UniString::resize(int n) { m_value.resize(clampCount(n), L'\0'); }

bool UniString::eraseAt(int i)
{
    if (i < 0 || i >= length())
        return false;
    m_value.erase(static_cast<std::size_t>(i), 1);
    return true;
}

// Removes the half-open range from..to, so erase(1, 3) turns "abcdef" into "adef". An empty or
// reversed range is refused with false and changes nothing.
bool UniString::erase(int from, int to)
{
    if (from < 0 || from >= length() || to < 0 || to > length() || from >= to)
        return false;
    m_value.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    return true;
}

// Only A to Z are changed; accented and other non-ASCII letters stay as they are.
void UniString::toLower()
{
    for (wchar_t& c : m_value)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c + (L'a' - L'A'));
}

// Both arguments are taken by value, so passing this very string is fine although the value
// changes during the loop.
void UniString::replaceAll(UniString what, UniString with)
{
    // An empty search text would match at every position, and the loop would keep inserting.
    if (what.isEmpty())
        return;
    int d = find(what, 0);
    while (d >= 0) {
        const auto at = static_cast<std::size_t>(d);
        m_value = m_value.substr(0, at) + with.m_value + m_value.substr(at + what.m_value.size());
        // Continuing behind the insertion lets the replacement contain the search text: "a" to
        // "aa" in "aba" gives "aaba", searches on from 2, and ends with "aabaa".
        d = find(what, d + with.length());  // the inserted text is never searched
    }
}

bool UniString::setUtf8(const ByteBuffer& bytes)
{
    // One unit per byte is always enough room, since no UTF-8 sequence decodes to more units than
    // it has bytes. The surplus is cut off after the conversion.
    m_value.assign(clampCount(bytes.size()), L'\0');
    const int produced =
        bytes.size() > 0 ? MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes.data()),
                                               bytes.size(), m_value.data(), length())
                         : 0;
    // A conversion that produces nothing leaves an empty value; the return value is true in either
    // case.
    m_value.resize(clampCount(produced));
    return true;
}

// Writes two capital digits per byte with a blank between bytes, so the bytes 0A FF become "0A
// FF". Null or a count of 0 or less gives an empty value.
void UniString::setHexString(const unsigned char* bytes, int count)
{
    m_value.clear();
    if (!bytes)
        return;
    static const wchar_t digits[] = L"0123456789ABCDEF";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            m_value.push_back(L' ');
        m_value.push_back(digits[bytes[i] >> 4]);
        m_value.push_back(digits[bytes[i] & 0x0F]);
    }
}

void UniString::setHexDump(const unsigned char* bytes, int count, bool withText)
{
    std::string text;
    // Each pass takes up to 16 bytes: 20 bytes give one line of 16 and one of 4. A null pointer
    // ends the loop at once and leaves the text empty.
    for (int pos = 0; bytes && pos < count; pos += 16) {
        const int n = count - pos < 16 ? count - pos : 16;
        std::string line = withText ? ctxHexLine(bytes + pos, n) : ctxHexLineHexOnly(bytes + pos, n);
        // Sixteen fields take 16 * 2 + 15 = 47 characters, so index 47 is the first one behind the
        // hex column. A line that ends there has no such character to overwrite.
        if (line.size() > kHexFieldsLength)
            line[kHexFieldsLength] = ';';
        text += line;
        text += "\r\n";
    }
    ansi2wstring(text, m_value);
}

void UniString::clear() { m_value.clear(); }

void UniString::format(const char* fmt, ...)
{
    // The value is emptied before the arguments are read, so they must not point into this
    // object's wide text.
    m_value.clear();
    if (!fmt)
        return;
    va_list args;
    va_start(args, fmt);
    formatV(fmt, args);
    va_end(args);
}

void UniString::formatV(const char* fmt, va_list args)
{
    m_value.clear();
    if (!fmt)
        return;
    std::vector<char> work(kFormatFirstSize);
    for (int doublings = 0;; ++doublings) {
        va_list ap;
        // Each attempt consumes its argument list, so every pass works on a fresh copy and the
        // original stays usable for the next one.
        va_copy(ap, args);
        const int result = narrowVsnprintf(work.data(), work.size(), fmt, ap);
        va_end(ap);
        // A negative result turns into a very large unsigned number and so counts as not fitting,
        // like a length that reaches the buffer size.
        if (static_cast<std::size_t>(static_cast<unsigned>(result)) < work.size()) {
            assign(work.data());
            return;
        }
        if (doublings == kFormatMaxDoublings)
            break;
        work.resize(work.size() * 2);
    }
    // Give up: the text is longer than the largest buffer. Keep what fits with its terminator,
    // cut back to a whole character.
    std::size_t n = work.size() - 1;
    while (n > 0 && (static_cast<unsigned char>(work[n]) & 0xC0) == 0x80)
        --n;
    work[n] = '\0';
    assign(work.data());
}

// An index outside the text yields a spare unit, reset to 0 on each such access, so a stray write
// never reaches the text. References obtained this way all name the same unit.
wchar_t& UniString::operator[](int i)
{
    if (i < 0 || i >= length()) {
        m_dummy = 0;
        return m_dummy;
    }
    return m_value[static_cast<std::size_t>(i)];
}

const wchar_t& UniString::operator[](int i) const
{
    if (i < 0 || i >= length()) {
        m_dummy = 0;
        return m_dummy;
    }
    return m_value[static_cast<std::size_t>(i)];
}

const wchar_t* UniString::w_str() const { return m_value.c_str(); }
const wchar_t* UniString::getWChar() const { return m_value.c_str(); }
std::wstring UniString::getWString() const { return m_value; }

// The pointer refers to a buffer in this object that the next c_str or blanks call rewrites. Two
// results of the same object can't be used side by side.
const char* UniString::c_str() const
{
    m_narrow = getAnsiString();
    return m_narrow.c_str();
}

// Shares its buffer with c_str, so it invalidates a pointer obtained there; the text itself is not
// touched.
const char* UniString::blanks(int n) const
{
    m_narrow.assign(clampCount(n), ' ');
    return m_narrow.c_str();
}

bool UniString::operator==(const UniString& other) const { return m_value == other.m_value; }
bool UniString::operator==(const wchar_t* wide) const { return m_value == (wide ? wide : L""); }
bool UniString::operator==(const std::wstring& wide) const { return m_value == wide; }
// Compares on the wide side, and null equals an empty value. The std::string overload below
// instead converts this value to narrow text and compares there.
bool UniString::operator==(const char* narrow) const { return m_value == cstring2wstring(narrow); }
bool UniString::operator==(const std::string& narrow) const { return getAnsiString() == narrow; }

bool UniString::startsWith(const UniString& prefix) const
{
    return m_value.size() >= prefix.m_value.size() &&
           m_value.compare(0, prefix.m_value.size(), prefix.m_value) == 0;
}
bool UniString::startsWith(const wchar_t* prefix) const
{
    return startsWith(UniString(prefix));
}
bool UniString::startsWith(const char* prefix) const
{
    return startsWith(UniString(prefix));
}

// A negative start counts as 0, and -1 means not found. An empty search text is found at the start
// position as long as that lies within the text.
int UniString::find(const UniString& other, int from) const
{
    const std::size_t pos = m_value.find(other.m_value, clampCount(from));
    return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

bool UniString::left(int n, UniString& out) const
{
    CTX_SCOPE("UniString::left");
    if (n < 0 || n > length()) {
        out.clear();
        return false;
    }
    // The part is cut out before out is written, because out may be this same object. The trace
    // also prints the full value, so it has to run before the move.
    std::wstring part = m_value.substr(0, static_cast<std::size_t>(n));
    if (ctxIsTraced(ctx))  // temporaries: a narrow copy the caller holds stays valid
        ctxPrintf(ctx, "%s Left(%d)=%s", getAnsiString().c_str(), n, wstring2ansi(part).c_str());
    out.m_value = std::move(part);
    return true;
}

bool UniString::right(int n, UniString& out) const
{
    CTX_SCOPE("UniString::right");
    if (n < 0 || n > length()) {
        out.clear();
        return false;
    }
    // The start is length minus n: right(2) of "abcdef" starts at 4 and gives "ef". Asking for 0
    // characters gives an empty text and true.
    std::wstring part = m_value.substr(m_value.size() - static_cast<std::size_t>(n));
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "%s Right(%d)=%s", getAnsiString().c_str(), n, wstring2ansi(part).c_str());
    out.m_value = std::move(part);
    return true;
}

// append returns a reference to the temporary, which is copied into the result before the
// temporary ends; neither operand changes.
UniString operator+(const UniString& a, const UniString& b) { return UniString(a).append(b); }
UniString operator+(const UniString& a, const wchar_t* b) { return UniString(a).append(b); }
UniString operator+(const UniString& a, const std::wstring& b) { return UniString(a).append(b); }
UniString operator+(const UniString& a, const char* b) { return UniString(a).append(b); }

std::ostream& operator<<(std::ostream& os, const UniString& s) { return os << s.getAnsiString(); }

// ---------------------------------------------------------------------------------------------
// SecretUniString

namespace {

// One hook for the whole process, shared by all secret strings; null means that nobody is told.
SecretUniString::WipeObserver g_wipeObserver = nullptr;

// Zeroing that the compiler may not drop, followed by the test hook.
void zeroStorage(void* p, std::size_t bytes)
{
    if (bytes > 0)
        explicit_bzero(p, bytes);
    // Called after the zeroing, so the observer sees the cleared storage, and also for a size of
    // 0.
    if (g_wipeObserver)
        g_wipeObserver(p, bytes);
}

// Covers the current length, so it has to run before a string is shortened or its storage
// replaced.
void zeroWide(std::wstring& s) { zeroStorage(s.data(), s.size() * sizeof(wchar_t)); }
void zeroNarrow(std::string& s) { zeroStorage(s.data(), s.size()); }

} // namespace

void SecretUniString::setWipeObserver(WipeObserver observer) { g_wipeObserver = observer; }

SecretUniString::SecretUniString() = default;
SecretUniString::SecretUniString(const char* narrow)
{
    assignNarrow(narrow, narrow ? std::strlen(narrow) : 0);
}
// Only the wide value is taken over; the narrow copy is built again when c_str is called.
SecretUniString::SecretUniString(const SecretUniString& other)
{
    assignWide(other.m_value.data(), other.m_value.size());
}
SecretUniString::~SecretUniString() { wipe(); }

// Zeroes the contents but keeps the lengths: a value of four units is four NUL units afterwards.
// Callers that want an empty value must clear it too.
void SecretUniString::wipe()
{
    zeroWide(m_value);
    zeroNarrow(m_narrow);
}

void SecretUniString::assignNarrow(const char* narrow, std::size_t count)
{
    // The text may come from our own c_str(), and wipe() would zero it before it is read. The
    // private copy lies elsewhere, so the nested call takes the normal path, and the copy is
    // zeroed afterwards.
    if (narrow && count > 0 && narrow >= m_narrow.data() && narrow < m_narrow.data() + m_narrow.size()) {
        std::string copy(narrow, count);  // source inside our own narrow copy
        assignNarrow(copy.data(), copy.size());
        zeroNarrow(copy);
        return;
    }
    // Wiping comes before the resize because growing may release the old storage, which must hold
    // no secret by then.
    wipe();
    m_value.resize(narrow ? count : 0);
    // Each byte becomes the unit of the same number, without a code page. The unsigned char step
    // keeps 0xE4 at 0x00E4 instead of sign-extending it.
    for (std::size_t i = 0; i < m_value.size(); ++i)
        m_value[i] = static_cast<wchar_t>(static_cast<unsigned char>(narrow[i]));
}

void SecretUniString::assignWide(const wchar_t* wide, std::size_t count)
{
    // Same precaution as in assignNarrow, here for a source inside the wide value, such as a
    // pointer from w_str().
    if (wide && count > 0 && wide >= m_value.data() && wide < m_value.data() + m_value.size()) {
        std::wstring copy(wide, count);  // source inside our own value
        assignWide(copy.data(), copy.size());
        zeroWide(copy);
        return;
    }
    wipe();
    if (wide)
        m_value.assign(wide, count);
    else
        m_value.clear();
}

SecretUniString& SecretUniString::operator=(const char* narrow)
{
    assignNarrow(narrow, narrow ? std::strlen(narrow) : 0);
    return *this;
}
SecretUniString& SecretUniString::operator=(const std::string& narrow)
{
    assignNarrow(narrow.data(), narrow.size());
    return *this;
}
SecretUniString& SecretUniString::operator=(const wchar_t* wide)
{
    assignWide(wide, wide ? std::wcslen(wide) : 0);
    return *this;
}
SecretUniString& SecretUniString::operator=(const std::wstring& wide)
{
    assignWide(wide.data(), wide.size());
    return *this;
}
SecretUniString& SecretUniString::operator=(const SecretUniString& other)
{
    if (this != &other)
        assignWide(other.m_value.data(), other.m_value.size());
    return *this;
}
SecretUniString& SecretUniString::operator=(const UniString& other)
{
    // Straight from the other's units: no temporary copy of the secret is left behind.
    assignWide(other.w_str(), static_cast<std::size_t>(other.length()));
    return *this;
}

// Keeps the leading units, pads growth with NUL, and zeroes the narrow copy as well. A negative
// size wipes and empties the value.
void SecretUniString::resize(int n)
{
    if (n < 0) {
        wipe();
        m_value.clear();
        return;
    }
    // The old units are set aside so that the original storage can be zeroed before a resize may
    // release it. Going from "abcd" to 2 copies two units back, and then the helper copy is zeroed
    // in full.
    std::wstring keep(m_value);
    wipe();
    m_value.resize(static_cast<std::size_t>(n), L'\0');
    const std::size_t copied = keep.size() < m_value.size() ? keep.size() : m_value.size();
    std::copy(keep.begin(), keep.begin() + static_cast<std::ptrdiff_t>(copied), m_value.begin());
    zeroWide(keep);
}

wchar_t& SecretUniString::operator[](int i)
{
    if (i < 0 || i >= length()) {
        m_dummy = 0;
        return m_dummy;
    }
    return m_value[static_cast<std::size_t>(i)];
}

const wchar_t* SecretUniString::w_str() const { return m_value.c_str(); }

const char* SecretUniString::c_str()
{
    // The previous narrow copy is zeroed first, since the resize may shorten it or move it to new
    // storage.
    zeroNarrow(m_narrow);
    m_narrow.resize(m_value.size());
    // Converts unit by unit, with '.' for a unit that has no Latin-1 form, so the narrow copy
    // always has as many characters as the value has units.
    for (std::size_t i = 0; i < m_value.size(); ++i)
        if (!wideUnitToLatin1(m_value[i], m_narrow[i]))
            m_narrow[i] = '.';
    return m_narrow.c_str();
}

// ---------------------------------------------------------------------------------------------
// Free conversions

std::wstring string2wstring(const std::string& narrow)
{
    // The conversion call takes its length as an int, so longer input is refused with an empty
    // result.
    if (narrow.empty() || narrow.size() > 0x7FFFFFFF)
        return std::wstring();
    std::wstring wide(narrow.size(), L'\0');
    const int produced = MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()),
                                             wide.data(), static_cast<int>(wide.size()));
    wide.resize(clampCount(produced));  // exactly the units produced
    return wide;
}

std::wstring cstring2wstring(const char* narrow)
{
    return narrow ? string2wstring(std::string(narrow)) : std::wstring();
}

std::string wstring2string(const std::wstring& wide) { return wstring2ansi(wide); }

// Tries with one byte per unit first and asks for the exact size only when that is too small. A
// failure is logged and returns an empty string, which the caller can't tell from empty input by
// the result alone.
std::string wstring2ansi(const std::wstring& wide)
{
    CTX_SCOPE("wstring2ansi");
    if (wide.empty())
        return std::string();
    if (wide.size() > 0x7FFFFFFF) {
        ctxError(ctx, "LAST ERROR %d", static_cast<int>(ERROR_INVALID_PARAMETER));
        return std::string();
    }
    // Read before the first conversion, which may overwrite it; it is put back when the retry
    // succeeds.
    const DWORD callersError = GetLastError();
    const int units = static_cast<int>(wide.size());
    std::string out(wide.size(), '\0');
    int produced = WideCharToMultiByte(CP_ACP, 0, wide.data(), units, out.data(), units, nullptr, nullptr);
    if (produced == 0) {
        ctxPrintf(ctx, "try to handle error");
        DWORD error = GetLastError();
        if (error == static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) {
            // An output size of 0 only asks for the length. One unit that needs two bytes fails
            // with one byte of room, this call answers 2, and the second conversion fills both.
            const int needed = WideCharToMultiByte(CP_ACP, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
            if (needed > 0) {
                out.assign(static_cast<std::size_t>(needed), '\0');
                produced = WideCharToMultiByte(CP_ACP, 0, wide.data(), units, out.data(), needed, nullptr, nullptr);
                if (produced > 0) {
                    out.resize(static_cast<std::size_t>(produced));
                    // Every text with a multi-byte character takes this road: do not leave
                    // the caller a last error from a conversion that succeeded.
                    SetLastError(callersError);
                    ctxPrintf(ctx, "error handled successfully");
                    return out;
                }
            }
            error = GetLastError();
        }
        ctxError(ctx, "LAST ERROR %d", static_cast<int>(error));
        out.clear();  // nothing was produced
    } else {
        out.resize(static_cast<std::size_t>(produced));
    }
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "res=%s", out.c_str());
    return out;
}

// Same two-step conversion as wstring2ansi, but with a success flag: empty input is true with an
// empty result, while a failure is false with wideOut cleared.
bool ansi2wstring(const std::string& narrow, std::wstring& wideOut)
{
    CTX_SCOPE("ansi2wstring");
    wideOut.clear();
    if (narrow.empty())
        return true;
    if (narrow.size() > 0x7FFFFFFF) {
        ctxError(ctx, "LAST ERROR %d", static_cast<int>(ERROR_INVALID_PARAMETER));
        return false;
    }
    const int bytes = static_cast<int>(narrow.size());
    wideOut.assign(narrow.size(), L'\0');
    int produced = MultiByteToWideChar(CP_ACP, 0, narrow.data(), bytes, wideOut.data(), bytes);
    if (produced == 0) {
        ctxPrintf(ctx, "try to handle error");
        DWORD error = GetLastError();
        if (error == static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) {
            const int needed = MultiByteToWideChar(CP_ACP, 0, narrow.data(), bytes, nullptr, 0);
            if (needed > 0) {
                wideOut.assign(static_cast<std::size_t>(needed), L'\0');
                produced = MultiByteToWideChar(CP_ACP, 0, narrow.data(), bytes, wideOut.data(), needed);
                if (produced > 0) {
                    wideOut.resize(static_cast<std::size_t>(produced));
                    ctxPrintf(ctx, "error handled successfully");
                    return true;
                }
            }
            error = GetLastError();
        }
        ctxError(ctx, "LAST ERROR %d", static_cast<int>(error));
        wideOut.clear();
        return false;
    }
    wideOut.resize(static_cast<std::size_t>(produced));  // exactly the units produced
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "res=%s", narrow.c_str());
    return true;
}

// In hex mode two numbers form one unit, high byte first: "00 41 00 42" gives "AB". The bytes need
// separators, since "0041 0042" reads as 0x41 and 0x42 and gives the single unit 0x4142. Reading
// stops at the first thing that is no number, and an unpaired last byte is dropped.
std::wstring hexOrAnsi2wstring(const std::string& narrow, bool isHex)
{
    if (!isHex)
        return string2wstring(narrow);
    std::wstring out;
    std::size_t i = 0;
    unsigned high, low;
    while (out.size() < kHexTextMaxChars && readHexByte(narrow, i, high) && readHexByte(narrow, i, low))
        out.push_back(static_cast<wchar_t>((high << 8) | low));
    return out;
}

std::wstring int2wstring(int n) { return std::to_wstring(n); }

std::string int2string(int n)
{
    std::ostringstream os;
    os << n;
    return os.str();
}

// The result carries one extra NUL unit at its end, counted in its size, even for a null or empty
// format or a text given up as too long. wformat relies on this when it removes the last unit.
std::wstring vswprintfPI(const wchar_t* format, va_list args)
{
    CTX_SCOPE("vswprintfPI");
    if (!format || !*format) {
        ctxPrintf(ctx, "null string@%s", ctxCallPath(ctx));
        return std::wstring(1, L'\0');
    }
    const std::size_t formatLength = std::wcslen(format);
    if (ctxIsTraced(ctx)) {
        std::vector<BYTE> bytes;
        for (std::size_t i = 0; i < formatLength; ++i) {
            // The trace shows the low byte and then the next one of each unit; higher bits are
            // left out.
            bytes.push_back(static_cast<BYTE>(format[i] & 0xFF));
            bytes.push_back(static_cast<BYTE>((format[i] >> 8) & 0xFF));
        }
        ctxHexDump(ctx, bytes.data(), static_cast<int>(bytes.size()));
    }
    // The buffer doubles while the text does not fit; a text that would need more than
    // 64 M units is given up (an empty result).
    constexpr std::size_t LIMIT = std::size_t(1) << 26;
    // Only a first guess, at least 2 here because the format is not empty. "%d" with 12345 starts
    // at 4, does not fit, and succeeds at 8.
    std::size_t capacity = formatLength * 2;
    std::wstring buffer;
    int length = -1;
    for (;;) {
        buffer.assign(capacity, L'\0');
        va_list copy;
        va_copy(copy, args);
        errno = 0;
        length = wideVsnprintf(buffer.data(), capacity, format, copy);
        va_end(copy);
        // The length must stay below the capacity, because the terminator needs a unit too.
        if (length >= 0 && static_cast<std::size_t>(length) < capacity)
            break;
        if (capacity >= LIMIT) {
            length = 0;
            break;
        }
        capacity *= 2;
    }
    buffer.resize(static_cast<std::size_t>(length) + 1);
    buffer[static_cast<std::size_t>(length)] = L'\0';
    if (ctxIsTraced(ctx)) {
        std::vector<BYTE> bytes;
        for (wchar_t unit : buffer) {
            bytes.push_back(static_cast<BYTE>(unit & 0xFF));
            bytes.push_back(static_cast<BYTE>((unit >> 8) & 0xFF));
        }
        ctxHexDump(ctx, bytes.data(), static_cast<int>(bytes.size()));
    }
    return buffer;
}

std::wstring wformat(const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::wstring s = vswprintfPI(fmt, args);
    va_end(args);
    // Never applied to an empty string, because the formatter returns at least its NUL.
    s.pop_back();  // the formatter's final NUL unit
    return s;
}

const char* getProgramName() { return "Palvorin"; }
