/*
 * Builds and takes down a complete trusted-channel environment around the simulator's process-wide
 * card and the process-wide terminal key pair. The constructor works from the card outwards: it
 * loads the card, writes the key store, adds the fake reader, connects the handler and attaches
 * the card object. The log is cleared last, so a test sees its own commands alone. The destructor
 * goes the other way and leaves the slot unloaded and the keys wiped. As slot and keys are shared,
 * two benches must not live at the same time.
 */
#include "support/ChannelBench.h"

#include "crypto/TrustedChannelKeys.h"
#include "readers/HWSlotParam.h"
#include "sim/card/SimCardApi.h"

#include <sys/stat.h>

#include <stdexcept>

namespace channeltest {

ChannelBench::ChannelBench(const sim::tcos30::TestCardOptions& options)
{
    if (!pcsc.isOpen())
        throw std::runtime_error("fake PC/SC library: " + pcsc.error());
    const sim::CardImage image = sim::tcos30::testImage(options);
    auto own = std::make_unique<sim::Tcos30Personality>(image);
    // The raw pointer is taken before the personality moves into the card, because own is empty
    // afterwards. It is valid as long as the card keeps this personality.
    personality = own.get();
    std::string error;
    if (!simCard().load(image, std::move(own), error))
        throw std::runtime_error("simulator: " + error);
    simCard().clearFaults();
    TrustedChannelKeys::wipe();
    useStore(sim::tcos30::testKeyStoreBytes());

    pcsc.addReader("Palvorin Channel Reader", simSlot);
    handler = std::make_unique<HWSlotHandler>(pcsc.path());
    handler->setGlobalMemoryStorage(&memory);
    HWSlotParam param(HWSlotParam::PC_SC, "", 0);
    if (!handler->addSlotPCSC(param) || !handler->getHwSlotId(0, slotId) || !handler->cardConnect(slotId))
        throw std::runtime_error("the fake PC/SC reader did not connect");
    card.attach(handler.get(), slotId);
    clearLog();
}

ChannelBench::~ChannelBench()
{
    // The card object keeps a raw handler pointer, so it is detached before the handler is
    // destroyed. The handler in turn goes before the simulated card it is connected to.
    card.attach(nullptr, 0);
    handler.reset();
    simCard().clearFaults();
    palvorin_sim_unload(simSlot);
    TrustedChannelKeys::wipe();
}

std::string ChannelBench::useStore(const sim::Bytes& content, mode_t mode)
{
    const std::string path = dir / "terminal.keys";
    std::string error;
    if (!sim::tcos30::writeKeyStore(path, content, error) || ::chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("key store: " + error);
    // The earlier override ends before the next one is built, so two overrides of the same
    // variable never overlap.
    storeSetting.reset();
    storeSetting.emplace("PALVORIN_TCOS30_KEY_STORE", path);
    return path;
}

void ChannelBench::noStore()
{
    storeSetting.reset();
    storeSetting.emplace("PALVORIN_TCOS30_KEY_STORE", std::nullopt);
}

sim::Card& ChannelBench::simCard()
{
    return *sim::processCard(simSlot);
}

std::vector<std::string> ChannelBench::commands()
{
    return sim::commandTexts(simCard().log());
}

std::vector<std::string> ChannelBench::plainCommands()
{
    return sim::plainCommandTexts(simCard().log());
}

void ChannelBench::clearLog()
{
    simCard().clearLog();
}

std::string hexOf(const ByteBuffer& bytes)
{
    return sim::toHex(sim::Bytes(bytes.data(), bytes.data() + bytes.size()));
}

}  // namespace channeltest
