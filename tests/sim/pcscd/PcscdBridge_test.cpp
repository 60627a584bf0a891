// Through the real pcscd and vpcd: a plain pcsc-lite client lists the vpcd reader, connects,
// reads, sees the card leave and another come, and gets what the card sent, extended-length
// APDUs and malicious answers included. The card side is the bridge on a thread of this test.
#include "sim/SimTestUtil.h"

#include "sim/card/ImageBuilder.h"
#include "sim/card/Personality.h"
#include "sim/vpcd/VpcdBridge.h"

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace {

// The bridge's card and the palvorin_sim calls must use the same slot, or faults and power changes
// would go to a different card.
constexpr int slot = 6;

// Gives the first line of a file in the fixture's state directory. A missing file and an empty one
// both give "", which callers take as "not set".
std::string stateFile(const std::string& name)
{
    const char* dir = std::getenv("PALVORIN_PCSCD_STATE");
    std::ifstream in(std::string(dir ? dir : "") + "/" + name);
    std::string line;
    std::getline(in, line);
    return line;
}

// An echo for the extended-length check: the data back, then 20 bytes more.
class EchoPersonality : public sim::Personality {
public:
    explicit EchoPersonality(const sim::CardImage&) {}
    std::optional<sim::Response> handle(sim::CardSession&, const sim::Apdu& c) override
    {
        // Only 80 EE is taken here; nullopt stands for a command this personality does not answer.
        if (c.cla != 0x80 || c.ins != 0xEE)
            return std::nullopt;
        sim::Bytes out = c.data;
        // Appends E0 to F3, so that an answer differs from its command: 300 bytes in give 320 out,
        // and 322 with the status word.
        for (int i = 0; i < 20; ++i)
            out.push_back(static_cast<std::uint8_t>(0xE0 + i));
        return sim::Response(out, sim::sw::ok);
    }
};
// Tests choose this personality by passing the same name to ImageBuilder.
SIM_REGISTER_PERSONALITY(echo, "pcscd-test-echo", EchoPersonality);

// Each test gets its own pcsc-lite context and its own bridge thread, but the reader and the card
// are shared. SetUp therefore waits for the reader to be empty before it starts the bridge, and
// for the card to show before the test body runs.
class ThroughPcscd : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = stateFile("unavailable");
        if (!why.empty())
            GTEST_SKIP() << "pcscd fixture unavailable: " << why;
        reader_ = stateFile("reader-bridge");
        const std::string port = stateFile("port");
        ASSERT_FALSE(reader_.empty()) << "no fixture state; PALVORIN_PCSCD_STATE=" << (std::getenv("PALVORIN_PCSCD_STATE") ? std::getenv("PALVORIN_PCSCD_STATE") : "");
        ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context_), SCARD_S_SUCCESS);
        // The card of the test before (another process) must be gone before this one comes.
        ASSERT_TRUE(waitFor(SCARD_STATE_EMPTY)) << reader_ << " still holds a card";
        card_ = sim::processCard(slot);
        simtest::freshGeneric(slot);
        // Starts with an unpowered card, as a freshly inserted one is; power then comes from pcscd
        // through the bridge.
        palvorin_sim_power_off(slot);
        bridge_ = std::make_unique<sim::VpcdBridge>(*card_, "127.0.0.1", static_cast<std::uint16_t>(std::stoi(port)));
        bridge_->start();
        ASSERT_TRUE(waitFor(SCARD_STATE_PRESENT)) << "the card did not show in " << reader_ << "; bridge: " << bridge_->lastError();
    }

    // Runs after a skipped or failed SetUp too, hence the checks. The handle goes first, while
    // card and bridge still exist, and the context it belongs to goes last.
    void TearDown() override
    {
        if (handle_)
            SCardDisconnect(handle_, SCARD_LEAVE_CARD);
        if (bridge_)
            bridge_->stop();
        if (context_)
            SCardReleaseContext(context_);
    }

    // Waits (up to 10 s, through SCardGetStatusChange) until the reader shows the state bit.
    bool waitFor(DWORD bit)
    {
        SCARD_READERSTATE state{};
        state.szReader = reader_.c_str();
        // UNAWARE makes the first call return at once with the present state, so a state already
        // reached costs no waiting.
        state.dwCurrentState = SCARD_STATE_UNAWARE;
        for (int round = 0; round < 20; ++round) {
            const LONG rc = SCardGetStatusChange(context_, 500, &state, 1);
            // A timeout only means that nothing changed in these 500 ms; any other error ends the
            // wait as a failure.
            if (rc != SCARD_S_SUCCESS && rc != static_cast<LONG>(SCARD_E_TIMEOUT))
                return false;
            if (state.dwEventState & bit)
                return true;
            // Handing the last state back makes the next call block until something differs.
            // CHANGED is a result flag and no part of the state. A change without the wanted bit
            // uses up a round, so 20 rounds of 500 ms are the upper limit.
            state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
        }
        return false;
    }

    // Overwrites handle_, so an earlier connection has to be disconnected before this is called
    // again.
    LONG connect(DWORD& protocol)
    {
        return SCardConnect(context_, reader_.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &handle_, &protocol);
    }

    sim::Bytes atr()
    {
        BYTE buffer[MAX_ATR_SIZE];
        DWORD atrLength = sizeof buffer, state = 0, protocol = 0, nameLength = 0;
        // A failure gives an empty ATR, which no comparison in these tests accepts.
        if (SCardStatus(handle_, nullptr, &nameLength, &state, &protocol, buffer, &atrLength) != SCARD_S_SUCCESS)
            return {};
        return sim::Bytes(buffer, buffer + atrLength);
    }

    // The answer through SCardTransmit, or "rc 0x…" for a failure.
    std::string transmit(const std::string& command)
    {
        const sim::Bytes c = sim::hex(command);
        std::vector<BYTE> answer(MAX_BUFFER_SIZE_EXTENDED);
        // In and out: the buffer's capacity before the call, the number of bytes received after
        // it.
        DWORD length = static_cast<DWORD>(answer.size());
        // The T=1 header is fixed, so the connection must have been made with T=1.
        const LONG rc = SCardTransmit(handle_, SCARD_PCI_T1, c.data(), static_cast<DWORD>(c.size()), nullptr, answer.data(), &length);
        if (rc != SCARD_S_SUCCESS) {
            char text[32];
            // The "rc " prefix cannot occur in hex text, so a test can compare failures and
            // answers as strings without mixing them up.
            std::snprintf(text, sizeof text, "rc 0x%08lX", static_cast<unsigned long>(rc));
            return text;
        }
        return sim::toHex(sim::Bytes(answer.begin(), answer.begin() + length));
    }

    std::string reader_;
    SCARDCONTEXT context_ = 0;
    SCARDHANDLE handle_ = 0;
    // Not owned: it points to the process-wide card of the slot, which the bridge refers to as
    // well.
    sim::Card* card_ = nullptr;
    std::unique_ptr<sim::VpcdBridge> bridge_;
};

TEST_F(ThroughPcscd, ListsConnectsReadsSeesRemovalAndAnotherCard)
{
    DWORD size = 0;
    // The first call, with no buffer, only asks for the length; the second fills the names.
    ASSERT_EQ(SCardListReaders(context_, nullptr, nullptr, &size), SCARD_S_SUCCESS);
    std::vector<char> names(size);
    ASSERT_EQ(SCardListReaders(context_, nullptr, names.data(), &size), SCARD_S_SUCCESS);
    // The list holds names that each end in a zero byte, so this reads just the first one.
    EXPECT_EQ(std::string(names.data()), reader_);

    DWORD protocol = 0;
    ASSERT_EQ(connect(protocol), SCARD_S_SUCCESS);
    EXPECT_EQ(protocol, static_cast<DWORD>(SCARD_PROTOCOL_T1));
    EXPECT_EQ(sim::toHex(atr()), "3B 88 01 50 41 4C 56 4F 52 49 4E 98");

    // Drops whatever was logged during power-up, so that the log can be compared with the four
    // commands below.
    card_->clearLog();
    // One select and three reads at offsets 0, 120 and 240, of 120, 120 and 60 bytes: 300 in all.
    const std::vector<std::string> commands = {"00 A4 08 0C 04 DF 01 50 15", "00 B0 00 00 78", "00 B0 00 78 78", "00 B0 00 F0 3C"};
    std::string file;
    for (const std::string& c : commands) {
        const std::string answer = transmit(c);
        // The substr below counts back five characters from the end, so a shorter answer must stop
        // the test here.
        ASSERT_GE(answer.size(), 5u) << answer;
        EXPECT_EQ(answer.substr(answer.size() - 5), "90 00") << c;
        // A bare status word is 5 characters long. From a longer answer the last 6 go, the blank
        // and "90 00": "00 01 90 00" leaves "00 01".
        if (answer.size() > 5)
            file += (file.empty() ? "" : " ") + answer.substr(0, answer.size() - 6);
    }
    EXPECT_EQ(file, simtest::counting(0, 256) + " " + simtest::counting(0, 44));
    EXPECT_EQ(sim::commandTexts(card_->log()), commands);  // exactly what the client sent

    bridge_->removeCard();
    ASSERT_TRUE(waitFor(SCARD_STATE_EMPTY));  // pcscd polls: the removal shows after a moment
    EXPECT_EQ(transmit("00 A4 00 0C 02 3F 00"), "rc 0x80100069");  // SCARD_W_REMOVED_CARD
    SCardDisconnect(handle_, SCARD_LEAVE_CARD);
    // Cleared so that TearDown does not disconnect the old handle again.
    handle_ = 0;

    std::string error;
    // The new image is loaded while the reader is empty, so pcscd sees another ATR only with the
    // next insertion.
    ASSERT_TRUE(card_->load(sim::ImageBuilder().atr(sim::hex("3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A")).build(), error));
    bridge_->insertCard();
    ASSERT_TRUE(waitFor(SCARD_STATE_PRESENT));
    ASSERT_EQ(connect(protocol), SCARD_S_SUCCESS);
    EXPECT_EQ(sim::toHex(atr()), "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A");
}

TEST_F(ThroughPcscd, ExtendedLengthApduPassesUnchanged)
{
    std::string error;
    ASSERT_TRUE(card_->load(sim::ImageBuilder("pcscd-test-echo").build(), error));
    bridge_->removeCard();
    // Waiting for the empty state matters: without it the next wait could be satisfied by the old
    // card still showing as present.
    ASSERT_TRUE(waitFor(SCARD_STATE_EMPTY));
    bridge_->insertCard();
    ASSERT_TRUE(waitFor(SCARD_STATE_PRESENT));
    DWORD protocol = 0;
    ASSERT_EQ(connect(protocol), SCARD_S_SUCCESS);
    card_->clearLog();

    const std::string data = simtest::counting(0, 256) + " " + simtest::counting(0, 44);  // 300 bytes
    // The three octets 00 01 2C are the extended Lc: a zero marker, then 0x012C = 300.
    const std::string command = "80 EE 00 00 00 01 2C " + data + " 00 00";            // Le 00 00
    const std::string answer = transmit(command);
    EXPECT_EQ(answer, data + " " + simtest::counting(0xE0, 20) + " 90 00");            // 322 bytes
    const std::vector<sim::LogEntry> log = card_->log();
    // A single entry shows that no layer split the command or fetched the answer in parts.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(sim::toHex(log[0].command), command);  // the card got the 307 bytes as sent
}

struct HostileCase {
    const char* fault;
    std::string client;  // what SCardTransmit gives the client; empty: what the card sent
};

// Each round arms one fault, compares what the client gets for a select, and then repeats the
// select to show that the connection still works.
TEST_F(ThroughPcscd, MaliciousAnswersReachTheClient)
{
    DWORD protocol = 0;
    ASSERT_EQ(connect(protocol), SCARD_S_SUCCESS);
    // Selects the DF first, because the select used in the rounds names a file below it.
    ASSERT_EQ(transmit("00 A4 01 0C 02 DF 01"), "90 00");
    // The undisturbed answer: 0B counts the 11 octets after it, and 01 2C is the file's size of
    // 300. The cases below are variations of it.
    const std::string fci = "62 0B 81 02 01 2C 82 01 01 83 02 50 15";
    const char* select = "00 A4 02 00 02 50 15 00";
    // In the past-end case the length of tag 81 goes from 02 to 81 CA, that is 202, 200 more than
    // the two octets present, while the outer 0B stays. The five-octet case writes the outer
    // length 11 as 84 00 00 00 0B. Cases with an empty client text are compared with the card's
    // log.
    const HostileCase cases[] = {
        {"no-sw", fci},
        {"sw=6A82", "6A 82"},
        {"sw=6282,keep", fci + " 62 82"},
        {"raw=0102", "01 02"},
        {"spurious61=10", "61 10"},
        {"spurious6c=78", "6C 78"},
        {"tlv-past-end=200,81", "62 0B 81 81 CA 01 2C 82 01 01 83 02 50 15 90 00"},
        {"tlv-five-length", "62 84 00 00 00 0B 81 02 01 2C 82 01 01 83 02 50 15 90 00"},
        {"random=7,3", ""},
        {"overlong=3000", ""},
        {"one-byte", "62"},
        // vpcd cannot carry an empty answer: the bridge drops the connection, vpcd fails the
        // exchange, and pcsc-lite hands the client an answer of no bytes.
        {"empty", ""},
    };
    for (const HostileCase& c : cases) {
        card_->clearFaults();
        ASSERT_EQ(palvorin_sim_add_fault(slot, c.fault), PALVORIN_SIM_OK);
        const std::string got = transmit(select);
        // Read straight after the exchange, so the last log entry is the answer to this very
        // select.
        const std::string sent = sim::toHex(card_->log().back().answer);
        EXPECT_EQ(got, c.client.empty() ? sent : c.client) << c.fault;
        if (std::string(c.fault) == "empty") {
            // The card is back after a moment; the handle needs a reset.
            EXPECT_EQ(transmit(select), "rc 0x80100016");  // SCARD_E_NOT_TRANSACTED
            ASSERT_TRUE(waitFor(SCARD_STATE_PRESENT));
            DWORD active = 0;
            // A reset can fail while the card is still coming back, so it is tried up to 50 times
            // with a wait between tries. The transmit after the loop shows whether it succeeded.
            for (int i = 0; i < 50 && SCardReconnect(handle_, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, SCARD_RESET_CARD, &active) != SCARD_S_SUCCESS; ++i)
                waitFor(SCARD_STATE_PRESENT);
            // The reset lost the selected DF, which the select at the end of the round depends on.
            ASSERT_EQ(transmit("00 A4 01 0C 02 DF 01"), "90 00");
        }
        EXPECT_EQ(transmit(select), fci + " 90 00") << "after " << c.fault;  // the channel is still good
    }
}

// This reader is served by a separate program, not by the test's bridge. It needs a handle of its
// own, which TearDown does not know, so the test disconnects it itself.
TEST_F(ThroughPcscd, ViccProgramServesTheFixturesSecondReader)
{
    const std::string vicc = stateFile("reader-vicc");
    SCARDHANDLE handle = 0;
    DWORD protocol = 0;
    ASSERT_EQ(SCardConnect(context_, vicc.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &handle, &protocol), SCARD_S_SUCCESS);
    const sim::Bytes c = sim::hex("00 A4 04 00 06 D2 76 00 00 66 01 00");
    // The longest short answer: 256 data bytes and the two of the status word.
    BYTE answer[258];
    DWORD length = sizeof answer;
    ASSERT_EQ(SCardTransmit(handle, SCARD_PCI_T1, c.data(), static_cast<DWORD>(c.size()), nullptr, answer, &length), SCARD_S_SUCCESS);
    // 0F counts the 15 octets of three objects, 3 + 4 + 8. The last, tag 84, repeats the six-octet
    // name from the select command.
    EXPECT_EQ(sim::toHex(sim::Bytes(answer, answer + length)), "62 0F 82 01 38 83 02 DF 01 84 06 D2 76 00 00 66 01 90 00");
    SCardDisconnect(handle, SCARD_LEAVE_CARD);
}

}  // namespace
