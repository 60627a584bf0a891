// Helpers of the simulator tests: exchanges with a process-wide card through the C interface,
// in hex text.
#pragma once

#include "sim/card/Bytes.h"
#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace simtest {

// The answer to a command through palvorin_sim_transmit, as hex text ("90 00"); a failure
// code as "error N".
inline std::string send(int slot, const std::string& command)
{
    const sim::Bytes c = sim::hex(command);
    std::vector<unsigned char> answer(PALVORIN_SIM_MAX_ANSWER);
    size_t length = answer.size();
    const int rc = palvorin_sim_transmit(slot, c.data(), c.size(), answer.data(), &length);
    if (rc != PALVORIN_SIM_OK)
        return "error " + std::to_string(rc);
    return sim::toHex(sim::Bytes(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(length)));
}

// Bytes first, first+1, … as hex text.
inline std::string counting(int first, int count)
{
    sim::Bytes b;
    for (int i = 0; i < count; ++i)
        b.push_back(static_cast<std::uint8_t>(first + i));
    return sim::toHex(b);
}

inline std::string repeated(int value, int count) { return sim::toHex(sim::Bytes(static_cast<std::size_t>(count), static_cast<std::uint8_t>(value))); }

// Loads the generic test card into a slot, powers it and starts with an empty log and no faults.
inline void freshGeneric(int slot, bool t0 = false)
{
    ASSERT_EQ(palvorin_sim_load_generic(slot, t0 ? 1 : 0), PALVORIN_SIM_OK) << palvorin_sim_last_error();
    ASSERT_EQ(palvorin_sim_power_on(slot, nullptr, nullptr), PALVORIN_SIM_OK);
    palvorin_sim_clear_faults(slot);
    palvorin_sim_clear_log(slot);
}

}  // namespace simtest
