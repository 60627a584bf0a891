/*
 * Checks two lookups keyed by card id against fixed tables: cardIdName, which yields a display
 * text, and cardIdPinNames, which yields the labels of PIN, transport PIN and PUK. Each test walks
 * its table, tags failures with the id in hex, prefills the output strings with a marker and
 * compares the returned bool as well as the strings. The strings are compared on refusal too, so
 * the tables also fix what a caller sees for an id without an entry.
 */
#include "cards/model/CardId.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Pads to eight digits, so 0x01000007 shows up in a failure as 01000007 and can be searched for in
// the tables.
std::string hexId(DWORD id)
{
    char text[16];
    // The cast gives %X the unsigned int it expects, since DWORD may be a different type of the
    // same width.
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(id));
    return text;
}

// One id with the result and text expected of cardIdName. The low 16 bits of a run-time family id
// do not alter the name: 0x81000000, 0x81001234 and 0x8100FFFF share one text, while 0x81010000 is
// refused.
struct NameCase {
    DWORD id;
    bool known;
    const char* name;
};

// Texts as the card lists carry them, misspellings included.
const NameCase nameCases[] = {
    {0x00000001, true, "Unknownd Card"},
    {0x01000007, true, "ORGA MICARDO 2.1 PSKBw (DECIPHER)"},
    {0x02000013, true, "TCOS SigG (Auth)"},
    {0x0200001C, true, "TCOS NetKey (AUTH) Cert 3."},
    {0x03000033, true, "STARCOS StarCert (DS)"},
    {0x0500003A, true, "SETCOS T-KARVO (DS)"},
    {0x07000081, true, "Swisscom TrustCert Qualified Signature"},
    {0x08000072, true, "HPC Micardo KE"},
    // TCOS 3.0 numbers its certificates in another order than TCOS 2.
    {0x09000010, true, "TCOS SigG (DS) Cert 3."},
    {0x09000011, true, "TCOS SigG (DS) Cert 1."},
    {0x09000013, true, "TCOS SigG (AUTH)"},
    {0x09000019, true, "TCOS NetKey (DS) Cert 2"},
    {0x0900001A, true, "TCOS NetKey (AUTH) Cert 3."},
    {0x0C0000B5, true, "Starcos 3.2 KE"},
    {0x0F0000E0, true, "Camerfirma (DS)"},
    {0x10001000, true, "PKCS#11Card"},
    {0x10002000, true, "PKCS#11Card"},
    {0x10003000, true, "PKCS#11Card"},
    // Modules built at run time are named by their family alone.
    {0x81000000, true, "ORGA MICARDO 2.1"},
    {0x8100FFFF, true, "ORGA MICARDO 2.1"},
    {0x81001234, true, "ORGA MICARDO 2.1"},
    {0x82000001, true, "TCOS"},
    {0x87000043, true, "Siemens CARD OS"},
    {0x8A000000, true, "ACos"},
    {0x8B000000, true, "Starcos"},
    {0x8F000000, true, "Incrypto  ES"},
    // Bits 16-23 set, families without a family name, and unknown profiles.
    {0x81010000, false, "Unknown Type"},
    {0x8101FFFF, false, "Unknown Type"},
    {0x85000000, false, "Unknown Type"},
    {0x89000000, false, "Unknown Type"},
    {0x8C000000, false, "Unknown Type"},
    {0x80000000, false, "Unknown Type"},
    {0x00000000, false, "Unknown Type"},
    {0x02000020, false, "Unknown Type"},
    {0x09000014, false, "Unknown Type"},
    {0x07000055, false, "Unknown Type"},
    {0x01000000, false, "Unknown Type"},
    {0x10000000, false, "Unknown Type"},
};

TEST(CardId, NamesOfProfilesAndFamilies)
{
    for (const NameCase& c : nameCases) {
        SCOPED_TRACE(hexId(c.id));
        // The marker proves that the call writes its output even when it returns false: a refused
        // id must leave "Unknown Type" here, not "stale".
        UniString name = "stale";
        EXPECT_EQ(cardIdName(c.id, name), c.known);
        EXPECT_EQ(name, c.name);
    }
}

// An empty label means that the lookup succeeds but the card has no such secret, which differs
// from nullptr, where the lookup itself returns false.
struct PinCase {
    DWORD id;
    const char* pin;  // nullptr: no PIN names at all (false)
    const char* transport;
    const char* puk;
};

const PinCase pinCases[] = {
    {0x01000001, "PIN2 specific", "PIN2 specific", "PUK"},
    {0x01000003, "PIN1 - BASIC", "", "PUK"},
    {0x02000010, "SigG PIN", "", ""},
    {0x02000013, "SigG PIN", "", ""},
    {0x09000012, "SigG PIN", "", ""},
    {0x07000092, "SigG PIN", "", ""},
    {0x02000014, "Card PIN", "", "PUK"},
    {0x0200001F, "Card PIN", "", "PUK"},
    {0x02000025, "Card PIN", "", "PUK"},
    {0x09000017, "Card PIN", "", "PUK"},
    {0x09000023, "Card PIN", "", "PUK"},
    {0x07000043, "Signature PIN", "Transport PIN", "Signature PUK"},
    {0x07000052, "Signature PIN", "Transport PIN", "Signature PUK"},
    {0x07000048, "Card PIN", "Transport PIN", "Card PUK"},
    {0x07000053, "Card PIN", "Transport PIN", "Card PUK"},
    {0x07000045, "Card PIN", "", "Card PUK"},
    {0x0700004E, "Card PIN", "", "Card PUK"},
    {0x07000054, "Card PIN", "", "Card PUK"},
    {0x07000064, "Card PIN", "", "Card PUK"},
    {0x07000060, "Signature PIN", "Transport PIN", ""},
    {0x07000093, "Card PIN", "", ""},
    {0x0A0000A2, "Card PIN", "", ""},
    {0x0A0000A0, "Signature PIN", "", ""},
    {0x08000070, "PIN QES", "", "Card PUK"},
    {0x08000072, "PIN home", "", "Card PUK"},
    {0x0B0000B0, "Signatur PIN", "Signatur Transport PIN", "PUK"},
    {0x0D0000C0, "Signatur PIN", "Signatur Transport PIN", "PUK"},
    {0x0C0000B5, "Globale PIN", "Auth. Transport PIN", "PUK"},
    {0x0E0000D0, "Signatur-PIN", "Signatur Transport PIN", "PUK"},
    {0x0E0000D1, "Karten-PIN", "Karten Transport PIN", "PUK"},
    {0x0F0000E0, "PIN", "Transport PIN", "PUK"},
    // Named profiles without PIN names, the unknown card and ids of no profile.
    {0x00000001, nullptr, nullptr, nullptr},
    {0x02000011, nullptr, nullptr, nullptr},
    {0x03000033, nullptr, nullptr, nullptr},
    {0x07000040, nullptr, nullptr, nullptr},
    {0x07000094 + 1, nullptr, nullptr, nullptr},
    {0x10002000, nullptr, nullptr, nullptr},
    {0x81000000, nullptr, nullptr, nullptr},
    {0x00000000, nullptr, nullptr, nullptr},
};

TEST(CardId, PinNamesOfProfiles)
{
    for (const PinCase& c : pinCases) {
        SCOPED_TRACE(hexId(c.id));
        UniString pin = "stale";
        UniString transport = "stale";
        UniString puk = "stale";
        // The pin column doubles as the expected result, so a row with a PIN label expects true
        // and a nullptr row expects false.
        EXPECT_EQ(cardIdPinNames(pin, transport, puk, c.id), c.pin != nullptr);
        // A nullptr becomes the empty string, so a failed lookup must clear the three outputs
        // instead of leaving "stale" in them.
        EXPECT_EQ(pin, c.pin ? c.pin : "");
        EXPECT_EQ(transport, c.transport ? c.transport : "");
        EXPECT_EQ(puk, c.puk ? c.puk : "");
    }
}

} // namespace
