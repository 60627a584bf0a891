// The real-world certificate corpus: certificates that nobody here wrote, for the corpus tests,
// the fuzz seeds and the parse benchmark. Two sources, both Debian packages that
// scripts/packages.txt installs:
//   - Vectors: the x509 folder of python3-cryptography-vectors, PKITS included;
//   - System: the system's CA store /etc/ssl/certs (ca-certificates).
//
//     const corpus::Load& vectors = corpus::load(corpus::Source::Vectors);
//     if (!vectors.error.empty())
//         FAIL() << vectors.error;            // a missing folder is a failure, never a skip
//     for (const corpus::Sample& sample : vectors.samples)
//         ... sample.origin ... sample.der ...
//
// The loader shares no code with the program's ASN.1 or Base64 classes: it finds PEM blocks and
// takes files by name, it does not look inside the DER. A file named .der, .crt or .cer is
// taken whole, whatever it holds (the vectors have CRLs, requests and OCSP messages under those
// names); a reader that wants certificates only tells them apart itself.
#pragma once

#include <string>
#include <vector>

namespace corpus {

enum class Source { Vectors, System };

struct Sample {
    // The file, followed by "#n" for the n-th certificate block (from 0) of a PEM file.
    std::string origin;
    // The DER encoding.
    std::string der;
};

struct Load {
    std::vector<Sample> samples;
    // Empty when the folder was there and gave at least one certificate; otherwise what is
    // missing, with the folder and the package to install.
    std::string error;
};

// The folder of a source (fixed when the build was configured).
std::string folderOf(Source source);
// The source's display name: "cryptography vectors" or "system CA store".
const char* nameOf(Source source);

// Every certificate below `folder`, following links: the "CERTIFICATE" and "X509 CERTIFICATE"
// blocks of every file with PEM text, and every other file named .der, .crt or .cer as it is.
// A file is named by its real path (a link by the file it points to). Each encoding is kept
// once: under the file that holds the fewest certificates (its own file rather than a bundle),
// the first in path order among those. Samples are in the order of their origins.
Load loadFolder(const std::string& folder);
// loadFolder of the source's folder, read once per process; a missing folder names the package.
const Load& load(Source source);

// The DER blocks of a PEM text with the given label ("CERTIFICATE"), in order. Base64 outside
// the alphabet (line ends, blanks) is skipped; a block without an end line ends the search.
std::vector<std::string> pemBlocks(const std::string& text, const std::string& label);

} // namespace corpus
