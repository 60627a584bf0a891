// The fixture of the PC/SC tests through the real pcscd: the simulator's card of slot 5 on this
// test's own vpcd bridge, in the fixture's reader "Palvorin VPCD 00 00".
//
//     class MyPcscdTest : public PcscdBridgeTest {
//         bool loadCard() override { return palvorin_sim_load_image_text(simSlot, text) == 0; }
//     };
//
// SetUp waits for the card of the test before (another process) to be gone, loads the card
// (the generic T=1 card unless loadCard says otherwise), starts the bridge and waits until pcscd
// shows the card. Without the fixture's components the tests skip (set-up fails them under CI).
#pragma once

#include "sim/vpcd/VpcdBridge.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class PcscdBridgeTest : public ::testing::Test {
protected:
    static constexpr int simSlot = 5;

    // The first line of a state file of the pcscd fixture, or "".
    static std::string stateFile(const std::string& name);

    void SetUp() override;
    void TearDown() override;
    // Puts the test's card into simSlot; false fails the set-up.
    virtual bool loadCard();

    std::string reader;
    std::unique_ptr<sim::VpcdBridge> bridge;
};
