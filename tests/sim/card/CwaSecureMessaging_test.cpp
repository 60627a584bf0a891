// The card side of secure messaging on the generic card, with commands protected here by the
// layer's own building blocks: what it accepts, how it answers, and what it refuses in plain.
#include "sim/SimTestUtil.h"

#include "sim/card/CwaSecureMessaging.h"

#include <functional>
#include <memory>

using simtest::send;

namespace {

constexpr int slot = 0;
// The two keys differ, so using one in place of the other would change the results.
const sim::Bytes kEnc = sim::hex("0102030405060708 090A0B0C0D0E0F10");
const sim::Bytes kMac = sim::hex("1112131415161718 191A1B1C1D1E1F20");
// Ends in FE so that the first exchange already carries: the command counts to FF, and its answer
// to 01 00 in the last two bytes.
const sim::Bytes start = sim::hex("00 00 00 00 00 00 00 FE");

// Adds n to a big-endian counter. The inner loop starts at the last byte and goes on to the left
// only while a byte wraps to 00. The counter is taken by value, so the caller's stays as it was.
sim::Bytes plus(sim::Bytes counter, int n)
{
    for (int k = 0; k < n; ++k)
        for (std::size_t i = counter.size(); i-- > 0;)
            if (++counter[i] != 0)
                break;
    return counter;
}

// A command under CLA 0C: 87 with the enciphered data (when there are any), 97 with the Le
// bytes (when given), 8E with the MAC under the counter.
sim::Bytes protect(const sim::Bytes& counter, const sim::Bytes& header, const sim::Bytes& data, const sim::Bytes& le)
{
    sim::Bytes objects;
    if (!data.empty()) {
        // The length counts the indicator byte 01 as well: a 4-byte PIN is enciphered to 8 bytes
        // and gives 87 09 01. Only one length byte is written, so the object must stay below 128
        // bytes.
        const sim::Bytes c = sim::CwaSecureMessaging::encipher(kEnc, data);
        objects = sim::concat({{0x87, static_cast<std::uint8_t>(c.size() + 1), 0x01}, c});
    }
    if (!le.empty())
        objects = sim::concat({objects, {0x97, static_cast<std::uint8_t>(le.size())}, le});
    // The first byte of the given header is replaced by 0C before the MAC is computed, because the
    // MAC has to cover the header that is really sent.
    const sim::Bytes h{0x0C, header[1], header[2], header[3]};
    const sim::Bytes mac = sim::CwaSecureMessaging::mac(kMac, counter, h, objects);
    // For the 4-byte PIN the body is 11 bytes of 87 and 10 of 8E, so Lc is 21 (hex 15). The
    // closing 00 is the outer Le and is not under the MAC.
    sim::Bytes body = sim::concat({objects, {0x8E, 0x08}, mac});
    return sim::concat({h, {static_cast<std::uint8_t>(body.size())}, body, {0x00}});
}

// Gives each test a fresh card with a new session. The card and the fixture share the layer, so
// the tests can read its counter directly.
class CwaSecureMessagingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The card is loaded and powered before the layer is attached, since a reset ends the
        // session.
        simtest::freshGeneric(slot);
        layer = std::make_shared<sim::CwaSecureMessaging>(kEnc, kMac, start);
        sim::processCard(slot)->setSecureMessaging(layer);
    }

    std::string sendBytes(const sim::Bytes& command) { return send(slot, sim::toHex(command)); }

    std::shared_ptr<sim::CwaSecureMessaging> layer;
};

TEST_F(CwaSecureMessagingTest, ServesAProtectedCommandAndProtectsItsAnswer)
{
    const sim::Bytes name = sim::hex("D2 76 00 00 66 01");
    const std::string answer = sendBytes(protect(plus(start, 1), {0x00, 0xA4, 0x04, 0x00}, name, {0x00}));
    const std::vector<sim::LogEntry> log = sim::processCard(slot)->log();
    // freshGeneric emptied the log, so the one entry is this command. The assertion also guards
    // the log[0] below.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(sim::toHex(log[0].plainCommand), "00 A4 04 00 06 D2 76 00 00 66 01 00");
    const sim::Bytes fci = sim::hex("62 0F 82 01 38 83 02 DF 01 84 06 D2 76 00 00 66 01");
    EXPECT_EQ(sim::toHex(log[0].plainAnswer), sim::toHex(fci) + " 90 00");

    // 87 with the enciphered FCI, 99 with the status word, 8E over the next counter value.
    const sim::Bytes c = sim::CwaSecureMessaging::encipher(kEnc, fci);
    // The FCI has 17 bytes and is padded to 24; with the indicator this makes 25, hex 19.
    const sim::Bytes objects = sim::concat({{0x87, 0x19, 0x01}, c, {0x99, 0x02, 0x90, 0x00}});
    // An answer has no header, so that part of the MAC input is empty. The counter is two past the
    // start: one step for the command, one for the answer.
    const sim::Bytes mac = sim::CwaSecureMessaging::mac(kMac, plus(start, 2), {}, objects);
    // The status word stands twice, in the 99 object under the MAC and in plain at the end.
    EXPECT_EQ(answer, sim::toHex(sim::concat({objects, {0x8E, 0x08}, mac, {0x90, 0x00}})));
    EXPECT_EQ(sim::toHex(layer->counter()), sim::toHex(plus(start, 2)));
}

TEST_F(CwaSecureMessagingTest, RefusesFaultyCommandsInPlainAndCountsTheRefusal)
{
    const sim::Bytes pin = sim::hex("30 30 30 30");
    const struct {
        const char* name;
        std::function<sim::Bytes()> command;
        const char* answer;
    } cases[] = {
        {"good", [&] { return protect(plus(start, 1), {0x00, 0x20, 0x00, 0x01}, pin, {}); }, "99 02 90 00"},
        {"counter behind", [&] { return protect(start, {0x00, 0x20, 0x00, 0x01}, pin, {}); }, "69 88"},
        {"header changed after the MAC",
         [&] {
             sim::Bytes c = protect(plus(start, 1), {0x00, 0x20, 0x00, 0x01}, pin, {});
             // Byte 3 is P2. The MAC was made for 01 and no longer fits.
             c[3] = 0x02;
             return c;
         },
         "69 88"},
        {"no MAC object",
         [&] {
             sim::Bytes c = protect(plus(start, 1), {0x00, 0x20, 0x00, 0x01}, pin, {});
             // Removes the ten bytes of 8E 08 and the MAC but keeps the closing Le. Lc must then
             // drop by ten too, from 21 to 11, or the command would be malformed for another
             // reason.
             c.erase(c.end() - 11, c.end() - 1);
             c[4] = static_cast<std::uint8_t>(c[4] - 10);
             return c;
         },
         "69 87"},
        {"indicator 02",
         [&] {
             sim::Bytes objects = sim::concat({{0x87, 0x09, 0x02}, sim::CwaSecureMessaging::encipher(kEnc, pin)});
             // The MAC is right for these objects, so only the indicator 02 can be the cause of
             // the refusal.
             sim::Bytes mac = sim::CwaSecureMessaging::mac(kMac, plus(start, 1), sim::hex("0C 20 00 01"), objects);
             return sim::concat({sim::hex("0C 20 00 01 15"), objects, {0x8E, 0x08}, mac, {0x00}});
         },
         "69 88"},
        {"an unknown data object",
         [&] {
             // Also under a right MAC, so it is the tag that is refused. Lc is 4 + 10 = 14, hex
             // 0E.
             sim::Bytes objects = sim::hex("85 02 30 30");
             sim::Bytes mac = sim::CwaSecureMessaging::mac(kMac, plus(start, 1), sim::hex("0C 20 00 01"), objects);
             return sim::concat({sim::hex("0C 20 00 01 0E"), objects, {0x8E, 0x08}, mac, {0x00}});
         },
         "69 88"},
        {"a length past the end", [&] { return sim::hex("0C 20 00 01 04 87 09 01 00 00"); }, "69 88"},
        {"class 08", [&] { return sim::hex("08 20 00 01 04 30 30 30 30"); }, "68 82"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restarts the session for each case, so that every command meets the same counter
        // whatever the one before did.
        layer->start(kEnc, kMac, start);
        const std::string answer = sendBytes(c.command());
        // A refusal is a bare status word of 5 characters. A longer expectation is only the start
        // of the answer, because a MAC follows the 99 object.
        if (std::string(c.answer).size() > 5) {
            EXPECT_EQ(answer.substr(0, 11), c.answer);
        } else {
            EXPECT_EQ(answer, c.answer);
        }
        if (c.answer != std::string("68 82")) {
            // A refused command moves the counter by two, just like one that is served.
            EXPECT_EQ(sim::toHex(layer->counter()), sim::toHex(plus(start, 2)));
        }
    }
}

TEST_F(CwaSecureMessagingTest, PlainCommandsPassAndAResetEndsTheSession)
{
    EXPECT_EQ(send(slot, "00 20 00 01 04 30 30 30 30"), "90 00");
    // A plain command leaves the counter alone.
    EXPECT_EQ(sim::toHex(layer->counter()), sim::toHex(start));

    ASSERT_EQ(palvorin_sim_reset(slot, nullptr, nullptr), PALVORIN_SIM_OK);
    EXPECT_FALSE(layer->active());
    // The command is correct for the old keys and counter, so it is refused only because the
    // session is over.
    EXPECT_EQ(sendBytes(protect(plus(start, 1), {0x00, 0x20, 0x00, 0x01}, sim::hex("30 30 30 30"), {})), "69 88");
}

} // namespace
