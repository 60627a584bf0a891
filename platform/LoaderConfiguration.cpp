#include "platform/LoaderConfiguration.h"

#include "platform/ProgramFolder.h"
#include "platform/Refusals.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>
#include <utility>

#include <glob.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

void addFolder(std::vector<std::string>& folders, std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (!folder.empty() && folder[0] == '/' && std::find(folders.begin(), folders.end(), folder) == folders.end())
        folders.push_back(folder);
}

// The text of one loader configuration file, opened by the holder's rule, when it is a regular
// file of at most maxLoaderConfigurationSize that this run has not read before (`read`: device
// and inode); a refused file is noted and gives nothing, and so does a device, a FIFO, a folder
// or a file read already, so an "include" of /dev/zero or of the including file ends.
bool readConfigurationText(const std::string& file, std::set<std::pair<dev_t, ino_t>>& read, std::string& text)
{
    const platform::CheckedFile checked = platform::openCheckedFileFollowingLinks(
        file, platform::FolderUse::probe(platform::RefusedContent::readerLibrary));
    if (checked.fd < 0) {
        // The file as the configuration (or the setting) names it; the folder or link on its
        // way when that was refused.
        if (checked.refused)
            platform::noteRefusal(platform::Refusal{file, checked.folder, checked.reason,
                                                    platform::RefusedContent::loaderConfiguration, {}, {}});
        return false;
    }
    const int fd = checked.fd;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<std::size_t>(st.st_size) <= platform::maxLoaderConfigurationSize &&
              read.insert({st.st_dev, st.st_ino}).second;
    text.clear();
    if (ok) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                ok = false;
                break;
            }
            if (got == 0)
                break;
            if (text.size() + static_cast<std::size_t>(got) > platform::maxLoaderConfigurationSize) {
                ok = false;  // grown since fstat
                break;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return ok;
}

// The folders one loader configuration file names, and those of the files it includes, each
// file read once.
void readLoaderConfiguration(const std::string& file, int depth, std::set<std::pair<dev_t, ino_t>>& read,
                             std::vector<std::string>& folders)
{
    std::string text;
    if (depth > platform::maxLoaderConfigurationDepth || !readConfigurationText(file, read, text))
        return;
    const std::size_t slash = file.rfind('/');
    const std::string base = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    for (const platform::LoaderConfigurationEntry& entry : platform::parseLoaderConfiguration(text, base)) {
        if (!entry.include) {
            addFolder(folders, entry.path);
            continue;
        }
        // The matches are only names: each is opened by the rule, so a match in a folder that
        // another user could change is refused there.
        glob_t matches {};
        if (::glob(entry.path.c_str(), 0, nullptr, &matches) == 0)
            for (std::size_t i = 0; i < matches.gl_pathc; ++i)
                readLoaderConfiguration(matches.gl_pathv[i], depth + 1, read, folders);
        ::globfree(&matches);
    }
}

} // namespace

namespace platform {

std::vector<std::string> systemLibraryDirectories()
{
    std::vector<std::string> dirs;
    const std::string multiarch = PALVORIN_LIBRARY_ARCHITECTURE;
    if (!multiarch.empty()) {
        dirs.push_back("/usr/lib/" + multiarch);
        dirs.push_back("/lib/" + multiarch);
    } else if (sizeof(void*) == 8) {
        // The loader's own folders for 64-bit objects where no triplet names them.
        dirs.push_back("/usr/lib64");
        dirs.push_back("/lib64");
    }
    dirs.push_back("/usr/lib");
    dirs.push_back("/lib");
    return dirs;
}

std::vector<LoaderConfigurationEntry> parseLoaderConfiguration(std::string_view text, const std::string& base)
{
    std::vector<LoaderConfigurationEntry> entries;
    std::istringstream in {std::string(text)};
    for (std::string line; std::getline(in, line);) {
        line = trimmed(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        if (line.compare(0, 7, "include") == 0 && line.size() > 7 && (line[7] == ' ' || line[7] == '\t')) {
            std::istringstream patterns(line.substr(8));
            for (std::string pattern; patterns >> pattern;)
                if (pattern.find('\0') == std::string::npos)
                    entries.push_back({true, pattern[0] == '/' ? pattern : base + pattern});
            continue;
        }
        if (::strncasecmp(line.c_str(), "hwcap", 5) == 0 && line.size() > 5 && (line[5] == ' ' || line[5] == '\t'))
            continue;
        // A NUL would cut the folder short where it is used as a path.
        std::string folder = trimmed(line.substr(0, line.find('=')));
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        if (!folder.empty() && folder[0] == '/' && folder.find('\0') == std::string::npos)
            entries.push_back({false, std::move(folder)});
    }
    return entries;
}

LoaderFolders loaderLibraryFolders()
{
    const char* setting = std::getenv(loaderConfigurationVariable);
    std::vector<std::string> listed;
    std::set<std::pair<dev_t, ino_t>> read;
    readLoaderConfiguration(setting != nullptr && *setting != '\0' ? setting : "/etc/ld.so.conf", 0, read, listed);
    for (const std::string& folder : systemLibraryDirectories())
        addFolder(listed, folder);
    // A folder that another user could change is not searched (and the holder is told); one
    // that is not there is kept (a file in it would be judged when it is found).
    LoaderFolders out;
    for (const std::string& folder : listed) {
        const ProgramFolder judged(folder, FolderUse(RefusedContent::libraryFolder));
        if (!judged && judged.refused()) {
            out.refused.push_back(
                {folder, judged.failedAt() == folder ? std::string() : judged.failedAt(), judged.reason()});
            continue;
        }
        out.folders.push_back(folder);
    }
    return out;
}

std::vector<std::string> loaderLibraryDirectories()
{
    return loaderLibraryFolders().folders;
}

} // namespace platform
