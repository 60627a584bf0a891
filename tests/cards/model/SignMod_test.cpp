/*
 * Checks the signing-module record: its reset state, its preparation for a card, copying, the test
 * for a shared certificate and the text it traces. filledRecord supplies a record with non-default
 * data, and the cases then reset, prepare, copy or dump it, so a value left behind or lost shows
 * up as a mismatch. The two expectReset helpers keep the expected default state in one place, the
 * record check calling the PIN check for its three PINs. The dump cases write through an
 * invocation object and read the lines back from a CardTraceRecorder created beforehand.
 */
#include "cards/model/SignMod.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Covers the fields checked alike for all three PINs of a record. The reset mode and option are
// checked by expectResetRecord for resetPin only.
void expectResetPin(const CardModPin& pin)
{
    EXPECT_EQ(pin.reference, 0xFF);
    EXPECT_EQ(pin.paddingByte, 0);
    EXPECT_FALSE(pin.needsPadding);
    EXPECT_EQ(pin.minLength, 5);
    EXPECT_EQ(pin.maxLength, 12);
    EXPECT_EQ(pin.needsPaddingUpTo, -1);
    EXPECT_EQ(pin.format, asciiPINFormat);
    EXPECT_TRUE(pin.name.isEmpty());
}

void expectResetRecord(const SignMod& mod)
{
    EXPECT_FALSE(mod.useAble);
    EXPECT_EQ(mod.modCreationType, 0);
    EXPECT_EQ(mod.cardId, 0);
    EXPECT_EQ(mod.cardName, "Unknown Name");
    EXPECT_EQ(mod.signType, 0);
    EXPECT_EQ(mod.efSignCert[0], 0);
    EXPECT_EQ(mod.efSignCert[1], 0);
    EXPECT_TRUE(mod.signDfName.isEmpty());
    EXPECT_EQ(mod.signCertOffset, 0);
    EXPECT_EQ(mod.signCertSize, 0);
    EXPECT_EQ(mod.certKeyNum, -1);
    EXPECT_EQ(mod.efPublicKey[0], 0);
    EXPECT_EQ(mod.efPublicKey[1], 0);
    EXPECT_TRUE(mod.publicKeyModulus.isEmpty());
    EXPECT_TRUE(mod.publicKeyExponent.isEmpty());
    EXPECT_EQ(mod.keyId, 0);
    EXPECT_EQ(mod.keyVersion, 0);
    EXPECT_TRUE(mod.certPath.isEmpty());
    expectResetPin(mod.pin);
    EXPECT_FALSE(mod.hasResetPin);
    expectResetPin(mod.resetPin);
    EXPECT_EQ(mod.resetPin.resetMode, 0);
    EXPECT_EQ(mod.resetPin.resetOption, 0);
    EXPECT_FALSE(mod.hasTransportPin);
    EXPECT_FALSE(mod.extraFlag);
    expectResetPin(mod.transportPin);
    EXPECT_EQ(mod.expectedTransportPin.length(), 0);
    EXPECT_FALSE(mod.couldDecipher);
    EXPECT_EQ(mod.decipherType, -1);
    EXPECT_EQ(mod.secureMode, 0);
    EXPECT_EQ(mod.familyValue1, -1);
    EXPECT_EQ(mod.familyValue2, 0);
    EXPECT_EQ(mod.issuerCertPaths.count(), 0);
}

// A record with every field away from its reset value.
SignMod filledRecord()
{
    SignMod mod;
    mod.useAble = true;
    mod.modCreationType = 2;
    mod.cardId = 0x07000043;
    mod.cardName = "T-KARVO (DS) 2.0";
    mod.signType = 3;
    mod.efSignCert[0] = 0xC0;
    mod.efSignCert[1] = 0x00;
    mod.signDfName = fromHex("D2 76 00 00 66 01");
    mod.signCertOffset = 4;
    mod.signCertSize = 1200;
    mod.certKeyNum = 1;
    mod.efPublicKey[0] = 0xB0;
    mod.efPublicKey[1] = 0x01;
    mod.publicKeyModulus = fromHex("C3 01");
    mod.publicKeyExponent = fromHex("01 00 01");
    mod.keyId = 0x84;
    mod.keyVersion = 0x02;
    mod.certPath = fromHex("3F 00 50 15");
    mod.pin.reference = 0x81;
    mod.pin.name = "Signature PIN";
    mod.pin.needsPadding = true;
    mod.pin.needsPaddingUpTo = 8;
    mod.hasResetPin = true;
    // Padding is left at its defaults for this PIN and the transport PIN, so the dump shows false
    // and -1 for them against true and 8 for the signature PIN.
    mod.resetPin.reference = 0x83;
    mod.resetPin.name = "Signature PUK";
    mod.resetPin.resetMode = 1;
    mod.hasTransportPin = true;
    mod.extraFlag = true;
    mod.transportPin.reference = 0x82;
    mod.transportPin.name = "Transport PIN";
    mod.expectedTransportPin = "908172";
    mod.couldDecipher = true;
    mod.decipherType = 5;
    mod.secureMode = 2;
    mod.familyValue1 = 7;
    mod.familyValue2 = 9;
    mod.issuerCertPaths.addCopy(fromHex("3F 00 50 15 C0 01"));
    return mod;
}

TEST(SignMod, ResetGivesTheResetValues)
{
    // A newly constructed record has to match one that was filled and then reset, so the
    // constructor and reset() cannot drift apart.
    expectResetRecord(SignMod());
    SignMod mod = filledRecord();
    mod.reset();
    expectResetRecord(mod);
}

TEST(SignMod, InitForCardSetsLengthsAndPinNames)
{
    // Starting from a filled record shows that initForCard also clears old data: the references
    // return to FF, and the transport PIN value and issuer path disappear.
    SignMod mod = filledRecord();
    mod.initForCard(0x07000043, 6, 8);
    // Preparing a record does not make it usable or name the card, even for an id that gets PIN
    // names; both fields stay at their reset values.
    EXPECT_FALSE(mod.useAble);
    EXPECT_EQ(mod.cardName, "Unknown Name");
    EXPECT_EQ(mod.pin.name, "Signature PIN");
    EXPECT_EQ(mod.transportPin.name, "Transport PIN");
    EXPECT_EQ(mod.resetPin.name, "Signature PUK");
    // The element type is spelled out so that the three addresses convert to one pointer type
    // whatever the exact type of each PIN member.
    for (const CardModPin* pin : std::initializer_list<const CardModPin*>{&mod.pin, &mod.resetPin, &mod.transportPin}) {
        EXPECT_EQ(pin->minLength, 6);
        EXPECT_EQ(pin->maxLength, 8);
        EXPECT_EQ(pin->reference, 0xFF);
    }
    EXPECT_EQ(mod.expectedTransportPin.length(), 0);
    EXPECT_EQ(mod.issuerCertPaths.count(), 0);

    // The second call reuses the same record. Id 1 gets no PIN names, so those from the first call
    // must be gone, and the maximum length goes from 8 to 16.
    mod.initForCard(1, 4, 16);
    EXPECT_TRUE(mod.pin.name.isEmpty());
    EXPECT_TRUE(mod.transportPin.name.isEmpty());
    EXPECT_TRUE(mod.resetPin.name.isEmpty());
    EXPECT_EQ(mod.pin.maxLength, 16);
}

TEST(SignMod, CopiesAreDeepAndComplete)
{
    const SignMod original = filledRecord();
    SignMod copy(original);
    SignMod assigned;
    // Two entries are put in first so that assignment has to replace the list: the count must end
    // at 1, where appending would give 3.
    assigned.issuerCertPaths.addCopy(fromHex("01"));
    assigned.issuerCertPaths.addCopy(fromHex("02"));
    assigned = original;
    for (const SignMod* mod : {&copy, &assigned}) {
        EXPECT_TRUE(mod->useAble);
        EXPECT_EQ(mod->cardName, "T-KARVO (DS) 2.0");
        EXPECT_EQ(mod->efSignCert[0], 0xC0);
        EXPECT_EQ(mod->certPath, original.certPath);
        EXPECT_EQ(mod->resetPin.resetMode, 1);
        EXPECT_TRUE(mod->extraFlag);
        EXPECT_EQ(mod->familyValue2, 9);
        EXPECT_EQ(std::wstring(mod->expectedTransportPin.w_str()), L"908172");
        // Stops the test here if the list is empty, because the next lines read element 0.
        ASSERT_EQ(mod->issuerCertPaths.count(), 1);
        EXPECT_EQ(mod->issuerCertPaths[0], original.issuerCertPaths[0]);
        // The contents are equal but at() must give different elements, which shows that the copy
        // owns its own path and does not share the one in the original.
        EXPECT_NE(mod->issuerCertPaths.at(0), original.issuerCertPaths.at(0));
    }
    // Self-assignment must keep the contents. An operator that emptied its own list before copying
    // from the source would lose the issuer path here.
    assigned = assigned;
    EXPECT_EQ(std::wstring(assigned.expectedTransportPin.w_str()), L"908172");
    EXPECT_EQ(assigned.issuerCertPaths.count(), 1);
}

TEST(SignMod, SameSignCertComparesFileAndDirectory)
{
    struct Case {
        const char* label;
        const char* cert;
        const char* dfName;
        const char* certPath;
        bool same;
    };
    // Against a record with certificate file C0 00 in DF D2 76 00 00 66 01 and no certPath.
    const Case cases[] = {
        {"same file and DF", "C0 00", "D2 76 00 00 66 01", "", true},
        {"other file", "C0 01", "D2 76 00 00 66 01", "", false},
        {"other DF", "C0 00", "D2 76 00 00 66 02", "", false},
        {"a certPath on one side only", "C0 00", "D2 76 00 00 66 01", "3F 00 50 15", false},
    };
    SignMod base;
    // The second byte keeps its reset value 0, which makes the file id C0 00 as in the first row.
    base.efSignCert[0] = 0xC0;
    base.signDfName = fromHex("D2 76 00 00 66 01");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SignMod other;
        const ByteBuffer cert = fromHex(c.cert);
        other.efSignCert[0] = cert[0];
        other.efSignCert[1] = cert[1];
        other.signDfName = fromHex(c.dfName);
        other.certPath = fromHex(c.certPath);
        EXPECT_EQ(base.sameSignCert(other), c.same);
        // The comparison must not depend on which record it is called on, so each row is checked
        // in both directions. This matters most for the row where just one side has a certPath.
        EXPECT_EQ(other.sameSignCert(base), c.same);
    }
    // With certPaths on both sides they decide, whatever the DF names say.
    SignMod a = base;
    SignMod b = base;
    a.certPath = fromHex("3F 00 50 15");
    b.certPath = fromHex("3F 00 50 15");
    b.signDfName = fromHex("A0 00");
    EXPECT_TRUE(a.sameSignCert(b));
    b.certPath = fromHex("3F 00 50 16");
    // With the DF names equal again, the last path byte, 15 against 16, is the only difference
    // left, and it alone must make the result false.
    b.signDfName = a.signDfName;
    EXPECT_FALSE(a.sameSignCert(b));
}

TEST(SignMod, DumpShowsReferencesAndNamesButNoPinValue)
{
    CardTraceRecorder trace;
    const SignMod mod = filledRecord();
    {
        CwlThInvocation scope("Test::dump");
        mod.dump(&scope);
        SignMod::traceModLine(&scope, mod);
    }
    const std::vector<std::string> lines = trace.messages("Test::dump");
    // dump gives 28 lines and traceModLine one more. The assertion protects the fixed indexes 25
    // and 27 and the 28-line range below.
    ASSERT_EQ(lines.size(), 29u) << trace.allText();
    const std::vector<std::string> head(lines.begin(), lines.begin() + 28);
    // Entries 25 and 27 are the hex lines under signDfName and certPath. They are compared with
    // themselves here, which fixes only their position; their beginnings are checked afterwards.
    EXPECT_EQ(head, (std::vector<std::string>{
                        "useAble              : true",
                        "modCreationType      : 2",
                        "cardId               : 07000043",
                        "cardName             : T-KARVO (DS) 2.0",
                        "signType             : 3",
                        "efSignCert           : C0 00",
                        "efPublicKey          : B0 01",
                        "keyId                : 84",
                        "keyVersion           : 02",
                        "signCertOffset       : 4",
                        "signCertSize         : 1200",
                        "certKeyNum           : 1",
                        "couldDecipher        : true",
                        "decipherType         : 5",
                        "pinType              : 81 Signature PIN",
                        "needsPadding         : true",
                        "needsPaddingUpTo     : 8",
                        "resetPinType         : 83 Signature PUK",
                        "needsPadding         : false",
                        "needsPaddingUpTo     : -1",
                        "transportPinType     : 82 Transport PIN",
                        "needsPadding         : false",
                        "needsPaddingUpTo     : -1",
                        "secureMode           : 2",
                        "signDfName",
                        lines[25],
                        "certPath",
                        lines[27],
                    }));
    // rfind with start position 0 can match only at the beginning, so this is a prefix test and
    // leaves the rest of the hex line open.
    EXPECT_EQ(lines[25].rfind("D2 76 00 00 66 01", 0), 0u) << lines[25];
    EXPECT_EQ(lines[27].rfind("3F 00 50 15", 0), 0u) << lines[27];
    EXPECT_EQ(lines.back(), "MOD (signType=3, pin=81, key=84, cert=C0 00)");
    EXPECT_FALSE(trace.containsText("908172"));
    // The same PIN digits as ASCII bytes, 9 being 39 and 0 being 30, in case the value were traced
    // as a hex dump.
    EXPECT_FALSE(trace.containsText("39 30 38 31 37 32"));
}

TEST(SignMod, DumpLeavesOutAbsentPinsAndWritesNothingUnheard)
{
    CardTraceRecorder trace;
    SignMod mod = filledRecord();
    // Only the flags are cleared; references and names stay filled, so the dump must go by the
    // flags.
    mod.hasResetPin = false;
    mod.hasTransportPin = false;
    {
        CwlThInvocation scope("Test::dump");
        mod.dump(&scope);
    }
    const std::vector<std::string> lines = trace.messages();
    // Each PIN takes three lines, its type and two padding lines, so leaving out two PINs turns 28
    // lines into 22.
    EXPECT_EQ(lines.size(), 22u) << trace.allText();
    EXPECT_FALSE(trace.containsText("resetPinType"));
    EXPECT_FALSE(trace.containsText("transportPinType"));

    // Drops the lines of the first dump, so that any entry found below must come from the quiet
    // invocation.
    trace.clear();
    CwlInvocation quiet(nullptr, "Test::quiet");
    mod.dump(&quiet);
    SignMod::traceModLine(&quiet, mod);
    EXPECT_TRUE(trace.entries().empty());
}

} // namespace
