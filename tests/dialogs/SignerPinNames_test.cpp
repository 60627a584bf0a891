// The display names of a signer's PINs by card profile.
#include "dialogs/SignerPinNames.h"

#include "cardservice/CardSignerInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs setSignerPinNames over a table of card ids and PIN references and compares the three names
// it leaves in the signer with the expected ones. Each signer starts with the names a, b and c, so
// a row that expects these letters shows that the function left them alone.
TEST(SignerPinNames, ByCardProfile)
{
    struct Case {
        int cardId;
        int pinNumber;
        const char* pin;
        const char* transportPin;
        const char* puk;
    };
    // The reference 0x82 without its bit 0x80 is 2, which gives PIN2; 0x01 has no such bit and
    // gives PIN1.
    const Case cases[] = {
        // The Orga profiles name the PIN by its reference, the local bit cleared.
        {0x1000001, 0x82, "PIN2 - specific", "PIN2 - specific", "PUK"},
        {0x1000003, 0x01, "PIN1 - BASIC", "PIN1 - BASIC", "PUK"},
        {0x7000043, 0x81, "Signature PIN", "Transport PIN", "Signature PUK"},
        {0x7000050, 0x81, "Signature PIN", "Transport PIN", "Signature PUK"},
        {0x7000052, 0x81, "Signature PIN", "Transport PIN", "Signature PUK"},
        {0x7000045, 0x81, "Card PIN", "Transport PIN", "Card PUK"},
        {0x700004C, 0x81, "Card PIN", "Transport PIN", "Card PUK"},
        {0x7000053, 0x81, "Card PIN", "Transport PIN", "Card PUK"},
        // Between and beyond the listed profiles nothing changes.
        {0x700004F, 0x81, "a", "b", "c"},
        {0x7000054, 0x81, "a", "b", "c"},
        {0x1000004, 0x81, "a", "b", "c"},
    };
    for (const Case& c : cases) {
        // The card id is traced in hex, so a failure can be matched with its row at once.
        SCOPED_TRACE(testing::Message() << std::hex << c.cardId);
        CardSignerKeyInfo signer;
        signer.cardId = c.cardId;
        signer.pinNumber = c.pinNumber;
        signer.pinName = "a";
        signer.transportPinName = "b";
        signer.pukName = "c";
        setSignerPinNames(signer);
        EXPECT_EQ(signer.pinName.getAnsiString(), c.pin);
        EXPECT_EQ(signer.transportPinName.getAnsiString(), c.transportPin);
        EXPECT_EQ(signer.pukName.getAnsiString(), c.puk);
    }
}

} // namespace
