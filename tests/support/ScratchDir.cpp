/*
 * Makes a uniquely named directory for a test, lists it and copies files into it, and deletes the
 * whole tree when the object goes.
 */
#include "support/ScratchDir.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <stdlib.h>

ScratchDir::ScratchDir(const std::string& base)
{
    // mkdtemp replaces the six X in place, so pattern then holds the real name.
    std::string pattern = base + "/palvorin-test-J\u00fcrgen Gr\u00f6\u00dfmann-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch directory below " + base + ": " + std::strerror(errno));
    path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    // Collecting the error keeps remove_all from throwing out of a destructor for a failed
    // removal.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDir::names() const
{
    std::vector<std::string> out;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ignored))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string ScratchDir::copyIn(const std::string& source, const std::string& name) const
{
    std::error_code error;
    const std::string target = *this / name;
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, error);
    return error ? std::string() : target;
}
