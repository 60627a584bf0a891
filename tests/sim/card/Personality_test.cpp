// Extension points: a personality sees every command first, chooses ATR, protocol, FCI and
// PIN reporting; a secure-messaging layer sits between front end and dispatcher; keys sign
// and decipher through the security environment.
#include "sim/SimTestUtil.h"

#include "sim/card/CardSession.h"
#include "sim/card/ImageBuilder.h"
#include "sim/card/IsoCore.h"
#include "sim/card/Personality.h"
#include "sim/card/SecureMessaging.h"

namespace {

constexpr int slot = 4;

// A card of its own: a proprietary command, a changed SELECT answer, its own FCI and PIN
// report, and an echo of any length for the extended-length checks.
class TestPersonality : public sim::Personality {
public:
    explicit TestPersonality(const sim::CardImage& image) : greeting_(image.options.count("greeting") ? image.options.at("greeting") : "hi") {}

    sim::Bytes atr(sim::Protocol) const override { return sim::hex("3B 81 80 01 80 80"); }
    sim::Protocol defaultProtocol() const override { return sim::Protocol::T1; }
    std::uint8_t fileSizeTag() const override { return 0x85; }
    sim::Bytes fci(const sim::CardSession& session, const sim::FileNode& file) const override
    {
        return sim::iso::tlv(0x6F, sim::iso::tlv(session.fileSizeTag(), {static_cast<std::uint8_t>(sim::iso::fileSize(file))}));
    }
    sim::Response pinStatus(const sim::CardSession&, const sim::PinObject& pin, bool) const override
    {
        return sim::Response({static_cast<std::uint8_t>(pin.tries)}, sim::sw::ok);
    }
    std::optional<sim::Response> handle(sim::CardSession& session, const sim::Apdu& c) override
    {
        if (c.cla == 0x80 && c.ins == 0x01)
            return sim::Response(sim::Bytes(greeting_.begin(), greeting_.end()), sim::sw::ok);
        if (c.cla == 0x80 && c.ins == 0x03) {  // the greeting, also to a command without Le
            sim::Response r(sim::Bytes(greeting_.begin(), greeting_.end()), sim::sw::ok);
            r.dataWithoutLe = true;
            return r;
        }
        if (c.cla == 0x80 && c.ins == 0xEE) {  // echo, then 20 bytes more
            sim::Bytes out = c.data;
            for (int i = 0; i < 20; ++i)
                out.push_back(static_cast<std::uint8_t>(i));
            return sim::Response(out, sim::sw::ok);
        }
        if (c.ins == 0xA4) {
            sim::Response r = session.iso(c);  // the core's answer, changed
            if (r.sw == sim::sw::fileNotFound)
                r.sw = 0x6A87;
            return r;
        }
        return std::nullopt;
    }

private:
    std::string greeting_;
};

SIM_REGISTER_PERSONALITY(test, "test-personality", TestPersonality);

TEST(Personality, MaySendDataToACommandWithoutLe)
{
    for (const sim::Protocol protocol : {sim::Protocol::T1, sim::Protocol::T0}) {
        const sim::CardImage image = sim::ImageBuilder("test-personality").protocol(protocol).build();
        std::string error;
        ASSERT_TRUE(sim::processCard(slot)->load(image, error)) << error;
        unsigned char atr[40];
        size_t atrLength = sizeof atr;
        ASSERT_EQ(palvorin_sim_power_on(slot, atr, &atrLength), PALVORIN_SIM_OK);
        const bool t1 = protocol == sim::Protocol::T1;
        // T=1 sends the data with the status word; T=0 announces it as ever.
        EXPECT_EQ(simtest::send(slot, "80 03 00 00"), t1 ? "68 69 90 00" : "61 02");
        EXPECT_EQ(simtest::send(slot, "80 01 00 00"), t1 ? "90 00" : "61 02");
    }
}

TEST(Personality, SeesEveryCommandFirstAndChoosesItsPresentation)
{
    const sim::CardImage image = sim::ImageBuilder("test-personality")
                                     .option("greeting", "hello")
                                     .ef("3F00/0001", sim::Bytes(7, 0))
                                     .pin("3F00", 0x01, {'1'})
                                     .build();
    std::string error;
    ASSERT_TRUE(sim::processCard(slot)->load(image, error)) << error;
    unsigned char atr[40];
    size_t atrLength = sizeof atr;
    ASSERT_EQ(palvorin_sim_power_on(slot, atr, &atrLength), PALVORIN_SIM_OK);
    EXPECT_EQ(sim::toHex(sim::Bytes(atr, atr + atrLength)), "3B 81 80 01 80 80");
    EXPECT_EQ(simtest::send(slot, "80 01 00 00 00"), "68 65 6C 6C 6F 90 00");
    EXPECT_EQ(simtest::send(slot, "00 A4 02 00 02 00 01 00"), "6F 03 85 01 07 90 00");
    EXPECT_EQ(simtest::send(slot, "00 A4 02 00 02 00 02 00"), "6A 87");
    EXPECT_EQ(simtest::send(slot, "00 20 00 01 00"), "03 90 00");
    EXPECT_EQ(simtest::send(slot, "80 02 00 00"), "6E 00");  // left to the core

    // The same card with an extended-length echo: 300 bytes in, 320 out, Le 00 00.
    const std::string data = simtest::counting(0, 256) + " " + simtest::counting(0, 44);
    EXPECT_EQ(simtest::send(slot, "80 EE 00 00 00 01 2C " + data + " 00 00"),
              data + " " + simtest::counting(0, 20) + " 90 00");
    // Short Le: 256 bytes and 61 xx for the rest, served by GET RESPONSE.
    const std::string answer = simtest::send(slot, "80 EE 00 00 FF " + simtest::repeated(0x11, 255) + " 00");
    EXPECT_EQ(answer.substr(answer.size() - 5), "61 13");
    EXPECT_EQ(simtest::send(slot, "00 C0 00 00 13"), simtest::counting(1, 19) + " 90 00");
}

// Protection for the test: CLA 0C marks a protected command whose data is XORed with 0x55;
// the answer data comes back XORed.
class XorMessaging : public sim::SecureMessaging {
public:
    bool unwrapCommand(sim::CardSession&, const sim::Bytes& command, sim::Bytes& plain, sim::Response& answer) override
    {
        if (command.size() < 4 || (command[0] & 0x0C) == 0)
            return true;
        if (!active) {
            answer = sim::Response(0x6987);
            return false;
        }
        sim::Apdu a;
        std::string reason;
        sim::Apdu::parse(command, a, reason);
        a.cla &= 0xF3;
        for (auto& b : a.data)
            b ^= 0x55;
        plain = a.encode();
        return true;
    }
    sim::Response wrapResponse(sim::CardSession&, const sim::Bytes& command, const sim::Bytes&, const sim::Response& r) override
    {
        if ((command[0] & 0x0C) == 0)
            return r;
        sim::Response out = r;
        for (auto& b : out.data)
            b ^= 0x55;
        return out;
    }
    void endSession() override { active = false; }
    bool active = true;
};

TEST(SecureMessagingHook, SitsBetweenFrontEndAndDispatcher)
{
    simtest::freshGeneric(slot);
    auto layer = std::make_shared<XorMessaging>();
    sim::processCard(slot)->setSecureMessaging(layer);
    // 0C A4 08 0C 04 (DF 01 50 15 ^ 55) → the dispatcher sees 00 A4 08 0C 04 DF 01 50 15
    EXPECT_EQ(simtest::send(slot, "0C A4 08 0C 04 8A 54 05 40"), "90 00");
    EXPECT_EQ(simtest::send(slot, "0C B0 00 00 02"), "55 54 90 00");
    EXPECT_EQ(simtest::send(slot, "00 B0 00 02 01"), "02 90 00");  // plain commands pass
    const std::vector<sim::LogEntry> log = sim::processCard(slot)->log();
    EXPECT_EQ(sim::plainCommandTexts(log),
              (std::vector<std::string>{"00 A4 08 0C 04 DF 01 50 15", "00 B0 00 00 02", "00 B0 00 02 01"}));
    EXPECT_EQ(sim::toHex(log[1].plainAnswer), "00 01 90 00");
    EXPECT_EQ(sim::toHex(log[1].answer), "55 54 90 00");

    palvorin_sim_reset(slot, nullptr, nullptr);  // the session keys end with the reset
    EXPECT_EQ(simtest::send(slot, "0C B0 00 00 02"), "69 87");
    sim::processCard(slot)->setSecureMessaging(nullptr);
    EXPECT_EQ(simtest::send(slot, "0C B0 00 00 02"), "68 82");  // no layer: the core refuses SM
}

TEST(Keys, SignAndDecipherThroughTheSecurityEnvironment)
{
    sim::CardImage image = sim::genericTestImage();
    image.keys.push_back(sim::ImageBuilder().rsaKey("3F00/DF01", sim::hex("84 01 03"), 1024, 3).keyUse(false, true, false).build().keys.front());
    std::string error;
    ASSERT_TRUE(sim::processCard(slot)->load(image, error));
    palvorin_sim_power_on(slot, nullptr, nullptr);
    const sim::RsaKey& signKey = image.keys[0].key;
    const sim::RsaKey& decipherKey = image.keys[1].key;

    EXPECT_EQ(simtest::send(slot, "00 2A 9E 9A 03 01 02 03 00"), "69 85");  // no key chosen
    EXPECT_EQ(simtest::send(slot, "00 A4 04 0C 06 D2 76 00 00 66 01"), "90 00");
    EXPECT_EQ(simtest::send(slot, "00 22 41 B6 05 84 03 80 01 09"), "6A 88");
    EXPECT_EQ(simtest::send(slot, "00 22 41 B8 05 83 03 80 01 02"), "69 84");  // a signature key
    EXPECT_EQ(simtest::send(slot, "00 22 41 B6 05 83 03 80 01 02"), "90 00");
    const std::string digestInfo = "30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14 " + simtest::repeated(0xAB, 20);
    EXPECT_EQ(simtest::send(slot, "00 2A 9E 9A 23 " + digestInfo + " 00"), "69 82");  // PIN 81 first
    simtest::send(slot, "00 20 00 81 04 31 32 33 34");
    const std::string answer = simtest::send(slot, "00 2A 9E 9A 23 " + digestInfo + " 00");
    ASSERT_EQ(answer.size(), 128u * 3 + 5);
    EXPECT_EQ(answer.substr(answer.size() - 5), "90 00");
    sim::Bytes block;
    ASSERT_TRUE(signKey.publicOperation(sim::hex(answer.substr(0, answer.size() - 6)), block));
    EXPECT_EQ(sim::toHex(block).substr(0, 8), "00 01 FF");
    EXPECT_EQ(sim::toHex(sim::Bytes(block.end() - 35, block.end())), digestInfo);

    // PSO DECIPHER: padding indicator 00, then a PKCS#1 type 2 block under the public key.
    sim::Bytes plainBlock(128, 0x42);
    plainBlock[0] = 0x00;
    plainBlock[1] = 0x02;
    plainBlock[120] = 0x00;
    sim::Bytes cipher;
    ASSERT_TRUE(decipherKey.publicOperation(plainBlock, cipher));
    EXPECT_EQ(simtest::send(slot, "00 22 41 B8 05 84 03 84 01 09"), "6A 88");
    EXPECT_EQ(simtest::send(slot, "00 22 41 B8 05 84 03 84 01 03"), "90 00");
    EXPECT_EQ(simtest::send(slot, "00 2A 80 86 00 00 81 00 " + sim::toHex(cipher) + " 00 00"), simtest::repeated(0x42, 7) + " 90 00");
    EXPECT_EQ(simtest::send(slot, "00 2A 80 86 00 00 81 01 " + sim::toHex(cipher) + " 00 00"), "6A 80");  // padding indicator
}

}  // namespace
