// The slot handler through pcsc-lite, the real pcscd and vpcd: a reader search finds the
// fixture's reader, and the card's APDUs from two threads go through the handler one at a time.
#include "PcscdBridgeTest.h"

#include "readers/handler/HWSlotHandler.h"
#include "readers/pcsc/ScBaseDll.h"

#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/ScratchDir.h"
#include "support/ConcurrentApdus.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class HandlerThroughPcscd : public PcscdBridgeTest {
protected:
    CardTraceRecorder trace;
    ScratchDir noLibraries;
};

} // namespace

TEST_F(HandlerThroughPcscd, SearchFindsTheReaderAndApdusTakeTurns)
{
    HWSlotHandler handler(ScBaseDll::defaultLibraryName);
    handler.setCtApiDirectory(noLibraries.path());
    handler.setBuiltinLibraryDirectories({});
    ObjList<HWSlotParam> result;
    ASSERT_TRUE(handler.searchSlots(result));
    ASSERT_EQ(result.count(), 1);
    EXPECT_EQ(result[0].kind, HWSlotParam::PC_SC);

    int id = -1;
    for (int i = 0; i < handler.getSlotCount(); ++i) {
        int slotId = 0;
        HWSlotParam param;
        ASSERT_TRUE(handler.getHwSlotId(i, slotId));
        ASSERT_TRUE(handler.getSlotParam(slotId, param));
        if (param.path.getAnsiString() == reader)
            id = slotId;
    }
    ASSERT_GE(id, 2) << reader << " not among the slots\n" << trace.allText();
    UniString name;
    ASSERT_TRUE(handler.getDisplayNameText(id, name));
    EXPECT_EQ(name.getAnsiString(), reader);

    ASSERT_TRUE(handler.cardConnect(id)) << trace.allText();
    int protocol = 0;
    EXPECT_TRUE(handler.getSlotType(id, protocol));
    EXPECT_EQ(protocol, 2);  // the generic card speaks T=1
    expectApdusNeverInterleave(handler, id, simSlot);
    EXPECT_TRUE(handler.cardDisconnect(id));
}
