#include "cardservice/MainGuiOutput.h"

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace {

// Calls into the sink share the lock; exchanging the sink takes it alone, so it waits until
// every call in flight has returned.
std::shared_mutex sinkLock;
MainGuiOutputIfc* installedSink = nullptr;

template <typename Call>
void toSink(Call call)
{
    std::shared_lock<std::shared_mutex> lock(sinkLock);
    if (installedSink != nullptr)
        call(*installedSink);
}

} // namespace

MainGuiOutputIfc* setMainGuiOutput(MainGuiOutputIfc* sink)
{
    std::unique_lock<std::shared_mutex> lock(sinkLock);
    return std::exchange(installedSink, sink);
}

void mainGuiAddProtokollText(const char* text)
{
    toSink([&](MainGuiOutputIfc& sink) { sink.addProtokollText(text != nullptr ? text : ""); });
}

void mainGuiAddProtokollLine(const char* text)
{
    toSink([&](MainGuiOutputIfc& sink) { sink.addProtokollLine(text != nullptr ? text : ""); });
}

void mainGuiClearProtokoll()
{
    toSink([](MainGuiOutputIfc& sink) { sink.clearProtokoll(); });
}

void addTextDrawLines(const char* text)
{
    toSink([&](MainGuiOutputIfc& sink) { sink.addTextDrawLines(text != nullptr ? text : ""); });
}
