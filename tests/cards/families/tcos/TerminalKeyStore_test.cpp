// The terminal key store of the TCOS 3.0 trusted channel: where its path comes from, which
// files are refused (and that the refusal names path and reason only), the format, and the
// test tool that writes one.
#include "cards/families/tcos/TerminalKeyStore.h"

#include "crypto/TavricKey.h"
#include "foundation/files/TraceIni.h"
#include "foundation/threads/CwlThInvocation.h"
#include "sim/card/personalities/Tcos30Pki.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/EnvOverride.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

ByteBuffer toBuffer(const sim::Bytes& bytes)
{
    return ByteBuffer(bytes.data(), static_cast<int>(bytes.size()));
}

// DER: tag, length (short, 81 or 82 form), value.
sim::Bytes der(std::uint8_t tag, const sim::Bytes& value)
{
    sim::Bytes out = {tag};
    if (value.size() > 0xFF)
        out.insert(out.end(), {0x82, static_cast<std::uint8_t>(value.size() >> 8)});
    else if (value.size() > 0x7F)
        out.push_back(0x81);
    out.push_back(static_cast<std::uint8_t>(value.size() & 0xFF));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// A store of the given element lengths; values are counting bytes (no key).
sim::Bytes store(std::uint8_t version, const std::vector<std::size_t>& lengths, const sim::Bytes& extra = {})
{
    sim::Bytes content = der(0x02, {version});
    // Counts on across the elements and does not restart, so the four components differ from each
    // other and a mix-up would show. It wraps from 255 to 0.
    std::uint8_t next = 1;
    for (std::size_t length : lengths) {
        sim::Bytes value(length);
        for (std::uint8_t& b : value)
            b = next++;
        const sim::Bytes element = der(0x04, value);
        content.insert(content.end(), element.begin(), element.end());
    }
    content.insert(content.end(), extra.begin(), extra.end());
    return der(0x30, content);
}

// Four key components, then the CA certificate and the terminal certificate. The rows with faulty
// stores change or leave out one of these at a time.
const std::vector<std::size_t> goodLengths = {64, 64, 64, 64, 196, 195};

} // namespace

TEST(TerminalKeyStore, TheEnvironmentNamesTheStoreBeforeTheProgramsIniFile)
{
    ScratchDir dir;
    // Points the search for the ini file at an empty folder, so that neither the settings of the
    // user who runs the test nor an inherited variable can decide the result.
    EnvOverride config("XDG_CONFIG_HOME", dir.path());
    EnvOverride unset(TerminalKeyStore::environmentVariable, std::nullopt);
    EXPECT_EQ(TerminalKeyStore::configuredPath(), "");

    ASSERT_EQ(::mkdir((dir / "Palvorin").c_str(), 0700), 0);
    const std::string ini = programIniPath();
    // Takes just the file name from the path reported so far, since that path may still lie
    // elsewhere while no file exists in the new folder. Once the file is written, programIniPath
    // has to return exactly this path.
    const std::string expectedIni = dir / "Palvorin/" + ini.substr(ini.rfind('/') + 1);
    writeText(expectedIni, "[Trace]\nOptions = \n[TrustedChannel]\nKeyStore = /etc/palvorin/terminal.keys\n");
    EXPECT_EQ(programIniPath(), expectedIni);
    EXPECT_EQ(TerminalKeyStore::configuredPath(), "/etc/palvorin/terminal.keys");

    // The ini file stays in place with its own value, so the result shows that the variable has
    // precedence and not merely that it is read.
    EnvOverride set(TerminalKeyStore::environmentVariable, "/run/test/terminal.keys");
    EXPECT_EQ(TerminalKeyStore::configuredPath(), "/run/test/terminal.keys");
}

TEST(TerminalKeyStore, OnlyAFileOfTheUserClosedToOthersIsRead)
{
    ScratchDir dir;
    const std::string path = dir / "terminal.keys";
    std::string error;
    ASSERT_TRUE(sim::tcos30::writeKeyStore(path, store(1, goodLengths), error)) << error;
    struct Row {
        const char* name;
        std::function<std::string()> arrange;  // the path to read
        const char* reason;                    // null: accepted
        std::string shown = {};                // the path as the trace shows it; empty: as it is
    };
    // The lambdas run inside the loop, so each mode is set right before its own read and no row
    // depends on the one before. In the last row the path contains a line break that would
    // otherwise start a forged message; the trace has to show it quoted and escaped, within one
    // message.
    const Row rows[] = {
        {"mode 0600", [&] { ::chmod(path.c_str(), 0600); return path; }, nullptr},
        {"mode 0400", [&] { ::chmod(path.c_str(), 0400); return path; }, nullptr},
        {"mode 0640", [&] { ::chmod(path.c_str(), 0640); return path; }, "open to group or others, must be mode 0600"},
        {"mode 0604", [&] { ::chmod(path.c_str(), 0604); return path; }, "open to group or others, must be mode 0600"},
        {"a directory", [&] { return dir.path(); }, "not a regular file"},
        {"a relative path", [&] { return std::string("terminal.keys"); }, "not an absolute path"},
        {"no file", [&] { return dir / "absent.keys"; }, "No such file or directory"},
        {"a line break in the path, shown escaped",
         [&] { return dir / "absent\nterminal key store refused: forged.keys"; }, "No such file or directory",
         "$'" + dir.path() + "/absent\\nterminal key store refused: forged.keys'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string target = row.arrange();
        CardTraceRecorder trace;
        CwlThInvocation inv("test::read");
        TerminalKeyMaterial material;
        EXPECT_EQ(TerminalKeyStore::readFile(&inv, target, material), row.reason == nullptr);
        if (row.reason) {
            // The whole list is compared, so a refusal must produce this single message and no
            // further detail about the file.
            EXPECT_EQ(trace.messages("test::read"),
                      std::vector<std::string>{"terminal key store refused: " + (row.shown.empty() ? target : row.shown) +
                                               " (" + row.reason + ")"});
            // A refused file must leave no key bytes with the caller, whereas an accepted one is
            // read without any message.
            EXPECT_TRUE(material.a.isEmpty());
        } else {
            EXPECT_TRUE(trace.messages("test::read").empty());
            EXPECT_EQ(material.a.size(), 64);
        }
    }
}

TEST(TerminalKeyStore, TheFormatIsExact)
{
    // Deliberately shared with the loop below: the successful parse fills it, so the first faulty
    // row also proves that a failing parse empties what was there before.
    TerminalKeyMaterial material;
    std::string why;
    ASSERT_TRUE(TerminalKeyStore::parse(toBuffer(store(1, goodLengths)), material, why)) << why;
    EXPECT_EQ(material.a.size(), 64);
    EXPECT_EQ(material.a[0], 1);
    EXPECT_EQ(material.q[63], 0);  // counting bytes 1 … 256 wrap
    EXPECT_EQ(material.caCertificate.size(), 196);
    EXPECT_EQ(material.terminalCertificate.size(), 195);

    struct Row {
        const char* name;
        sim::Bytes bytes;
        const char* reason;
    };
    sim::Bytes trailing = store(1, goodLengths);
    trailing.push_back(0x00);
    sim::Bytes indefinite = store(1, goodLengths);
    // Byte 1 is the first length byte, 82 in the good store. The value 80 means an indefinite
    // length, which BER knows but DER forbids.
    indefinite[1] = 0x80;
    // The rows go from the outer structure inwards. The cut one keeps the first 300 of 668 bytes
    // while its header still announces 664 bytes of content. In the last one all six elements are
    // right and only the seventh is too many, so the material must stay empty even when everything
    // wanted has been parsed.
    const Row rows[] = {
        {"empty", {}, "not one DER sequence"},
        {"a byte after the sequence", trailing, "not one DER sequence"},
        {"an indefinite length", indefinite, "not one DER sequence"},
        {"cut short", sim::Bytes(trailing.begin(), trailing.begin() + 300), "not one DER sequence"},
        {"version 2", store(2, goodLengths), "unknown version"},
        {"a component of 63 bytes", store(1, {64, 63, 64, 64, 196, 195}), "key components missing or not 64 bytes"},
        {"no q", store(1, {64, 64, 64}), "key components missing or not 64 bytes"},
        {"a CA certificate of 195 bytes", store(1, {64, 64, 64, 64, 195, 195}),
         "certificates missing or of the wrong length"},
        {"no terminal certificate", store(1, {64, 64, 64, 64, 196}), "certificates missing or of the wrong length"},
        {"an element after the certificates", store(1, goodLengths, der(0x04, {0x01})), "data after the certificates"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(TerminalKeyStore::parse(toBuffer(row.bytes), material, why));
        EXPECT_EQ(why, row.reason);
        EXPECT_TRUE(material.a.isEmpty());
        EXPECT_TRUE(material.terminalCertificate.isEmpty());
    }
}

TEST(TerminalKeyStore, TheTestToolWritesAStoreOfTheTestKeys)
{
    ScratchDir dir;
    const std::string path = dir / "terminal.keys";
    // Quoted for the shell: the scratch folder's name has a space.
    const std::string command = std::string(PALVORIN_TCOS30_KEYSTORE_TOOL) + " '" + path + "'";
    // The tool runs as a process of its own; zero means that the shell could start it and that it
    // reported success.
    ASSERT_EQ(std::system(command.c_str()), 0);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask leaves the permission bits without the file type. The tool has to set this mode
    // itself, or the reader would refuse its file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    CwlThInvocation inv("test::read");
    TerminalKeyMaterial material;
    ASSERT_TRUE(TerminalKeyStore::readFile(&inv, path, material));
    const sim::tcos30::TestPki& pki = sim::tcos30::testPki();
    EXPECT_EQ(material.p, toBuffer(pki.terminal.primeP()));
    EXPECT_EQ(material.q, toBuffer(pki.terminal.primeQ()));
    EXPECT_EQ(material.caCertificate, toBuffer(pki.caCertificate));
    EXPECT_EQ(material.terminalCertificate, toBuffer(pki.terminalCertificate));
    TavricKey publicKey;
    // The first two components are not compared directly. They are tested by building the key from
    // all four: the resulting modulus and the exponent 03 have to be those of the terminal's test
    // key.
    ASSERT_TRUE(publicKey.setRsaKeyFromComponents(material.a, material.b, material.p, material.q, false));
    SecretByteVec modulus;
    SecretByteVec exponent;
    ASSERT_TRUE(publicKey.getKeyBytes(modulus, exponent));
    EXPECT_EQ(modulus, toBuffer(pki.terminal.modulus()));
    EXPECT_EQ(exponent, fromHex("03"));
}
