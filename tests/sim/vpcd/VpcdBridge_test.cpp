// The vpcd bridge against a stand-in for vpcd on loopback: the messages it answers, the
// connection it drops when the card leaves and makes again when the card comes back.
#include "sim/SimTestUtil.h"

#include "sim/card/ImageBuilder.h"
#include "sim/vpcd/VpcdBridge.h"
#include "sim/vpcd/VpcdProtocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int slot = 5;

// vpcd's side: listens, accepts the card, sends framed messages and reads framed answers.
class FakeVpcd {
public:
    FakeVpcd()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 1);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~FakeVpcd()
    {
        if (card_ >= 0)
            ::close(card_);
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }

    bool accept(int ms = 5000)
    {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1)
            return false;
        card_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return card_ >= 0;
    }
    void send(const sim::Bytes& payload) { sendRaw(sim::vpcd::frame(payload)); }
    void sendRaw(const sim::Bytes& bytes) { ASSERT_EQ(::write(card_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    // The next answer, or "closed" when the card side hung up, "timeout" when nothing came.
    std::string receive(int ms = 5000)
    {
        sim::Bytes payload;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!framer_.next(payload)) {
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            pollfd p{card_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, left) != 1)
                return "timeout";
            std::uint8_t buffer[4096];
            const ssize_t n = ::read(card_, buffer, sizeof buffer);
            if (n <= 0)
                return "closed";
            framer_.feed(buffer, static_cast<std::size_t>(n));
        }
        return sim::toHex(payload);
    }
    void hangUp()
    {
        ::close(card_);
        card_ = -1;
        framer_ = sim::vpcd::Framer();
    }

private:
    int listener_ = -1;
    int card_ = -1;
    std::uint16_t port_ = 0;
    sim::vpcd::Framer framer_;
};

TEST(VpcdFramer, CutsAStreamIntoMessagesWhateverTheReadBoundaries)
{
    const sim::Bytes stream = sim::concat({sim::vpcd::frame({0x04}), sim::vpcd::frame(sim::hex("00 A4 00 0C")),
                                           sim::vpcd::frame({}), sim::vpcd::frame(sim::Bytes(300, 7))});
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, stream.size()}) {
        sim::vpcd::Framer framer;
        std::vector<sim::Bytes> messages;
        for (std::size_t i = 0; i < stream.size(); i += piece) {
            framer.feed(stream.data() + i, std::min(piece, stream.size() - i));
            sim::Bytes m;
            while (framer.next(m))
                messages.push_back(m);
        }
        ASSERT_EQ(messages.size(), 4u) << "pieces of " << piece;
        EXPECT_EQ(messages[1], sim::hex("00 A4 00 0C"));
        EXPECT_TRUE(messages[2].empty());
        EXPECT_EQ(messages[3].size(), 300u);
        EXPECT_EQ(framer.buffered(), 0u);
    }
    EXPECT_EQ(sim::vpcd::frame(sim::Bytes(70000, 1)).size(), 2u + 0xFFFF);
}

TEST(VpcdBridge, AnswersVpcdAndFollowsTheCardInAndOut)
{
    simtest::freshGeneric(slot);
    palvorin_sim_power_off(slot);
    FakeVpcd vpcd;
    sim::VpcdBridge bridge(*sim::processCard(slot), "127.0.0.1", vpcd.port());
    bridge.start();
    ASSERT_TRUE(vpcd.accept());
    ASSERT_TRUE(bridge.waitConnected(std::chrono::seconds(5)));

    vpcd.send({sim::vpcd::atrRequest});
    EXPECT_EQ(vpcd.receive(), "3B 88 01 50 41 4C 56 4F 52 49 4E 98");
    vpcd.send({sim::vpcd::powerOn});
    // Two messages in one write: the bridge answers both, in order.
    vpcd.sendRaw(sim::concat({sim::vpcd::frame(sim::hex("00 A4 08 0C 04 DF 01 50 15")), sim::vpcd::frame(sim::hex("00 B0 00 00 02"))}));
    EXPECT_EQ(vpcd.receive(), "90 00");
    EXPECT_EQ(vpcd.receive(), "00 01 90 00");
    vpcd.send({sim::vpcd::reset});
    vpcd.send(sim::hex("00 B0 00 00 02"));
    EXPECT_EQ(vpcd.receive(), "69 86");  // the reset selected the MF
    // An empty answer cannot travel: the bridge drops the connection and, the card still
    // being in, connects again.
    ASSERT_EQ(palvorin_sim_add_fault(slot, "empty"), PALVORIN_SIM_OK);
    vpcd.send(sim::hex("00 B0 00 00 02"));
    EXPECT_EQ(vpcd.receive(), "closed");
    vpcd.hangUp();
    ASSERT_TRUE(vpcd.accept());
    vpcd.send({sim::vpcd::powerOff});
    vpcd.send(sim::hex("00 B0 00 00 02"));
    EXPECT_EQ(vpcd.receive(), "closed");  // an unpowered card fails the exchange the same way
    vpcd.hangUp();
    ASSERT_TRUE(vpcd.accept());
    vpcd.send({sim::vpcd::powerOn});

    // A fault that pulls the card: vpcd sees the connection end, and no new one comes.
    ASSERT_EQ(palvorin_sim_add_fault(slot, "remove"), PALVORIN_SIM_OK);
    vpcd.send(sim::hex("00 A4 00 0C"));
    EXPECT_EQ(vpcd.receive(), "closed");
    vpcd.hangUp();
    EXPECT_FALSE(vpcd.accept(300));

    // Inserting connects again; removing drops the connection.
    bridge.insertCard();
    ASSERT_TRUE(vpcd.accept());
    vpcd.send({sim::vpcd::atrRequest});
    EXPECT_EQ(vpcd.receive(), "3B 88 01 50 41 4C 56 4F 52 49 4E 98");
    bridge.removeCard();
    EXPECT_EQ(vpcd.receive(), "closed");
    vpcd.hangUp();

    // vpcd going away does not end the bridge: it connects again while the card is in.
    bridge.insertCard();
    ASSERT_TRUE(vpcd.accept());
    vpcd.hangUp();
    ASSERT_TRUE(vpcd.accept());
    bridge.stop();
    EXPECT_EQ(vpcd.receive(), "closed");
    EXPECT_FALSE(bridge.connected());
}

}  // namespace
