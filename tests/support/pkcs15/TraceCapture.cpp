#include "support/pkcs15/TraceCapture.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

FrameTraceCapture::FrameTraceCapture(const char* options)
{
    char dirTemplate[] = "/tmp/palvorin-p15trace-XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    dir = dirTemplate;
    path = dir + "/trace.txt";
    std::string errMsg;
    if (setTraceFile(path.c_str(), "w", errMsg) != 0)
        throw std::runtime_error(errMsg);
    ContextCpp::getInstance()->setOptions(options);
}

FrameTraceCapture::~FrameTraceCapture()
{
    ContextCpp::getInstance()->resetOptions();
    std::string errMsg;
    setTraceFile("/dev/null", "a", errMsg);
    std::remove(path.c_str());
    rmdir(dir.c_str());
}

std::vector<std::string> FrameTraceCapture::lines() const
{
    std::vector<std::string> result;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        result.push_back(line);
    }
    return result;
}

bool FrameTraceCapture::hasLine(const std::string& text) const
{
    return countLines(text) > 0;
}

int FrameTraceCapture::countLines(const std::string& text) const
{
    int count = 0;
    for (const std::string& line : lines())
        if (line == text)
            ++count;
    return count;
}

std::string lastError()
{
    ErrorInfo* error = ctxGetError(ctxCurrentScope());
    return error != nullptr ? error->getText() : std::string();
}
