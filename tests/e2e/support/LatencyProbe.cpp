/*
 * Measures how fast a program answers on the accessibility bus while a test does other work.
 * start() asks the session bus for the accessibility bus address, opens a private connection there
 * and starts a thread; run() sends one blocking question at a time and records each outcome under
 * the mutex, from which result() builds its summary. The connection belongs to the thread until
 * stop() has joined it, and the destructor calls stop() too.
 */
#include "support/LatencyProbe.h"

#include <dbus/dbus.h>

#include <algorithm>

namespace e2e {

namespace {

DBusConnection* conn(void* p) { return static_cast<DBusConnection*>(p); }

} // namespace

std::string accessibilityBusAddress()
{
    DBusError err;
    dbus_error_init(&err);
    DBusConnection* session = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
    if (!session) {
        dbus_error_free(&err);
        return {};
    }
    // By default libdbus ends the whole process when a bus connection from this call is lost; a
    // test has to outlive that.
    dbus_connection_set_exit_on_disconnect(session, FALSE);
    std::string out;
    DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    if (DBusMessage* reply = dbus_connection_send_with_reply_and_block(session, call, 5000, &err)) {
        const char* address = nullptr;
        // The address points into the reply, so it is copied before the reply is released.
        if (dbus_message_get_args(reply, &err, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID) && address)
            out = address;
        dbus_message_unref(reply);
    }
    dbus_message_unref(call);
    dbus_error_free(&err);
    dbus_connection_close(session);
    dbus_connection_unref(session);
    return out;
}

LatencyProbe::LatencyProbe(std::string busName, std::chrono::milliseconds interval)
    : busName_(std::move(busName)), interval_(interval)
{
}

LatencyProbe::~LatencyProbe()
{
    stop();
}

bool LatencyProbe::start()
{
    const std::string address = accessibilityBusAddress();
    if (address.empty()) {
        error_ = "no accessibility bus";
        return false;
    }
    DBusError err;
    dbus_error_init(&err);
    DBusConnection* c = dbus_connection_open_private(address.c_str(), &err);
    // A connection opened by address must register with the bus before it can send other messages;
    // err then tells which of the two steps failed.
    if (!c || !dbus_bus_register(c, &err)) {
        error_ = std::string("cannot connect to the accessibility bus: ") + (err.message ? err.message : "");
        dbus_error_free(&err);
        if (c) {
            dbus_connection_close(c);
            dbus_connection_unref(c);
        }
        return false;
    }
    dbus_connection_set_exit_on_disconnect(c, FALSE);
    connection_ = c;
    stop_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

// Joins before closing, as run() may still be using the connection. That can take as long as an
// outstanding call, up to 5 s, plus the pause after it. A second call finds nothing left to do.
void LatencyProbe::stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (connection_) {
        dbus_connection_close(conn(connection_));
        dbus_connection_unref(conn(connection_));
        connection_ = nullptr;
    }
}

void LatencyProbe::run()
{
    const char* iface = "org.a11y.atspi.Accessible";
    const char* property = "ChildCount";
    auto next = std::chrono::steady_clock::now();
    while (!stop_) {
        DBusMessage* call = dbus_message_new_method_call(busName_.c_str(), "/org/a11y/atspi/accessible/root",
                                                         "org.freedesktop.DBus.Properties", "Get");
        dbus_message_append_args(call, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
        DBusError err;
        dbus_error_init(&err);
        const auto begin = std::chrono::steady_clock::now();
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(conn(connection_), call, 5000, &err);
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin);
        dbus_message_unref(call);
        {
            // Held only to record, not during the call, so result() does not wait for a slow
            // answer. An error reply also comes back as null and counts as a failure.
            std::lock_guard<std::mutex> g(lock_);
            if (reply)
                answers_.push_back(took);
            else
                ++failures_;
        }
        if (reply)
            dbus_message_unref(reply);
        dbus_error_free(&err);
        // The schedule counts from the planned time: at 20 ms, an answer after 3 ms leaves a 17 ms
        // pause, while one after 50 ms is followed by the next question at once.
        next += interval_;
        const auto now = std::chrono::steady_clock::now();
        if (next < now)
            next = now;  // a long answer delays the next question, it does not bunch them
        std::this_thread::sleep_until(next);
    }
}

LatencyProbe::Result LatencyProbe::result(std::chrono::milliseconds bound) const
{
    std::lock_guard<std::mutex> g(lock_);
    Result r;
    r.queries = static_cast<int>(answers_.size()) + failures_;
    r.failures = failures_;
    // Failures have no time and so appear in neither longest nor over; a caller has to look at
    // failures as well. An answer of exactly the bound is not over it: with 100 ms, 100001 µs is
    // the first that counts.
    for (auto a : answers_) {
        r.longest = std::max(r.longest, a);
        if (a > bound)
            r.over.push_back(a);
    }
    return r;
}

std::string LatencyProbe::error() const
{
    std::lock_guard<std::mutex> g(lock_);
    return error_;
}

} // namespace e2e
