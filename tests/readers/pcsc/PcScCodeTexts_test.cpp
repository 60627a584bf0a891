/*
 * Pins the tables that turn PC/SC result codes, card states and protocols into text, and the
 * sorting of failed exchanges by cause. A lookup says whether it knew the value and writes a
 * fallback text if it did not, so the tests look at both results. One test sends the texts through
 * a trace scope and reads them back from the recorder.
 */
#include "readers/pcsc/PcScCodeTexts.h"

#include "foundation/threads/CwlThInvocation.h"
#include "readers/pcsc/PcScCodes.h"

#include "support/CardTraceRecorder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Returns the text whether or not the code is known, since the fallback text is part of what is
// tested; the lookup's own result goes to known if the caller wants it.
std::string errorText(DWORD code, bool* known = nullptr)
{
    UniString out;
    const bool ok = getScardErrorText(code, out);
    if (known != nullptr)
        *known = ok;
    return out.getAnsiString();
}

} // namespace

TEST(PcScCodeTexts, ResultCodeIsFoundWithOrWithoutItsFacilityBits)
{
    bool shortKnown = false;
    bool fullKnown = false;
    const std::string expected = "SCARD_F_UNKNOWN_ERROR \nAn internal error has been detected, but the source is unknown.\n";
    // 0x14 is 0x80100014 without its upper half, and both must lead to the same entry.
    EXPECT_EQ(errorText(0x14, &shortKnown), expected);
    EXPECT_EQ(errorText(0x80100014, &fullKnown), expected);
    EXPECT_TRUE(shortKnown);
    EXPECT_TRUE(fullKnown);
}

TEST(PcScCodeTexts, ExactlyTheFiftySevenCodesHaveTexts)
{
    int known = 0;
    // Walks past both ends of the two blocks. 0x01 to 0x2F are 47 codes and 0x65 to 0x6E are 10,
    // together 57, so the count below leaves no gap inside the blocks.
    for (DWORD code = 0x80100000; code <= 0x801000FF; ++code) {
        bool ok = false;
        const std::string text = errorText(code, &ok);
        if (ok) {
            ++known;
            EXPECT_TRUE((code >= 0x80100001 && code <= 0x8010002F) || (code >= 0x80100065 && code <= 0x8010006E))
                << std::hex << code;
            EXPECT_EQ(text.back(), '\n');
        } else {
            EXPECT_EQ(text, "Unknown Error\n") << std::hex << code;
        }
    }
    EXPECT_EQ(known, 57);
    // Starts as true, so the check shows that the lookup really writes false.
    bool successKnown = true;
    EXPECT_EQ(errorText(PcSc::S_SUCCESS, &successKnown), "Unknown Error\n");
    EXPECT_FALSE(successKnown);
}

TEST(PcScCodeTexts, FourTextsKeepTheirLeadingBlank)
{
    // The blank is part of the stored text, so code that cuts out the name has to skip it first.
    for (DWORD code : {0x8010000Bu, 0x80100016u, 0x80100023u, 0x8010002Au})
        EXPECT_EQ(errorText(code).substr(0, 7), " SCARD_") << std::hex << code;
    EXPECT_EQ(errorText(0x8010000B), " SCARD_E_SHARING_VIOLATION \nThe smart card cannot be accessed because of other "
                                     "connections outstanding.\n");
    // The code next to 0x8010000B has no blank, so the blank belongs to single entries and is not
    // added by the lookup.
    EXPECT_EQ(errorText(0x8010000C).substr(0, 6), "SCARD_");
}

TEST(PcScCodeTexts, StateAndProtocolTexts)
{
    UniString text;
    EXPECT_TRUE(getScardStateText(PcSc::STATE_ABSENT, text));
    // The name and its explanation follow each other without a separator, so unlike an error text
    // this one cannot be cut at a blank.
    EXPECT_EQ(text.getAnsiString(), "SCARD_ABSENTThis value implies there is no card in \nthe reader.\n");
    EXPECT_TRUE(getScardStateText(PcSc::STATE_SPECIFIC, text));
    EXPECT_EQ(text.getAnsiString().substr(0, 14), "SCARD_SPECIFIC");
    // 7 is no known state. The text from the call before must be replaced, not left standing.
    EXPECT_FALSE(getScardStateText(7, text));
    EXPECT_EQ(text.getAnsiString(), "unknown response\n");

    EXPECT_TRUE(getScardProtocolText(PcSc::PROTOCOL_T1, text));
    EXPECT_EQ(text.getAnsiString(), "SCARD_PROTOCOL_T1\n");
    EXPECT_TRUE(getScardProtocolText(PcSc::PROTOCOL_UNDEFINED, text));
    EXPECT_EQ(text.getAnsiString(), "SCARD_PROTOCOL_UNDEFINED\n");
    // Raw is a valid protocol value but has no text, so traces show the fallback for it.
    EXPECT_FALSE(getScardProtocolText(PcSc::PROTOCOL_RAW, text));
    EXPECT_EQ(text.getAnsiString(), "unknown response\n");
}

TEST(PcScCodeTexts, TraceAndReportWriteIntoTheScope)
{
    // The recorder has to exist before the scope opens, so that it catches the lines written
    // there.
    CardTraceRecorder trace;
    {
        CwlThInvocation inv("PcScControll::getStatus");
        traceScardProtocol(&inv, PcSc::PROTOCOL_RAW);
        traceScardState(&inv, PcSc::STATE_POWERED);
        traceScardError(&inv, PcSc::W_REMOVED_CARD);
        reportScardError(&inv, "CERR_E_PCSC_CONNECT_NO_CARD", PcSc::W_REMOVED_CARD);
    }
    const std::vector<std::string> lines = trace.messages("PcScControll::getStatus");
    // Four calls but three messages: the report arrives as an error with its key, checked at the
    // end.
    ASSERT_EQ(lines.size(), 3u) << trace.allText();
    // The protocol line adds the number in brackets, which is what still tells raw (0x10000 =
    // 65536) from other values without a text.
    EXPECT_EQ(lines[0], "unknown response\n(65536)");
    EXPECT_EQ(lines[1].substr(0, 13), "SCARD_POWERED");
    const std::string removed = "SCARD_W_REMOVED_CARD \nThe smart card has been removed, so that further communication is "
                                "not possible.\n";
    EXPECT_EQ(lines[2], removed);
    EXPECT_TRUE(trace.hasError("CERR_E_PCSC_CONNECT_NO_CARD", removed));
}

// A failed exchange is the card's (taken out, reset, silent) only when the code says so; any
// other code is an error of the reader layer, which never calls the card silent.
TEST(PcScCodeTexts, AnExchangeFailureIsTheCardsOnlyWhenItsCodeSaysSo)
{
    // Reader errors are also the answer for codes nobody listed, as the last row shows: 0x801000FF
    // has no text and must not be blamed on the card.
    const struct {
        DWORD code;
        ExchangeFailure failure;
    } cases[] = {
        {0x80100069, ExchangeFailure::cardRemoved},  // SCARD_W_REMOVED_CARD
        {0x8010000C, ExchangeFailure::cardRemoved},  // SCARD_E_NO_SMARTCARD
        {0x80100068, ExchangeFailure::cardReset},    // SCARD_W_RESET_CARD
        {0x80100067, ExchangeFailure::cardReset},    // SCARD_W_UNPOWERED_CARD
        {0x80100013, ExchangeFailure::noAnswer},     // SCARD_F_COMM_ERROR
        {0x80100016, ExchangeFailure::noAnswer},     // SCARD_E_NOT_TRANSACTED
        {0x80100066, ExchangeFailure::noAnswer},     // SCARD_W_UNRESPONSIVE_CARD
        {0x8010002F, ExchangeFailure::noAnswer},     // SCARD_E_COMM_DATA_LOST
        {0x8010000A, ExchangeFailure::noAnswer},     // SCARD_E_TIMEOUT
        {0x80100008, ExchangeFailure::readerError},  // SCARD_E_INSUFFICIENT_BUFFER
        {0x80100014, ExchangeFailure::readerError},  // SCARD_F_UNKNOWN_ERROR
        {0x8010001D, ExchangeFailure::readerError},  // SCARD_E_NO_SERVICE
        {0x80100017, ExchangeFailure::readerError},  // SCARD_E_READER_UNAVAILABLE
        {0x80100003, ExchangeFailure::readerError},  // SCARD_E_INVALID_HANDLE
        {0x8010000F, ExchangeFailure::readerError},  // SCARD_E_PROTO_MISMATCH
        {0x801000FF, ExchangeFailure::readerError},  // a code without a text
    };
    for (const auto& c : cases)
        EXPECT_EQ(scardExchangeFailure(c.code), c.failure) << std::hex << c.code;
    // The two keys keep the cases apart for the user: a reader error must not be shown as a card
    // that does not answer.
    EXPECT_STREQ(exchangeFailureKey(ExchangeFailure::readerError), "CERR_E_READER_TRANSFER");
    EXPECT_STREQ(exchangeFailureKey(ExchangeFailure::noAnswer), "CERR_E_CARD_NO_ANSWER");
}
