// Catalog sections and their scanner: the section type, the message-map types, and the scan
// of PREFIX[KEY]="TEXT" entries into them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class DlgMsgTable;

// The units of one catalog section: UTF-16 code units, without byte-order mark or terminator.
using CatalogSection = std::vector<std::uint16_t>;

// A numbered message family: message number -> text. Before a scan every number holds its
// key name; a catalog entry replaces the value that equals its key.
using MsgEnumMap = std::map<int, std::wstring>;

// Object identifier in text form ("2 5 29 15") -> display name.
using OidNameTable = std::map<std::string, std::wstring>;

// Scans one catalog section into pairs of key and text.
//
// An entry is PREFIX[KEY]="TEXT"; The scan is not line-based: it looks for the prefix,
// then for "[", the key up to "]", the opening double quote and the text up to the next
// unescaped double quote, each search running on across line ends. Inside a text
// \\ \" \n \r \t are escapes; a backslash before any other unit drops both units.
// Keys are cut at 1,023 units and texts at 4,095 units.
class CatalogScanner {
public:
    static constexpr std::uint32_t KeyCapacity = 1024;  // with the terminating zero
    static constexpr std::uint32_t TextCapacity = 4096; // with the terminating zero

    // Scans the section into a numbered family (first entry of a key wins). Does nothing
    // for an empty section.
    static void scanSection(const wchar_t* prefix, const CatalogSection& section, MsgEnumMap& target);
    // Scans the section into the identifier names (first entry of an identifier wins).
    static void scanSection(const wchar_t* prefix, const CatalogSection& section, OidNameTable& target);
    // Scans the section into the dialog table through createStrList (last entry of a key wins).
    static void scanSection(const wchar_t* prefix, const CatalogSection& section, DlgMsgTable& target);

    CatalogScanner(const wchar_t* prefix, const CatalogSection& section);

    // Runs the scanning loop; store is called once for every complete entry, with key()
    // and text() holding the pair.
    void scan(const std::function<void()>& store);

    // The pair of the current entry.
    std::wstring key() const { return std::wstring(key_, keyLength_); }
    std::wstring text() const { return std::wstring(text_, textLength_); }

    // Store operations of the two map targets.
    void storeEnumText(MsgEnumMap& target);
    static void storeOidName(OidNameTable& target, const std::wstring& key, const std::wstring& text);
    // The same for the entry just read.
    void storeOidName(OidNameTable& target);

    // Steps of the loop; each returns false when the section ends first.
    bool findPrefix(const wchar_t* prefix, std::uint32_t length);
    bool readKey(wchar_t terminator);
    bool readText(wchar_t terminator);

private:
    bool skipTo(wchar_t unit);

    std::uint32_t prefixLength_;
    std::uint32_t position_ = 0;
    std::uint32_t count_;
    std::uint32_t last_;          // count - 1; text reading stops before this index
    const wchar_t* prefix_;
    const std::uint16_t* units_;
    wchar_t key_[KeyCapacity];
    wchar_t text_[TextCapacity];
    std::uint32_t keyLength_ = 0;
    std::uint32_t textLength_ = 0;
    MsgEnumMap::iterator cursor_{}; // place of the last match in an MsgEnumMap
    bool cursorSet_ = false;
};

// Scans a non-empty dialog section into the dialog table (last entry of a key wins), then
// gives every entry that the catalog did not reach its key as text.
void createStrList(const wchar_t* prefix, const CatalogSection& section, DlgMsgTable& table);
