// The TCOS 3.0 trusted channel against the simulator's "tcos30" card (through the slot handler
// and the fake PC/SC library): the card's identity and key with the run's memory store, the
// certificate commands, the device authentication and its key agreement, the failures, the
// terminal key store's refusals and what the card trace shows.
#include "cards/families/tcos/TCOS30TSmCahnnel.h"

#include "crypto/TrustedChannelKeys.h"
#include "foundation/threads/CwlThInvocation.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/ChannelBench.h"
#include "support/SmLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using channeltest::ChannelBench;
using channeltest::hexOf;
using Strings = std::vector<std::string>;

// P2 0C asks the card for no FCI, so a plain answer to this select is the status word alone. The
// stage 3 test relies on that when it expects exactly 90 00 back.
const std::string selectMf = "00 A4 00 0C 02 3F 00";
const std::string selectIdFile = "00 A4 02 0C 02 2F 02";
// With Le: its answer (the FCI) travels protected as well.
const std::string selectIdFileWithFci = "00 A4 02 04 02 2F 02 00";
// Le 00 asks for up to 256 bytes, so one command fetches a short file without its size being known
// beforehand.
const std::string readWholeFile = "00 B0 00 00 00";
const std::string selectKeyFile = "00 A4 02 0C 02 45 70";
const std::string readRecord1 = "00 B2 01 04 00";
const std::string readRecord2 = "00 B2 02 04 00";
const std::string selectSigDirectory = "00 A4 04 0C 06 D2 76 00 00 66 01";
const std::string mseAuthentication = "00 22 C1 A4 06 84 01 01 83 01 73";
const std::string getChallenge = "00 84 00 00 08";

// Order is part of the expectation: each read works on the file selected just before it. The first
// three commands fetch the identifier and the last three the card's key, which is why a run that
// finds the key in the memory store stops after the third.
const Strings stageOne = {selectMf, selectIdFile, readWholeFile, selectKeyFile, readRecord1, readRecord2};

const sim::tcos30::TestPki& pki()
{
    return sim::tcos30::testPki();
}

std::string hexOf(const sim::Bytes& bytes)
{
    return sim::toHex(bytes);
}

// Copies count bytes starting at from, or everything up to the end when count is left out or
// reaches too far. The offset must not exceed the size: the subtraction is unsigned and would
// wrap, and the range would then run past the buffer.
sim::Bytes part(const sim::Bytes& bytes, std::size_t from, std::size_t count = std::string::npos)
{
    const std::size_t n = std::min(count, bytes.size() - from);
    return sim::Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                      bytes.begin() + static_cast<std::ptrdiff_t>(from + n));
}

// The seven commands of stage 2 for these certificates.
Strings certificateCommands(const sim::Bytes& ca, const sim::Bytes& terminal)
{
    // The length bytes are fixed, so the helper fits just one size of each certificate: C4 is 196
    // bytes for the CA. The terminal certificate has 195 and goes out in two chained parts, 84
    // (132 bytes) with class 10 for "more follows", then 3F (63 bytes) with class 00, since 132 +
    // 63 = 195. In the fourth command 0E covers tag 83, its length byte and the 12 bytes of the
    // reference.
    return {"00 A4 00 0C",
            "00 22 81 B6 03 83 01 71",
            "00 2A 00 AE C4 " + hexOf(ca),
            "00 22 81 B6 0E 83 0C 00 00 00 00 44 45 54 53 43 12 01 06",
            "00 22 81 B6 03 83 01 72",
            "10 2A 00 AE 84 " + hexOf(part(terminal, 0, 132)),
            "00 2A 00 AE 3F " + hexOf(part(terminal, 132))};
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    // A text shorter than the prefix compares unequal, so it yields false without a length check
    // of its own.
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool hasKey(const TavricKey& key)
{
    SecretByteVec first;
    SecretByteVec second;
    return key.getKeyBytes(first, second);
}

std::string modulusOf(const TavricKey& key)
{
    // The result of getKeyBytes is not passed on. Callers compare the hex with a real modulus, so
    // a key without bytes shows up as a mismatch there.
    SecretByteVec modulus;
    SecretByteVec exponent;
    key.getKeyBytes(modulus, exponent);
    return hexOf(modulus);
}

// Whether any 4 consecutive bytes of the value occur in the text as hex, with or without
// blanks between the bytes.
bool showsBytesOf(const std::string& text, const sim::Bytes& value)
{
    // The window moves on by one byte, so a partial dump is found wherever it starts: a value of
    // 64 bytes gives 61 windows. A value under 4 bytes has no window and yields false, so callers
    // must make sure that the value is long enough for the answer to mean something.
    for (std::size_t i = 0; i + 4 <= value.size(); ++i) {
        const sim::Bytes window = part(value, i, 4);
        if (text.find(sim::toHex(window, true)) != std::string::npos ||
            text.find(sim::toHex(window, false)) != std::string::npos)
            return true;
    }
    return false;
}

// A channel that has run stage 1 on the bench's card, with an empty log afterwards.
struct Channel {
    // The channel works on the bench's handler and card through plain pointers, so the bench has
    // to outlive it. The tests declare the bench first, and it is therefore destroyed last.
    explicit Channel(ChannelBench& bench) : channel(bench.handler.get(), &bench.card)
    {
        // The result is left unchecked on purpose of the shared setup: some tests use a card with
        // a short identifier or without a key file, and stage 1 must not end them here. Clearing
        // the log afterwards lets each test compare the commands of the later stages alone.
        channel.session.initialWork();
        bench.clearLog();
    }
    TCOS30SessionKey& session() { return channel.session; }

    TCOS30TSmCahnnel channel;
};

} // namespace

// Runs stage 1 twice against one memory store. The first run has to read everything from the card
// and leave the key behind; the second, with new card and channel objects, may share nothing with
// the first but the store and the card itself.
TEST(TCOS30TrustedChannel, StageOneReadsTheIdentifierAndTheKeyAndTheRunKeepsTheKey)
{
    ChannelBench bench;
    CardTraceRecorder trace;
    TCOS30TSmCahnnel channel(bench.handler.get(), &bench.card);
    EXPECT_TRUE(channel.session.initialWork());
    EXPECT_EQ(bench.commands(), stageOne);
    EXPECT_EQ(hexOf(channel.session.idIcc), "D2 76 00 00 03 01 42 17");
    EXPECT_EQ(modulusOf(channel.session.pkIcc), hexOf(pki().icc.modulus()));
    EXPECT_EQ(trace.messages("TCOS30SessionKey::initialWork"),
              (Strings{"---- read IDICC", "success", "---- read PK.AUT.ICC", "success"}));
    ByteBuffer cached;
    // The store's key is the 8-byte identifier followed by five more bytes, of which the last
    // tells modulus (4D) from exponent (45). The modulus is kept with a leading 00 that the bytes
    // taken from pkIcc do not have, hence the prefix in the expected value.
    ASSERT_TRUE(bench.memory.getObject(fromHex("D2 76 00 00 03 01 42 17 00 00 00 09 4D"), cached));
    EXPECT_EQ(hexOf(cached), "00 " + hexOf(pki().icc.modulus()));
    ASSERT_TRUE(bench.memory.getObject(fromHex("D2 76 00 00 03 01 42 17 00 00 00 09 45"), cached));
    EXPECT_EQ(hexOf(cached), "01 00 01");

    // A second card object for the same card (a new recognition) takes the key from the store.
    bench.clearLog();
    // Without this the messages of the first run would still be in the list compared below.
    trace.clear();
    ChannelTestCard again(bench.handler.get(), bench.slotId);
    TCOS30TSmCahnnel second(bench.handler.get(), &again);
    EXPECT_TRUE(second.session.initialWork());
    // The identifier is still read from the card, because the lookup in the store needs it.
    // Selecting the key file and reading its two records drop out.
    EXPECT_EQ(bench.commands(), (Strings{selectMf, selectIdFile, readWholeFile}));
    EXPECT_EQ(trace.messages("TCOS30SessionKey::initialWork"),
              (Strings{"---- read IDICC", "success", "using gms", "success"}));
    EXPECT_EQ(modulusOf(second.session.pkIcc), hexOf(pki().icc.modulus()));
}

TEST(TCOS30TrustedChannel, TheIdentifierIsTheLastEightBytesOfItsDataObject)
{
    struct Row {
        const char* name;
        const char* serial;
        const char* id;
    };
    // The cases lie on both sides of the limit: of ten bytes the leading 01 02 are dropped, eight
    // are taken as they are, and seven are too few, which leaves the identifier empty instead of
    // padded.
    const Row rows[] = {
        {"ten bytes", "01 02 0A 0B 0C 0D 0E 0F 10 11", "0A 0B 0C 0D 0E 0F 10 11"},
        {"eight bytes", "0A 0B 0C 0D 0E 0F 10 11", "0A 0B 0C 0D 0E 0F 10 11"},
        {"seven bytes", "0B 0C 0D 0E 0F 10 11", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::tcos30::TestCardOptions options;
        options.serialNumber = sim::hex(row.serial);
        ChannelBench bench(options);
        CardTraceRecorder trace;
        TCOS30TSmCahnnel channel(bench.handler.get(), &bench.card);
        channel.session.initialWork();
        EXPECT_EQ(hexOf(channel.session.idIcc), row.id);
        // The key is read in every case; without an identifier it is not kept for the run.
        EXPECT_EQ(bench.commands(), stageOne);
        // The expression looks at the first character of the expected identifier, so an empty one
        // selects 0. With an identifier the store holds two objects, the modulus and the exponent.
        EXPECT_EQ(bench.memory.count(), *row.id ? 2 : 0);
        EXPECT_EQ(trace.hasMessage("unable to read idicc"), !*row.id);
    }
}

// The serial number has seven bytes, so repeating stage 1 cannot find an identifier either. Stage
// 2 carries on all the same and succeeds: the log shows the six commands of stage 1 and then the
// seven certificate commands, 13 in all.
TEST(TCOS30TrustedChannel, StageTwoRunsStageOneAgainWhileTheIdentifierIsMissing)
{
    sim::tcos30::TestCardOptions options;
    options.serialNumber = sim::hex("0B 0C 0D 0E 0F 10 11");
    ChannelBench bench(options);
    Channel channel(bench);
    // Created after the channel, so the message about the missing identifier can come only from
    // prepareChannel and not from the setup.
    CardTraceRecorder trace;
    CwlThInvocation inv("test::prepare");
    EXPECT_TRUE(channel.session().prepareChannel(&inv));
    Strings expected = stageOne;
    const Strings certificates = certificateCommands(pki().caCertificate, pki().terminalCertificate);
    expected.insert(expected.end(), certificates.begin(), certificates.end());
    EXPECT_EQ(bench.commands(), expected);
    EXPECT_TRUE(trace.hasMessage("need to read IDICC", "test::prepare")) << trace.allText();
}

TEST(TCOS30TrustedChannel, StageTwoPresentsBothCertificatesOncePerChannel)
{
    ChannelBench bench;
    Channel channel(bench);
    CardTraceRecorder trace;
    CwlThInvocation inv("test::prepare");
    EXPECT_TRUE(channel.session().prepareChannel(&inv)) << trace.allText();
    // Seven commands go out but five messages are expected below; not every command has a message
    // of its own.
    EXPECT_EQ(bench.commands(), certificateCommands(pki().caCertificate, pki().terminalCertificate));
    EXPECT_TRUE(channel.session().certificatesVerified);
    EXPECT_EQ(trace.messages("test::prepare"),
              (Strings{"---- mse verify sig/cert 71 ", "---- pso verify ca cert", "---- mse sel cert",
                       "---- pso verify Morvane cert a", "---- pso verify Morvane cert b"}));

    // certificatesVerified is set by now, so a repeated call must report success without sending
    // anything to the card.
    bench.clearLog();
    EXPECT_TRUE(channel.session().prepareChannel(&inv));
    EXPECT_TRUE(bench.commands().empty());
}

TEST(TCOS30TrustedChannel, TheCardRefusesACertificateOfAnotherKeyAndNothingFollows)
{
    const sim::tcos30::TestPki& keys = pki();
    struct Row {
        const char* name;
        sim::Bytes ca;
        sim::Bytes terminal;
        std::size_t commands;
    };
    // In both rows the certificate carries the right references and the right public key, and the
    // signing key alone is foreign. The CA certificate is refused at the third command, which
    // presents it. For the terminal certificate the card accepts the first chained part and
    // refuses the second, so all seven commands are in the log.
    const Row rows[] = {
        {"CA certificate not signed by the root key",
         sim::tcos30::makeCertificate(keys.stranger, sim::tcos30::kindCa, sim::tcos30::rootReference(),
                                      sim::tcos30::caReference(), keys.ca, sim::tcos30::caCertificateLength),
         keys.terminalCertificate, 3},
        {"terminal certificate not signed by the CA",
         keys.caCertificate,
         sim::tcos30::makeCertificate(keys.stranger, sim::tcos30::kindTerminal, sim::tcos30::caReference(),
                                      sim::tcos30::terminalReference(), keys.terminal,
                                      sim::tcos30::terminalCertificateLength),
         7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChannelBench bench;
        // The store keeps the genuine terminal key, so a failure can only stem from the replaced
        // certificate. It has to be in place before the channel is built, since the constructor
        // already reads key material from it.
        bench.useStore(sim::tcos30::keyStoreBytes(keys.terminal, row.ca, row.terminal));
        Channel channel(bench);
        CardTraceRecorder trace;
        CwlThInvocation inv("test::prepare");
        EXPECT_FALSE(channel.session().prepareChannel(&inv));
        const Strings all = certificateCommands(row.ca, row.terminal);
        // The expected log is the full list cut after the refused command, which proves that
        // nothing was sent after the refusal.
        EXPECT_EQ(bench.commands(), Strings(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(row.commands)));
        EXPECT_FALSE(channel.session().certificatesVerified);
        EXPECT_TRUE(trace.hasMessage("response (69 88) != (90 00)", "test::prepare")) << trace.allText();
    }
}

// Each row spoils the store in another way and returns the reason that the trace has to show. The
// path is part of that reason, so it can be put together only once the row has set up its bench.
TEST(TCOS30TrustedChannel, WithoutAUsableKeyStoreNoCertificateOrAuthenticationCommandIsSent)
{
    struct Row {
        const char* name;
        // Sets the store up; the reason the trace must give.
        std::function<std::string(ChannelBench&)> arrange;
    };
    const Row rows[] = {
        {"no setting",
         [](ChannelBench& bench) {
             bench.noStore();
             return std::string("no terminal key store configured");
         }},
        {"mode 0644",
         [](ChannelBench& bench) {
             const std::string path = bench.useStore(sim::tcos30::testKeyStoreBytes(), 0644);
             return "terminal key store refused: " + path + " (open to group or others, must be mode 0600)";
         }},
        {"missing file",
         [](ChannelBench& bench) {
             const std::string path = bench.dir / "absent.keys";
             bench.storeSetting.reset();
             bench.storeSetting.emplace("PALVORIN_TCOS30_KEY_STORE", path);
             return "terminal key store refused: " + path + " (No such file or directory)";
         }},
        {"cut short",
         [](ChannelBench& bench) {
             const sim::Bytes store = sim::tcos30::testKeyStoreBytes();
             // The sequence header still announces the full length while the file ends after 300
             // bytes, so the outer structure fails before any element is looked at.
             const std::string path = bench.useStore(part(store, 0, 300));
             return "terminal key store refused: " + path + " (not one DER sequence)";
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChannelBench bench;
        const std::string reason = row.arrange(bench);
        CardTraceRecorder trace;
        TCOS30TSmCahnnel channel(bench.handler.get(), &bench.card);
        // The pair is shared by the whole process and stays once filled, so this holds only if it
        // was empty when the row began. A key left by an earlier channel would hide the refused
        // store.
        EXPECT_FALSE(hasKey(TrustedChannelKeyA()));
        EXPECT_FALSE(hasKey(TrustedChannelKeyB()));
        channel.session.initialWork();
        bench.clearLog();
        CwlThInvocation inv("test::channel");
        EXPECT_FALSE(channel.session.prepareChannel(&inv));
        EXPECT_TRUE(bench.commands().empty());
        // establish is called although stage 2 failed, to show that it stops by itself. It gets as
        // far as selecting the directory and sends no authentication command.
        EXPECT_FALSE(channel.session.establish(&inv));
        EXPECT_EQ(bench.commands(), (Strings{selectSigDirectory}));
        EXPECT_TRUE(trace.hasMessage(reason, "test::channel")) << trace.allText();
        // Offset 9 is where the first key component begins: 4 bytes of sequence header, 3 for the
        // version element and 2 for the component's own tag and length. Some of the refused files
        // really contain these bytes, so the refusal must not quote them.
        EXPECT_FALSE(showsBytesOf(trace.allText(), part(sim::tcos30::testKeyStoreBytes(), 9, 64)));
    }
}

TEST(TCOS30TrustedChannel, TheFirstChannelFillsTheProcessWideKeyPairFromTheStore)
{
    ChannelBench bench;
    TCOS30TSmCahnnel channel(bench.handler.get(), &bench.card);
    SecretByteVec modulus;
    SecretByteVec exponent;
    ASSERT_TRUE(TrustedChannelKeyA().getKeyBytes(modulus, exponent));
    EXPECT_EQ(hexOf(modulus), hexOf(pki().terminal.modulus()));
    EXPECT_EQ(hexOf(exponent), "03");
    ASSERT_TRUE(TrustedChannelKeyB().getKeyBytes(modulus, exponent));
    EXPECT_EQ(hexOf(modulus), hexOf(pki().terminal.modulus()));
    // The modulus is common to the public and the private half of a pair, so one expected value
    // serves for both session keys.
    EXPECT_EQ(modulusOf(channel.session.pkIfd), hexOf(pki().terminal.modulus()));
    EXPECT_EQ(modulusOf(channel.session.skIfd), hexOf(pki().terminal.modulus()));

    // Once filled, the pair stays: another store changes only what later stages build.
    bench.useStore(sim::tcos30::keyStoreBytes(pki().stranger, pki().caCertificate, pki().terminalCertificate));
    // The new store holds the stranger's key, yet a channel built now still gets the first
    // terminal key, because its constructor takes the pair already in memory.
    TCOS30TSmCahnnel later(bench.handler.get(), &bench.card);
    EXPECT_EQ(modulusOf(TrustedChannelKeyA()), hexOf(pki().terminal.modulus()));
    EXPECT_EQ(modulusOf(later.session.pkIfd), hexOf(pki().terminal.modulus()));
}

TEST(TCOS30TrustedChannel, StageThreeAgreesTheCardsKeysAndASecuredCommandRoundTrips)
{
    ChannelBench bench;
    Channel channel(bench);
    TCOS30SessionKey& session = channel.session();
    CardTraceRecorder trace;
    CwlThInvocation inv("test::establish");
    // Called once, outside the loop: the certificates stay verified for the channel, and establish
    // can be repeated on top of them.
    ASSERT_TRUE(session.prepareChannel(&inv));

    Strings first;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        bench.clearLog();
        trace.clear();
        ASSERT_TRUE(session.establish(&inv)) << trace.allText();
        const Strings sent = bench.commands();
        ASSERT_EQ(sent.size(), 6u);
        EXPECT_EQ(Strings(sent.begin(), sent.begin() + 3),
                  (Strings{selectSigDirectory, selectSigDirectory, mseAuthentication}));
        // The data field is 16 bytes (Lc 10): 8 that change with every run and 8 fixed ones. The
        // last byte, 80, is Le and asks for the 128 bytes of the card's answer.
        EXPECT_TRUE(smtest::hasLayout(fromHex(sent[3]), "00 88 00 00 10 {8} 4D 4F 52 56 41 4E 45 30 80"));
        EXPECT_EQ(sent[4], getChallenge);
        EXPECT_TRUE(smtest::hasLayout(fromHex(sent[5]), "00 82 00 00 80 {128}"));
        EXPECT_TRUE(session.isSmActive());

        // Both sides hold the same keys ...
        SecretByteVec key;
        SecretByteVec iv;
        ASSERT_TRUE(session.kEnc.getKeyBytes(key, iv));
        EXPECT_EQ(hexOf(key), hexOf(bench.personality->lastCipherKey()));
        ASSERT_TRUE(session.mac.ka.getKeyBytes(key, iv));
        // The card holds the MAC key as one value of 16 bytes, while the session splits it: bytes
        // 0 to 7 are in ka and bytes 8 to 15 in kb.
        EXPECT_EQ(hexOf(key), hexOf(part(bench.personality->lastMacKey(), 0, 8)));
        ASSERT_TRUE(session.mac.kb.getKeyBytes(key, iv));
        EXPECT_EQ(hexOf(key), hexOf(part(bench.personality->lastMacKey(), 8, 8)));

        // ... and counters: protected commands pass the card's check and their answers ours.
        bench.clearLog();
        // The test itself switches protection on for transmit. Two commands follow so that the
        // second one also checks that both counters moved on equally during the first.
        session.smOn = true;
        ByteBuffer response;
        ASSERT_TRUE(session.transmit(&inv, fromHex(selectMf), response));
        EXPECT_EQ(hexOf(response), "90 00");
        ASSERT_TRUE(session.transmit(&inv, fromHex(selectIdFileWithFci), response));
        EXPECT_TRUE(startsWith(hexOf(response), "62 ")) << hexOf(response);
        EXPECT_NE(hexOf(response).find("83 02 2F 02"), std::string::npos) << hexOf(response);
        // The card's view after unwrapping has to be the original commands, whereas the log of the
        // wire, checked next, shows class 0C in place of 00.
        EXPECT_EQ(bench.plainCommands(), (Strings{selectMf, selectIdFileWithFci}));
        for (const std::string& wire : bench.commands())
            EXPECT_TRUE(startsWith(wire, "0C ")) << wire;
        // Has to be off again before the next round, whose establish is expected to send its
        // commands unprotected.
        session.smOn = false;

        // A second run draws new random numbers and agrees new keys.
        if (run == 0) {
            first = sent;
            // The six commands take the indexes 0 to 5, so the cipher key lands at index 6, where
            // the second round looks it up.
            first.push_back(hexOf(bench.personality->lastCipherKey()));
        } else {
            EXPECT_NE(sent[3], first[3]);
            EXPECT_NE(sent[5], first[5]);
            EXPECT_NE(hexOf(bench.personality->lastCipherKey()), first[6]);
        }
    }
}

// An RSA answer m may come back as n - m. The terminal first checks the value as it is and, when
// the hash does not match, tries the complement.
TEST(TCOS30TrustedChannel, TheCardsComplementAnswerPassesOnTheSecondCheck)
{
    sim::tcos30::TestCardOptions options;
    options.complementAnswer = true;
    ChannelBench bench(options);
    Channel channel(bench);
    CardTraceRecorder trace;
    CwlThInvocation inv("test::establish");
    ASSERT_TRUE(channel.session().prepareChannel(&inv));
    // Drops the messages of stage 2, so that the counts below cover establish alone.
    trace.clear();
    EXPECT_TRUE(channel.session().establish(&inv)) << trace.allText();
    const Strings messages = trace.messages("test::establish");
    const auto complement = std::find(messages.begin(), messages.end(), "m - n mod m =");
    ASSERT_NE(complement, messages.end()) << trace.allText();
    // The hash message has to occur once before the complement is formed and once after it: the
    // first check failed and the second was really carried out.
    EXPECT_EQ(std::count(messages.begin(), complement, "h(PRND || KICC || RNDIFD || IDIFD)"), 1);
    EXPECT_EQ(std::count(complement, messages.end(), "h(PRND || KICC || RNDIFD || IDIFD)"), 1);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "success"), 2);  // icc auth, ifd auth
}

TEST(TCOS30TrustedChannel, StageThreeFailuresEndItWhereTheyOccur)
{
    struct Row {
        const char* name;
        sim::tcos30::TestCardOptions options;
        std::string fault;  // for the simulated card; empty for none
        Strings messages;   // in this order among the stage's messages
        std::string lastCommand;
    };
    sim::tcos30::TestCardOptions noKey;
    noKey.withPublicKeyFile = false;
    // The rows end at different points. A challenge with 6 bytes of data stops the terminal's own
    // authentication. Without the card's public key its answer could not be checked, so INTERNAL
    // AUTHENTICATE is not even sent. The foreign answer, 256 hex digits or 128 bytes of 11, fails
    // the direct check and the complement, and no challenge is requested.
    const Row rows[] = {
        {"GET CHALLENGE answers 6 bytes", {}, "header=0084 times=1 raw=0102030405069000",
         {"---- ifd auth", "invalid response size 6 != 8", "failed"}, getChallenge},
        {"the card has no PK.AUT.ICC", noKey, "", {"---- icc auth", "minsing pub key icc", "failed"},
         mseAuthentication},
        {"INTERNAL AUTHENTICATE answers a foreign value", {}, "header=0088 times=1 raw=" + std::string(256, '1') + "9000",
         {"---- icc auth", "m - n mod m =", "int.auth failed resp.bytes 0:", "failed"}, "00 88 00 00 10"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChannelBench bench(row.options);
        Channel channel(bench);
        CardTraceRecorder trace;
        CwlThInvocation inv("test::establish");
        ASSERT_TRUE(channel.session().prepareChannel(&inv));
        std::string error;
        if (!row.fault.empty()) {
            // The fault is armed after stages 1 and 2 have run, so it can meet nothing but the
            // commands of stage 3.
            ASSERT_TRUE(bench.simCard().addFault(row.fault, error)) << error;
        }
        bench.clearLog();
        trace.clear();
        EXPECT_FALSE(channel.session().establish(&inv));
        EXPECT_FALSE(channel.session().isSmActive());
        const Strings sent = bench.commands();
        ASSERT_FALSE(sent.empty());
        EXPECT_TRUE(startsWith(sent.back(), row.lastCommand)) << sent.back();
        const Strings messages = trace.messages("test::establish");
        auto at = messages.begin();
        for (const std::string& expected : row.messages) {
            // Other messages may stand between the expected ones, but the order must hold. The
            // search resumes at the message just found, not behind it, so two neighbouring
            // expectations must not both fit a single message.
            at = std::find_if(at, messages.end(), [&](const std::string& m) { return startsWith(m, expected); });
            ASSERT_NE(at, messages.end()) << expected << "\n" << trace.allText();
        }
    }
}

// All stages and two protected commands run under one recorder, created before the channel so that
// reading the key store is covered too.
TEST(TCOS30TrustedChannel, TheCardTraceShowsNoKeyMaterialNorCertificate)
{
    ChannelBench bench;
    CardTraceRecorder trace;
    TCOS30TSmCahnnel channel(bench.handler.get(), &bench.card);
    TCOS30SessionKey& session = channel.session;
    CwlThInvocation inv("test::channel");
    session.initialWork();
    ASSERT_TRUE(session.prepareChannel(&inv));
    ASSERT_TRUE(session.establish(&inv)) << trace.allText();
    session.smOn = true;
    ByteBuffer response;
    ASSERT_TRUE(session.transmit(&inv, fromHex(selectMf), response));
    ASSERT_TRUE(session.transmit(&inv, fromHex(selectIdFileWithFci), response));

    const std::string text = trace.allText();
    // Guards against an empty pass: the trace must contain the messages of the key agreement
    // before the absence of secrets in it says anything.
    ASSERT_NE(text.find("h(PRND || KICC || RNDIFD || IDIFD)"), std::string::npos) << text;
    const sim::tcos30::TestPki& keys = pki();
    const sim::Bytes store = sim::tcos30::testKeyStoreBytes();
    struct Secret {
        const char* name;
        sim::Bytes value;
    };
    // The first two values are cut from the store itself: the first component starts at 9, the
    // second at 9 + 64 + 2 = 75, behind its own tag and length. The card's values are those of the
    // latest key agreement, so the list must be built after establish.
    const Secret secrets[] = {
        {"a", part(store, 9, 64)},
        {"b", part(store, 75, 64)},
        {"p", keys.terminal.primeP()},
        {"q", keys.terminal.primeQ()},
        {"d", keys.terminal.privateExponent()},
        {"CA certificate", keys.caCertificate},
        {"terminal certificate", keys.terminalCertificate},
        {"K.ICC", bench.personality->lastKeyIcc()},
        {"kEnc", bench.personality->lastCipherKey()},
        {"kMac", bench.personality->lastMacKey()},
    };
    for (const Secret& secret : secrets) {
        // An empty or very short value would pass the search below without proving anything.
        ASSERT_GE(secret.value.size(), 16u) << secret.name;
        EXPECT_FALSE(showsBytesOf(text, secret.value)) << secret.name;
    }
}
