/*
 * Looks up message texts by id and owns two constant maps, each built on its first call.
 */
#include "catalogs/OnlineMsgMaps.h"

void msgMapGet(const MsgEnumMap& map, std::wstring& text, int id)
{
    const auto it = map.find(id);
    // A miss must not leave the caller's earlier text standing.
    if (it == map.end())
        text.clear();
    else
        text = it->second;
}

const MsgEnumMap& onlineMsgMapA()
{
    static const MsgEnumMap map;
    return map;
}

const MsgEnumMap& onlineMsgMapB()
{
    static const MsgEnumMap map;
    return map;
}
