// A tree of display texts, for reports that a tree control shows (the PKCS#15 object report of
// the card service, for example) and that may be copied between threads as plain values.
//
//     StdTreeElement root;
//     root.label = L"PKCS#15 Anwendung";
//     root.setExpanded(true);
//     StdTreeElement* group = root.addChild(L"Tokeninfo");
//     group->addChild(L"Version: ", L"0");
//     root.getText();                          // label followed directly by text
//
// TreeElement is the interface a tree control reads: display text, children by index, the
// expanded state it writes back, a number to find a node by, and two icons. The icons are the
// window system's icon handles, kept here as untyped handles that the node never owns (the GUI
// casts them back to its icon type); a report built below the GUI leaves them null.
#pragma once

#include "foundation/core/ObjList.h"

#include <string>

class TreeElement {
public:
    virtual ~TreeElement() = default;
    // The display text as wide characters (valid until the node changes).
    virtual const wchar_t* getTextChars() = 0;
    virtual std::wstring getText() = 0;
    // An edited label; the base ignores it.
    virtual void setText(const std::wstring& text) { (void)text; }
    virtual bool hasChildren() = 0;
    virtual int getChildCount() = 0;
    // This node when its id matches, else the first match of its subtree, depth first.
    virtual bool findById(int id, TreeElement** out) = 0;
    // False for an index outside the children.
    virtual bool getChild(int index, TreeElement** out) = 0;
    virtual void getIcons(void** normalIcon, void** openIcon) = 0;
    virtual void setId(int id) = 0;
    virtual int getId() = 0;
    virtual bool canEditLabel() { return false; }
    virtual bool isCheckable() { return false; }
    virtual bool isChecked() { return false; }
    virtual void setChecked(bool checked) { (void)checked; }
    virtual bool isExpanded() = 0;
    virtual void setExpanded(bool expanded) = 0;
};

class StdTreeElement : public TreeElement {
public:
    StdTreeElement() = default;
    StdTreeElement(const std::wstring& label, const std::wstring& text) : text(text), label(label) {}
    // Copies the flags and both texts, deep-copies the children, copies the icon handles.
    StdTreeElement(const StdTreeElement& other) = default;
    StdTreeElement& operator=(const StdTreeElement& other) = default;
    ~StdTreeElement() override = default;

    const wchar_t* getTextChars() override;
    std::wstring getText() override { return label + text; }
    bool hasChildren() override { return children.count() > 0; }
    int getChildCount() override { return children.count(); }
    bool findById(int id, TreeElement** out) override;
    bool getChild(int index, TreeElement** out) override;
    void getIcons(void** normalIconOut, void** openIconOut) override;
    void setId(int value) override { id = value; }
    int getId() override { return id; }
    bool isExpanded() override { return expanded; }
    void setExpanded(bool value) override { expanded = value; }

    // Appends a new child with these texts and returns it (owned by this node).
    StdTreeElement* addChild(const std::wstring& childLabel, const std::wstring& childText = std::wstring());
    // Deletes all children.
    void removeAllChildren() { children.clear(); }

    bool expanded = false;
    int id = 0;
    ObjList<StdTreeElement> children;
    std::wstring text;
    std::wstring label;
    void* normalIcon = nullptr;  // not owned
    void* openIcon = nullptr;    // not owned

private:
    std::wstring displayText;  // backs getTextChars
};
