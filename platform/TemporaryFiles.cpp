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
    ProgramFolder temporary = temporaryFolder(RefusedContent::mailAttachment);
    if (!temporary)
        return temporary;  // its failure
    // Never through a link: the start's clean-up removes files in it.
    return temporary.subfolder(HANDED_OVER, ProgramFolder::Make::privately, false);
}

void removeOldHandedOverFiles(std::chrono::seconds age)
{
    const ProgramFolder folder = handedOverFolder();
    if (!folder)
        return;
    const auto before = std::chrono::system_clock::to_time_t(Clock::now() - age);
    // Only what the program made there: a copy (or a copy's temporary file) is a regular file of
    // the holder's, 0600, with no other name. A link, a folder, a FIFO or another name of some
    // other file stays.
    for (const ProgramFolder::Entry& entry : folder.entries()) {
        const struct stat& st = entry.status;
        if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0600 && st.st_nlink == 1 &&
            st.st_mtime < before)
            (void)folder.removeFile(entry.name);
    }
}

} // namespace platform
