// Small helpers shared by the data-store tests.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "support/FileTestSupport.h"

#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace storetest {

// The newest error text of the calling thread's chain, or "" without one.
inline std::string lastError(TraceContext* ctx)
{
    ErrorInfo* e = ctxGetError(ctx);
    return e ? e->getText() : std::string();
}

// Every error text of the chain, newest first.
inline std::string chainText(TraceContext* ctx)
{
    ErrorInfo* e = ctxGetError(ctx);
    return e ? ErrorInfo::internalMessageList(e) : std::string();
}

inline ByteBuffer bytesOf(const std::string& s)
{
    return ByteBuffer(reinterpret_cast<const BYTE*>(s.data()), static_cast<int>(s.size()));
}

inline std::string textOf(const ByteBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.data()), static_cast<std::size_t>(b.size()));
}

// A pattern of n bytes that does not repeat with a short period.
inline std::string patternBytes(std::size_t n, unsigned seed = 1)
{
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 16);
    }
    return s;
}

// A fresh directory, removed with its files at the end of the test.
class TempDir {
public:
    TempDir()
    {
        char name[] = "/tmp/palvorin-store-test-XXXXXX";
        path = ::mkdtemp(name) ? name : "";
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::vector<std::string> files() const { return listOf(path); }
    static std::vector<std::string> listOf(const std::string& path)
    {
        std::vector<std::string> out;
        if (DIR* d = ::opendir(path.c_str())) {
            while (dirent* e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    out.push_back(e->d_name);
            ::closedir(d);
        }
        return out;
    }
    std::string path;
};

using filetest::readText;
using filetest::writeText;

inline bool fileExists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

} // namespace storetest
