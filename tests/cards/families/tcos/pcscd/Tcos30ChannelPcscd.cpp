// The TCOS 3.0 trusted channel through pcsc-lite, the real pcscd and vpcd: stage 1, the
// certificates and the device authentication on the simulator's "tcos30" card, then a
// protected command in both directions.
#include "PcscdBridgeTest.h"

#include "cards/families/tcos/TCOS30TSmCahnnel.h"
#include "crypto/TrustedChannelKeys.h"
#include "foundation/store/GlobalMemoryStorage.h"
#include "foundation/threads/CwlThInvocation.h"
#include "readers/handler/HWSlotHandler.h"
#include "readers/pcsc/ScBaseDll.h"
#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"
#include "sim/card/personalities/Tcos30Pki.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/ChannelTestCard.h"
#include "support/EnvOverride.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The fixture's loadCard hook is replaced to put the test PKI image into the simulator slot that
// vpcd serves. Only the bool goes back; the simulator's error text stays local.
class ChannelThroughPcscd : public PcscdBridgeTest {
protected:
    bool loadCard() override
    {
        std::string error;
        return sim::processCard(simSlot)->load(sim::tcos30::testImage(), error);
    }
};

} // namespace

TEST_F(ChannelThroughPcscd, PrepareAndEstablishThenAProtectedCommand)
{
    ScratchDir dir;
    EnvOverride config("XDG_CONFIG_HOME", dir.path());
    const std::string storePath = dir / "terminal.keys";
    std::string error;
    ASSERT_TRUE(sim::tcos30::writeKeyStore(storePath, sim::tcos30::testKeyStoreBytes(), error)) << error;
    EnvOverride store("PALVORIN_TCOS30_KEY_STORE", storePath);
    // The terminal key pair is held for the whole process. Wiping it here makes stage 1 work from
    // the store file just written, not from a pair an earlier test left behind.
    TrustedChannelKeys::wipe();

    CardTraceRecorder trace;
    HWSlotHandler handler(ScBaseDll::defaultLibraryName);
    GlobalMemoryStorage memory;
    handler.setGlobalMemoryStorage(&memory);
    HWSlotParam param(HWSlotParam::PC_SC, "", 0);
    ASSERT_TRUE(handler.addSlotPCSC(param)) << trace.allText();
    int id = -1;
    // pcscd may list several readers, so the slot is found by comparing each slot's path with the
    // fixture's reader name. Without a match id stays -1.
    for (int i = 0; i < handler.getSlotCount(); ++i) {
        int slotId = 0;
        HWSlotParam slotParam;
        ASSERT_TRUE(handler.getHwSlotId(i, slotId));
        ASSERT_TRUE(handler.getSlotParam(slotId, slotParam));
        if (slotParam.path.getAnsiString() == reader)
            id = slotId;
    }
    // The bound rejects the unmatched -1 and also the slot ids 0 and 1.
    ASSERT_GE(id, 2) << reader << " not among the slots\n" << trace.allText();
    ASSERT_TRUE(handler.cardConnect(id)) << trace.allText();

    ChannelTestCard card(&handler, id);
    TCOS30TSmCahnnel channel(&handler, &card);
    TCOS30SessionKey& session = channel.session;
    CwlThInvocation inv("test::channel");
    EXPECT_TRUE(session.initialWork()) << trace.allText();
    // The order is fixed: prepareChannel works on what initialWork set up, and establish needs the
    // outcome of prepareChannel. A failure here ends the test, since the later steps have nothing
    // to stand on.
    ASSERT_TRUE(session.prepareChannel(&inv)) << trace.allText();
    ASSERT_TRUE(session.establish(&inv)) << trace.allText();

    // Protection is switched on by hand, and not before establish has succeeded, because transmit
    // needs agreed session keys to wrap with.
    session.smOn = true;
    ByteBuffer response;
    ASSERT_TRUE(session.transmit(&inv, fromHex("00 A4 00 0C 02 3F 00"), response)) << trace.allText();
    EXPECT_EQ(response, fromHex("90 00"));
    ASSERT_TRUE(session.transmit(&inv, fromHex("00 A4 02 04 02 2F 02 00"), response)) << trace.allText();
    // Four bytes are the least that can hold a tag, a length and the status word. The tag 62 is
    // that of the file control parameters that P2 = 04 asks for.
    ASSERT_GE(response.size(), 4);
    EXPECT_EQ(response[0], 0x62);
    const std::vector<std::string> seen = sim::plainCommandTexts(sim::processCard(simSlot)->log());
    // The size is checked first because end() - 2 on a shorter list would be undefined. Taking the
    // last two entries skips what the channel set-up sent.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(seen.end() - 2, seen.end()),
              (std::vector<std::string>{"00 A4 00 0C 02 3F 00", "00 A4 02 04 02 2F 02 00"}));
    EXPECT_TRUE(handler.cardDisconnect(id));
    TrustedChannelKeys::wipe();
}
