// Text strings: UniString, the program's one text type, and SecretUniString for PINs and
// passwords, with the free conversions between narrow and wide text.
//
// Wide text is UTF-16 code units, one per wchar_t element. Narrow text is in the system's ANSI
// code page, which is UTF-8 here.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <iosfwd>
#include <string>

class ByteBuffer;

// Abstract ordering interface. It has no data and no virtual destructor: objects are always
// destroyed through their own type.
class Compareable {
public:
    virtual bool isLess(const Compareable& other) const = 0;
    virtual bool isGreater(const Compareable& other) const = 0;
    virtual bool isEqual(const Compareable& other) const = 0;

protected:
    Compareable() = default;
    Compareable(const Compareable&) = default;
    Compareable& operator=(const Compareable&) = default;
    ~Compareable() = default;
};

// The text type of the whole program. The value is held as UTF-16 units; a narrow copy in the
// ANSI code page is made only when c_str() asks for it, and is stale after any later change.
class UniString : public Compareable {
public:
    UniString();
    UniString(const UniString& other);
    UniString(UniString&& other) noexcept;
    UniString(const char* narrow);             // from the ANSI code page; null gives empty
    UniString(const std::string& narrow);      // from the ANSI code page
    UniString(const wchar_t* wide);            // null gives empty
    UniString(const std::wstring& wide);
    virtual ~UniString();

    // Comparison by 16-bit unit values; a proper prefix is less. The other object is expected
    // to be a UniString; anything else is neither less, greater nor equal.
    bool isLess(const Compareable& other) const override;
    bool isGreater(const Compareable& other) const override;
    bool isEqual(const Compareable& other) const override;
    // The value in the ANSI code page; empty for an empty value.
    virtual std::string getAnsiString() const;

    // Assignment. A negative count counts as 0; narrow text is converted from the ANSI code page.
    UniString& assign(const UniString& other);
    UniString& assign(const char* narrow);
    UniString& assign(const std::string& narrow);
    UniString& assign(const wchar_t* wide);
    UniString& assign(const std::wstring& wide);
    UniString& assign(const char* narrow, int count);
    UniString& assign(const wchar_t* wide, int count);

    UniString& operator=(const UniString& other);
    UniString& operator=(UniString&& other) noexcept;
    UniString& operator=(const char* narrow);
    UniString& operator=(const std::string& narrow);
    UniString& operator=(const wchar_t* wide);
    UniString& operator=(const std::wstring& wide);

    // Appending, with the same sources as assign.
    UniString& append(const UniString& other);
    UniString& append(const char* narrow);
    UniString& append(const std::string& narrow);
    UniString& append(const wchar_t* wide);
    UniString& append(const std::wstring& wide);
    UniString& append(const char* narrow, int count);
    UniString& append(const wchar_t* wide, int count);

    UniString& operator+=(const UniString& other);
    UniString& operator+=(const char* narrow);
    UniString& operator+=(const std::string& narrow);
    UniString& operator+=(const wchar_t* wide);
    UniString& operator+=(const std::wstring& wide);

    // Editing.
    void resize(int n);                   // negative counts as 0; added units are 0
    bool eraseAt(int i);                  // false unless 0 <= i < length
    bool erase(int from, int to);         // removes [from, to); false for bad bounds
    void toLower();                       // A to Z only
    void replaceAll(UniString what, UniString with);
    bool setUtf8(const ByteBuffer& bytes);                     // always true
    void setHexString(const unsigned char* bytes, int count);  // "01 AB"
    void setHexDump(const unsigned char* bytes, int count, bool withText);
    void clear();

    // Format a narrow printf format (Windows run-time rules) into the value. "%s" takes
    // terminated narrow text, so pass c_str() of a UniString.
    void format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void formatV(const char* fmt, va_list args);

    // Access. An index outside the value gives a reference to a dummy unit set to 0.
    wchar_t& operator[](int i);
    const wchar_t& operator[](int i) const;
    const wchar_t* w_str() const;
    const wchar_t* getWChar() const;
    std::wstring getWString() const;
    const std::wstring& wstr() const { return m_value; }
    int length() const { return static_cast<int>(m_value.size()); }
    bool isEmpty() const { return m_value.empty(); }
    bool empty() const { return m_value.empty(); }

    // The narrow copy, rebuilt on every call. Valid until the next c_str() or blanks() on this
    // object, or its destruction.
    const char* c_str() const;
    // Makes the narrow copy n blanks and returns it (indentation for trace dumps).
    const char* blanks(int n) const;

    // Comparison and search.
    bool operator==(const UniString& other) const;
    bool operator==(const wchar_t* wide) const;
    bool operator==(const std::wstring& wide) const;
    bool operator==(const char* narrow) const;         // narrow converted, then compared wide
    bool operator==(const std::string& narrow) const;  // compared with getAnsiString()
    bool operator<(const UniString& other) const { return isLess(other); }

    bool startsWith(const UniString& prefix) const;
    bool startsWith(const wchar_t* prefix) const;
    bool startsWith(const char* prefix) const;
    // Index of the first occurrence at or after from, or -1.
    int find(const UniString& other, int from = 0) const;

    // The first/last n units into out, true; for n beyond the length (or negative) out is
    // emptied and the result is false.
    bool left(int n, UniString& out) const;
    bool right(int n, UniString& out) const;

private:
    mutable std::string m_narrow;
    std::wstring m_value;
    mutable wchar_t m_dummy = 0;
};

UniString operator+(const UniString& a, const UniString& b);
UniString operator+(const UniString& a, const wchar_t* b);
UniString operator+(const UniString& a, const std::wstring& b);
UniString operator+(const UniString& a, const char* b);

// A UniString written to a narrow stream is written as its narrow text.
std::ostream& operator<<(std::ostream& os, const UniString& s);

// Text for PINs and passwords. Before every change of the value or the narrow copy, and at
// destruction, both are overwritten with zeros over their current lengths.
class SecretUniString {
public:
    SecretUniString();
    SecretUniString(const char* narrow);
    SecretUniString(const SecretUniString& other);
    ~SecretUniString();

    // Narrow text: each byte on its own, bytes 0..255 becoming U+0000..U+00FF.
    SecretUniString& operator=(const char* narrow);
    SecretUniString& operator=(const std::string& narrow);
    // Wide text: the units are copied.
    SecretUniString& operator=(const wchar_t* wide);
    SecretUniString& operator=(const std::wstring& wide);
    SecretUniString& operator=(const SecretUniString& other);
    SecretUniString& operator=(const UniString& other);

    void resize(int n);  // negative wipes and empties; added units are 0
    wchar_t& operator[](int i);
    const wchar_t* w_str() const;
    int length() const { return static_cast<int>(m_value.size()); }
    bool isEmpty() const { return m_value.empty(); }
    // The narrow copy: one byte per unit, "." for a unit above U+00FF.
    const char* c_str();

    // Overwrites the wide value and then the narrow copy with zeros, keeping their lengths.
    void wipe();

    // Test hook: called right after each zeroing of storage (the value, the narrow copy or a
    // temporary copy) with the zeroed block and its length in bytes.
    using WipeObserver = void (*)(const void* storage, std::size_t bytes);
    static void setWipeObserver(WipeObserver observer);
    // The raw storage, for tests that check it was zeroed.
    const std::wstring& rawWide() const { return m_value; }
    const std::string& rawNarrow() const { return m_narrow; }

private:
    void assignNarrow(const char* narrow, std::size_t count);
    void assignWide(const wchar_t* wide, std::size_t count);

    std::string m_narrow;
    std::wstring m_value;
    wchar_t m_dummy = 0;
};

// Free conversions. Narrow text is in the ANSI code page unless said otherwise; every result
// holds exactly the units or bytes the conversion produced.
std::wstring string2wstring(const std::string& narrow);
std::wstring cstring2wstring(const char* narrow);  // null gives empty
std::string wstring2string(const std::wstring& wide);
std::string wstring2ansi(const std::wstring& wide);
// Converts into wideOut; false (and an error in the thread's chain) when the conversion failed.
bool ansi2wstring(const std::string& narrow, std::wstring& wideOut);
// isHex false: like string2wstring. isHex true: hex numbers in pairs, high byte then low byte of
// one 16-bit unit; reading stops at the first unreadable number or an incomplete pair.
std::wstring hexOrAnsi2wstring(const std::string& narrow, bool isHex);
std::wstring int2wstring(int n);
std::string int2string(int n);
// Wide printf with the Windows run-time's rules ("%s" wide, "%hs"/"%S" narrow), through
// vswprintfPI without its final NUL unit. Null gives empty.
std::wstring wformat(const wchar_t* fmt, ...);
// The wide formatter under wformat (trace scope "vswprintfPI"): the formatted text followed
// by one NUL unit; an empty or null format gives the NUL unit alone and traces
// "null string@<call path>".
std::wstring vswprintfPI(const wchar_t* format, va_list args);

// The full product name, "Palvorin".
const char* getProgramName();
