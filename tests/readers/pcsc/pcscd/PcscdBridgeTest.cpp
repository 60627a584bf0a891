/*
 * Puts a simulated card in front of the real pcscd for each test, with the reader name and port
 * taken from state files. The order in set-up matters: the reader must be empty before the bridge
 * starts, or the wait for the new card could be met by the old one.
 */
#include "PcscdBridgeTest.h"

#include "ReaderWait.h"

#include "sim/card/SimCardApi.h"

#include <chrono>
#include <cstdlib>
#include <fstream>

using namespace std::chrono_literals;

std::string PcscdBridgeTest::stateFile(const std::string& name)
{
    const char* dir = std::getenv("PALVORIN_PCSCD_STATE");
    std::ifstream in(std::string(dir != nullptr ? dir : "") + "/" + name);
    std::string line;
    std::getline(in, line);
    return line;
}

bool PcscdBridgeTest::loadCard()
{
    return palvorin_sim_load_generic(simSlot, 0) == PALVORIN_SIM_OK;  // T=1 only
}

void PcscdBridgeTest::SetUp()
{
    const std::string why = stateFile("unavailable");
    if (!why.empty())
        GTEST_SKIP() << "pcscd fixture unavailable: " << why;
    reader = stateFile("reader-bridge");
    const std::string port = stateFile("port");
    ASSERT_FALSE(reader.empty()) << "no fixture state in PALVORIN_PCSCD_STATE";
    // The card of the test before (another process) must be gone first.
    ASSERT_TRUE(waitForCard(reader, false, 10s)) << reader << " still holds a card";
    ASSERT_TRUE(loadCard()) << palvorin_sim_last_error();
    palvorin_sim_power_off(simSlot);
    // With the log emptied after loading, a test that sends one command can expect a log size of
    // 1.
    palvorin_sim_clear_log(simSlot);
    bridge = std::make_unique<sim::VpcdBridge>(*sim::processCard(simSlot), "127.0.0.1",
                                               static_cast<std::uint16_t>(std::stoi(port)));
    bridge->start();
    ASSERT_TRUE(waitForCard(reader, true, 10s)) << "no card in " << reader << ": " << bridge->lastError();
}

void PcscdBridgeTest::TearDown()
{
    // TearDown also runs when SetUp skipped or failed before creating the bridge.
    if (bridge)
        bridge->stop();
}
