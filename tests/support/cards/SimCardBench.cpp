#include "support/cards/SimCardBench.h"

#include "sim/card/Card.h"
#include "sim/card/ImageBuilder.h"
#include "sim/card/SimCardApi.h"

#include <vector>

SimCardBench::SimCardBench(const sim::CardImage& image, int simSlot) : simSlot(simSlot)
{
    sim::Card* card = sim::processCard(simSlot);
    sim::Bytes atr;
    if (card == nullptr) {
        failure = "no simulator slot " + std::to_string(simSlot);
    } else if (!card->load(image, failure)) {
        failure = "image: " + failure;
    } else {
        card->clearFaults();
        card->insert();
        if (!card->powerOn(atr))
            failure = "the card does not power on";
        card->clearLog();
    }
    const int slot = simSlot;
    cardObject = std::make_unique<IsoTestCard>(nullptr, 2, [slot](const ByteBuffer& command, ByteBuffer& response) {
        std::vector<unsigned char> answer(PALVORIN_SIM_MAX_ANSWER);
        std::size_t length = answer.size();
        if (palvorin_sim_transmit(slot, command.data(), static_cast<std::size_t>(command.size()), answer.data(),
                                  &length) != PALVORIN_SIM_OK)
            return false;
        response = ByteBuffer(answer.data(), static_cast<int>(length));
        return true;
    });
    const bool t0 = card != nullptr && card->hasImage() && card->protocol() == sim::Protocol::T0;
    cardObject->setProtocol(t0 ? Iso7816404E::PROTOCOLL_T0 : Iso7816404E::PROTOCOLL_T1);
}

SimCardBench::~SimCardBench()
{
    cardObject.reset();
    if (sim::Card* card = sim::processCard(simSlot)) {
        card->clearFaults();
        card->unload();
        card->clearLog();
    }
}

sim::Card& SimCardBench::simCard()
{
    return *sim::processCard(simSlot);
}

std::vector<std::string> SimCardBench::commands() const
{
    return sim::commandTexts(sim::processCard(simSlot)->log());
}

std::vector<std::string> SimCardBench::answers() const
{
    std::vector<std::string> texts;
    for (const sim::LogEntry& entry : sim::processCard(simSlot)->log())
        texts.push_back(sim::toHex(entry.answer));
    return texts;
}

void SimCardBench::clearLog()
{
    sim::processCard(simSlot)->clearLog();
}

bool SimCardBench::addFault(const std::string& spec)
{
    std::string error;
    return sim::processCard(simSlot)->addFault(spec, error);
}

void SimCardBench::clearFaults()
{
    sim::processCard(simSlot)->clearFaults();
}

sim::CardImage isoTestImage(sim::Protocol protocol)
{
    sim::Bytes content(300);
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<std::uint8_t>(i);
    sim::Bytes der = sim::hex("30 82 01 2C");
    der.insert(der.end(), content.begin(), content.end());
    const sim::Bytes second = sim::hex("30 03 02 01 05");
    der.insert(der.end(), second.begin(), second.end());
    return sim::ImageBuilder("generic")
        .protocol(protocol)
        .df("3F00/DF01", sim::hex("D2 76 00 00 66 01"))
        .ef("3F00/DF01/5015", content)
        .ef("3F00/DF01/C000", der)
        .records("3F00/DF01/5016", {sim::Bytes(16, 1), sim::Bytes(16, 2)}, sim::FileKind::LinearFixed, 16)
        .pin("3F00/DF01", 0x81, sim::hex("31 33 35 37 39 31"))
        .pinLengths(6, 8)
        .puk(0x82)
        .pin("3F00/DF01", 0x82, sim::hex("32 34 36 38 30 32 34 36"))
        .build();
}
