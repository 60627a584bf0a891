/*
 * Runs a worker thread that holds one TCP connection on behalf of a card, cuts the received bytes
 * into messages and writes back the replies. The loop in run() alone owns the connected socket and
 * the framer; callers influence it through the atomic stop flag, the card's state and a pipe that
 * cuts its poll short. A lost connection goes through one shared cleanup, after which the next
 * pass connects again if the card is present.
 */
#include "sim/vpcd/VpcdBridge.h"

#include "sim/card/Card.h"
#include "sim/vpcd/VpcdProtocol.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr int retryMs = 50;   // between connection attempts and presence checks

bool writeAll(int fd, const Bytes& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        // send() may take part of the data: of 300 bytes, 100 accepted leaves done at 100 and
        // offers 200 next. MSG_NOSIGNAL turns a closed peer into an error return instead of
        // SIGPIPE.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

VpcdBridge::VpcdBridge(Card& card, std::string host, std::uint16_t port)
    : card_(card), host_(std::move(host)), port_(port)
{
    int fds[2];
    // Non-blocking on both ends: the drain loop in run() ends once the pipe is empty, and wake()
    // cannot stall on a full one.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
}

VpcdBridge::~VpcdBridge()
{
    // The thread has to be joined before the pipe it polls is closed.
    stop();
    if (wakeRead_ >= 0)
        ::close(wakeRead_);
    if (wakeWrite_ >= 0)
        ::close(wakeWrite_);
}

void VpcdBridge::start()
{
    if (thread_.joinable())
        return;
    // Cleared before the thread exists, or a restart after stop() would leave run() at once.
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

void VpcdBridge::stop()
{
    // Flag first, then the wake-up, so that the woken loop finds it set. A connection attempt in
    // progress is not cut short; the join waits for it.
    stop_ = true;
    wake();
    if (thread_.joinable())
        thread_.join();
}

void VpcdBridge::removeCard()
{
    card_.remove();
    wake();
}

void VpcdBridge::insertCard()
{
    card_.insert();
    wake();
}

bool VpcdBridge::waitConnected(std::chrono::milliseconds limit) const
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!connected_) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string VpcdBridge::lastError() const
{
    std::lock_guard<std::mutex> guard(errorLock_);
    return error_;
}

void VpcdBridge::setError(const std::string& text)
{
    std::lock_guard<std::mutex> guard(errorLock_);
    error_ = text;
}

void VpcdBridge::wake()
{
    if (wakeWrite_ >= 0) {
        const char c = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeWrite_, &c, 1);
    }
}

int VpcdBridge::tryConnect()
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port_);
    const int rc = ::getaddrinfo(host_.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        setError("cannot resolve " + host_ + ": " + ::gai_strerror(rc));
        return -1;
    }
    int fd = -1;
    // Tries the resolved addresses in order until one connects; a failure resets fd to -1, which
    // lets the loop go on.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            setError("cannot connect to " + host_ + ":" + service + ": " + std::strerror(errno));
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd >= 0) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

void VpcdBridge::run()
{
    int fd = -1;
    vpcd::Framer framer;
    auto disconnect = [&] {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        // A half-received message must not survive: its bytes would be taken for the start of the
        // next connection's first length prefix.
        framer = vpcd::Framer();
        connected_ = false;
    };
    while (!stop_) {
        if (!card_.present()) {
            disconnect();
        } else if (fd < 0) {
            fd = tryConnect();
            connected_ = fd >= 0;
        }
        pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {fd, POLLIN, 0}};
        const int n = ::poll(fds, fd >= 0 ? 2 : 1, retryMs);
        if (n < 0 && errno != EINTR)
            break;
        if (n <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            // Unread bytes would make each following poll return at once.
            while (::read(wakeRead_, drain, sizeof drain) > 0) {
            }
        }
        if (fd < 0 || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        std::uint8_t buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            setError("vpcd closed the connection");
            disconnect();
            continue;
        }
        // Acknowledge at once. vpcd writes a command's length and its bytes separately, with
        // Nagle's algorithm on, so the bytes wait for the length's ACK, which the kernel would
        // otherwise hold back for up to 40 ms. Quick-ACK mode ends by itself: re-arm it each time.
        const int quickAck = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &quickAck, sizeof quickAck);
        framer.feed(buffer, static_cast<std::size_t>(got));
        Bytes message;
        // One read can hold several messages or part of one. A failed send disconnects inside the
        // loop, hence the fd test.
        while (fd >= 0 && framer.next(message)) {
            const vpcd::Reply reply = vpcd::handle(card_, message);
            if (reply.drop) {
                disconnect();
                break;
            }
            if (reply.send && !writeAll(fd, vpcd::frame(reply.payload))) {
                setError("cannot send to vpcd");
                disconnect();
            }
        }
    }
    disconnect();
}

}  // namespace sim
