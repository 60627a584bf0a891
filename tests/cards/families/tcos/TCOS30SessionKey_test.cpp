// TCOS 3.0 secure messaging against the simulator's independent card side: every command
// shape is wrapped as the card expects and the card's plain answer comes back exactly; what
// the session refuses to send, and what it refuses to accept.
#include "cards/families/tcos/TCOS30SessionKey.h"
#include "foundation/threads/CwlThInvocation.h"
#include "sim/card/RsaKey.h"
#include "sim/card/SimCardApi.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/SmBench.h"
#include "support/SmLayout.h"
#include "support/SmTestKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace smtest;

namespace {

// Selects DF01 by name, without FCI.
const char* const selectApplication = "00 A4 04 0C 06 D2 76 00 00 66 01";

// The start counter moved on by n, worked out here without the session's own incrementSsc so that
// the two check each other. The counter is big-endian: the last byte goes up first, and a byte
// that wraps to 00 carries into the one before it. 00 FF becomes 01 00; the loop stops at the
// first byte that does not wrap.
ByteBuffer counterPlus(int n)
{
    ByteBuffer c = startCounter();
    for (int i = 0; i < n; ++i)
        for (int pos = c.size() - 1; pos >= 0; --pos)
            if (++c[pos] != 0)
                break;
    return c;
}

// The 32-byte message in a PKCS#1 type 2 block under the public part of the card's decipher
// key 85.
std::string decipherCryptogram(const std::string& message)
{
    // The size and the number must yield the same key pair the card holds, otherwise the card
    // could not recover the message.
    const sim::RsaKey key = sim::RsaKey::generate(2048, 85);
    const sim::Bytes m = sim::hex(message);
    sim::Bytes block{0x00, 0x02};
    // For a 256-byte modulus and a 32-byte message the block grows to 223 bytes here, 221 of them
    // filler. The filler runs from 11 to F0 at most and so never contains 00, which would end the
    // padding too early. It is fixed rather than random because shapes() calls this function twice
    // and needs the same cryptogram both times.
    while (block.size() < key.modulusBytes() - m.size() - 1)
        block.push_back(static_cast<std::uint8_t>(0x11 + block.size() % 0xE0));
    // The 00 separates filler and message: 223 + 1 + 32 bytes fill the 256 of the modulus.
    block.push_back(0x00);
    block.insert(block.end(), m.begin(), m.end());
    sim::Bytes cryptogram;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(key.publicOperation(block, cryptogram));
    return sim::toHex(cryptogram);
}

// ---------------------------------------------------------------------------------------------
// Command shapes, in a row on one session.

struct Shape {
    const char* name;
    std::string plain;
    // The wrapped command as the card receives it.
    std::string wire;
    // The plain answer the program gets (and the card produced).
    std::string answer;
    // The command the card recovers, when it differs from the plain one.
    std::string recovered;
};

// In the layouts {n} stands for n bytes whose values are not fixed here, such as a MAC or a
// cryptogram. The rows run on one session and build on each other: an MSE row names the key, 84 or
// 85, for the PSO rows after it, so keep their order.
std::vector<Shape> shapes()
{
    const std::string hash = counting(0x01, 20);
    const std::string message = counting(0xA0, 32);
    // Lengths follow from padding to the next multiple of 8, with at least one byte added. VERIFY:
    // 6 bytes become 8, its 87 object takes 11 bytes and the MAC object 10, so Lc is 15 hex. 240
    // bytes become 248: 252 + 10 = 262, or 01 06. A command with Le adds 97 01 00 and goes out in
    // extended form. That single Le byte hides how Le was written, so the card rebuilds 00 for
    // short data and 01 00 for the 257-byte command.
    return {
        {"select by DF name, with FCI", "00 A4 04 04 06 D2 76 00 00 66 01 00",
         "0C A4 04 04 00 00 18 87 09 01 {8} 97 01 00 8E 08 {8} 00 00",
         "62 0F 82 01 38 83 02 DF 01 84 06 D2 76 00 00 66 01 90 00", ""},
        {"verify", "00 20 00 81 06 31 32 33 34 35 36", "0C 20 00 81 15 87 09 01 {8} 8E 08 {8} 00", "90 00", ""},
        {"MSE with three data bytes", "00 22 41 B6 03 84 01 84", "0C 22 41 B6 15 87 09 01 {8} 8E 08 {8} 00",
         "90 00", ""},
        {"PSO with Le 00", "00 2A 9E 9A 14 " + hash + " 00",
         "0C 2A 9E 9A 00 00 28 87 19 01 {24} 97 01 00 8E 08 {8} 00 00", "{128} 90 00", ""},
        {"PSO with extended Le 00 00", "00 2A 9E 9A 00 00 14 " + hash + " 00 00",
         "0C 2A 9E 9A 00 00 28 87 19 01 {24} 97 01 00 8E 08 {8} 00 00", "{128} 90 00",
         "00 2A 9E 9A 14 " + hash + " 00"},
        {"120 data bytes", "00 D6 81 00 78 " + counting(0x30, 120),
         "0C D6 81 00 8E 87 81 81 01 {128} 8E 08 {8} 00", "90 00", ""},
        // Longer than one length byte can say, without Le: the extended form all the same.
        {"240 data bytes without Le", "00 D6 81 00 F0 " + counting(0x40, 240),
         "0C D6 81 00 00 01 06 87 81 F9 01 {248} 8E 08 {8} 00 00", "90 00", ""},
        {"wrong PIN", "00 20 00 81 06 39 39 39 39 39 39", "0C 20 00 81 15 87 09 01 {8} 8E 08 {8} 00", "63 C2", ""},
        {"MSE for deciphering", "00 22 41 B8 03 84 01 85", "0C 22 41 B8 15 87 09 01 {8} 8E 08 {8} 00", "90 00", ""},
        {"257-byte PSO DECIPHER, extended", "00 2A 80 86 00 01 01 00 " + decipherCryptogram(message) + " 00 00",
         "0C 2A 80 86 00 01 1A 87 82 01 09 01 {264} 97 01 00 8E 08 {8} 00 00", message + " 90 00",
         "00 2A 80 86 00 01 01 00 " + decipherCryptogram(message) + " 01 00"},
    };
}

TEST(TCOS30SecureMessaging, EveryShapeRoundTripsWithTheCountersInStep)
{
    SmBench bench(true);
    CwlThInvocation inv("test");
    int exchanges = 0;
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        ByteBuffer response;
        ASSERT_TRUE(bench.session.transmit(&inv, fromHex(shape.plain), response));
        ++exchanges;
        const std::vector<sim::LogEntry> log = bench.log();
        // Exactly one command may reach the card per transmit; a silent repeat would show up here.
        ASSERT_EQ(log.size(), static_cast<std::size_t>(exchanges));
        EXPECT_TRUE(hasLayout(toBuffer(log.back().command), shape.wire));
        EXPECT_EQ(sim::toHex(log.back().plainCommand), shape.recovered.empty() ? shape.plain : shape.recovered);
        EXPECT_EQ(hexText(response), sim::toHex(log.back().plainAnswer));
        EXPECT_TRUE(hasLayout(response, shape.answer));
        // Two steps per exchange, one for the command and one for the answer. The session is
        // compared with the expected value and with the card's own counter, so the two sides
        // cannot drift apart unnoticed.
        EXPECT_EQ(hexText(bench.session.ssc), hexText(counterPlus(2 * exchanges)));
        EXPECT_EQ(hexText(bench.session.ssc), sim::toHex(bench.cardSide->counter()));
    }
}

TEST(TCOS30SecureMessaging, TheFiveByteCommandEndingIn00GoesOutPlainAndItsAnswerCountsOnce)
{
    SmBench bench;
    CwlThInvocation inv("test");
    ByteBuffer response;
    ASSERT_TRUE(bench.session.transmit(&inv, fromHex(selectApplication), response));
    // Le 00 asks for up to 256 bytes, which is what comes back below, followed by the status word.
    ASSERT_TRUE(bench.session.transmit(&inv, fromHex("00 B0 81 00 00"), response));
    ASSERT_EQ(bench.log().size(), 2u);
    EXPECT_EQ(sim::toHex(bench.log()[1].command), "00 B0 81 00 00");
    EXPECT_EQ(hexText(response), counting(0x00, 256) + " 90 00");
    // Two steps for the wrapped SELECT and one for the answer to the plain READ BINARY, whose
    // command does not count: 2 + 1 = 3.
    EXPECT_EQ(hexText(bench.session.ssc), hexText(counterPlus(3)));
}

TEST(TCOS30SecureMessaging, WithSmOnClearCommandsAndAnswersPassUnchanged)
{
    SmBench bench;
    // Both switches matter. With only the active state cleared, the session refuses to send, as
    // the "no agreed keys" row further down shows; smOn set to false is what lets commands pass in
    // the clear.
    bench.session.smOn = false;
    bench.session.clearSmActive();
    CwlThInvocation inv("test");
    ByteBuffer response;
    ASSERT_TRUE(bench.session.transmit(&inv, fromHex("00 A4 04 0C 06 D2 76 00 00 66 01"), response));
    EXPECT_EQ(hexText(response), "90 00");
    ASSERT_EQ(bench.log().size(), 1u);
    EXPECT_EQ(sim::toHex(bench.log()[0].command), "00 A4 04 0C 06 D2 76 00 00 66 01");
    EXPECT_EQ(hexText(bench.session.ssc), hexText(startCounter()));
}

// ---------------------------------------------------------------------------------------------
// The counter.

TEST(TCOS30SecureMessaging, TheCounterCarriesThroughEveryByte)
{
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 01"},
        {"00 00 00 00 00 00 00 FF", "00 00 00 00 00 00 01 00"},
        {"12 FF FF FF FF FF FF FF", "13 00 00 00 00 00 00 00"},
        {"FF FF FF FF FF FF FF FF", "00 00 00 00 00 00 00 00"},
    };
    // No card or handler is needed, because incrementSsc works on the ssc bytes alone.
    TCOS30SessionKey session(nullptr, nullptr, nullptr);
    for (const auto& c : cases) {
        session.ssc = fromHex(c.before);
        session.incrementSsc();
        // The last row wraps round to zero: the counter keeps its 8 bytes and neither grows nor
        // reports an overflow.
        EXPECT_EQ(hexText(session.ssc), c.after) << c.before;
    }
}

// ---------------------------------------------------------------------------------------------
// Commands that are not sent.

TEST(TCOS30SecureMessaging, RefusedCommandsAreNotSentAndDoNotMoveTheCounter)
{
    // The lengths in the rows are chosen to miss by little. Lc 05 is followed by 3 bytes and the
    // extended 00 00 04 also by 3, while 00 22 41 B6 00 00 03 is 7 bytes long and ends before its
    // first data byte. 00 84 00 00 08 is read as Lc 8 without data, unlike a five-byte command
    // ending in 00, which goes out plain.
    const struct {
        const char* name;
        bool active;
        const char* command;
        // The trace message, or "" for a refusal without one.
        const char* trace;
    } cases[] = {
        {"no agreed keys", false, "00 22 41 B6 03 84 01 84", "invalid key"},
        {"shorter than 5 bytes", true, "00 22 41 B6", "invalid input"},
        {"declared data longer than the command", true, "00 22 41 B6 05 84 01 84", ""},
        {"a case-2 command: its Le read as Lc", true, "00 84 00 00 08", ""},
        {"extended, shorter than 8 bytes", true, "00 22 41 B6 00 00 03", ""},
        {"extended, declared data longer than the command", true, "00 22 41 B6 00 00 04 84 01 84", ""},
    };
    SmBench bench;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the session back to its start counter and makes it active again after a row that
        // cleared it.
        bench.restart();
        if (!c.active)
            bench.session.clearSmActive();
        CardTraceRecorder trace;
        ByteBuffer response;
        {
            // The name given here is the one the recorder is asked for below, so only messages of
            // this call are compared.
            CwlThInvocation inv("TCOS30Test::send");
            EXPECT_FALSE(bench.session.transmit(&inv, fromHex(c.command), response));
        }
        EXPECT_TRUE(bench.log().empty());
        EXPECT_EQ(hexText(bench.session.ssc), hexText(startCounter()));
        // The opening line is traced before the command is checked, so it appears for a refused
        // command too. The complete list is compared: an extra message would fail the row as well.
        std::vector<std::string> expected{"-----cmd->"};
        if (*c.trace)
            expected.push_back(c.trace);
        EXPECT_EQ(trace.messages("TCOS30Test::send"), expected) << trace.allText();
    }
}

// ---------------------------------------------------------------------------------------------
// Answers.

TEST(TCOS30SecureMessaging, TheCardsPlainRefusalComesBackAsItCameWithTheCounterMovedTwice)
{
    SmBench bench;
    bench.session.incrementSsc();  // one ahead of the card: the card finds the MAC wrong
    CwlThInvocation inv("test");
    ByteBuffer response;
    // The exchange itself counts as done, so transmit returns true and the caller learns of the
    // refusal from the status word.
    ASSERT_TRUE(bench.session.transmit(&inv, fromHex("00 22 41 B6 03 84 01 84"), response));
    EXPECT_EQ(hexText(response), "69 88");
    EXPECT_EQ(sim::toHex(bench.log().at(0).answer), "69 88");
    // One step from the deliberate increment above and two from the exchange.
    EXPECT_EQ(hexText(bench.session.ssc), hexText(counterPlus(3)));
}

// Plain answers in place of the card's protected one (the card served the command, so the
// counters stay in step): errors pass as they came, success does not.
TEST(TCOS30SecureMessaging, AnUnprotectedAnswerPassesOnlyAsAnError)
{
    // 61 10 announces more data and so counts as success, 01 02 03 90 00 would bring in
    // unprotected data, and the single byte 90 is too short for a status word.
    const struct {
        const char* answer;
        bool accepted;
    } cases[] = {
        {"69 88", true}, {"69 87", true}, {"6A 82", true}, {"63 C1", true},
        {"90 00", false}, {"61 10", false}, {"01 02 03 90 00", false}, {"90", false},
    };
    SmBench bench;
    CwlThInvocation inv("test");
    int exchanges = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The fault replaces a single answer, so each round sets its own.
        ASSERT_EQ(palvorin_sim_add_fault(slot, ("raw=" + toHex(fromHex(c.answer))).c_str()), PALVORIN_SIM_OK);
        ByteBuffer response;
        EXPECT_EQ(bench.session.transmit(&inv, fromHex(selectApplication), response), c.accepted);
        ++exchanges;
        if (c.accepted) {
            EXPECT_EQ(hexText(response), c.answer);
        }
        // The counter moves by two for rejected answers as well. Otherwise one bad answer would
        // put the session out of step with the card for good.
        EXPECT_EQ(hexText(bench.session.ssc), hexText(counterPlus(2 * exchanges)));
    }
    // An ordinary exchange without a fault shows that session and card still agree after all the
    // rows.
    ByteBuffer response;
    ASSERT_TRUE(bench.session.transmit(&inv, fromHex(selectApplication), response));
    EXPECT_EQ(hexText(response), "90 00");
}

// Protected answers changed on their way: the MAC and what it covers decide.
TEST(TCOS30SecureMessaging, AnAnswerIsTakenOnlyAsFarAsItsMacCoversIt)
{
    SmBench bench;
    CwlThInvocation inv("test");
    // A cryptogram of an earlier answer, to be slipped into a later one.
    ByteBuffer fci;
    ASSERT_TRUE(bench.session.transmit(&inv, fromHex("00 A4 04 04 06 D2 76 00 00 66 01 00"), fci));
    const sim::Bytes earlier = bench.log().back().answer;
    ASSERT_EQ(earlier.at(0), 0x87);
    // Tag, length byte and as many bytes as that length says. The 17 bytes of file information are
    // padded to 24, and with the indicator the length is 19 hex, so 2 + 25 = 27 bytes are taken.
    // This works only while the length fits in one byte.
    const sim::Bytes stolen(earlier.begin(), earlier.begin() + 2 + earlier[1]);

    using Change = std::function<void(sim::Bytes&)>;
    // The changes count on an answer of 16 bytes: the status object in 0 to 3, the MAC object in 4
    // to 13, the status word in 14 and 15. So size - 3 is the last byte of the MAC, and a[2] turns
    // the protected 90 into 80. A cryptogram placed behind the MAC is not covered by it; it is
    // dropped and only 90 00 comes back.
    const struct {
        const char* name;
        Change change;
        bool accepted;
        const char* plain;
    } cases[] = {
        {"as it came", [](sim::Bytes&) {}, true, "90 00"},
        {"one bit of the MAC", [](sim::Bytes& a) { a[a.size() - 3] ^= 0x01; }, false, ""},
        {"one bit of the status object", [](sim::Bytes& a) { a[2] ^= 0x10; }, false, ""},
        {"without the MAC object", [](sim::Bytes& a) { a.erase(a.end() - 12, a.end() - 2); }, false, ""},
        {"the status object after the MAC",
         [](sim::Bytes& a) { std::rotate(a.begin(), a.begin() + 4, a.end() - 2); }, false, ""},
        {"a cryptogram after the MAC",
         [&stolen](sim::Bytes& a) { a.insert(a.end() - 2, stolen.begin(), stolen.end()); }, true, "90 00"},
        // Under a good MAC (as a card with the keys could send it), but no status word.
        {"a one-byte status object",
         [](sim::Bytes& a) {
             const sim::Bytes objects = sim::hex("99 01 90");
             // After the restart the command uses counter + 1 and the answer counter + 2, so this
             // MAC is the one the session expects. The answer has no command header to cover,
             // hence the empty argument.
             const sim::Bytes mac =
                 sim::CwaSecureMessaging::mac(toBytes(macKey()), toBytes(counterPlus(2)), {}, objects);
             a = sim::concat({objects, {0x8E, 0x08}, mac, {0x90, 0x00}});
         },
         false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bench.restart();
        ByteBuffer command = fromHex("00 22 41 B6 03 84 01 84");
        // The exchange is taken apart into wrapping, sending and unwrapping, so that the answer
        // can be changed in between.
        ASSERT_TRUE(bench.session.wrapCommand(&inv, command));
        ByteBuffer answer;
        ASSERT_TRUE(bench.card.sendBytesToCardHw(command, answer));
        // Guards the fixed offsets used by the changes: with another layout they would hit the
        // wrong bytes.
        ASSERT_TRUE(hasLayout(answer, "99 02 90 00 8E 08 {8} 90 00"));
        sim::Bytes changed = toBytes(answer);
        c.change(changed);
        ByteBuffer response = toBuffer(changed);
        EXPECT_EQ(bench.session.unwrapResponse(&inv, response), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(hexText(response), c.plain);
        }
    }
}

// A card answer whose MAC verifies but whose cryptogram does not decipher.
TEST(TCOS30SecureMessaging, AnAuthenticCryptogramThatDoesNotDecipherFailsTheExchange)
{
    using Change = std::function<void(sim::Bytes&)>;
    // The first hook changes the padded plain text, the second the finished cryptogram, both
    // before the MAC is made. The 17 data bytes are followed by 80 and six 00. Setting the last
    // byte to 01 leaves no 80 in front of the trailing zeros, and eight more zeros stretch the
    // padding to 15 bytes, although the length is still a multiple of 8.
    const struct {
        const char* name;
        Change padded;
        Change cryptogram;
    } cases[] = {
        {"no multiple of 8", nullptr, [](sim::Bytes& c) { c.pop_back(); }},
        {"padding without 80", [](sim::Bytes& p) { p.back() = 0x01; }, nullptr},
        {"padding longer than a block", [](sim::Bytes& p) { p.insert(p.end(), 8, 0x00); }, nullptr},
        {"only the indicator", nullptr, [](sim::Bytes& c) { c.clear(); }},
    };
    SmBench bench;
    CwlThInvocation inv("test");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bench.restart();
        bench.cardSide->setAnswerTamper(c.padded, c.cryptogram);
        ByteBuffer response;
        EXPECT_FALSE(bench.session.transmit(&inv, fromHex("00 A4 04 04 06 D2 76 00 00 66 01 00"), response));
        // The answer did start with a cryptogram object, so the failure comes from deciphering it
        // and not from some other answer of the card.
        EXPECT_EQ(bench.log().at(0).answer.at(0), 0x87);
    }
}

// ---------------------------------------------------------------------------------------------
// The trace.

TEST(TCOS30SecureMessaging, TheTraceShowsNeitherThePinNorDecipheredData)
{
    SmBench bench;
    CardTraceRecorder trace;
    ByteBuffer response;
    {
        CwlThInvocation inv("TCOS30Test::send");
        ASSERT_TRUE(bench.session.transmit(&inv, fromHex("00 20 00 81 06 31 32 33 34 35 36"), response));
        ASSERT_TRUE(bench.session.transmit(&inv, fromHex("00 A4 04 04 06 D2 76 00 00 66 01 00"), response));
    }
    const std::vector<std::string> messages = trace.messages("TCOS30Test::send");
    // These lines must be present, or the searches below would also pass on an empty trace. VERIFY
    // brings back no data, and the file information is 17 bytes: 62 0F and 15 more.
    for (const char* line : {"-----cmd->", "resp", "0 data bytes", "17 data bytes", "<----cmd-"})
        EXPECT_NE(std::find(messages.begin(), messages.end(), line), messages.end()) << line << trace.allText();
    const std::string all = trace.allText();
    EXPECT_EQ(all.find("31 32 33 34 35 36"), std::string::npos);
    // The DF name alone also stands in the SELECT command, where 00 follows it. Only in the
    // deciphered answer is it followed by the status word's 90.
    EXPECT_EQ(all.find("D2 76 00 00 66 01 90"), std::string::npos);
    // These bytes occur in the file information but in neither of the two commands.
    EXPECT_EQ(all.find("82 01 38"), std::string::npos);
}

} // namespace
