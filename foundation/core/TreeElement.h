// Nodes of a display tree: a text per node (a leading label and a value), an id to find a
// node by, an expanded flag, and a pair of icons (normal, and open: shown while a node with
// children is expanded or a leaf is selected). Reports below the GUI (the PKCS#15 object
// report, the reader-card lists) are built as StdTreeElement trees; the tree control of the
// GUI framework (gui/Tree.h) shows any TreeElement tree and writes expanding and collapsing
// back into it. The icon handles are not owned.
#pragma once

#include "foundation/core/ObjList.h"
#include "platform/Win32Types.h"

#include <string>

class TreeElement {
public:
    virtual ~TreeElement() = default;
    // The display text; the characters stay valid until the element's texts change.
    virtual const wchar_t* getTextChars() = 0;
    virtual std::wstring getText() = 0;
    // Takes an edited label; nothing by default.
    virtual void setText(const std::wstring& text);
    virtual bool hasChildren() = 0;
    virtual int getChildCount() = 0;
    // This element when its id matches, else the first match in its subtree, depth first.
    virtual bool findById(int id, TreeElement** out) = 0;
    // False for an index outside the children.
    virtual bool getChild(int index, TreeElement** out) = 0;
    virtual void getIcons(HICON* normalIcon, HICON* openIcon) = 0;
    virtual void setId(int id) = 0;
    virtual int getId() = 0;
    virtual bool canEditLabel() { return false; }
    virtual bool isCheckable() { return false; }
    virtual bool isChecked() { return false; }
    virtual void setChecked(bool) {}
    virtual bool isExpanded() = 0;
    virtual void setExpanded(bool expanded) = 0;
};

class StdTreeElement : public TreeElement {
public:
    StdTreeElement() = default;
    StdTreeElement(const std::wstring& label, const std::wstring& text, int id = 0)
        : id(id), text(text), label(label) {}
    // Copies deep-copy the children; icon handles are copied as they are.
    StdTreeElement(const StdTreeElement& other) = default;
    StdTreeElement& operator=(const StdTreeElement& other) = default;

    const wchar_t* getTextChars() override;
    std::wstring getText() override { return label + text; }
    bool hasChildren() override { return children.count() > 0; }
    int getChildCount() override { return children.count(); }
    bool findById(int id, TreeElement** out) override;
    bool getChild(int index, TreeElement** out) override;
    void getIcons(HICON* normalIcon, HICON* openIcon) override;
    void setId(int newId) override { id = newId; }
    int getId() override { return id; }
    bool isExpanded() override { return expanded; }
    void setExpanded(bool on) override { expanded = on; }

    // Appends a child (owned from now on) and returns it; null is ignored.
    StdTreeElement* addChild(StdTreeElement* child);
    StdTreeElement* childAt(int index) const;  // null outside the children
    const std::wstring& getValueText() const { return text; }
    const std::wstring& getLabel() const { return label; }
    void setValueText(const std::wstring& value) { text = value; }
    void setLabel(const std::wstring& newLabel) { label = newLabel; }
    void setIcons(HICON normal, HICON open)
    {
        normalIcon = normal;
        openIcon = open;
    }

private:
    bool expanded = false;
    int id = 0;
    ObjList<StdTreeElement> children;
    std::wstring text;
    std::wstring label;
    HICON normalIcon = nullptr;
    HICON openIcon = nullptr;
    std::wstring display;  // keeps the characters getTextChars hands out
};
