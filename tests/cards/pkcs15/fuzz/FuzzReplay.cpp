// Runs a libFuzzer target over seed files without libFuzzer, in every build:
//
//     pkcs15_fuzz_replay [--sweep] FILE_OR_DIRECTORY...
//
// Each file (a directory stands for the regular files in it) is handed to
// LLVMFuzzerTestOneInput once. With --sweep every file is also handed over cut after each of
// its lengths, and with each of its bytes flipped (all eight bits) in turn.
// A fault shows as a crash or a sanitizer report; the exit code is 0 otherwise, 1 when no
// input was found.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::uint8_t> readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void run(const std::vector<std::uint8_t>& input)
{
    LLVMFuzzerTestOneInput(input.data(), input.size());
}

std::size_t sweep(const std::vector<std::uint8_t>& seed)
{
    std::size_t runs = 0;
    for (std::size_t length = 0; length < seed.size(); ++length, ++runs)
        run(std::vector<std::uint8_t>(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(length)));
    std::vector<std::uint8_t> flipped(seed);
    for (std::size_t i = 0; i < flipped.size(); ++i, ++runs) {
        flipped[i] ^= 0xFF;
        run(flipped);
        flipped[i] ^= 0xFF;
    }
    return runs;
}

}  // namespace

int main(int argc, char** argv)
{
    bool sweepMode = false;
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sweep") == 0) {
            sweepMode = true;
            continue;
        }
        const std::filesystem::path arg(argv[i]);
        if (std::filesystem::is_directory(arg)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else {
            inputs.push_back(arg);
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs\n");
        return 1;
    }
    std::size_t runs = 0;
    for (const auto& path : inputs) {
        const std::vector<std::uint8_t> seed = readAll(path);
        run(seed);
        ++runs;
        if (sweepMode)
            runs += sweep(seed);
        std::printf("%s: %zu bytes\n", path.filename().c_str(), seed.size());
    }
    std::printf("%zu inputs, %zu runs\n", inputs.size(), runs);
    return 0;
}
