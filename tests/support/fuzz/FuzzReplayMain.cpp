// Runs a libFuzzer target over its seed corpus as an ordinary program:
//
//     thing_fuzz_replay DIR_OR_FILE...
//
// Every regular file below the arguments (in name order) is read whole and passed to
// LLVMFuzzerTestOneInput once. A crash, a sanitizer report or an abort in the target ends the
// program like any test failure; finding no seed at all fails too, so that a corpus that went
// missing is noticed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> seedFiles(const std::filesystem::path& root)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    if (std::filesystem::is_regular_file(root, ec)) {
        files.push_back(root);
        return files;
    }
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec))
            files.push_back(it->path());
    std::sort(files.begin(), files.end());
    return files;
}

bool readFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

int main(int argc, char** argv)
{
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        for (const std::filesystem::path& file : seedFiles(argv[i])) {
            std::vector<std::uint8_t> bytes;
            if (!readFile(file, bytes)) {
                std::fprintf(stderr, "cannot read seed %s\n", file.c_str());
                return 1;
            }
            // The seed's name first, so that a crash names it.
            std::printf("%s (%zu bytes)\n", file.c_str(), bytes.size());
            std::fflush(stdout);
            // A null pointer for an empty input, as libFuzzer may pass.
            LLVMFuzzerTestOneInput(bytes.empty() ? nullptr : bytes.data(), bytes.size());
            ++replayed;
        }
    }
    std::printf("replayed %d seed file(s)\n", replayed);
    if (replayed == 0) {
        std::fprintf(stderr, "no seed files found\n");
        return 1;
    }
    return 0;
}
