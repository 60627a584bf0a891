/*
 * Compares the bytes of each block being freed with a set of needles, through AddressSanitizer's
 * free hook. The constructor installs the hook once per process and loads the needles, start()
 * zeroes the counts and arms the hook, and stop() disarms it but leaves the counts and records for
 * hits() and report(). All of this state is file-wide, so a second object would overwrite the
 * needles and counts of the first.
 */
#include "support/FreedSecretScan.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <dlfcn.h>
#include <execinfo.h>

extern "C" {
// AddressSanitizer's allocator interface (declared here: not every compiler ships its header).
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                              void (*freeHook)(const volatile void*)) __attribute__((weak));
// Weak, so that the program links without the sanitizer; the address is then null, which
// available() tests.
std::size_t __sanitizer_get_allocated_size(const volatile void* p) __attribute__((weak));

}

namespace {

constexpr int maxNeedles = 8;
constexpr int maxNeedleSize = 64;
constexpr int keptHits = 4;
constexpr int keptFrames = 24;

struct Needle {
    char bytes[maxNeedleSize];
    std::size_t size;
};

struct Hit {
    std::size_t size;
    int frames;
    void* frame[keptFrames];
};

// Fixed static arrays: the hook reads needles and records hits without allocating, and the
// needles' bytes here are in no heap block.
Needle needles[maxNeedles];
std::atomic<int> needleCount{0};
std::atomic<bool> active{false};
std::atomic<int> hitCount{0};
std::atomic<long> scannedCount{0};
Hit hitRecords[keptHits];
// Calls made by the hook may free memory themselves; those frees return at once on this thread,
// while other threads go on being scanned.
thread_local bool inHook = false;

bool installed = false;
std::mutex installLock;

// Whether a frame lies in one of the simulator's or test libraries' shared objects.
bool inTestLibrary(void* const* frames, int count)
{
    for (int i = 0; i < count; ++i) {
        Dl_info info {};
        if (::dladdr(frames[i], &info) == 0 || info.dli_fname == nullptr)
            continue;
        const char* slash = std::strrchr(info.dli_fname, '/');
        const char* file = slash ? slash + 1 : info.dli_fname;
        if (std::strncmp(file, "libpalvorin", 11) == 0)
            return true;
    }
    return false;
}

void freeHook(const volatile void* block)
{
    if (!active.load(std::memory_order_relaxed) || inHook || block == nullptr)
        return;
    inHook = true;
    const std::size_t size = __sanitizer_get_allocated_size(block);
    const char* bytes = const_cast<const char*>(static_cast<const volatile char*>(block));
    scannedCount.fetch_add(1, std::memory_order_relaxed);
    const int count = needleCount.load();
    for (int n = 0; n < count; ++n) {
        // A block shorter than the needle cannot hold it.
        if (needles[n].size == 0 || size < needles[n].size)
            continue;
        if (::memmem(bytes, size, needles[n].bytes, needles[n].size) == nullptr)
            continue;
        void* frames[keptFrames];
        // The stack is walked only after a match, which keeps the ordinary free cheap.
        const int depth = ::backtrace(frames, keptFrames);
        if (inTestLibrary(frames, depth))
            break;
        // fetch_add gives each thread its own index. From the fifth hit on (index 4) a hit is
        // counted but not recorded.
        const int index = hitCount.fetch_add(1);
        if (index < keptHits) {
            hitRecords[index].size = size;
            hitRecords[index].frames = depth;
            std::memcpy(hitRecords[index].frame, frames, sizeof frames);
        }
        // One needle is enough: a block counts once, however many it holds.
        break;
    }
    inHook = false;
}

void mallocHook(const volatile void*, std::size_t) {}

} // namespace

std::string asciiNeedle(std::string_view text)
{
    return std::string(text);
}

// Little-endian units, right for ASCII text only: "73" becomes 37 00 33 00.
std::string utf16Needle(std::string_view text)
{
    std::string out;
    for (char c : text) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

std::string wideNeedle(std::string_view text)
{
    std::string out;
    for (char c : text) {
        // Through unsigned char, so a byte above 0x7F is not sign-extended: 0xE9 stays 0xE9.
        const wchar_t unit = static_cast<unsigned char>(c);
        out.append(reinterpret_cast<const char*>(&unit), sizeof unit);
    }
    return out;
}

FreedSecretScan::FreedSecretScan(const std::vector<std::string>& wanted)
{
    if (!available())
        return;
    {
        // The lock guards `installed`, so that the hook pair goes in once and no block is looked
        // at twice.
        std::lock_guard<std::mutex> guard(installLock);
        if (!installed) {
            void* warm[4];
            ::backtrace(warm, 4);  // loads the unwinder now, not inside the hook
            __sanitizer_install_malloc_and_free_hooks(&mallocHook, &freeHook);
            installed = true;
        }
    }
    int n = 0;
    for (const std::string& needle : wanted) {
        // Keeps the copies within the fixed arrays; loading ends at the first needle that does not
        // fit.
        if (n == maxNeedles || needle.size() > maxNeedleSize)
            break;
        std::memcpy(needles[n].bytes, needle.data(), needle.size());
        needles[n].size = needle.size();
        ++n;
    }
    // Stored after the bytes are in place, since the hook reads only as many needles as this says.
    needleCount = n;
    hitCount = 0;
    scannedCount = 0;
}

void FreedSecretScan::start()
{
    hitCount = 0;
    scannedCount = 0;
    // Without the sanitizer the scan stays off and the counts stay 0.
    active = available();
}

FreedSecretScan::~FreedSecretScan()
{
    stop();
}

bool FreedSecretScan::available() const
{
    return __sanitizer_install_malloc_and_free_hooks != nullptr && __sanitizer_get_allocated_size != nullptr;
}

void FreedSecretScan::stop()
{
    active = false;
}

int FreedSecretScan::hits() const
{
    return hitCount.load();
}

long FreedSecretScan::scanned() const
{
    return scannedCount.load();
}

std::string FreedSecretScan::report() const
{
    std::string text;
    // The count can exceed the records kept: 7 hits show 4.
    const int shown = hitCount.load() < keptHits ? hitCount.load() : keptHits;
    for (int i = 0; i < shown; ++i) {
        text += "freed block of " + std::to_string(hitRecords[i].size) + " bytes holding the secret, freed at:\n";
        // The names come as one block, freed once below; it is null when memory runs out, and each
        // frame then prints as "?".
        char** names = ::backtrace_symbols(hitRecords[i].frame, hitRecords[i].frames);
        for (int f = 0; f < hitRecords[i].frames; ++f)
            text += std::string("  ") + (names ? names[f] : "?") + "\n";
        std::free(names);
    }
    return text;
}
