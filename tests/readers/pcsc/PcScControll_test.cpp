/*
 * Drives PcScControll over a fake PC/SC library with a simulated card behind it and checks calls
 * from three sides: what they return, what the fake's log shows, and what the trace recorded. A
 * context is made when a list or a connect first needs one, so most tests start without creating
 * it. Failures are scripted per function, with a number of calls to let pass and a number to fail.
 * The last error outlives a call, so several tests clear it before checking that a failure leaves
 * it alone.
 */
#include "readers/pcsc/PcScControll.h"

#include "readers/pcsc/PcScCodeTexts.h"
#include "readers/pcsc/PcScCodes.h"
#include "sim/card/SimCardApi.h"
#include "sim/fakepcsc/FakePcscLibrary.h"

#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/TestRegex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using ::testing::ElementsAre;

namespace {

constexpr int simSlot = 3;
const char* const readerName = "Fake Reader 00";

// Turns the list into plain strings, so that a failed comparison prints readable names.
std::vector<std::string> names(const std::vector<UniString>& list)
{
    std::vector<std::string> out;
    for (const UniString& name : list)
        out.push_back(name.getAnsiString());
    return out;
}

// The values one argument took in the logged calls, in order ("dwPreferredProtocols" …).
std::vector<std::string> argumentValues(const std::string& log, const std::string& argument)
{
    std::vector<std::string> out;
    // A value ends at a comma, a bracket or a parenthesis: "dwShareMode=1, " gives "1" and
    // "pioSendPci=RAW(dwProtocol=0x4)" gives "RAW". The argument goes into the pattern as it is,
    // so it must not hold characters with a meaning in a regex.
    const std::regex pattern(argument + "=([^,()\\]]*)");
    for (std::sregex_iterator it(log.begin(), log.end(), pattern), end; it != end; ++it)
        out.push_back((*it)[1]);
    return out;
}

// The commands the simulated card received, as hex text.
std::vector<std::string> cardCommands()
{
    std::vector<std::string> out;
    for (size_t i = 0; i < palvorin_sim_log_size(simSlot); ++i) {
        unsigned char command[300];
        unsigned char answer[300];
        // The lengths go in as the room in the buffers and come back as the bytes written, so they
        // are set anew for each entry.
        size_t commandLength = sizeof command;
        size_t answerLength = sizeof answer;
        palvorin_sim_log_entry(simSlot, i, command, &commandLength, answer, &answerLength);
        out.push_back(toHex(ByteBuffer(command, static_cast<int>(commandLength))));
    }
    return out;
}

// The fake PC/SC library with one reader that holds the simulator's generic T=1 card.
class PcScControllOverFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.isOpen()) << fake.error();
        ASSERT_EQ(palvorin_sim_load_generic(simSlot, 0), PALVORIN_SIM_OK);
        // Starts the card's log empty, so cardCommands shows just what the test itself sent.
        palvorin_sim_clear_log(simSlot);
        reader = fake.addReader(readerName, simSlot);
    }

    // Connects the fixture's card handle to the fixture's reader, for tests that do not care about
    // the protocol.
    bool connect()
    {
        DWORD protocol = 0;
        return pcsc.cardConnect(card, readerName, protocol);
    }

    // Starts from 0, which equals S_SUCCESS, so "no error recorded" and "success recorded" look
    // the same to the tests.
    DWORD lastError()
    {
        DWORD code = 0;
        pcsc.getLastError(code);
        return code;
    }

    // Declared first because pcsc takes its path, and destroyed last, after pcsc has released its
    // context.
    FakePcscLibrary fake;
    CardTraceRecorder trace;
    PcScControll pcsc{fake.path()};
    PcScHandle card;
    int reader = 0;
};

} // namespace

TEST_F(PcScControllOverFake, ListsConnectsReadsStatusAndExchangesInsideATransaction)
{
    std::vector<UniString> readers;
    ASSERT_TRUE(pcsc.getReaderList(readers)) << trace.allText();
    EXPECT_THAT(names(readers), ElementsAre(readerName));
    EXPECT_TRUE(trace.hasMessage("last reader=Fake Reader 00", "PcScControll::getReaderList"));

    // A T=1 card refuses T=0: the second attempt connects, exclusively.
    DWORD protocol = 0;
    ASSERT_TRUE(pcsc.cardConnect(card, readerName, protocol)) << trace.allText();
    // The protocol reported is the one the second attempt got, not the one tried first.
    EXPECT_EQ(protocol, PcSc::PROTOCOL_T1);
    const std::string connects = fake.logOf("SCardConnect");
    EXPECT_THAT(argumentValues(connects, "dwPreferredProtocols"), ElementsAre("0x1", "0x2"));
    EXPECT_THAT(argumentValues(connects, "dwShareMode"), ElementsAre("1", "1"));
    // The fake hands out handles above 32 bits on purpose of this check: a handle cut to 32 bits
    // anywhere on the way would fail here.
    EXPECT_GT(static_cast<unsigned long>(card.get()), 0xFFFFFFFFul);
    EXPECT_EQ(fake.handleProtocol(card.get()), 2);
    EXPECT_TRUE(trace.hasMessage("SCARD_PROTOCOL_T1\n(2)", "PcScControll::cardConnect"));

    UniString name;
    // 99 is no real state, so the check below shows that the call wrote the value.
    DWORD state = 99;
    ByteBuffer atr;
    ASSERT_TRUE(pcsc.getStatus(card, name, state, protocol, atr)) << trace.allText();
    EXPECT_EQ(name.getAnsiString(), readerName);
    EXPECT_EQ(state, PcSc::STATE_NEGOTIABLE);
    EXPECT_EQ(protocol, PcSc::PROTOCOL_T1);
    EXPECT_EQ(toHex(atr), "3b880150414c564f52494e98");

    fake.clearLog();
    ByteBuffer response;
    ASSERT_TRUE(pcsc.sendBytesToCard(card, protocol, fromHex("00 A4 00 0C 02 3F 00"), response)) << trace.allText();
    EXPECT_EQ(toHex(response), "9000");
    // The card saw the command once and unchanged, with nothing added by the transaction around
    // it.
    EXPECT_THAT(cardCommands(), ElementsAre("00a4000c023f00"));
    EXPECT_EQ(fake.callCount("SCardBeginTransaction"), 1u);
    EXPECT_EQ(fake.callCount("SCardEndTransaction"), 1u);
    const std::string log = fake.log();
    // The transaction has to enclose the transmit; counts alone would also accept a wrong order.
    EXPECT_LT(log.find("SCardBeginTransaction"), log.find("SCardTransmit"));
    EXPECT_LT(log.find("SCardTransmit"), log.find("SCardEndTransaction"));
    EXPECT_NE(log.find("pioSendPci=T1"), std::string::npos);
    EXPECT_NE(log.find("pioRecvPci=NULL, cbRecvLength=3072"), std::string::npos) << log;

    EXPECT_TRUE(pcsc.cardDisconnect(card));
    EXPECT_FALSE(card.isSet());
    EXPECT_EQ(fake.connectionCount(), 0);
    // A second disconnect returns false, yet it is no error: the trace calls it a success and the
    // last error stays clear.
    EXPECT_FALSE(pcsc.cardDisconnect(card));
    EXPECT_TRUE(trace.hasMessage("SUCCESS : hCard already not set\n", "PcScControll::cardDisconnect"));
    EXPECT_EQ(lastError(), PcSc::S_SUCCESS);
}

TEST_F(PcScControllOverFake, ThreeProtocolMismatchesEndTheConnect)
{
    // One mismatch for each of the three protocols, so no attempt is left that could succeed.
    fake.scriptResult("SCardConnect", 0, 3, PcSc::E_PROTO_MISMATCH);
    EXPECT_FALSE(connect());
    EXPECT_THAT(argumentValues(fake.logOf("SCardConnect"), "dwPreferredProtocols"), ElementsAre("0x1", "0x2", "0x4"));
    EXPECT_EQ(lastError(), PcSc::E_PROTO_MISMATCH);
    // Three failed attempts lead to one reported error, not three.
    EXPECT_THAT(trace.codes("PcScControll::cardConnect"), ElementsAre("CERR_E_PCSC_CONNECT"));
    EXPECT_TRUE(trace.hasMessage("ERROR : cardConnect\n", "PcScControll::cardConnect"));
    EXPECT_FALSE(card.isSet());
}

TEST_F(PcScControllOverFake, RawProtocolComesBackAsTheWindowsValue)
{
    // T=0 and T=1 fail, so the third attempt, with 0x4, connects.
    fake.scriptResult("SCardConnect", 0, 2, PcSc::E_PROTO_MISMATCH);
    DWORD protocol = 0;
    ASSERT_TRUE(pcsc.cardConnect(card, readerName, protocol)) << trace.allText();
    // pcsc-lite uses 4 for raw and Windows 0x10000 (65536). Callers see the Windows value, here
    // and from getStatus below.
    EXPECT_EQ(protocol, PcSc::PROTOCOL_RAW);
    EXPECT_TRUE(trace.hasMessage("unknown response\n(65536)", "PcScControll::cardConnect"));

    UniString name;
    DWORD state = 0;
    ByteBuffer atr;
    ASSERT_TRUE(pcsc.getStatus(card, name, state, protocol, atr));
    EXPECT_EQ(protocol, PcSc::PROTOCOL_RAW);
    ByteBuffer response;
    EXPECT_TRUE(pcsc.sendBytesToCard(card, protocol, fromHex("00 A4 00 0C 02 3F 00"), response));
    // On the way out the value is turned back: 65536 from the caller reaches the library as 4.
    EXPECT_NE(fake.log().find("pioSendPci=RAW(dwProtocol=0x4)"), std::string::npos) << fake.log();
}

TEST_F(PcScControllOverFake, ConnectFailuresAreReportedByKind)
{
    // One failing result of SCardConnect, the error key it must be reported under, and whether it
    // is kept as the last error.
    struct Case {
        DWORD rv;
        const char* code;
        bool recordsLastError;
    };
    const Case cases[] = {
        {PcSc::W_REMOVED_CARD, "CERR_E_PCSC_CONNECT_NO_CARD", false},
        {PcSc::E_SHARING_VIOLATION, "CERR_E_PCSC_CONNECT_SHARING", false},
        {PcSc::E_NO_SMARTCARD, "CERR_E_PCSC_CONNECT", true},
        {PcSc::E_TIMEOUT, "CERR_E_PCSC_CONNECT", true},
    };
    for (const Case& c : cases) {
        // Cleared for each case, because two of the codes must leave it at success and would
        // otherwise show the value of an earlier case.
        pcsc.clearLastError();
        trace.clear();
        // One failure is enough to end the connect: the next protocol is tried after a mismatch,
        // not after these codes.
        fake.scriptResult("SCardConnect", 0, 1, c.rv);
        EXPECT_FALSE(connect()) << c.code;
        EXPECT_THAT(trace.codes(), ElementsAre(c.code)) << std::hex << c.rv;
        UniString text;
        getScardErrorText(c.rv, text);
        EXPECT_TRUE(trace.hasError(c.code, text.getAnsiString())) << trace.allText();
        EXPECT_EQ(lastError(), c.recordsLastError ? c.rv : PcSc::S_SUCCESS) << std::hex << c.rv;
        // In cardConnect this message marks the codes that are not kept as the last error.
        EXPECT_EQ(trace.hasMessage("valid ERROR", "PcScControll::cardConnect"), !c.recordsLastError);
        EXPECT_FALSE(card.isSet());
    }

    // The real conditions behind two of them: another connection holds the card, and no card.
    PcScControll other(fake.path());
    // The second controller holds the card exclusively through its own context, so the first one
    // meets a real sharing violation instead of a scripted one.
    PcScHandle otherCard;
    DWORD protocol = 0;
    ASSERT_TRUE(other.cardConnect(otherCard, readerName, protocol));
    pcsc.clearLastError();
    trace.clear();
    EXPECT_FALSE(connect());
    EXPECT_TRUE(trace.hasCode("CERR_E_PCSC_CONNECT_SHARING"));
    EXPECT_EQ(lastError(), PcSc::S_SUCCESS);
    // Frees the reader, so that the next connect fails for the missing card and not for the
    // sharing again.
    other.cardDisconnect(otherCard);

    palvorin_sim_remove(simSlot);
    EXPECT_FALSE(connect());
    EXPECT_EQ(lastError(), PcSc::E_NO_SMARTCARD);
}

TEST_F(PcScControllOverFake, EmptyReaderNameOrMissingContextConnectsNothing)
{
    DWORD protocol = 99;
    EXPECT_FALSE(pcsc.cardConnect(card, UniString(), protocol));
    // The protocol is written even by a call that fails at once, so a caller's own value does not
    // survive.
    EXPECT_EQ(protocol, PcSc::PROTOCOL_T0);
    // The name is checked before a context is made, so an empty one costs no call to the service.
    EXPECT_EQ(fake.callCount("SCardEstablishContext"), 0u);

    // -1 sets no end to the failures: the connect here and the list further down both need a
    // context and get none.
    fake.scriptResult("SCardEstablishContext", 0, -1, PcSc::E_NO_SERVICE);
    EXPECT_FALSE(connect());
    EXPECT_EQ(fake.callCount("SCardConnect"), 0u);
    EXPECT_TRUE(trace.hasCode("CERR_E_PCSC_CREATE_HCONTEXT", "PcScControll::createHContext"));
    EXPECT_EQ(lastError(), PcSc::E_NO_SERVICE);

    std::vector<UniString> readers;
    EXPECT_FALSE(pcsc.getReaderList(readers));
    // The list reports the missing context under its own key with CERR_I, next to the CERR_E of
    // createHContext.
    EXPECT_TRUE(trace.hasCode("CERR_I_PCSC_CREATE_HCONTEXT", "PcScControll::getReaderList"));
}

TEST_F(PcScControllOverFake, ReaderListIsSplitInsideTheReturnedLength)
{
    struct Case {
        std::string bytes;
        std::vector<std::string> names;
    };
    // An empty name ends the list once a name was read, so "B" in the first row is not reached. An
    // empty name at the very start is skipped instead, as the last row shows. Equal names are both
    // kept.
    const Case cases[] = {
        {std::string("A\0\0B\0\0", 6), {"A"}},
        {std::string("A\0B", 3), {"A", "B"}},  // no closing zeros: nothing is read past the length
        {std::string("Reader 1\0Reader 1\0\0", 19), {"Reader 1", "Reader 1"}},
        {std::string("\0A\0\0", 4), {"A"}},
    };
    for (const Case& c : cases) {
        // Sets the raw bytes and their length in place of the list the fake would build, since its
        // own list is well formed.
        fake.setReaderListBytes(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
        std::vector<UniString> readers;
        EXPECT_TRUE(pcsc.getReaderList(readers)) << c.bytes.size();
        EXPECT_EQ(names(readers), c.names);
    }

    trace.clear();
    // Two zeros and no name: the library call succeeds, but the result counts as no reader and the
    // list fails.
    const std::string noName("\0\0", 2);
    fake.setReaderListBytes(reinterpret_cast<const unsigned char*>(noName.data()), noName.size());
    std::vector<UniString> readers;
    EXPECT_FALSE(pcsc.getReaderList(readers));
    EXPECT_THAT(trace.formats("PcScControll::getReaderList"), ElementsAre("CERR_I_NO_READER_SYSTEM"));
}

TEST_F(PcScControllOverFake, NoReadersAndFailingListsAreReported)
{
    fake.removeReader(reader);  // pcsc-lite answers an empty list with SCARD_E_NO_READERS_AVAILABLE
    std::vector<UniString> readers;
    EXPECT_FALSE(pcsc.getReaderList(readers));
    EXPECT_THAT(trace.codes("PcScControll::getReaderList"), ElementsAre("CERR_I_NO_READER_SYSTEM"));
    EXPECT_TRUE(trace.hasMessage("ERROR get_reader_list\n"));
    // Having no reader is kept as the last error although it is reported with an information key.
    EXPECT_EQ(lastError(), PcSc::E_NO_READERS_AVAILABLE);

    trace.clear();
    fake.addReader(readerName, simSlot);
    // Fails the first of the two calls, the one that asks for the length; the second fetches the
    // names.
    fake.scriptResult("SCardListReaders", 0, 1, PcSc::E_NO_SERVICE);
    EXPECT_FALSE(pcsc.getReaderList(readers));
    EXPECT_THAT(trace.codes("PcScControll::getReaderList"), ElementsAre("CERR_E_PCSC_LIST_READERS"));
    EXPECT_EQ(lastError(), PcSc::E_NO_SERVICE);

    // A failure of the second call leaves the last error alone.
    trace.clear();
    pcsc.clearLastError();
    // Lets the length query pass and fails the call after it.
    fake.scriptResult("SCardListReaders", 1, 1, PcSc::E_INSUFFICIENT_BUFFER);
    EXPECT_FALSE(pcsc.getReaderList(readers));
    EXPECT_TRUE(trace.hasCode("CERR_E_PCSC_LIST_READERS"));
    EXPECT_EQ(lastError(), PcSc::S_SUCCESS);
    // The list is empty after a failure, so no names from an earlier call stay in it.
    EXPECT_TRUE(readers.empty());
}

// pcscd ends and starts again (a restart, a package update): the old context answers
// SCARD_E_NO_SERVICE for ever, so the list releases it and the next list establishes a new one.
// While the service is away no context can be had; once back, the new context lists the reader.
// Until a list with readers, "no readers" also takes a new context; after it, no longer.
TEST_F(PcScControllOverFake, ALostServiceGetsANewContextAtTheNextList)
{
    std::vector<UniString> readers;
    // This list with a reader settles the context, so its release further down comes from the lost
    // service and not from a missing reader.
    ASSERT_TRUE(pcsc.getReaderList(readers));
    ASSERT_TRUE(connect());
    // The handle of the first context as the log prints it, for telling it from the later one.
    const std::string first = argumentValues(fake.logOf("SCardListReaders"), "hContext").at(0);

    fake.stopService();
    fake.clearLog();
    EXPECT_FALSE(pcsc.getReaderList(readers));
    EXPECT_EQ(lastError(), PcSc::E_NO_SERVICE);
    // The whole log is compared: one failing list, one release and no new context within the same
    // call. The release fails as well, but the context is given up all the same.
    EXPECT_EQ(fake.log(), "SCardListReaders(hContext=" + first +
                              ", mszGroups=NULL, mszReaders=NULL, pcchReaders=0) -> 0x8010001D\n"
                              "SCardReleaseContext(hContext=" + first + ") -> 0x8010001D\n");
    EXPECT_TRUE(trace.hasMessage("service lost: context released, a new one at the next call",
                                 "PcScControll::getReaderList"));
    EXPECT_EQ(fake.contextCount(), 0);

    // No service yet: each list tries a new context.
    fake.clearLog();
    EXPECT_FALSE(pcsc.getReaderList(readers));
    EXPECT_FALSE(pcsc.getReaderList(readers));
    // Two lists, two attempts to get a context, and none of them reaches SCardListReaders.
    EXPECT_EQ(fake.callCount("SCardEstablishContext"), 2u);
    EXPECT_EQ(fake.callCount("SCardListReaders"), 0u);

    // Back without the reader: the context made then is given up as well.
    fake.removeReader(reader);
    fake.startService();
    fake.clearLog();
    EXPECT_FALSE(pcsc.getReaderList(readers));
    // This context has not listed a reader yet, so "no readers" is reason enough to drop it and
    // try a new one next time.
    EXPECT_EQ(fake.callCount("SCardReleaseContext"), 1u);
    EXPECT_EQ(fake.contextCount(), 0);

    // The reader is back: a new context lists it, and the card connects on that context.
    reader = fake.addReader(readerName, simSlot);
    fake.clearLog();
    ASSERT_TRUE(pcsc.getReaderList(readers));
    EXPECT_THAT(names(readers), ElementsAre(readerName));
    EXPECT_EQ(fake.callCount("SCardEstablishContext"), 1u);
    const std::string second = argumentValues(fake.logOf("SCardListReaders"), "hContext").at(0);
    EXPECT_NE(second, first);
    PcScHandle fresh;
    DWORD protocol = 0;
    ASSERT_TRUE(pcsc.cardConnect(fresh, readerName, protocol));
    // Both attempts of the connect run on the context of the list, so no further one was made for
    // connecting.
    EXPECT_THAT(argumentValues(fake.logOf("SCardConnect"), "hContext"), ::testing::Each(second));  // T=0, then T=1
    EXPECT_TRUE(pcsc.cardDisconnect(fresh));
    // The result is not checked: the handle belongs to the service that stopped. The call just
    // clears it.
    pcsc.cardDisconnect(card);  // the old connection: gone with its service

    // With the service there, "no readers" keeps the context.
    fake.removeReader(reader);
    fake.clearLog();
    EXPECT_FALSE(pcsc.getReaderList(readers));
    EXPECT_EQ(lastError(), PcSc::E_NO_READERS_AVAILABLE);
    // The same answer as before now keeps the context, because it has listed a reader in the
    // meantime. Releasing it here would end what else runs on it.
    EXPECT_EQ(fake.callCount("SCardReleaseContext"), 0u);
    EXPECT_EQ(fake.contextCount(), 1);
}

TEST_F(PcScControllOverFake, StatusLengthsOutsideTheBufferLeaveTheFieldsEmpty)
{
    ASSERT_TRUE(connect());
    // The fake reports these lengths whatever it wrote. 0 means nothing to read, and 1000 and 5000
    // must not be used to read past the buffers.
    for (long length : {0L, 1000L, 5000L}) {
        fake.setReportedLength("SCardStatus:reader", length);
        fake.setReportedLength("SCardStatus:atr", length);
        // Name and ATR start filled, so the checks show that they are emptied and not just left
        // alone.
        UniString name("old");
        DWORD state = 99;
        DWORD protocol = 0;
        ByteBuffer atr = fromHex("3B");
        // The call still succeeds, since state and protocol do not depend on the two lengths.
        EXPECT_TRUE(pcsc.getStatus(card, name, state, protocol, atr)) << length;
        EXPECT_TRUE(name.isEmpty()) << length;
        EXPECT_TRUE(atr.isEmpty()) << length;
        EXPECT_EQ(protocol, PcSc::PROTOCOL_T1);
    }
}

TEST_F(PcScControllOverFake, StatusOfARemovedCardRecordsNoLastError)
{
    ASSERT_TRUE(connect());
    fake.removeCard(reader);
    UniString name;
    DWORD state = 0;
    DWORD protocol = 0;
    ByteBuffer atr;
    EXPECT_FALSE(pcsc.getStatus(card, name, state, protocol, atr));
    EXPECT_TRUE(trace.hasMessage("RETURN SCARD_W_REMOVED_CARD", "PcScControll::getStatus"));
    // A removed card is reported under the same key as in a connect, and like there it is not kept
    // as the last error.
    EXPECT_TRUE(trace.hasCode("CERR_E_PCSC_CONNECT_NO_CARD", "PcScControll::getStatus"));
    EXPECT_EQ(lastError(), PcSc::S_SUCCESS);

    // Any other failure does record it.
    fake.scriptResult("SCardStatus", 0, 1, PcSc::E_READER_UNAVAILABLE);
    EXPECT_FALSE(pcsc.getStatus(card, name, state, protocol, atr));
    // In getStatus this message comes with a code that is kept, unlike in cardConnect, where it
    // marks those that are not.
    EXPECT_TRUE(trace.hasMessage("valid ERROR", "PcScControll::getStatus"));
    EXPECT_EQ(lastError(), PcSc::E_READER_UNAVAILABLE);

    // Without a connection nothing is asked.
    PcScHandle none;
    // Compared as a difference, because the two calls above are already counted.
    const unsigned long calls = fake.callCount("SCardStatus");
    EXPECT_FALSE(pcsc.getStatus(none, name, state, protocol, atr));
    EXPECT_EQ(fake.callCount("SCardStatus"), calls);
}

TEST_F(PcScControllOverFake, BeginOrTransmitFailuresFailTheExchangeAnEndFailureKeepsTheAnswer)
{
    ASSERT_TRUE(connect());
    const ByteBuffer select = fromHex("00 A4 00 0C 02 3F 00");

    // The card answers a wrong PIN with 63 C2, then the transaction does not end cleanly (the
    // card pulled or reset just after its answer, the service gone): the answer stands, the
    // failure after it is traced, and nothing calls the exchange failed.
    const DWORD afterTheAnswer[] = {PcSc::E_NOT_TRANSACTED, PcSc::W_REMOVED_CARD, PcSc::W_RESET_CARD,
                                    PcSc::E_NO_SERVICE};
    for (const DWORD code : afterTheAnswer) {
        SCOPED_TRACE(code);
        ByteBuffer response;
        // The right PIN first, so that each pass starts with full tries. The digit after 63 C is
        // the number of tries left; without this step the second pass would get 63 C1 instead of
        // 63 C2.
        ASSERT_TRUE(pcsc.sendBytesToCard(card, PcSc::PROTOCOL_T1, fromHex("00 20 00 01 04 30 30 30 30"), response));
        ASSERT_EQ(toHex(response), "9000");  // the PIN's tries full again
        trace.clear();
        fake.scriptResult("SCardEndTransaction", 0, 1, code);
        EXPECT_TRUE(pcsc.sendBytesToCard(card, PcSc::PROTOCOL_T1, fromHex("00 20 00 01 04 39 39 39 39"), response));
        EXPECT_EQ(toHex(response), "63c2");
        EXPECT_EQ(lastError(), PcSc::S_SUCCESS);
        // This message writes the code as a signed number: 0x80100016 appears as -2146435050. The
        // transmit message further down writes its code unsigned.
        EXPECT_TRUE(trace.hasMessage("ERROR SCardEndTransaction, ret=" + std::to_string(static_cast<int>(code))));
        UniString text;
        getScardErrorText(code, text);
        EXPECT_TRUE(trace.hasMessage(text.getAnsiString()));
        // No error key may appear, because a caller that took the exchange for failed might send
        // the PIN again and use up another try.
        EXPECT_TRUE(trace.codes().empty()) << trace.allText();
    }
    EXPECT_NE(fake.logOf("SCardTransmit").find("recv=63 C2"), std::string::npos) << fake.log();
    ByteBuffer response;

    // A failing begin sends nothing and ends nothing.
    pcsc.clearLastError();
    fake.clearLog();
    fake.scriptResult("SCardBeginTransaction", 0, 1, PcSc::W_RESET_CARD);
    EXPECT_FALSE(pcsc.sendBytesToCard(card, PcSc::PROTOCOL_T1, select, response));
    // Without the transaction another program could get in between, so the command is not sent at
    // all.
    EXPECT_EQ(fake.callCount("SCardTransmit"), 0u);
    EXPECT_EQ(fake.callCount("SCardEndTransaction"), 0u);
    EXPECT_EQ(lastError(), PcSc::W_RESET_CARD);

    // A failing transmit still ends the transaction.
    fake.clearLog();
    fake.scriptResult("SCardTransmit", 0, 1, PcSc::W_REMOVED_CARD);
    EXPECT_FALSE(pcsc.sendBytesToCard(card, PcSc::PROTOCOL_T1, select, response));
    // Leaving the transaction open would keep other programs from the card.
    EXPECT_EQ(fake.callCount("SCardEndTransaction"), 1u);
    EXPECT_EQ(lastError(), PcSc::W_REMOVED_CARD);
    // 2148532329 is 0x80100069, the code for a removed card.
    EXPECT_TRUE(trace.hasMessage("ERROR SCardTransmit 2148532329, dw_active_protocol=2  "));

    // An answer said to be longer than the buffer is cut to the buffer.
    fake.setReportedLength("SCardTransmit", 5000);
    EXPECT_TRUE(pcsc.sendBytesToCard(card, PcSc::PROTOCOL_T1, select, response));
    // 5000 is reported, but just the bytes of the buffer are taken; the call still counts as a
    // success.
    EXPECT_EQ(response.size(), PcScControll::receiveBufferSize);
}

TEST_F(PcScControllOverFake, ExchangeUsesTheStructureOfItsProtocol)
{
    ASSERT_TRUE(connect());
    struct Case {
        DWORD protocol;
        const char* pci;
    };
    // 0 is no protocol and 3 has the bits of both T=0 and T=1; both are sent as T=1.
    const Case cases[] = {{0, "T1"}, {PcSc::PROTOCOL_T0, "T0"}, {PcSc::PROTOCOL_T1, "T1"},
                          {3, "T1"}, {PcSc::PROTOCOL_RAW, "RAW"}};
    for (const Case& c : cases) {
        fake.clearLog();
        ByteBuffer response;
        // The result is not checked, since the card speaks T=1 and the other protocols are tried
        // just to see which structure is passed.
        pcsc.sendBytesToCard(card, c.protocol, fromHex("00 A4 00 0C 02 3F 00"), response);
        EXPECT_THAT(argumentValues(fake.logOf("SCardTransmit"), "pioSendPci"),
                    ElementsAre(c.pci))
            << c.protocol;
    }

    PcScHandle none;
    ByteBuffer response;
    fake.clearLog();
    EXPECT_FALSE(pcsc.sendBytesToCard(none, PcSc::PROTOCOL_T1, fromHex("00 A4 00 0C 02 3F 00"), response));
    EXPECT_TRUE(trace.hasMessage("ERROR (hCard == 0)\n", "PcScControll::sendBytesToCard"));
    // The handle is checked before the transaction begins.
    EXPECT_EQ(fake.callCount("SCardBeginTransaction"), 0u);
}

TEST_F(PcScControllOverFake, ControlCallsGiveExactlyWhatTheReaderReturned)
{
    ASSERT_TRUE(connect());
    const ByteBuffer ten = fromHex("01 02 03 04 05 06 07 08 09 0A");
    fake.addControlAnswer(reader, 0x42330001, ten.data(), ten.size(), 0);
    ByteBuffer output;
    ASSERT_TRUE(pcsc.sendBytesToReader(card, 0x42330001, fromHex("AA BB"), output));
    // Ten bytes came back into room for 1024, and the output has to be ten bytes long, not the
    // size of the buffer.
    EXPECT_EQ(output, ten);
    EXPECT_NE(fake.logOf("SCardControl").find("send=AA BB, cbSendLength=2, cbRecvLength=1024"), std::string::npos)
        << fake.log();

    // No bytes and a failing code, so the call fails although the feature exists.
    fake.addControlAnswer(reader, 0x42330001, nullptr, 0, PcSc::E_TIMEOUT);
    EXPECT_FALSE(pcsc.sendBytesToReader(card, 0x42330001, ByteBuffer(), output));
    EXPECT_EQ(lastError(), PcSc::E_TIMEOUT);
    // 2148532234 is 0x8010000A. The text follows the number together with its own line breaks,
    // hence the break before the final blanks.
    EXPECT_TRUE(trace.hasMessage("ERROR SCardControl 2148532234/SCARD_E_TIMEOUT \nThe user-specified timeout value "
                                 "has expired.\n  "))
        << trace.allText();
}

TEST_F(PcScControllOverFake, FeatureRequestTakesTheWellFormedFeatures)
{
    ASSERT_TRUE(connect());
    // Verify direct, a two-byte value, tag 0x12, modify direct, tag 0 and a feature of tag 11.
    const ByteBuffer features =
        fromHex("06 04 42 33 00 06  05 02 AB CD  12 04 42 33 00 12  07 04 42 33 00 07  00 04 00 00 00 01"
                "  0B 04 42 33 00 0B");
    fake.setFeatureBytes(reader, features.data(), features.size());
    ObjList<PcScReaderFeature> list;
    ASSERT_TRUE(pcsc.featureRequest(card, list)) << trace.allText();
    // Three of the six entries are taken: tag 5 has a value of 2 bytes instead of 4, tag 0x12 is
    // 18 and thus above 11, and tag 0 is no feature. An entry that is left out does not stop the
    // reading of those after it.
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.at(0)->tag, 6);
    // The four value bytes are read with the highest first: 42 33 00 06 gives 0x42330006.
    EXPECT_EQ(list.at(0)->controlCode, 0x42330006u);
    EXPECT_EQ(list.at(1)->tag, 7);
    EXPECT_EQ(list.at(1)->controlCode, 0x42330007u);
    EXPECT_EQ(list.at(2)->tag, 11);
    EXPECT_NE(fake.logOf("SCardControl").find("dwControlCode=0x42000D48, send=NULL, cbSendLength=0"),
              std::string::npos)
        << fake.log();
    const std::vector<std::string> lines = trace.messages("PcScControll::featureRequest");
    EXPECT_THAT(lines, ::testing::Contains("42330006 FEATURE_VERIFY_PIN_DIRECT"));
    // Features the reader does not offer are traced too, with code 0.
    EXPECT_THAT(lines, ::testing::Contains("00000000 FEATURE_VERIFY_PIN_START"));
    // Eight hex digits come before " FEATURE_", so it is found at position 8. There is one such
    // line for each tag from 1 to 11, offered or not.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find(" FEATURE_") == 8; }),
              11);

    // Nothing that parses as a TLV: the request fails.
    fake.setFeatureBytes(reader, nullptr, 0);
    EXPECT_FALSE(pcsc.featureRequest(card, list));
    // The three features of the call before must be gone.
    EXPECT_EQ(list.count(), 0);
    EXPECT_THAT(trace.formats("PcScControll::featureRequest"), ElementsAre("invalid response"));
}

TEST_F(PcScControllOverFake, ContextsAreReleasedOnceAndAnUnsetOneIsFine)
{
    // Deleting a context that was not made succeeds without a call to the library, so callers need
    // not ask first.
    EXPECT_TRUE(pcsc.deleteHContext());
    EXPECT_TRUE(trace.hasMessage("SUCCESS : card not connected\n", "PcScControll::deleteHContext"));
    EXPECT_EQ(fake.callCount("SCardReleaseContext"), 0u);

    ASSERT_TRUE(pcsc.createHContext());
    ASSERT_TRUE(pcsc.createHContext());  // the first one is released before the new one
    // Two successful creations leave one context, so calling it again leaks nothing.
    EXPECT_EQ(fake.contextCount(), 1);

    fake.scriptResult("SCardReleaseContext", 0, 1, PcSc::E_INVALID_HANDLE);
    trace.clear();
    EXPECT_FALSE(pcsc.deleteHContext());
    EXPECT_EQ(lastError(), PcSc::E_INVALID_HANDLE);
    const std::vector<std::string> lines = trace.messages("PcScControll::deleteHContext");
    // A failed release does not cut the trace short: the error stands in the second line and the
    // closing line still comes.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "ERROR fSCardReleaseContext\n");
    EXPECT_EQ(lines[3], "Erfolg : card freigegeben\n");
    EXPECT_TRUE(pcsc.deleteHContext());  // the context was cleared anyway
}

TEST_F(PcScControllOverFake, DestructionReleasesTheContext)
{
    {
        // Lives in a block of its own, so that its destructor has run before the count is taken
        // again.
        PcScControll own(fake.path());
        ASSERT_TRUE(own.createHContext());
        EXPECT_EQ(fake.contextCount(), 1);
    }
    EXPECT_EQ(fake.contextCount(), 0);
}

TEST(PcScControll, WithoutTheLibraryNoContextIsCreated)
{
    CardTraceRecorder trace;
    // Making the object does not fail on a wrong path; the library is loaded when a context is
    // first needed, and the failure shows there.
    PcScControll pcsc("/nonexistent/libpalvorin-no-pcsc.so.1");
    EXPECT_FALSE(pcsc.createHContext());
    EXPECT_THAT(trace.formats("PcScControll::createHContext"), ElementsAre("CERR_I_PCSC_DLL_LOAD"));
    EXPECT_TRUE(trace.hasMessage("failed", "ScBaseDll::loadDll"));

    std::vector<UniString> readers;
    // The list tries the context again by itself and fails under its own key, without touching a
    // library function.
    EXPECT_FALSE(pcsc.getReaderList(readers));
    EXPECT_TRUE(trace.hasCode("CERR_I_PCSC_CREATE_HCONTEXT", "PcScControll::getReaderList"));
}

TEST(PcScControll, WithoutSCardControlTheFeatureRequestFails)
{
    // Uses a variant of the fake that lacks SCardControl, which is why this test does not use the
    // fixture.
    FakePcscLibrary fake(FakePcscLibrary::noControlPath());
    ASSERT_TRUE(fake.isOpen()) << fake.error();
    ASSERT_EQ(palvorin_sim_load_generic(simSlot, 0), PALVORIN_SIM_OK);
    fake.addReader(readerName, simSlot);
    PcScControll pcsc(fake.path());
    PcScHandle card;
    DWORD protocol = 0;
    // The missing function does not stop the library from loading, and connecting works without
    // it.
    ASSERT_TRUE(pcsc.cardConnect(card, readerName, protocol));
    ObjList<PcScReaderFeature> list;
    EXPECT_FALSE(pcsc.featureRequest(card, list));
    DWORD code = 0;
    EXPECT_TRUE(pcsc.getLastError(code));
    // There is no result from the library to pass on, so the failure is recorded as an unknown
    // error and not left at success.
    EXPECT_EQ(code, PcSc::F_UNKNOWN_ERROR);
}
