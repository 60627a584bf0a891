// The GUI-latency probe: while it runs, a thread of its own asks the program a question on
// the accessibility bus every 20 ms (the child count of its root object, which the program's
// GUI thread answers) over a private connection, and keeps the longest answer time.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class LatencyProbe {
public:
    // busName: the program's name on the accessibility bus (Driver::busName).
    explicit LatencyProbe(std::string busName, std::chrono::milliseconds interval = std::chrono::milliseconds(20));
    ~LatencyProbe();
    LatencyProbe(const LatencyProbe&) = delete;
    LatencyProbe& operator=(const LatencyProbe&) = delete;

    // False with the reason in error() when the bus cannot be reached.
    bool start();
    void stop();

    struct Result {
        int queries = 0;
        int failures = 0;  // no answer (the program gone, or 5 s without one)
        std::chrono::microseconds longest{0};
        std::vector<std::chrono::microseconds> over;  // answers longer than the bound asked for
    };
    // What the probe saw since start; `bound` sorts answers into `over`.
    Result result(std::chrono::milliseconds bound = std::chrono::milliseconds(100)) const;
    std::string error() const;

private:
    void run();

    std::string busName_;
    std::chrono::milliseconds interval_;
    void* connection_ = nullptr;  // DBusConnection*
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::vector<std::chrono::microseconds> answers_;
    int failures_ = 0;
    std::string error_;
};

// The accessibility bus address, asked of the session bus (org.a11y.Bus); "" when none.
std::string accessibilityBusAddress();

} // namespace e2e
