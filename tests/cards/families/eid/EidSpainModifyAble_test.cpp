// The Spanish eID family on the simulated eID card (T=0 only): recognition, its own selections
// and FCI size, the zlib certificate, the UID, the PIN change with class 90 and the signature
// pair 90 58 / 90 5A. Every test asserts the commands the card received.
#include "cards/families/all/AllFamilies.h"
#include "cards/families/eid/EidSpain.h"
#include "cards/families/eid/EidSpainTestMod.h"
#include "sim/card/Card.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/families/FamilyCardBench.h"
#include "support/cards/families/FamilyRecognition.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/eid/EidTestCard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::string>;

// The MF by its name "Master.File", its FCI (22 bytes) fetched under T=0.
const Commands selectMaster = {"00 A4 04 00 0B 4D 61 73 74 65 72 2E 46 69 6C 65", "00 C0 00 00 16"};
// An EF by file id with its FCI (13 bytes: 6F { 85 05 …, 83 02 fid }).
Commands selectEf(const std::string& fid)
{
    // Under T=0 a command that sends data cannot return data as well, so the FCI is fetched by a
    // separate GET RESPONSE; its last byte, 0D, is the length of 13.
    return {"00 A4 00 00 02 " + fid, "00 C0 00 00 0D"};
}
// The same name is the module's signDfName; both the UID and the signature begin with this
// selection. Its FCI has 23 bytes (17).
const Commands selectPkcs15 = {"00 A4 04 00 0C A0 00 00 00 63 50 4B 43 53 2D 31 35", "00 C0 00 00 17"};
// The reference in P2 is 00, and the PIN goes out as plain ASCII digits without filling, so Lc is
// the number of characters, here 8.
const std::string verifyPin = "00 20 00 00 08 31 32 33 34 35 36 37 38";

// SHA-1 DigestInfo of "abc" (35 bytes).
const ByteBuffer digestInfo = familySha1DigestInfo();

TEST(EidRecognition, TheCardTypeNeedsNoCommandAndTheUidComesFromTheTokenInfo)
{
    SimCardBench bench(eidTestImage());
    ASSERT_TRUE(bench.ready()) << bench.error();
    FamilyRegistry registry;
    registerAllFamilies(registry);
    FamilyRecognition recognition(registry, &bench.handler());
    CardTraceRecorder trace;
    Recognition found;
    ASSERT_TRUE(recognition.recognise(bench.slotId(), found)) << trace.allText();
    EXPECT_EQ(found.familyCode, 0x0D000000u);
    EXPECT_EQ(found.cardIds(), (std::vector<DWORD>{0x0D0000C0}));
    EXPECT_EQ(found.uid, eidUid());
    // All the commands of the recognition belong to the UID: select the application, select its EF
    // 50 32, and read 31 bytes (1F).
    EXPECT_EQ(bench.commands(), (selectPkcs15 + selectEf("50 32") + Commands{"00 B0 00 00 1F"}));

    EidSpainTestMod probe(&bench.handler());
    probe.setHwSlotId(bench.slotId());
    // With an empty log, the check below shows that getCardTypes answers from a fixed list and
    // sends nothing.
    bench.clearLog();
    CardTypeList types;
    probe.getCardTypes(types);
    EXPECT_EQ(types.size(), 1u);
    EXPECT_TRUE(bench.commands().empty());
    EXPECT_EQ(probe.getCardId(), 0u);
    EXPECT_STREQ(probe.getCardName().c_str(), "EidSpainTestMod");
}

TEST(EidSelection, TheMasterFileIsSelectedByItsNameAndTheFciFetched)
{
    FamilyCardBench eid(eidTestImage(), {0x0D0000C0, -1, 0});
    ASSERT_TRUE(eid.init()) << eid.bench.error();
    EXPECT_TRUE(eid.card->selectMaster());
    EXPECT_TRUE(eid.card->selectDirectory({0x60, 0x61}));
    EXPECT_TRUE(eid.card->selectFile({0x70, 0x01}));
    // EF 70 02 is not on the card. The refusal carries no data, so no GET RESPONSE follows it in
    // the list below.
    EXPECT_FALSE(eid.card->selectFile({0x70, 0x02}));
    // The directory's FCI is 9 bytes long, four fewer than that of a file, so each selection has
    // its own length in GET RESPONSE.
    EXPECT_EQ(eid.bench.commands(), (selectMaster + Commands{"00 A4 00 00 02 60 61", "00 C0 00 00 09"} +
                                     selectEf("70 01") + Commands{"00 A4 00 00 02 70 02"}));
    // Under T=0 the refusal ends GET RESPONSE's handling already: 0x800000 alone.
    EXPECT_EQ(eid.events->events().back().flags, LG_CARD_FAILED);
}

TEST(EidFileSize, TheSizeIsInValueBytesThreeAndFourOfTag85)
{
    // The FCI is what the card is made to answer; size is the expected content of the output
    // argument, also where the call fails.
    struct Row {
        const char* fci;
        bool ok;
        int size;
        const char* trace;
    };
    // FD E8 is 253 * 256 + 232 = 65000, the largest size allowed. One more is refused, yet the
    // 65001 is still written to the argument. Where no size can be read, the starting value -1
    // remains.
    const Row rows[] = {
        {"6F 07 85 05 00 00 00 FD E8", true, 65000, "size file : 65000"},
        {"6F 07 85 05 00 00 00 FD E9", false, 65001, "file size 65001 to great"},
        // The first three value bytes do not count.
        {"6F 07 85 05 FF FF FF 00 10", true, 16, "size file : 16"},
        {"6F 04 83 02 70 01", false, -1, "tag=0x6f != 0x85"},
        // Four value bytes: the fifth would be the next object's tag.
        {"6F 0A 85 04 00 00 00 10 83 02 70 01", false, -1, "begin_value+8 too  big"},
    };
    for (const Row& row : rows) {
        FamilyCardBench eid(eidTestImage(), {0x0D0000C0, -1, 0});
        ASSERT_TRUE(eid.init()) << eid.bench.error();
        // The file lies in directory 60 61, so that has to be current before the file can be
        // selected by its id.
        ASSERT_TRUE(eid.card->selectDirectory({0x60, 0x61}));
        eid.forget();
        std::string fci = std::string(row.fci) + " 90 00";
        fci.erase(std::remove(fci.begin(), fci.end(), ' '), fci.end());
        // The fault answers the next GET RESPONSE. It is set only now because selecting the
        // directory also sends one, which would have used it up.
        ASSERT_TRUE(eid.bench.addFault("header=00C0 raw=" + fci));
        CardTraceRecorder trace;
        int size = -1;
        EXPECT_EQ(eid.card->getFileSize({0x70, 0x01}, size), row.ok) << row.fci;
        EXPECT_EQ(size, row.size) << row.fci;
        EXPECT_TRUE(trace.hasMessage(row.trace, "EidSpainModifyAble::getFileSize")) << row.fci << "\n" << trace.allText();
        // The size is taken from the FCI of the selection alone; nothing is read from the file.
        EXPECT_EQ(eid.bench.commands(), selectEf("70 01"));
        EXPECT_EQ(eid.events->events().back().flags, row.ok ? LG_CARD_SUCCESS : LG_CARD_FAILED);
    }
}

TEST(EidCertificate, TheZlibStreamIsFoundWhereItBegins)
{
    struct Row {
        EidCertificateFile file;
        const char* trace;
        bool found;
    };
    // The stream is looked for and need not start at byte 0: in the second row three bytes stand
    // before it. In the third no position gives a certificate.
    const Row rows[] = {
        {EidCertificateFile::atStart, "Decoded Cert at pos 0", true},
        {EidCertificateFile::behindPrefix, "Decoded Cert at pos 3", true},
        {EidCertificateFile::undecodable, "Unable to decode cert.", false},
    };
    for (const Row& row : rows) {
        FamilyCardBench eid(eidTestImage(row.file), {0x0D0000C0, -1, 0});
        ASSERT_TRUE(eid.init()) << eid.bench.error();
        CardTraceRecorder trace;
        // Old content that must be gone afterwards, also when no certificate is found.
        ByteBuffer cert = fromHex("01 02");
        // The call returns true in all three rows. A failure shows only in the empty buffer and in
        // the last event, so a caller has to look at one of them.
        EXPECT_TRUE(eid.card->readSignCert(cert));
        EXPECT_EQ(cert, row.found ? eidCertificate() : ByteBuffer()) << row.trace;
        EXPECT_TRUE(trace.hasMessage(row.trace, "EidSpainModifyAble::readSignCert")) << trace.allText();
        EXPECT_EQ(eid.events->events().back().flags, row.found ? LG_CARD_SUCCESS : LG_CARD_FAILED);
    }
    // The file's place: certPath 3F 00 60 61 below the MF, EF 70 01 read whole.
    FamilyCardBench eid(eidTestImage(), {0x0D0000C0, -1, 0});
    ASSERT_TRUE(eid.init()) << eid.bench.error();
    ByteBuffer cert;
    ASSERT_TRUE(eid.card->readSignCert(cert));
    // The file holds the compressed certificate, so its length is found by compressing the result
    // again. It determines how many READ BINARY pieces are expected.
    const int fileSize = static_cast<int>(zlibCompressed(sim::Bytes(cert.data(), cert.data() + cert.size())).size());
    EXPECT_EQ(eid.bench.commands(),
              (selectMaster + Commands{"00 A4 00 00 02 60 61", "00 C0 00 00 09"} + selectEf("70 01") + readPieces(fileSize)));
}

TEST(EidCertificate, AFailedReadAnswersTrueWithoutACertificate)
{
    FamilyCardBench eid(eidTestImage(), {0x0D0000C0, -1, 0});
    ASSERT_TRUE(eid.init()) << eid.bench.error();
    // The header includes Lc 02 and so matches only a selection by file id. The MF, selected by
    // name, still works, and the first step to fail is directory 60 61.
    ASSERT_TRUE(eid.bench.addFault("header=00A4000002 sw=6A82"));
    ByteBuffer cert;
    EXPECT_TRUE(eid.card->readSignCert(cert));
    EXPECT_TRUE(cert.isEmpty());
    EXPECT_EQ(eid.events->events().back().flags, LG_CARD_FAILED);
}

TEST(EidUid, TheUidJoinsTag14AndTag04OfTheTokenInfo)
{
    FamilyCardBench eid(eidTestImage(), {0x0D0000C0, -1, 0});
    ASSERT_TRUE(eid.init()) << eid.bench.error();
    ByteBuffer uid = fromHex("FF");
    ASSERT_TRUE(eid.card->readUID(uid));
    // The FF from before is not part of the result: the UID replaces the content of the buffer.
    EXPECT_EQ(uid, eidUid());

    // Without tag 14 there is no UID, and no status is reported.
    sim::CardImage image = eidTestImage();
    // A sequence of 10 bytes that holds nothing but the object with tag 04 and its 8 bytes. One
    // half of the UID alone is not accepted.
    image.find(sim::Path{0x3F00, 0x5015, 0x5032})->content = sim::hex("30 0A 04 08 11 22 33 44 55 66 77 88");
    FamilyCardBench without(image, {0x0D0000C0, -1, 0});
    ASSERT_TRUE(without.init()) << without.bench.error();
    // The events of this first call are thrown away, so that the check below sees only what the
    // second call reports.
    without.card->readUID(uid);
    without.events->clearEvents();
    EXPECT_FALSE(without.card->readUID(uid));
    EXPECT_TRUE(uid.isEmpty());
    EXPECT_FALSE(without.events->received(LG_CARD_FAILED, false));
}

TEST(EidChangePin, SelectsTheMasterFileAndNullThenSendsClass90)
{
    FamilyCardBench eid(eidTestImage(), {0x0D0000C0, -1, 0});
    ASSERT_TRUE(eid.init()) << eid.bench.error();
    CardTraceRecorder trace;
    ASSERT_TRUE(eid.card->changePin(SecretUniString(eidPin), SecretUniString("4321")));
    // Lc 0F is 15 bytes: 01, the length 08 with the old PIN, and the length 04 with the new one, 1
    // + 1 + 8 + 1 + 4. The lengths are needed because neither PIN is filled up to a fixed size.
    EXPECT_EQ(eid.bench.commands(), (selectMaster + Commands{"00 A4 00 00 02 00 00",
                                                             "90 24 00 00 0F 01 08 31 32 33 34 35 36 37 38 04 34 33 32 31"}));
    EXPECT_TRUE(eid.events->received(LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, false));
    // Verifying with the new PIN shows that the card really stored it and did not just answer with
    // success.
    EXPECT_TRUE(eid.card->verify(SecretUniString("4321")));
    // Neither PIN may appear in the trace, although both were sent in plain characters.
    for (const char* value : {eidPin, "4321"})
        EXPECT_FALSE(trace.containsValue(value)) << value;

    // A wrong old PIN: the card counts it; a new PIN out of 4 to 16 characters is not sent.
    eid.forget();
    // The new PIN has a valid length of 5, so the command does reach the card and the old PIN is
    // the reason for the refusal.
    EXPECT_FALSE(eid.card->changePin(SecretUniString("9999"), SecretUniString("12345")));
    EXPECT_TRUE(eid.events->received(LG_CARD_PIN_WRONG, false));
    eid.forget();
    // Three characters are one too few. The length is checked only after the two selections, which
    // is why they are in the list and the command 90 24 is not.
    EXPECT_FALSE(eid.card->changePin(SecretUniString("4321"), SecretUniString("123")));
    EXPECT_EQ(eid.bench.commands(), (selectMaster + Commands{"00 A4 00 00 02 00 00"}));
}

TEST(EidSign, TheBlockIsPaddedToOneHundredTwentyEightBytesAndFetchedThroughGetResponse)
{
    FamilyCardBench eid(eidTestImage(), {0x0D0000C0, -1, 0});
    ASSERT_TRUE(eid.init()) << eid.bench.error();
    ByteBuffer signature;
    ASSERT_TRUE(eid.card->sign(SecretUniString(eidPin), digestInfo, signature));
    // The block is 2 + 90 + 1 + 35 = 128 bytes. The FF filling takes whatever the DigestInfo
    // leaves free, and the 00 marks where it ends.
    const std::string block = "00 01 " + hexText(filledBytes(90, 0xFF)) + " 00 " + hexText(digestInfo);
    // The first command carries the block, the second starts the operation, and the 128 bytes (80)
    // come back through GET RESPONSE. Selecting the MF at the end leaves the signature
    // application.
    EXPECT_EQ(eid.bench.commands(), (selectPkcs15 +
                                     Commands{verifyPin, "90 58 00 00 80 " + block, "90 5A 80 01 80", "00 C0 00 00 80"} +
                                     selectMaster));
    EXPECT_EQ(signature.size(), 128);
    EXPECT_TRUE(familySignatureOpens(eidCertificate(), digestInfo, signature));
    EXPECT_TRUE(familyEventsInOrder(eid.events->events(), {LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, LG_CARD_SUCCESS}));
}

TEST(EidSign, OnlyDataThatMakesOneBlockIsSent)
{
    // 128 bytes go as they are (the card's raw operation, which deciphers); more than 128 bytes
    // would not fit the fixed Lc 80, and 126 or 127 bytes or none leave no room for the padding.
    struct Row {
        int length;
        bool sent;
    };
    // The padding needs at least 00 01 and 00, three bytes, so 125 is the most that can be padded
    // to 128. A length of 128 needs no padding and is the only larger one that fits.
    const Row rows[] = {{128, true}, {129, false}, {127, false}, {0, false}};
    FamilyCardBench eid(eidTestImage(), {0x0D0000C0, -1, 0});
    ASSERT_TRUE(eid.init()) << eid.bench.error();
    // One verification serves all the rows. It stands before the loop, where forget removes its
    // command and event from what the rows check.
    ASSERT_TRUE(eid.card->verify(SecretUniString(eidPin)));
    for (const Row& row : rows) {
        eid.forget();
        CardTraceRecorder trace;
        const ByteBuffer data = filledBytes(row.length, 0x11);
        ByteBuffer result;
        EXPECT_EQ(eid.signer()->modSign(eid.module(), data, result), row.sent) << row.length;
        if (row.sent) {
            EXPECT_EQ(eid.bench.commands(),
                      (Commands{"90 58 00 00 80 " + hexText(data), "90 5A 80 01 80", "00 C0 00 00 80"}));
            sim::Bytes raw;
            // For unpadded data the expected result is the plain RSA operation with the card's
            // private key, computed here independently of the card.
            ASSERT_TRUE(eidKey().privateOperation(sim::Bytes(data.data(), data.data() + data.size()), raw));
            EXPECT_EQ(result, ByteBuffer(raw.data(), static_cast<int>(raw.size())));
        } else {
            // A length that does not fit is refused before the first command, so the card is not
            // left with half of a command pair.
            EXPECT_TRUE(eid.bench.commands().empty()) << row.length;
            EXPECT_TRUE(trace.hasMessage("failed", "EidSpainModifyAble::modSign"));
            EXPECT_TRUE(eid.events->received(LG_CARD_FAILED, false));
        }
    }
}

TEST(EidSign, AnAnswerWithoutSignatureFails)
{
    FamilyCardBench eid(eidTestImage(), {0x0D0000C0, -1, 0});
    ASSERT_TRUE(eid.init()) << eid.bench.error();
    ASSERT_TRUE(eid.card->verify(SecretUniString(eidPin)));
    // The card reports success with 90 00 but announces no data, so there is nothing to fetch. The
    // status word alone may not count as a signature.
    ASSERT_TRUE(eid.bench.addFault("header=905A sw=9000"));
    ByteBuffer result;
    EXPECT_FALSE(eid.signer()->modSign(eid.module(), digestInfo, result));
    EXPECT_TRUE(result.isEmpty());
}

TEST(EidModule, TheTableHasOneModule)
{
    EidSpainTestMod probe(nullptr);
    SignMod module;
    ASSERT_TRUE(probe.setToMod(&module, CardTypeEntry{0x0D0000C0, 5, 0}));
    EXPECT_TRUE(module.useAble);
    EXPECT_STREQ(module.cardName.c_str(), "EidSpain (DS)");
    EXPECT_EQ(module.signDfName, fromHex("A0 00 00 00 63 50 4B 43 53 2D 31 35"));
    // The path starts at the MF and leads to directory 60 61, outside the signature application.
    // Reading the certificate therefore changes the selected directory.
    EXPECT_EQ(module.certPath, fromHex("3F 00 60 61"));
    EXPECT_EQ(module.efSignCert[0], 0x70);
    EXPECT_EQ(module.efSignCert[1], 0x01);
    EXPECT_EQ(module.keyId, 0x01);
    // The entry carries the modifier 5, but this family does not take it over: the number stays at
    // the default of a new module.
    EXPECT_EQ(module.certKeyNum, SignMod().certKeyNum);
    EXPECT_EQ(module.pin.reference, 0x00);
    EXPECT_EQ(module.pin.minLength, 4);
    EXPECT_EQ(module.pin.maxLength, 16);
    EXPECT_EQ(module.pin.format, ascii1PINFormat);
    EXPECT_FALSE(module.hasResetPin);
    EXPECT_FALSE(module.hasTransportPin);
    EXPECT_TRUE(module.couldDecipher);
    // The module was usable a moment ago. An unknown id has to take that back, otherwise the
    // values of the earlier type could still be used.
    EXPECT_FALSE(probe.setToMod(&module, CardTypeEntry{0x0D0000C1, -1, 0}));
    EXPECT_FALSE(module.useAble);
    // The family runs under T=0, which explains the GET RESPONSE after the selections and after
    // the signature.
    EXPECT_TRUE(probe.isProtocolT0());
    EXPECT_TRUE(probe.cardCapability2());
    EXPECT_TRUE(probe.isVerifyAbleKl23());
    EXPECT_FALSE(probe.isChangePinAbleKl23());
}

} // namespace
