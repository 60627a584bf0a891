// The table of dialog texts, indexed by message number, as the catalog fills it.
#pragma once

#include <string>
#include <vector>

// One dialog text: its catalog key, its text, and whether the catalog gave it.
struct DlgMsgEntry {
    unsigned char found = 0; // 1 once a catalog entry has given the text
    std::wstring key;        // the catalog key of this number; the catalog never changes it
    std::wstring text;       // the text; the key itself when the catalog has no entry for it
};

// The dialog texts, indexed directly by their message number.
class DlgMsgTable {
public:
    // Frees all entries and makes count empty entries (found 0, empty key and text).
    void resize(int count);
    int count() const { return static_cast<int>(entries_.size()); }

    // Stores a catalog entry in the entry whose key equals the catalog key, searching from
    // the hint to the end and then from 0 up to the hint. On a match at index i the hint
    // becomes i + 1; without one nothing changes. A later entry with the same key replaces
    // the text of an earlier one.
    void setText(int& hint, const std::wstring& key, const std::wstring& text);

    // Gives every entry that no catalog entry has reached its key as text.
    void fillMissingWithKeys();

    // A copy of the text at index, or an empty text for an index outside the table.
    std::wstring getText(int index) const;

    DlgMsgEntry& at(int index) { return entries_[static_cast<std::size_t>(index)]; }
    const DlgMsgEntry& at(int index) const { return entries_[static_cast<std::size_t>(index)]; }

private:
    std::wstring empty_; // always empty; returned for an index out of range
    std::vector<DlgMsgEntry> entries_;
};
