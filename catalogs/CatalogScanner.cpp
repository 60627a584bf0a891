/*
 * Walks a section's units with one forward position and hands each complete pair of key and text
 * to a store callback. Every search step moves the position past what it consumed, so the order of
 * the steps in the loop is the entry grammar. The pair lies in fixed buffers that the next entry
 * overwrites, so a callback must copy what it keeps. Targets differ in how they find their place:
 * numbered families search for the key among their values, identifier names insert by key, and the
 * dialog table searches its key fields.
 */
#include "catalogs/CatalogScanner.h"

#include "catalogs/DlgMsgTable.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/UniString.h"

#include <cwchar>

// Only pointers to the prefix and the section's units are kept, so both must outlive the scanner
// and the section must not be resized meanwhile.
CatalogScanner::CatalogScanner(const wchar_t* prefix, const CatalogSection& section)
    : prefixLength_(static_cast<std::uint32_t>(std::wcslen(prefix))),
      count_(static_cast<std::uint32_t>(section.size())),
      last_(section.empty() ? 0 : static_cast<std::uint32_t>(section.size()) - 1),
      prefix_(prefix),
      units_(section.data())
{
    key_[0] = 0;
    text_[0] = 0;
}

bool CatalogScanner::findPrefix(const wchar_t* prefix, std::uint32_t length)
{
    // This also keeps the unsigned subtraction below from wrapping.
    if (count_ <= length)
        return false;
    // With 10 units and a prefix of 3 the last start tried is 6, so a match leaves at least one
    // unit after the prefix.
    const std::uint32_t end = count_ - length; // a start index must lie below this
    for (std::uint32_t i = position_; i < end; ++i) {
        std::uint32_t k = 0;
        while (k < length && units_[i + k] == static_cast<std::uint32_t>(prefix[k]))
            ++k;
        if (k == length) {
            position_ = i + length;
            return true;
        }
    }
    return false;
}

bool CatalogScanner::skipTo(wchar_t unit)
{
    for (std::uint32_t i = position_; i < count_; ++i) {
        if (units_[i] == static_cast<std::uint32_t>(unit)) {
            position_ = i + 1;
            return true;
        }
    }
    return false;
}

// Accepts the key with or without double quotes around it: both [msgA] and ["msgA"] give msgA. An
// empty key counts as read, with length 0.
bool CatalogScanner::readKey(wchar_t terminator)
{
    keyLength_ = 0;
    key_[0] = 0;
    if (position_ < count_ && units_[position_] == u'"')
        ++position_;
    std::uint32_t i = position_;
    while (i < count_ && units_[i] != static_cast<std::uint32_t>(terminator)) {
        // Units beyond the capacity are passed over instead of ending the loop, so an overlong key
        // still leads to its terminator.
        if (keyLength_ < KeyCapacity - 1)
            key_[keyLength_++] = static_cast<wchar_t>(units_[i]);
        ++i;
    }
    if (i >= count_) {
        key_[keyLength_] = 0;
        return false;
    }
    // The closing quote was stored like any other unit and is taken off here.
    if (keyLength_ > 0 && key_[keyLength_ - 1] == L'"')
        --keyLength_;
    key_[keyLength_] = 0;
    position_ = i + 1;
    return true;
}

bool CatalogScanner::readText(wchar_t terminator)
{
    textLength_ = 0;
    text_[0] = 0;
    auto put = [this](wchar_t unit) {
        if (textLength_ < TextCapacity - 1)
            text_[textLength_++] = unit;
    };
    std::uint32_t i = position_;
    // The section's last unit is never examined, so a closing quote is recognised only when at
    // least one more unit, such as ";", follows it.
    while (i < last_) {
        const std::uint16_t unit = units_[i];
        // Escapes are handled before the terminator test, which is why \" does not end the text.
        if (unit == u'\\') {
            ++i;
            if (i >= last_)
                break; // the escaped unit would be the section's last one
            switch (units_[i]) {
            case u'\\': put(L'\\'); break;
            case u'"': put(L'"'); break;
            case u'n': put(L'\n'); break;
            case u'r': put(L'\r'); break;
            case u't': put(L'\t'); break;
            default: break; // unknown escape: both units are dropped
            }
            ++i;
            continue;
        }
        if (unit == static_cast<std::uint32_t>(terminator)) {
            text_[textLength_] = 0;
            position_ = i + 1;
            return true;
        }
        put(static_cast<wchar_t>(unit));
        ++i;
    }
    text_[textLength_] = 0;
    position_ = i;
    return false;
}

// The first incomplete entry ends the whole scan without an error; pairs stored before it stay in
// the target.
void CatalogScanner::scan(const std::function<void()>& store)
{
    position_ = 0;
    for (;;) {
        if (!findPrefix(prefix_, prefixLength_))
            return;
        if (position_ >= count_)
            return;
        if (!skipTo(L'['))
            return;
        if (!readKey(L']'))
            return;
        if (position_ >= count_)
            return;
        if (!skipTo(L'"'))
            return;
        if (!readText(L'"'))
            return;
        store();
    }
}

// Finds the number whose value still is the key name and replaces that value with the text. The
// search begins after the last match and wraps round, testing the last match itself at the end, so
// a catalog in number order needs about one comparison per entry.
void CatalogScanner::storeEnumText(MsgEnumMap& target)
{
    if (target.empty())
        return;
    if (!cursorSet_) {
        // Starting at the last element makes the first step wrap to the lowest number.
        cursor_ = std::prev(target.end());
        cursorSet_ = true;
    }
    const MsgEnumMap::iterator start = cursor_;
    MsgEnumMap::iterator it = cursor_;
    for (;;) {
        ++it;
        if (it == target.end())
            it = target.begin();
        const std::wstring& value = it->second;
        if (value.size() == keyLength_ && value.compare(0, value.size(), key_, keyLength_) == 0) {
            it->second.assign(text_, textLength_);
            cursor_ = it;
            return;
        }
        if (it == start)
            return;
    }
}

void CatalogScanner::scanSection(const wchar_t* prefix, const CatalogSection& section, MsgEnumMap& target)
{
    if (section.empty())
        return;
    // The cursor points into the target map, so a scanner serves just one target.
    CatalogScanner scanner(prefix, section);
    scanner.scan([&] { scanner.storeEnumText(target); });
}

void CatalogScanner::scanSection(const wchar_t* prefix, const CatalogSection& section, DlgMsgTable& target)
{
    if (section.empty())
        return;
    createStrList(prefix, section, target);
}

void CatalogScanner::storeOidName(OidNameTable& target, const std::wstring& key, const std::wstring& text)
{
    target.emplace(UniString(key).getAnsiString(), text); // an identifier named before keeps its name
}

void CatalogScanner::storeOidName(OidNameTable& target)
{
    // Object identifiers are plain ASCII, which the ANSI form keeps unit for unit.
    std::string key;
    key.reserve(keyLength_);
    // The first unit outside ASCII abandons the narrow copy and sends the whole key through the
    // ANSI conversion instead.
    for (std::uint32_t i = 0; i < keyLength_; ++i) {
        if (key_[i] >= 0x80) {
            storeOidName(target, this->key(), text());
            return;
        }
        key.push_back(static_cast<char>(key_[i]));
    }
    target.try_emplace(std::move(key), text_, textLength_); // an identifier named before keeps its name
}

void CatalogScanner::scanSection(const wchar_t* prefix, const CatalogSection& section, OidNameTable& target)
{
    if (section.empty())
        return;
    CTX_SCOPE("MsgMapCreateEnumStringMap");
    CatalogScanner scanner(prefix, section);
    scanner.scan([&] { scanner.storeOidName(target); });
}

void createStrList(const wchar_t* prefix, const CatalogSection& section, DlgMsgTable& table)
{
    CTX_SCOPE("createStrList");
    CatalogScanner scanner(prefix, section);
    // The hint lives across all entries of the scan, so each search resumes behind the previous
    // match.
    int hint = 0;
    scanner.scan([&] { table.setText(hint, scanner.key(), scanner.text()); });
    table.fillMissingWithKeys();
}
