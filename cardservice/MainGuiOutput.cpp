#include "cardservice/MainGuiOutput.h"

#include <atomic>

namespace {

std::atomic<MainGuiOutputIfc*> installedSink{nullptr};

} // namespace

MainGuiOutputIfc* setMainGuiOutput(MainGuiOutputIfc* sink)
{
    return installedSink.exchange(sink);
}

void mainGuiAddProtokollText(const char* text)
{
    if (MainGuiOutputIfc* sink = installedSink.load())
        sink->addProtokollText(text != nullptr ? text : "");
}

void mainGuiAddProtokollLine(const char* text)
{
    if (MainGuiOutputIfc* sink = installedSink.load())
        sink->addProtokollLine(text != nullptr ? text : "");
}

void mainGuiClearProtokoll()
{
    if (MainGuiOutputIfc* sink = installedSink.load())
        sink->clearProtokoll();
}

void addTextDrawLines(const char* text)
{
    if (MainGuiOutputIfc* sink = installedSink.load())
        sink->addTextDrawLines(text != nullptr ? text : "");
}
