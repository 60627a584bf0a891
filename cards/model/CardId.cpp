/*
 * Translates a card id into display text from constant tables: one for the card or module itself,
 * one for its PIN, transport PIN and PUK. The name lookup tries the exact id first and falls back
 * to the family of modules built at run time. The PIN lookup demands an exact profile and then
 * searches a table of id ranges. Nothing is cached or changed between calls, so the functions may
 * be called in whatever order suits the caller.
 */
#include "cards/model/CardId.h"

#include <cstddef>

namespace {

// One row type for two tables that are searched differently: profileNames is compared with the
// whole id, familyNames with an id whose lower 16 bits have been cleared. A family row with a
// nonzero lower half could therefore not be found.
struct ProfileName {
    DWORD cardId;
    const char* name;
};

// Known profiles.
constexpr ProfileName profileNames[] = {
    {0x00000001, "Unknownd Card"},
    {0x01000001, "ORGA MICARDO 2.1 (DS)"},
    {0x01000002, "ORGA MICARDO 2.1 (AUTH)"},
    {0x01000003, "ORGA MICARDO 2.1 (KE)"},
    {0x01000004, "ORGA MICARDO 2.1 PSKBw (DS)"},
    {0x01000005, "ORGA MICARDO 2.1 PSKBw (AUTH)"},
    {0x01000006, "ORGA MICARDO 2.1 PSKBw (KE)"},
    {0x01000007, "ORGA MICARDO 2.1 PSKBw (DECIPHER)"},
    {0x01000008, "ORGA MICARDO 2.1 T-Brim"},
    {0x01000009, "ORGA MICARDO 2.1 PSKBw (WL)"},
    {0x02000010, "TCOS SigG (DS)"},
    {0x02000011, "TCOS SigG (DS) Cert 2."},
    {0x02000012, "TCOS SigG (DS) Cert 3."},
    {0x02000013, "TCOS SigG (Auth)"},
    {0x02000014, "TCOS NetKey (DS)"},
    {0x02000015, "TCOS NetKey (AUTH)"},
    {0x02000016, "TCOS NetKey (ENC)"},
    {0x02000017, "TCOS NetKey (DS) Cert 1."},
    {0x02000018, "TCOS NetKey (DS) Cert 2."},
    {0x02000019, "TCOS NetKey (DS) Cert 3."},
    {0x0200001A, "TCOS NetKey (AUTH) Cert 1."},
    {0x0200001B, "TCOS NetKey (AUTH) Cert 2."},
    {0x0200001C, "TCOS NetKey (AUTH) Cert 3."},
    {0x0200001D, "TCOS NetKey (ENC) Cert 1."},
    {0x0200001E, "TCOS NetKey (ENC) Cert 2."},
    {0x0200001F, "TCOS NetKey (ENC) Cert 3."},
    {0x02000021, "TCOS Datev (AUTH)"},
    {0x02000022, "TCOS Datev (KE)"},
    {0x02000023, "TCOS HessenPKI (ENC) Cert 1."},
    {0x02000024, "TCOS HessenPKI (ENC) Cert 2."},
    {0x02000025, "TCOS HessenPKI (ENC) Cert 3."},
    {0x02000030, "TCOS SignTrust (DS)"},
    {0x02000031, "TCOS SignTrust (AUTH)"},
    {0x02000032, "TCOS SignTrust (KE)"},
    {0x03000033, "STARCOS StarCert (DS)"},
    {0x03000034, "STARCOS StarCert (AUTH)"},
    {0x03000035, "STARCOS StarCert (KE)"},
    {0x03000036, "S-Trust (DS)"},
    {0x03000037, "S-Trust (AUTH)"},
    {0x04000039, "Gemplus T-KARVO (DS)"},
    {0x0500003A, "SETCOS T-KARVO (DS)"},
    {0x0600003C, "SECCOS (DS)"},
    {0x0600003D, "SECCOS (AUTH)"},
    {0x0600003E, "SECCOS (KE)"},
    {0x07000040, "Siemens X"},
    {0x07000041, "QXV (DS)"},
    {0x07000042, "QXV (AUTH)"},
    {0x07000043, "T-KARVO (DS) 2.0"},
    {0x07000044, "T-KARVO (AUTH) 2.0"},
    {0x07000045, "T-KARVO (KE)"},
    {0x07000046, "T-KARVO (DS) multicard"},
    {0x07000047, "T-KARVO (AUTH) multicard"},
    {0x07000048, "T-KARVO (KE) multicard"},
    {0x07000049, "T-KARVO (DS) 2.2"},
    {0x0700004A, "T-KARVO (AUTH) 2.2"},
    {0x0700004B, "T-KARVO (AUTH) KZV 1.15"},
    {0x0700004C, "T-KARVO (KE) KZV 1.15"},
    {0x0700004D, "T-KARVO (AUTH) KZV 1.2"},
    {0x0700004E, "T-KARVO (KE) KZV 1.2"},
    {0x07000050, "T-KARVO (DS) multicard 2.3"},
    {0x07000051, "T-KARVO (AUTH) multicard 2.3"},
    {0x07000052, "T-KARVO (DS) 2.4"},
    {0x07000053, "T-KARVO (AUTH) 2.4"},
    {0x07000054, "Q-Brim Karte 1.0"},
    {0x07000060, "PKIBw-Karte 2.0 SigG (DS)"},
    {0x07000061, "PKIBw-Karte 2.0 DS"},
    {0x07000062, "PKIBw-Karte 2.0 AUTH"},
    {0x07000063, "PKIBw-Karte 2.0 KE"},
    {0x07000064, "PKIBw-Karte 2.0 Logon"},
    {0x07000080, "QuoVadis Schweiz ICA (DS)"},
    {0x07000081, "Swisscom TrustCert Qualified Signature"},
    {0x07000082, "Swisscom TrustCert"},
    {0x07000091, "TC TrustCenter QSign"},
    {0x07000092, "TC TrustCenter QSign unlimited"},
    {0x07000093, "TC TrustCenter AUTH"},
    {0x07000094, "TC TrustCenter KE"},
    {0x08000070, "HPC Micardo DS"},
    {0x08000071, "HPC Micardo AUTH"},
    {0x08000072, "HPC Micardo KE"},
    // TCOS 3.0 reuses the TCOS 2 texts with the certificate numbers in another order.
    {0x09000010, "TCOS SigG (DS) Cert 3."},
    {0x09000011, "TCOS SigG (DS) Cert 1."},
    {0x09000012, "TCOS SigG (DS) Cert 2."},
    {0x09000013, "TCOS SigG (AUTH)"},
    {0x09000017, "TCOS NetKey (DS) Cert 3."},
    {0x09000018, "TCOS NetKey (DS) Cert 1."},
    {0x09000019, "TCOS NetKey (DS) Cert 2"},
    {0x0900001A, "TCOS NetKey (AUTH) Cert 3."},
    {0x0900001B, "TCOS NetKey (AUTH) Cert 1."},
    {0x0900001C, "TCOS NetKey (AUTH) Cert 2."},
    {0x0900001D, "TCOS NetKey (ENC) Cert 3."},
    {0x0900001E, "TCOS NetKey (ENC) Cert 1."},
    {0x0900001F, "TCOS NetKey (ENC) Cert 2."},
    {0x09000023, "TCOS HessenPKI (ENC) Cert 1."},
    {0x09000024, "TCOS HessenPKI (ENC) Cert 2."},
    {0x09000025, "TCOS HessenPKI (ENC) Cert 3."},
    {0x0A0000A0, "ACOS DS"},
    {0x0A0000A1, "ACOS AUTH"},
    {0x0A0000A2, "ACOS KE"},
    {0x0B0000B0, "Starcos DS"},
    {0x0B0000B1, "Starcos AUTH"},
    {0x0B0000B2, "Starcos KE"},
    {0x0C0000B3, "Starcos 3.2 DS"},
    {0x0C0000B4, "Starcos 3.2 AUTH"},
    {0x0C0000B5, "Starcos 3.2 KE"},
    {0x0D0000C0, "EidSpain (DS)"},
    {0x0E0000D0, "e-card (DS)"},
    {0x0E0000D1, "e-card (AUTH)"},
    {0x0F0000E0, "Camerfirma (DS)"},
    {0x10001000, "PKCS#11Card"},
    {0x10002000, "PKCS#11Card"},
    {0x10003000, "PKCS#11Card"},
};

// Names of modules built at run time, by the upper 16 bits of the id. The families 5, 9 and
// 0xC have none.
constexpr ProfileName familyNames[] = {
    {0x81000000, "ORGA MICARDO 2.1"},
    {0x82000000, "TCOS"},
    {0x83000000, "STARCOS"},
    {0x84000000, "Gemplus"},
    {0x86000000, "SECCOS"},
    {0x87000000, "Siemens CARD OS"},
    {0x88000000, "ORGA MICARDO 3.0"},
    {0x8A000000, "ACos"},
    {0x8B000000, "Starcos"},
    {0x8D000000, "EidSpain"},
    {0x8E000000, "ECardAtG2"},
    {0x8F000000, "Incrypto  ES"},
};

// PIN, transport-PIN and PUK names of the profiles from `first` to `last`; a range covers only
// the ids of the profile table that lie in it. nullptr: the profile has no such name.
struct PinNames {
    // Both bounds are inclusive, so a row for a single profile repeats the same id in first and
    // last.
    DWORD first;
    DWORD last;
    const char* pin;
    // Where this is nullptr the caller gets an empty string, which is also what a profile without
    // a row yields; the return value of cardIdPinNames tells the two cases apart.
    const char* transportPin;
    const char* puk;
};

// The ranges do not overlap, so the order of the rows has no effect. A new row that overlaps an
// earlier one would be hidden by it for the shared ids, because the search stops at the first hit.
// Not every profile has a row: 0x02000011 and the PKCS#11 ids, for instance, are in the profile
// table but not here.
constexpr PinNames pinNames[] = {
    {0x01000001, 0x01000001, "PIN2 specific", "PIN2 specific", "PUK"},
    {0x01000002, 0x01000003, "PIN1 - BASIC", nullptr, "PUK"},
    {0x02000010, 0x02000010, "SigG PIN", nullptr, nullptr},
    {0x02000013, 0x02000013, "SigG PIN", nullptr, nullptr},
    {0x09000010, 0x09000013, "SigG PIN", nullptr, nullptr},
    {0x07000091, 0x07000092, "SigG PIN", nullptr, nullptr},
    {0x02000014, 0x0200001F, "Card PIN", nullptr, "PUK"},
    {0x02000023, 0x02000025, "Card PIN", nullptr, "PUK"},
    {0x09000017, 0x0900001F, "Card PIN", nullptr, "PUK"},
    {0x09000023, 0x09000025, "Card PIN", nullptr, "PUK"},
    {0x07000043, 0x07000043, "Signature PIN", "Transport PIN", "Signature PUK"},
    {0x07000046, 0x07000046, "Signature PIN", "Transport PIN", "Signature PUK"},
    {0x07000049, 0x07000049, "Signature PIN", "Transport PIN", "Signature PUK"},
    {0x07000050, 0x07000050, "Signature PIN", "Transport PIN", "Signature PUK"},
    {0x07000052, 0x07000052, "Signature PIN", "Transport PIN", "Signature PUK"},
    {0x07000047, 0x07000048, "Card PIN", "Transport PIN", "Card PUK"},
    {0x0700004A, 0x0700004A, "Card PIN", "Transport PIN", "Card PUK"},
    {0x07000051, 0x07000051, "Card PIN", "Transport PIN", "Card PUK"},
    {0x07000053, 0x07000053, "Card PIN", "Transport PIN", "Card PUK"},
    {0x07000044, 0x07000045, "Card PIN", nullptr, "Card PUK"},
    {0x0700004B, 0x0700004E, "Card PIN", nullptr, "Card PUK"},
    {0x07000054, 0x07000054, "Card PIN", nullptr, "Card PUK"},
    {0x07000061, 0x07000064, "Card PIN", nullptr, "Card PUK"},
    {0x07000060, 0x07000060, "Signature PIN", "Transport PIN", nullptr},
    {0x07000093, 0x07000094, "Card PIN", nullptr, nullptr},
    {0x0A0000A1, 0x0A0000A2, "Card PIN", nullptr, nullptr},
    {0x0A0000A0, 0x0A0000A0, "Signature PIN", nullptr, nullptr},
    {0x08000070, 0x08000070, "PIN QES", nullptr, "Card PUK"},
    {0x08000071, 0x08000072, "PIN home", nullptr, "Card PUK"},
    {0x0B0000B0, 0x0B0000B0, "Signatur PIN", "Signatur Transport PIN", "PUK"},
    {0x0C0000B3, 0x0C0000B3, "Signatur PIN", "Signatur Transport PIN", "PUK"},
    {0x0D0000C0, 0x0D0000C0, "Signatur PIN", "Signatur Transport PIN", "PUK"},
    {0x0B0000B1, 0x0B0000B2, "Globale PIN", "Auth. Transport PIN", "PUK"},
    {0x0C0000B4, 0x0C0000B5, "Globale PIN", "Auth. Transport PIN", "PUK"},
    {0x0E0000D0, 0x0E0000D0, "Signatur-PIN", "Signatur Transport PIN", "PUK"},
    {0x0E0000D1, 0x0E0000D1, "Karten-PIN", "Karten Transport PIN", "PUK"},
    {0x0F0000E0, 0x0F0000E0, "PIN", "Transport PIN", "PUK"},
};

// Compares the whole id with the rows in turn, so the table needs no sorting. The result points
// into the constant table and stays valid for the whole run; it must be tested for nullptr, which
// stands for an id that is not a listed profile, including ids with the created-module bit.
const ProfileName* findProfile(DWORD cardId)
{
    for (const ProfileName& entry : profileNames)
        if (entry.cardId == cardId)
            return &entry;
    return nullptr;
}

void assignName(UniString& out, const char* name)
{
    // Assigning from a null pointer is avoided by leaving out as it is. That amounts to an empty
    // name just because cardIdPinNames clears its outputs before it comes here.
    if (name != nullptr)
        out = name;
}

} // namespace

bool cardIdName(DWORD cardId, UniString& name)
{
    // The exact profile goes first because its text is more specific than a family name. The id of
    // the unrecognised card, 0x00000001, is a row of that table too, so it counts as known and
    // gives true; a caller that wants to single it out has to compare the id.
    if (const ProfileName* profile = findProfile(cardId)) {
        name = profile->name;
        return true;
    }
    // Drops the profile digits: 0x87000043 becomes 0x87000000 and is named "Siemens CARD OS". The
    // created-module bit survives the mask, so an unlisted id without it, such as 0x07000099,
    // becomes 0x07000000 and finds no family. Bits 16 to 23 survive as well and must be zero for a
    // match.
    const DWORD family = cardId & 0xFFFF0000u;
    for (const ProfileName& entry : familyNames) {
        if (entry.cardId == family) {
            name = entry.name;
            return true;
        }
    }
    // Reached, for example, by 0x85000001, whose family has no row. The text is written despite
    // the false result, so a caller may display name without testing the result.
    name = "Unknown Type";
    return false;
}

bool cardIdPinNames(UniString& pinName, UniString& transportPinName, UniString& pukName, DWORD cardId)
{
    // Emptied before the first test, so that names from an earlier card cannot survive a false
    // result or a profile that lacks one of them.
    pinName.clear();
    transportPinName.clear();
    pukName.clear();
    // Modules built at run time stop here: 0x87000043 has a family name but no profile row, so it
    // gets no PIN names although cardIdName succeeds for it.
    if (cardId == CARD_ID_UNKNOWN_CARD || findProfile(cardId) == nullptr)
        return false;
    for (const PinNames& row : pinNames) {
        // Skips rows whose range does not contain the id. 0x0700004C, for example, passes over the
        // other rows until 0x0700004B to 0x0700004E, which gives "Card PIN", no transport PIN name
        // and "Card PUK".
        if (cardId < row.first || cardId > row.last)
            continue;
        assignName(pinName, row.pin);
        assignName(transportPinName, row.transportPin);
        assignName(pukName, row.puk);
        return true;
    }
    // A listed profile without a PIN row ends here with three empty names.
    return false;
}
