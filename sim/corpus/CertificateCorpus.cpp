/*
 * Gathers certificates from a folder tree into a list of samples without duplicates, and caches
 * that list for each source. loadFolder first collects the real paths of the regular files, then
 * reads each one, cuts out PEM blocks or takes the bytes as they are, and merges equal encodings
 * in a map before sorting by origin. Failures are reported in the result's error text, which load
 * extends with the package to install. The cache and its mutex are the state shared between calls.
 */
#include "sim/corpus/CertificateCorpus.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace corpus {

namespace {

// A file that cannot be opened reads as an empty string, which loadFolder later drops as an empty
// encoding.
std::string readWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string base64Decode(const std::string& text)
{
    std::string out;
    // The source pumps the whole text through within its constructor, so out is complete on the
    // next line; each filter owns the one attached to it.
    CryptoPP::StringSource(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(out)));
    return out;
}

bool takenWhole(const fs::path& path)
{
    std::string ext = path.extension().string();
    // Lower-casing makes "A.CRT" count as ".crt"; the unsigned char parameter keeps bytes above
    // 127 within the range tolower accepts.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".der" || ext == ".crt" || ext == ".cer";
}

const char* packageOf(Source source)
{
    return source == Source::Vectors ? "python3-cryptography-vectors" : "ca-certificates";
}

} // namespace

std::string folderOf(Source source)
{
    return source == Source::Vectors ? SIM_CORPUS_VECTOR_DIR : SIM_CORPUS_SYSTEM_DIR;
}

const char* nameOf(Source source)
{
    return source == Source::Vectors ? "cryptography vectors" : "system CA store";
}

std::vector<std::string> pemBlocks(const std::string& text, const std::string& label)
{
    std::vector<std::string> blocks;
    const std::string begin = "-----BEGIN " + label + "-----";
    const std::string end = "-----END " + label + "-----";
    std::size_t pos = 0;
    while ((pos = text.find(begin, pos)) != std::string::npos) {
        const std::size_t body = pos + begin.size();
        const std::size_t stop = text.find(end, body);
        if (stop == std::string::npos)
            break;
        blocks.push_back(base64Decode(text.substr(body, stop - body)));
        // Resuming after the end line keeps one block's text from being searched again.
        pos = stop + end.size();
    }
    return blocks;
}

Load loadFolder(const std::string& folder)
{
    Load result;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        result.error = "certificate folder '" + folder + "' is missing";
        return result;
    }
    // Each file once, under its real path: the CA store holds two links to every certificate.
    std::set<fs::path> unique;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::follow_directory_symlink, ec), last;
         !ec && it != last; it.increment(ec)) {
        // A separate error code, so that one unreadable entry or dangling link is passed over
        // instead of ending the walk through ec.
        std::error_code ignored;
        if (it->is_regular_file(ignored)) {
            const fs::path real = fs::weakly_canonical(it->path(), ignored);
            unique.insert(ignored ? it->path() : real);
        }
    }
    if (ec) {
        result.error = "cannot list '" + folder + "': " + ec.message();
        return result;
    }

    // An encoding met in several files is kept under the file with the fewest certificates (a
    // certificate's own file rather than a bundle), the first in path order among those.
    struct Found {
        std::size_t filesCertificates;
        Sample sample;
    };
    std::map<std::string, Found> byEncoding;
    // With a bundle of 140 read first, a file holding 1 replaces it (1 < 140); a later file with 1
    // does not (1 < 1 fails), so path order settles ties.
    auto keep = [&](const std::string& origin, std::string der, std::size_t filesCertificates) {
        if (der.empty())
            return;
        auto found = byEncoding.find(der);
        if (found == byEncoding.end())
            byEncoding.emplace(der, Found{filesCertificates, {origin, der}});
        else if (filesCertificates < found->second.filesCertificates)
            found->second = Found{filesCertificates, {origin, std::move(der)}};
    };
    for (const fs::path& file : unique) {
        std::string bytes = readWhole(file);
        if (bytes.find("-----BEGIN ") != std::string::npos) {
            std::vector<std::string> blocks = pemBlocks(bytes, "CERTIFICATE");
            // The label must follow "BEGIN " directly, so neither search finds the other's blocks.
            // These are numbered after the "CERTIFICATE" ones, wherever they stand in the file.
            for (std::string& der : pemBlocks(bytes, "X509 CERTIFICATE"))
                blocks.push_back(std::move(der));
            for (std::size_t i = 0; i < blocks.size(); ++i)
                keep(file.string() + "#" + std::to_string(i), std::move(blocks[i]), blocks.size());
        } else if (takenWhole(file)) {
            keep(file.string(), std::move(bytes), 1);
        }
    }
    for (auto& entry : byEncoding)
        result.samples.push_back(std::move(entry.second.sample));
    // The map is ordered by encoding bytes. Origins compare as text, so "#10" comes before "#2".
    std::sort(result.samples.begin(), result.samples.end(),
              [](const Sample& a, const Sample& b) { return a.origin < b.origin; });
    if (result.samples.empty())
        result.error = "no certificate in '" + folder + "'";
    return result;
}

const Load& load(Source source)
{
    static std::mutex guard;
    static std::map<Source, Load> loaded;
    // Held while loading, so a second caller waits instead of reading the folder again.
    const std::lock_guard<std::mutex> lock(guard);
    auto found = loaded.find(source);
    if (found == loaded.end()) {
        Load result = loadFolder(folderOf(source));
        if (!result.error.empty())
            result.error += std::string(" (") + nameOf(source) + ": install the package " + packageOf(source) + ")";
        // Failed loads are cached too. Map nodes do not move, so references handed out earlier
        // survive this insertion.
        found = loaded.emplace(source, std::move(result)).first;
    }
    return found->second;
}

} // namespace corpus
