#pragma once

// STAND-IN: a minimal millisecond stopwatch for the catalog load timings, used until the
// foundation's PerformanceTimer is available. Replace its uses by PerformanceTimer then.

#include "platform/Sync.h"

#include <cstdint>

class CatalogStopwatch {
public:
    CatalogStopwatch() { start(); }
    void start()
    {
        LARGE_INTEGER now;
        startCount = QueryPerformanceCounter(&now) ? now.QuadPart : 0;
    }
    // Milliseconds since start, cut to 32 bits; 0xEFFFFFFF when the counter cannot be read.
    std::uint32_t elapsedMs() const
    {
        LARGE_INTEGER now, frequency;
        if (!QueryPerformanceCounter(&now) || !QueryPerformanceFrequency(&frequency) || frequency.QuadPart == 0)
            return 0xEFFFFFFFu;
        return static_cast<std::uint32_t>((now.QuadPart - startCount) * 1000 / frequency.QuadPart);
    }

private:
    std::int64_t startCount = 0;
};
