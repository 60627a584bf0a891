// Helpers for the file-layer tests: a scratch directory, small file reads and writes, the
// thread's current error text, and a capture of trace lines.
#pragma once

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <unistd.h>

namespace filetest {

// A fresh directory below /tmp, removed with everything in it at the end.
class ScratchDir {
public:
    ScratchDir()
    {
        char pattern[] = "/tmp/palvorin-files-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        path_ = made ? made : "";
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// The text of the thread's newest error, or "<none>".
inline std::string errorText(TraceContext* scope)
{
    ErrorInfo* error = ctxGetError(scope);
    return error ? error->getText() : std::string("<none>");
}

// Traces every scope into a file for the life of the object.
class TraceCapture {
public:
    explicit TraceCapture(const std::string& file) : file_(file)
    {
        std::string message;
        setTraceFile(file_.c_str(), "w", message);
        ContextCpp::getInstance()->setOptions("nohdr all");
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
    bool hasLine(const std::string& line) const
    {
        std::istringstream in(text());
        for (std::string l; std::getline(in, l);)
            if (l == line)
                return true;
        return false;
    }

private:
    std::string file_;
};

} // namespace filetest
