// Writes the real-world certificate corpus as one DER file per certificate, for fuzzers that
// take seed folders:
//
//     palvorin_corpus_seeds OUTPUT_DIR
//
// Files are named <source>-<file name>[-<block>]-<first 12 hex digits of the SHA-1>.der; files
// of an earlier run are removed first. Exits non-zero, after writing what it has, when a
// corpus folder is missing, so that a test that needs the seeds fails.
#include "sim/corpus/CertificateCorpus.h"

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string shortHash(const std::string& bytes)
{
    std::string hex;
    CryptoPP::SHA1 sha1;
    CryptoPP::StringSource(bytes, true,
                           new CryptoPP::HashFilter(sha1, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false)));
    return hex.substr(0, 12);
}

// The origin's file name (and block) in characters that are safe in any file name.
std::string fileNamePart(const std::string& origin)
{
    std::string name = fs::path(origin).filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
            c = '-';
    return name;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const fs::path out(argv[1]);
    std::error_code ec;
    fs::create_directories(out, ec);
    for (const fs::directory_entry& entry : fs::directory_iterator(out, ec))
        if (entry.path().extension() == ".der")
            fs::remove(entry.path(), ec);

    int status = 0;
    int written = 0;
    for (corpus::Source source : {corpus::Source::Vectors, corpus::Source::System}) {
        const corpus::Load& load = corpus::load(source);
        if (!load.error.empty()) {
            std::fprintf(stderr, "%s\n", load.error.c_str());
            status = 1;
        }
        const std::string prefix = source == corpus::Source::Vectors ? "vectors-" : "system-";
        for (const corpus::Sample& sample : load.samples) {
            const fs::path file = out / (prefix + fileNamePart(sample.origin) + "-" + shortHash(sample.der) + ".der");
            std::ofstream(file, std::ios::binary).write(sample.der.data(), static_cast<std::streamsize>(sample.der.size()));
            ++written;
        }
    }
    std::printf("%d seed file(s) in %s\n", written, out.c_str());
    return status;
}
