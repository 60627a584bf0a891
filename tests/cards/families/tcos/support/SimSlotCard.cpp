/*
 * Forwards each command to the simulator's C interface and copies the answer back, counting every
 * attempt, failed ones included.
 */
#include "support/SimSlotCard.h"

#include "sim/card/SimCardApi.h"

#include <vector>

bool SimSlotCard::sendBytesToCardHw(const ByteBuffer& command, ByteBuffer& response)
{
    ++sends;
    std::vector<unsigned char> answer(PALVORIN_SIM_MAX_ANSWER);
    // length goes in as the buffer's capacity and comes back as the answer's size.
    size_t length = answer.size();
    response.clear();
    if (palvorin_sim_transmit(slot, command.data(), static_cast<size_t>(command.size()), answer.data(), &length) !=
        PALVORIN_SIM_OK)
        return false;
    response.insert(0, answer.data(), static_cast<int>(length));
    return true;
}
