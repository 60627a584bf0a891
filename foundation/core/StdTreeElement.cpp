/*
 * Tree node that answers text, icon and lookup queries; the lookups write their optional out
 * pointer only on success.
 */
#include "foundation/core/StdTreeElement.h"

const wchar_t* StdTreeElement::getTextChars()
{
    // The joined text stays in displayText so that the returned pointer outlives the call; the
    // next call rebuilds it and can invalidate that pointer.
    displayText = label + text;
    return displayText.c_str();
}

bool StdTreeElement::findById(int wanted, TreeElement** out)
{
    if (id == wanted) {
        if (out != nullptr)
            *out = this;
        return true;
    }
    // Children are asked in list order after the node itself, so with duplicate ids the first
    // match wins.
    for (int i = 0; i < children.count(); ++i)
        if (children.at(i)->findById(wanted, out))
            return true;
    return false;
}

bool StdTreeElement::getChild(int index, TreeElement** out)
{
    if (index < 0 || index >= children.count())
        return false;
    if (out != nullptr)
        *out = children.at(index);
    return true;
}

void StdTreeElement::getIcons(void** normalIconOut, void** openIconOut)
{
    if (normalIconOut != nullptr)
        *normalIconOut = normalIcon;
    if (openIconOut != nullptr)
        *openIconOut = openIcon;
}

StdTreeElement* StdTreeElement::addChild(const std::wstring& childLabel, const std::wstring& childText)
{
    auto* child = new StdTreeElement(childLabel, childText);
    children.add(child);
    return child;
}
