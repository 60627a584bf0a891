// Test bench of the TCOS 3.0 trusted channel: a "tcos30" card of the simulator's test PKI in
// simulator slot 1, behind a reader of the fake PC/SC library, reached through a slot handler
// with a memory store; a card object on that slot (ChannelTestCard); the terminal key store of
// the test PKI written into a scratch directory and named by PALVORIN_TCOS30_KEY_STORE. The
// process-wide terminal key pair starts empty.
//
//     ChannelBench bench;                                   // store, card, handler
//     TCOS30TSmCahnnel channel(bench.handler.get(), &bench.card);
//     channel.session.initialWork();
//     EXPECT_EQ(bench.commands(), ...);                     // what the card received
#pragma once

#include "cards/families/tcos/TCOS30TSmCahnnel.h"
#include "foundation/store/GlobalMemoryStorage.h"
#include "readers/handler/HWSlotHandler.h"
#include "sim/card/Card.h"
#include "sim/card/personalities/Tcos30.h"
#include "sim/fakepcsc/FakePcscLibrary.h"
#include "support/ChannelTestCard.h"
#include "support/EnvOverride.h"
#include "support/ScratchDir.h"

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace channeltest {

constexpr int simSlot = 1;

class ChannelBench {
public:
    // Throws std::runtime_error when a part cannot be set up.
    explicit ChannelBench(const sim::tcos30::TestCardOptions& options = {});
    ~ChannelBench();

    // Writes a store file with this content and mode and names it in the setting; its path.
    std::string useStore(const sim::Bytes& content, mode_t mode = 0600);
    // The setting names nothing.
    void noStore();

    sim::Card& simCard();
    // The commands the card received, as hex texts, and as the dispatcher saw them (the
    // plain form of protected commands).
    std::vector<std::string> commands();
    std::vector<std::string> plainCommands();
    void clearLog();

    ScratchDir dir;
    // No INI file of the user's can name a store.
    EnvOverride configHome{"XDG_CONFIG_HOME", dir.path()};
    std::optional<EnvOverride> storeSetting;
    FakePcscLibrary pcsc;
    sim::Tcos30Personality* personality = nullptr;  // owned by the simulated card
    GlobalMemoryStorage memory;
    std::unique_ptr<HWSlotHandler> handler;
    int slotId = 0;
    ChannelTestCard card{nullptr, 0};
};

// The hex text of a command as the tests write it ("00 A4 00 0C").
std::string hexOf(const ByteBuffer& bytes);

}  // namespace channeltest
