/*
 * Searches a tree of display nodes by id, hands out children only for valid indexes, and keeps
 * each node's joined text alive for callers that want raw characters.
 */
#include "foundation/core/TreeElement.h"

void TreeElement::setText(const std::wstring&) {}

const wchar_t* StdTreeElement::getTextChars()
{
    // getText returns a temporary, so the node stores the joined text; the next call replaces it.
    display = getText();
    return display.c_str();
}

bool StdTreeElement::findById(int wanted, TreeElement** out)
{
    if (id == wanted) {
        // A null out still tells the caller whether the id exists.
        if (out)
            *out = this;
        return true;
    }
    for (int i = 0; i < children.count(); ++i)
        if (children.at(i)->findById(wanted, out))
            return true;
    return false;
}

bool StdTreeElement::getChild(int index, TreeElement** out)
{
    StdTreeElement* child = childAt(index);
    if (!child)
        return false;
    if (out)
        *out = child;
    return true;
}

void StdTreeElement::getIcons(HICON* normal, HICON* open)
{
    if (normal)
        *normal = normalIcon;
    if (open)
        *open = openIcon;
}

StdTreeElement* StdTreeElement::addChild(StdTreeElement* child)
{
    if (child)
        children.add(child);
    return child;
}

StdTreeElement* StdTreeElement::childAt(int index) const
{
    if (index < 0 || index >= children.count())
        return nullptr;
    return children.at(index);
}
