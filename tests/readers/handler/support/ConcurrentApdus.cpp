/*
 * Takes each command's answer once on a single thread as the reference, then repeats both commands
 * from two threads at the same time. The threads' answers are compared first and the card's own
 * log after them, so a mix-up shows at the caller as well as at the card.
 */
#include "support/ConcurrentApdus.h"

#include "readers/handler/HWSlotHandler.h"
#include "sim/card/Card.h"
#include "sim/card/CommandLog.h"
#include "sim/card/SimCardApi.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

void expectApdusNeverInterleave(HWSlotHandler& handler, int slotId, int simSlot, int rounds)
{
    sim::Card& card = *sim::processCard(simSlot);
    const std::string commands[2] = {"00 A4 00 0C 02 3F 00", "80 CA 9F 7F 00"};
    std::string answers[2];
    for (int t = 0; t < 2; ++t) {
        ByteBuffer response;
        ASSERT_TRUE(handler.sendBytesToCard(slotId, fromHex(commands[t]), response));
        answers[t] = toHex(response);
    }
    // Equal answers would hide a swap between the threads.
    ASSERT_NE(answers[0], answers[1]);
    // Drops the two reference exchanges, so the log then holds 2 * 40 = 80 entries with the
    // default rounds.
    card.clearLog();

    // One vector per thread, so no lock is needed; a failed send shows as a missing entry.
    std::vector<std::string> received[2];
    auto work = [&](int t) {
        for (int i = 0; i < rounds; ++i) {
            ByteBuffer response;
            if (handler.sendBytesToCard(slotId, fromHex(commands[t]), response))
                received[t].push_back(toHex(response));
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();

    for (int t = 0; t < 2; ++t)
        EXPECT_EQ(received[t], std::vector<std::string>(static_cast<std::size_t>(rounds), answers[t])) << t;
    const std::vector<sim::LogEntry> log = card.log();
    ASSERT_EQ(log.size(), 2u * static_cast<std::size_t>(rounds));
    const std::vector<std::string> sent = sim::commandTexts(log);
    for (std::size_t i = 0; i < log.size(); ++i) {
        const std::string answer = toHex(ByteBuffer(log[i].answer.data(), static_cast<int>(log[i].answer.size())));
        EXPECT_EQ(answer, sent[i] == commands[0] ? answers[0] : answers[1]) << sent[i];
    }
}
