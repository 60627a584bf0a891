// A SoftHSM2 token personalised with OpenSC's pkcs11-tool (key pair generated on the token,
// a certificate for its public key written), read by the project's PKCS#11 card family: the
// certificate comes back byte-identical, a SHA-256 signature made through the project verifies
// with openssl, and a wrong PIN reports the wrong-PIN event, leaves nothing logged in and the
// token usable for pkcs11-tool afterwards.
#include "cards/families/pkcs11/CardPKCS11.h"

#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/P11Bench.h"
#include "support/RunProgram.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"
#include "support/InteropTools.h"
#include "support/pkcs11/SoftHsmToken.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

const char* const tokenLabel = "Palvorin Interop";
const char* const soPin = "87654321";
const char* const userPin = "135790";

// SHA-256 DigestInfo of "abc".
const ByteBuffer digestInfo = fromHex("30 31 30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00 04 20 BA 78 16 BF 8F 01 CF EA "
                                      "41 41 40 DE 5D AE 22 23 B0 03 61 A3 96 17 7A 9C B4 10 FF 61 F2 00 15 AD");

void writeBytes(const std::string& path, const ByteBuffer& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

class SoftHsmPersonalisedByPkcs11Tool : public ::testing::Test {
protected:
    RunResult pkcs11Tool(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(),
                         {"pkcs11-tool", "--module", SoftHsmToken::modulePath(), "--token-label", tokenLabel});
        return runProgram(arguments);
    }
    RunResult loggedIn(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"--login", "--pin", userPin});
        return pkcs11Tool(arguments);
    }

    SoftHsmToken hsm;
    ScratchDir work;
    CardTraceRecorder trace;
};

TEST_F(SoftHsmPersonalisedByPkcs11Tool, ProjectReadsTheCertificateSignsAndTakesAWrongPinCleanly)
{
    PALVORIN_REQUIRE_SOFTHSM();
    REQUIRE_TOOL("pkcs11-tool");
    REQUIRE_TOOL("openssl");
    ASSERT_TRUE(hsm.initToken(tokenLabel, soPin, userPin)) << hsm.error();

    // pkcs11-tool generates the key pair on the token; openssl certifies its public key under a
    // CA of the test's own; pkcs11-tool writes the certificate next to the key.
    RunResult r = loggedIn({"--keypairgen", "--key-type", "rsa:2048", "--id", "a1", "--label", "Interop key",
                            "--usage-sign"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = pkcs11Tool({"--read-object", "--type", "pubkey", "--id", "a1", "--output-file", work / "pub.der"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = runProgram({"openssl", "pkey", "-pubin", "-inform", "DER", "-in", work / "pub.der", "-out", work / "pub.pem"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = runProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", work / "ca.key", "-subj",
                    "/CN=Palvorin Interop CA", "-days", "30", "-out", work / "ca.pem"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = runProgram({"openssl", "req", "-new", "-key", work / "ca.key", "-subj", "/CN=Palvorin Interop Holder", "-out",
                    work / "holder.csr"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = runProgram({"openssl", "x509", "-req", "-in", work / "holder.csr", "-CA", work / "ca.pem", "-CAkey",
                    work / "ca.key", "-force_pubkey", work / "pub.pem", "-set_serial", "4097", "-days", "30",
                    "-outform", "DER", "-out", work / "cert.der"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = loggedIn({"--write-object", work / "cert.der", "--type", "cert", "--id", "a1", "--label", "Interop cert"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ByteBuffer certificate;
    ASSERT_TRUE(readFile(certificate, work / "cert.der"));

    CK_SLOT_ID slot = 0;
    ASSERT_TRUE(hsm.findSlot(tokenLabel, slot)) << hsm.error();
    P11Bench bench;
    ASSERT_TRUE(bench.open(SoftHsmToken::modulePath(), slot, true)) << bench.error();
    auto card = bench.card<CardPKCS11>(CardTypeEntry{0x10003000, 0, 0});
    ASSERT_TRUE(card->initCard()) << trace.allText();
    EXPECT_EQ(card->getKeyId(), fromHex("A1"));
    ByteBuffer read;
    ASSERT_TRUE(card->readSignCert(read));
    EXPECT_EQ(toHex(read), toHex(certificate));

    ByteBuffer signature;
    ASSERT_TRUE(card->sign(SecretUniString(userPin), digestInfo, signature)) << trace.allText();
    EXPECT_FALSE(card->isLoggedIn());
    writeBytes(work / "signature.bin", signature);
    writeText(work / "abc.txt", "abc");
    r = runProgram({"openssl", "x509", "-inform", "DER", "-in", work / "cert.der", "-pubkey", "-noout", "-out",
                    work / "certpub.pem"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = runProgram({"openssl", "dgst", "-sha256", "-verify", work / "certpub.pem", "-signature", work / "signature.bin",
                    work / "abc.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Verified OK"), std::string::npos) << r.output;

    // A wrong PIN: the wrong-PIN event, no signature, nothing logged in.
    bench.events->clearEvents();
    ByteBuffer refused = bytes({1, 2, 3});
    EXPECT_FALSE(card->sign(SecretUniString("975319"), digestInfo, refused));
    EXPECT_TRUE(refused.isEmpty());
    EXPECT_EQ(bench.events->events(), (SeLogEvents{{LG_CARD_PIN_WRONG, false}, {LG_CARD_FAILED, false}}));
    EXPECT_FALSE(card->isLoggedIn());
    EXPECT_FALSE(trace.containsValue("975319"));
    EXPECT_FALSE(trace.containsValue(userPin));

    // pkcs11-tool afterwards: the token is neither locked nor waiting for a new PIN, and the right
    // PIN still signs.
    r = pkcs11Tool({"--list-token-slots"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("locked"), std::string::npos) << r.output;
    r = loggedIn({"--sign", "--mechanism", "SHA256-RSA-PKCS", "--id", "a1", "--input-file", work / "abc.txt",
                  "--output-file", work / "signature2.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ByteBuffer second;
    ASSERT_TRUE(readFile(second, work / "signature2.bin"));
    EXPECT_EQ(toHex(second), toHex(signature));  // PKCS#1 v1.5 is deterministic
}

}  // namespace
