/*
 * Flattens the handler's configured readers and its slots into strings, so that a test can compare
 * a whole list in one assertion.
 */
#include "support/HandlerLists.h"

#include "readers/handler/HWSlotHandler.h"

#include <gtest/gtest.h>

std::vector<std::string> configuredReaders(HWSlotHandler& handler)
{
    ObjList<HWSlotParam> params;
    handler.getSlotParams(params);
    std::vector<std::string> out;
    for (const HWSlotParam* p : params)
        out.push_back(std::to_string(p->kind) + " " + p->path.getAnsiString() + " " + std::to_string(p->port));
    return out;
}

std::vector<std::string> slotList(HWSlotHandler& handler)
{
    std::vector<std::string> out;
    for (int i = 0; i < handler.getSlotCount(); ++i) {
        // Fresh variables for each slot: a failing query cannot show the previous slot's values,
        // and its entry is still added.
        int id = 0;
        UniString name;
        EXPECT_TRUE(handler.getHwSlotId(i, id));
        EXPECT_TRUE(handler.getDisplayNameText(id, name));
        out.push_back(std::to_string(id) + ":" + name.getAnsiString());
    }
    return out;
}
