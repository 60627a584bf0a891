#include "platform/gui/GuiThreadCall.h"

#include "platform/gui/internal/Core.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform::gui {

int callOnGuiThread(const std::function<int()>& call)
{
    if (detail::onGuiThread())
        return call();
    // Shared with the queued call: the caller may only leave once the call has signalled.
    struct Pending {
        std::mutex mutex;
        std::condition_variable returned;
        bool done = false;
        int result = 0;
    };
    auto pending = std::make_shared<Pending>();
    detail::runOnGuiThread([pending, call] {
        const int result = call();
        std::lock_guard<std::mutex> lock(pending->mutex);
        pending->result = result;
        pending->done = true;
        pending->returned.notify_all();
    });
    std::unique_lock<std::mutex> lock(pending->mutex);
    pending->returned.wait(lock, [&] { return pending->done; });
    return pending->result;
}

void postToGuiThread(std::function<void()> call)
{
    detail::runOnGuiThread(std::move(call));
}

} // namespace platform::gui
