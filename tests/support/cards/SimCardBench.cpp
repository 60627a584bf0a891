#include "support/cards/SimCardBench.h"

#include "sim/card/Card.h"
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
