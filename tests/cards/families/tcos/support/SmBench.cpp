/*
 * Sets up both ends of a secure-messaging session, the program's and the simulator's, on one
 * process-wide card. The constructor loads the image, powers the card, installs the card side and
 * ends in restart(), which gives both ends the same keys and counter. Each end keeps its own
 * counter, so a test that moves just one of them makes the MACs disagree until the next restart().
 */
#include "support/SmBench.h"

#include "sim/card/ImageBuilder.h"
#include "sim/card/SimCardApi.h"
#include "support/SmTestKeys.h"

#include <stdexcept>

namespace smtest {

sim::CardImage smTestImage(bool withDecipherKey)
{
    sim::Bytes content(300);
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<std::uint8_t>(i);
    sim::ImageBuilder builder("generic");
    builder.df("3F00/DF01", sim::hex("D2 76 00 00 66 01"))
        .ef("3F00/DF01/5015", content)
        .sfi(1)
        .pin("3F00/DF01", 0x81, {'1', '2', '3', '4', '5', '6'})
        .tries(3)
        .rsaKey("3F00/DF01", {0x84}, 1024, 84)
        .keyPin(0x81);
    if (withDecipherKey)
        builder.rsaKey("3F00/DF01", {0x85}, 2048, 85).keyUse(false, true, false);
    return builder.build();
}

ByteBuffer toBuffer(const sim::Bytes& bytes)
{
    return ByteBuffer(bytes.data(), static_cast<int>(bytes.size()));
}

sim::Bytes toBytes(const ByteBuffer& bytes)
{
    return sim::Bytes(bytes.data(), bytes.data() + bytes.size());
}

SmBench::SmBench(bool withDecipherKey)
{
    std::string error;
    if (!simCard().load(smTestImage(withDecipherKey), error))
        throw std::runtime_error("simulator: " + error);
    if (palvorin_sim_power_on(slot, nullptr, nullptr) != PALVORIN_SIM_OK)
        throw std::runtime_error(std::string("simulator: ") + palvorin_sim_last_error());
    palvorin_sim_clear_faults(slot);
    cardSide = std::make_shared<sim::CwaSecureMessaging>(toBytes(cipherKey()), toBytes(macKey()),
                                                         toBytes(startCounter()));
    // The card and the bench share this object, so tampering or restarting through cardSide acts
    // on the messaging the card uses.
    simCard().setSecureMessaging(cardSide);
    session.smOn = true;
    restart();
}

void SmBench::restart()
{
    // Keys and counter are set on both sides in one step, as resetting one side alone would put
    // the counters out of step. The card's files and PIN state are not reset here.
    if (!session.setSessionKeys(cipherKey(), macKey(), startCounter()))
        throw std::runtime_error("the session refused the test keys");
    cardSide->start(toBytes(cipherKey()), toBytes(macKey()), toBytes(startCounter()));
    palvorin_sim_clear_log(slot);
}

sim::Card& SmBench::simCard()
{
    return *sim::processCard(slot);
}

std::vector<sim::LogEntry> SmBench::log()
{
    return simCard().log();
}

} // namespace smtest
