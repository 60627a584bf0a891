#include "platform/TemporaryFiles.h"

#include "platform/Clock.h"

#include <mutex>
#include <set>

#include <unistd.h>

namespace platform {
namespace {

constexpr const char* HANDED_OVER = "handed-over";

struct NotedFiles {
    std::mutex lock;
    std::set<std::string> paths;
};

// Never destroyed: a thread still running at the exit through _exit may note a file.
NotedFiles& notedFiles()
{
    static NotedFiles* const files = new NotedFiles;
    return *files;
}

} // namespace

void noteTemporaryFile(const std::string& path)
{
    NotedFiles& files = notedFiles();
    std::lock_guard<std::mutex> guard(files.lock);
    files.paths.insert(path);
}

void forgetTemporaryFile(const std::string& path)
{
    NotedFiles& files = notedFiles();
    std::lock_guard<std::mutex> guard(files.lock);
    files.paths.erase(path);
}

void removeTemporaryFiles()
{
    NotedFiles& files = notedFiles();
    std::lock_guard<std::mutex> guard(files.lock);
    for (const std::string& path : files.paths)
        (void)::unlink(path.c_str());
    files.paths.clear();
}

ProgramFolder handedOverFolder()
{
    ProgramFolder temporary = temporaryFolder();
    if (!temporary)
        return temporary;  // its failure
    return temporary.subfolder(HANDED_OVER, ProgramFolder::Make::privately);
}

void removeOldHandedOverFiles(std::chrono::seconds age)
{
    const ProgramFolder folder = handedOverFolder();
    if (!folder)
        return;
    const auto before = std::chrono::system_clock::to_time_t(Clock::now() - age);
    for (const ProgramFolder::Entry& entry : folder.entries())
        if (!S_ISDIR(entry.status.st_mode) && entry.status.st_mtime < before)
            (void)folder.removeFile(entry.name);
}

} // namespace platform
