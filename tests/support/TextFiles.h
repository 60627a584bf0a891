// Small whole-file reads and writes for tests (bytes as they stand, no newline conversion).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

inline void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The file's bytes, or "" when it cannot be read. A read that fails half way (a process's file
// below /proc whose process ends while it is read gives ESRCH) is "" too, never an exception.
inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // The copy catches the stream's exception and fails, as it fails for an empty file.
    if (!(out << in.rdbuf()))
        return {};
    return out.str();
}

// The file's lines without their line ends.
inline std::vector<std::string> readLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// True for anything at the path, a dangling symbolic link included.
inline bool pathExists(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}
