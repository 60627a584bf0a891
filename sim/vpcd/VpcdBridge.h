// The vpcd bridge: connects a simulated card to pcscd's vpcd driver as the card side, on a
// thread of its own. While the card is present the bridge keeps a connection (connecting
// again when vpcd is not there yet); removing the card drops the connection, which vpcd
// reports as a removed card; inserting it connects again.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace sim {

class Card;

class VpcdBridge {
public:
    VpcdBridge(Card& card, std::string host, std::uint16_t port);
    ~VpcdBridge();
    VpcdBridge(const VpcdBridge&) = delete;
    VpcdBridge& operator=(const VpcdBridge&) = delete;

    void start();
    // Closes the connection and ends the thread.
    void stop();

    // The card leaves the reader: removed, and the connection dropped.
    void removeCard();
    // The card comes back: inserted, and the bridge connects again.
    void insertCard();

    bool connected() const { return connected_; }
    // Polls until connected or the time is up.
    bool waitConnected(std::chrono::milliseconds limit) const;
    std::string lastError() const;

private:
    void run();
    int tryConnect();
    void wake();
    void setError(const std::string& text);

    Card& card_;
    std::string host_;
    std::uint16_t port_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> connected_{false};
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    mutable std::mutex errorLock_;
    std::string error_;
};

}  // namespace sim
