// Looks at every heap block the moment it is freed and counts those that still hold a secret:
// a PIN left in freed memory is readable by whatever gets the block next, and by a heap scan.
//
//     FreedSecretScan scan({asciiNeedle("739146"), wideNeedle("739146")});
//     if (!scan.available())
//         GTEST_SKIP() << FreedSecretScan::unavailableReason;
//     scan.start();                       // after the needles' own temporaries are gone
//     … the PIN flow …
//     scan.stop();
//     EXPECT_EQ(scan.hits(), 0) << scan.report();
//
// It rides on AddressSanitizer's free hook (the normal and the CI build have it; without it the
// scan is not available). Frees from inside the simulator's and the test libraries' shared
// objects (file names starting "libpalvorin") are not counted: those copies stand for the card
// and the reader, not for the program. One scan at a time; the hook stays installed, idle, for
// the rest of the process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The bytes of a text as they lie in memory: narrow, as UTF-16 units (Qt), as wchar_t units.
std::string asciiNeedle(std::string_view text);
std::string utf16Needle(std::string_view text);
std::string wideNeedle(std::string_view text);

class FreedSecretScan {
public:
    static constexpr const char* unavailableReason = "no AddressSanitizer free hook in this build: heap not scanned";

    // Takes the needles (at most 8 of at most 64 bytes); scans nothing before start.
    explicit FreedSecretScan(const std::vector<std::string>& needles);
    ~FreedSecretScan();
    FreedSecretScan(const FreedSecretScan&) = delete;
    FreedSecretScan& operator=(const FreedSecretScan&) = delete;

    bool available() const;
    // Looks at the frees from now on (counts start at 0) until stop.
    void start();
    void stop();
    // Freed blocks that held a needle, and how many blocks were looked at.
    int hits() const;
    long scanned() const;
    // The first hits: block size and where it was freed (symbolised frames).
    std::string report() const;
};
