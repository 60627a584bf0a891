// The plain lookup of an id-keyed message map, and the two message maps of the
// online-settings pages.
//
// The online-settings pages ask two message maps of their own for their texts. No catalog
// section fills them, so both stay empty for the life of the process and every lookup gives
// an empty text.
#pragma once

#include "catalogs/CatalogScanner.h"

#include <string>

// The text stored under the id, copied into `text`; an empty text when the id is absent.
void msgMapGet(const MsgEnumMap& map, std::wstring& text, int id);

// The two maps, created empty on first use (never filled).
const MsgEnumMap& onlineMsgMapA();
const MsgEnumMap& onlineMsgMapB();

// msgMapGet on the first or the second map. Callers may pass the format arguments of the
// text they expect; they are ignored.
template <class... Ignored>
void getOnlineMsgA(std::wstring& text, int id, const Ignored&...)
{
    msgMapGet(onlineMsgMapA(), text, id);
}

template <class... Ignored>
void getOnlineMsgB(std::wstring& text, int id, const Ignored&...)
{
    msgMapGet(onlineMsgMapB(), text, id);
}
