// The corpus loader: which files and blocks it takes, how it keeps each encoding once, and that
// a missing folder is an error rather than an empty corpus.
#include "sim/corpus/CertificateCorpus.h"

#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// "MIIB" is the Base64 of 30 82 01; each block below decodes to its own three octets.
std::string pem(const std::string& label, const std::string& base64)
{
    return "-----BEGIN " + label + "-----\n" + base64 + "\n-----END " + label + "-----\n";
}

std::vector<std::string> origins(const corpus::Load& load, const std::string& root)
{
    std::vector<std::string> names;
    for (const corpus::Sample& sample : load.samples)
        names.push_back(sample.origin.substr(root.size() + 1));
    return names;
}

TEST(CertificateCorpusLoader, TakesCertificateBlocksAndCertificateFilesOnce)
{
    ScratchDir dir;
    const std::string root = std::filesystem::canonical(dir.path()).string();
    // A bundle of three certificates, one of them also in a file of its own (under a link,
    // as the CA store has them), with a key block between and garbage around.
    writeText(dir / "bundle.pem", "garbage\n" + pem("CERTIFICATE", "AQID") + pem("PRIVATE KEY", "CQkJ") +
                                      pem("CERTIFICATE", "BAUG") + pem("X509 CERTIFICATE", "BwgJ") + "tail");
    writeText(dir / "single.crt", pem("CERTIFICATE", "BAUG"));
    std::filesystem::create_symlink(dir / "single.crt", dir / "0a1b2c3d.0");
    writeText(dir / "raw.der", "\x0A\x0B");
    writeText(dir / "notes.txt", "\x0C\x0D");
    writeText(dir / "request.pem", pem("CERTIFICATE REQUEST", "DQ4P"));

    const corpus::Load load = corpus::loadFolder(dir.path());
    ASSERT_TRUE(load.error.empty()) << load.error;
    EXPECT_EQ(origins(load, root), (std::vector<std::string>{"bundle.pem#0", "bundle.pem#2", "raw.der", "single.crt#0"}));
    std::vector<std::string> ders;
    for (const corpus::Sample& sample : load.samples)
        ders.push_back(sample.der);
    EXPECT_EQ(ders, (std::vector<std::string>{"\x01\x02\x03", "\x07\x08\x09", "\x0A\x0B", "\x04\x05\x06"}));
}

TEST(CertificateCorpusLoader, AMissingOrEmptyFolderIsAnError)
{
    ScratchDir dir;
    EXPECT_NE(corpus::loadFolder(dir / "absent").error.find("is missing"), std::string::npos);
    EXPECT_NE(corpus::loadFolder(dir.path()).error.find("no certificate"), std::string::npos);
    EXPECT_NE(corpus::loadFolder("").error, "");
}

} // namespace
