// Sends the trace into a file for the life of the object, with the given options ("nohdr all"
// traces every scope without line headers); afterwards the trace goes to /dev/null again.
#pragma once

#include "foundation/core/ContextCpp.h"
#include "support/TextFiles.h"

#include <algorithm>
#include <string>
#include <vector>

class TraceCapture {
public:
    explicit TraceCapture(const std::string& file, const char* options = "nohdr all") : file_(file)
    {
        std::string message;
        setTraceFile(file_.c_str(), "w", message);
        ContextCpp::getInstance()->setOptions(options);
    }
    ~TraceCapture()
    {
        ContextCpp::getInstance()->resetOptions();
        std::string message;
        setTraceFile("/dev/null", "a", message);
    }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::string text() const { return readText(file_); }
    std::vector<std::string> lines() const { return readLines(file_); }
    bool hasLine(const std::string& line) const
    {
        const std::vector<std::string> all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

private:
    std::string file_;
};
