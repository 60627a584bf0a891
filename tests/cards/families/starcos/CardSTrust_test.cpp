// The S-Trust certificate of the STARCOS 2 family: its place in EF 43 00 named by the PKCS#15
// directories EF 44 00 and EF 44 04, or the fourth object of the file when they name none.
#include "cards/families/starcos/CardSTrust.h"
#include "sim/card/Card.h"
#include "sim/card/IsoCore.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/families/FamilyCardBench.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/starcos/Starcos2TestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::string>;

// SELECT by name with 12 bytes (Lc 0C): the PKCS#15 application id, whose last seven bytes spell
// "PKCS-15".
const std::string selectApplication = "00 A4 04 0C 0C A0 00 00 00 63 50 4B 43 53 2D 31 35";
// P2 00 with Le 00 asks for the file control information, unlike P2 0C above, which asks for no
// answer data.
const std::string sizeOf4300 = "00 A4 02 00 02 43 00 00";

// The file must be in the image under 3F 00 / 50 15, since the pointer from find is used directly.
// The tests turn this size into the expected READ BINARY commands.
int fileSize(const sim::CardImage& image, std::uint16_t fid)
{
    return static_cast<int>(image.find(sim::Path{0x3F00, 0x5015, fid})->content.size());
}

std::string selectWithFci(const char* fid)
{
    return std::string("00 A4 02 00 02 ") + fid + " 00";
}

// The certificate is one slice of a larger file. EF 44 00 leads from the key to an id, EF 44 04
// from that id to offset and size, and then just the slice is read.
TEST(STrustCertificate, TheDirectoriesNameTheSliceOfTheCertificateFile)
{
    struct Row {
        DWORD cardId;
        const char* module;
    };
    // Both modules use the same image, so the different certificates can only come from the card
    // id and the key that goes with it.
    for (const Row& row : {Row{0x03000036, "strust-ds"}, Row{0x03000037, "strust-auth"}}) {
        const sim::CardImage image = sTrustTestImage();
        FamilyCardBench sTrust(image, {row.cardId, -1, 0});
        ASSERT_TRUE(sTrust.init()) << sTrust.bench.error();
        CardTraceRecorder trace;
        ByteBuffer cert;
        ASSERT_TRUE(sTrust.card->readSignCert(cert)) << trace.allText();
        EXPECT_EQ(cert, starcosCertificate(row.module)) << row.module;
        const int offset = sTrustCertificateOffset(row.module);
        const int size = cert.size();
        // 64 characters suffice: 27 of fixed text, twice 11 for the longest 32-bit int, and the
        // closing zero make 50.
        char found[64];
        std::snprintf(found, sizeof found, "found offset = %i and size = %i", offset, size);
        EXPECT_TRUE(trace.hasMessage(found, "CardSTrust::getSignCertOffsetAndSize")) << trace.allText();
        EXPECT_TRUE(trace.hasMessage("the cert id is equal"));
        // The order is fixed: private keys, certificates, then EF 43 00. Both directories are read
        // whole, the certificate file just from offset over size bytes.
        EXPECT_EQ(sTrust.bench.commands(),
                  (Commands{selectApplication, selectWithFci("44 00")} + readPieces(fileSize(image, 0x4400)) +
                   Commands{selectWithFci("44 04")} + readPieces(fileSize(image, 0x4404)) + Commands{sizeOf4300} +
                   readPieces(size, offset)))
            << row.module;
        // The place found is stored in the module, which is what lets the second read below skip
        // both directories.
        EXPECT_EQ(sTrust.module().signCertOffset, offset);
        EXPECT_EQ(sTrust.module().signCertSize, size);
        EXPECT_EQ(sTrust.events->events().back(), (SeLogEvent{LG_CARD_SUCCESS, false}));

        // Found once, kept: another read selects the application again (the card stands in the MF
        // after a signature), and reads the slice.
        ASSERT_TRUE(sTrust.card->selectMaster());
        sTrust.forget();
        ASSERT_TRUE(sTrust.card->readSignCert(cert));
        EXPECT_EQ(cert, starcosCertificate(row.module));
        EXPECT_EQ(sTrust.bench.commands(), (Commands{selectApplication, sizeOf4300} + readPieces(size, offset)));
    }
}

// Without a readable EF 44 00 the card steps through EF 43 00 object by object, reading four
// header bytes at a time and adding header and content length to get to the next.
TEST(STrustCertificate, WithoutTheDirectoriesTheFourthObjectIsTheCertificate)
{
    // The second object has the length form 81.
    const sim::CardImage image = sTrustTestImage(STrustLayout::walk);
    FamilyCardBench sTrust(image, {0x03000036, -1, 0});
    ASSERT_TRUE(sTrust.init()) << sTrust.bench.error();
    CardTraceRecorder trace;
    ByteBuffer cert;
    ASSERT_TRUE(sTrust.card->readSignCert(cert)) << trace.allText();
    EXPECT_EQ(cert, starcosCertificate("strust-ds"));
    EXPECT_TRUE(trace.hasMessage("could not read ef_prkey"));
    // The steps add up as 4 + 144 = 148, then 3 + 133 = 284, then 4 + 16 = 304. The form 81 has a
    // three-byte header although four bytes were read.
    const int offset = sTrustCertificateOffset("strust-ds");
    // The headers at 0, 148 (30 82 00 90), 284 (30 81 85), 304 (04 82 00 10), then the object.
    EXPECT_EQ(sTrust.bench.commands(),
              (Commands{selectApplication, selectWithFci("44 00"), selectApplication, sizeOf4300, "00 B0 00 00 04",
                        "00 B0 00 94 04", "00 B0 01 1C 04", "00 B0 01 30 04"} +
               readPieces(cert.size(), offset)));
    EXPECT_EQ(offset, 0x130);
    // The walk leaves the stored size at 0. The length comes from the object's own header, and the
    // read starts again at that header because it is part of the certificate.
    EXPECT_EQ(sTrust.module().signCertSize, 0);

    // An object in the short length form ends the walk.
    FamilyCardBench shortForm(sTrustTestImage(STrustLayout::shortForm), {0x03000036, -1, 0});
    ASSERT_TRUE(shortForm.init());
    trace.clear();
    // A length byte below 80, here 7F, is the short form. The walk handles 81 and 82, so it stops,
    // and the certificate left from the first card must be gone.
    EXPECT_FALSE(shortForm.card->readSignCert(cert));
    EXPECT_TRUE(cert.isEmpty());
    EXPECT_TRUE(trace.hasMessage("object 2: length form 7F")) << trace.allText();
    EXPECT_EQ(shortForm.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false}));
}

// Each row spoils one part of the certificate directory. getSignCertOffsetAndSize must then fail,
// yet readSignCert must still deliver the certificate by the walk.
TEST(STrustCertificate, DirectoriesThatNameNoUsableSliceLeaveTheWalk)
{
    const int dsOffset = sTrustCertificateOffset("strust-ds");
    struct Row {
        const char* name;
        sim::Bytes certificates;
        const char* trace;
    };
    // Builds one directory entry: a SEQUENCE with the id as OCTET STRING, then under A1 the offset
    // as INTEGER and the size under tag 80.
    const auto object = [](const sim::Bytes& id, const sim::Bytes& offset, const sim::Bytes& size) {
        using sim::iso::tlv;
        return tlv(0x30, sim::concat({tlv(0x30, tlv(0x04, id)),
                                      tlv(0xA1, tlv(0x30, sim::concat({tlv(0x02, offset), tlv(0x80, size)})))}));
    };
    // The offset as two bytes, high byte first: 304 becomes 01 30.
    const sim::Bytes at = {static_cast<std::uint8_t>(dsOffset >> 8), static_cast<std::uint8_t>(dsOffset)};
    // Id 45 is the one that fits the key. FF 00 is -256 as a signed INTEGER, and 01 00 00 00 00 is
    // 2 to the power of 32, one more than 32 bits can hold.
    const Row rows[] = {
        {"another id", object({0x47}, at, {0x02, 0x00}), "could not find cert"},
        {"size 0", object({0x45}, at, {0x00}), "no valid offset and size"},
        {"a negative offset", object({0x45}, {0xFF, 0x00}, {0x02, 0x00}), "no valid offset and size"},
        {"a size beyond an int", object({0x45}, at, {0x01, 0x00, 0x00, 0x00, 0x00}), "no valid offset and size"},
    };
    for (const Row& row : rows) {
        sim::CardImage image = sTrustTestImage();
        // Just EF 44 04 is replaced, so the key is still found in EF 44 00 and the failure comes
        // from the certificate entry.
        image.find(sim::Path{0x3F00, 0x5015, 0x4404})->content = row.certificates;
        FamilyCardBench sTrust(image, {0x03000036, -1, 0});
        ASSERT_TRUE(sTrust.init()) << sTrust.bench.error();
        CardTraceRecorder trace;
        ByteBuffer cert;
        int offset = -1;
        int size = -1;
        EXPECT_FALSE(sTrust.cardAs<CardSTrust>()->getSignCertOffsetAndSize(offset, size)) << row.name;
        EXPECT_TRUE(trace.hasMessage(row.trace)) << row.name << "\n" << trace.allText();
        // The walk finds the DS certificate, the fourth object.
        EXPECT_TRUE(sTrust.card->readSignCert(cert)) << row.name;
        EXPECT_EQ(cert, starcosCertificate("strust-ds")) << row.name;
    }

    // A key reference the private keys do not hold (INTEGER 84 instead of 00 84).
    CardTraceRecorder trace;
    sim::CardImage image = sTrustTestImage();
    // A one-byte INTEGER 84 is negative, -124. The key reference 132 needs the leading 00, so the
    // two do not compare equal.
    image.find(sim::Path{0x3F00, 0x5015, 0x4400})->content = sim::hex("30 08 30 06 04 01 45 02 01 84");
    FamilyCardBench noKey(image, {0x03000036, -1, 0});
    ASSERT_TRUE(noKey.init());
    int offset = 0;
    int size = 0;
    EXPECT_FALSE(noKey.cardAs<CardSTrust>()->getSignCertOffsetAndSize(offset, size));
    EXPECT_TRUE(trace.hasMessage("could not find key"));
}

} // namespace
