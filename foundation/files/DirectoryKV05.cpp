/*
 * Lists a directory's files through one search that can stay open between calls, and creates a
 * directory with its parents. listFiles turns the suffix into a pattern and hands it to
 * openFindHandle, which keeps the running search or starts a new one; findNext then moves from
 * match to match. While findHandle is set, findData holds a matching entry that has not been dealt
 * with yet. Reaching the end closes the search, so the next listing begins anew.
 * createDirectoryRecursive uses none of this state.
 */
#include "foundation/files/DirectoryKV05.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/files/File.h"
#include "foundation/core/ObjList.h"
#include "platform/LastError.h"
#include "platform/Locations.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes other than A to Z come back unchanged, so letters outside ASCII must match exactly.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The system's file-name match: "*" any run of characters, "?" one character, everything
// else itself without regard to case. "*.*" matches every name, with or without a dot.
bool wildcardMatch(const std::string& pattern, const std::string& name)
{
    if (pattern == "*.*")
        return true;
    const char* p = pattern.c_str();
    const char* s = name.c_str();
    const char* star = nullptr;
    const char* resume = nullptr;
    // On a mismatch the last "*" takes in one more character and the match resumes behind it. With
    // "*.txt" and "a.b.txt" the star grows from nothing to "a", "a." and "a.b", after which ".txt"
    // fits.
    while (*s) {
        if (*p == '*') {
            star = p++;
            resume = s;
        } else if (*p && (*p == '?' || lowerAscii(*p) == lowerAscii(*s))) {
            ++p;
            ++s;
        } else if (star) {
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*')
        ++p;
    return *p == '\0';
}

} // namespace

DirectoryKV05::DirectoryKV05() : findHandle(nullptr) {}

DirectoryKV05::~DirectoryKV05()
{
    // A listing stopped by maxCount still has its directory open here.
    closeFindHandle();
    directory.clear();
    suffix.clear();
}

void DirectoryKV05::closeFindHandle()
{
    if (findHandle) {
        ::closedir(findHandle);
        findHandle = nullptr;
    }
}

bool DirectoryKV05::findNext()
{
    if (!findHandle)
        return false;
    const int dirFd = ::dirfd(findHandle);
    errno = 0;
    while (const dirent* entry = ::readdir(findHandle)) {
        if (!wildcardMatch(pattern, entry->d_name))
            continue;
        findData.name = entry->d_name;
        if (entry->d_type == DT_DIR) {
            findData.isDirectory = true;
        } else if (entry->d_type == DT_REG) {
            findData.isDirectory = false;
        } else {
            // Links and entries of unknown type are looked up, following links: a link to a
            // directory counts as a directory, one whose target is gone as a file.
            struct stat st {};
            findData.isDirectory = ::fstatat(dirFd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        return true;
    }
    closeFindHandle();
    // Set after the close, which may change errno itself.
    errno = ENOENT;
    return false;
}

void DirectoryKV05::openFindHandle(const std::string& newDirectory, const std::string& newSearchPath,
                                   const std::string& newPattern, const std::string& newSuffix)
{
    CTX_SCOPE("DirectoryKV05::openFindHandle");
    // The directory and suffix arguments alone decide whether a search goes on; while it does,
    // newSearchPath and newPattern are not used.
    if (newDirectory != directory || newSuffix != suffix) {
        ctxPrintf(ctx, "Verzeichnis oder Suffix wurde gewechselt zu %s/%s.", newDirectory.c_str(), newSuffix.c_str());
        if (findHandle) {
            ctxPrintf(ctx, "Schliesse offnenen Handle");
            closeFindHandle();
        }
        directory = newDirectory;
        suffix = newSuffix;
    }
    if (!findHandle) {
        searchPath = newSearchPath;
        pattern = newPattern;
        findHandle = ::opendir(searchPath.c_str());
        if (findHandle) {
            findNext(); // the first entry, or the search closes with ENOENT
        } else if (errno == ENOTDIR) {
            errno = ENOENT;
        }
        // Tracing may change errno, and listFiles still needs it to tell ENOENT from other
        // failures.
        const int error = errno;
        ctxPrintf(ctx, "findfirst: %s%s", searchPath.c_str(), pattern.c_str());
        errno = error;
    }
}

int DirectoryKV05::listFiles(const std::string& dir, const std::string& suffixArg, std::vector<std::string>& list,
                             int maxCount, bool suffixIsExtension)
{
    CTX_SCOPE("DirectoryKV05::listFiles");
    ctxPrintf(ctx, "dir=%s suffix=%s", dir.c_str(), suffixArg.c_str());
    if (dir.empty())
        return -1;
    const std::string searchPattern = suffixIsExtension ? "*." + suffixArg : suffixArg;
    std::string path = File::nativePath(dir);
    if (path.front() != '/')
        path = platform::currentDirectory() + "/" + path;
    // Holds back longer extensions that a wildcard lets in: "t*" also matches "a.text", whose
    // extension has 4 characters against 2.
    const bool lengthTest = suffixIsExtension && suffixArg != "*";

    errno = 0;
    openFindHandle(dir, File::addPathSeparator(path), searchPattern, suffixArg);
    if (!findHandle) {
        if (errno == ENOENT) {
            ctxPrintf(ctx, "Directory %s so longer exists.", path.c_str());
            return -1;
        }
        return 1;
    }

    int counter = 0;
    for (;;) {
        if (!findData.isDirectory) {
            const std::string fullName = path + (File::endsWithSeparator(path) ? "" : "/") + findData.name;
            if (!lengthTest || File::fileExtension(findData.name, false).size() == suffixArg.size())
                list.push_back(fullName);
            ctxPrintf(ctx, "found=%s", findData.name.c_str());
            // Counts the files looked at, including those the length test left out; a negative
            // maxCount sets no limit.
            ++counter;
            if (maxCount >= 0 && counter >= maxCount) {
                ctxPrintf(ctx, "Listed %d files. Max counter reached.", counter);
                // Steps past this file before returning, or the next call would hand it out again.
                if (!findNext())
                    ctxPrintf(ctx, "New Close Handle.");
                return 1;
            }
        }
        if (!findNext())
            return 1;
    }
}

bool DirectoryKV05::createDirectoryRecursive(const UniString& path)
{
    CTX_SCOPE("DirectoryKV05::createDirectoryRecursive");
    // The added separator makes dirName give the directory itself first: "/a/b/" yields "/a/b",
    // "/a" and "/", a relative "a/b/" yields "a/b" and "a".
    const std::string start = File::addPathSeparator(File::nativePath(path));
    ObjList<UniString> parts;
    std::string current = start;
    for (;;) {
        const std::string part = File::dirName(current);
        if (part == current || part.empty())
            break;
        ctxPrintf(ctx, "PathPart= %s", part.c_str());
        parts.add(new UniString(part));
        current = part;
    }
    if (File::isUncPath(path) && parts.count() >= 3)
        parts.setSize(parts.count() - 3);

    // Runs backwards because the topmost parent was added last and must exist first.
    for (int i = parts.count() - 1; i >= 0; --i) {
        const UniString& part = *parts.at(i);
        if (File::isDirectory(part))
            continue;
        const std::string narrow = part.getAnsiString();
        const int rc = ::mkdir(narrow.c_str(), 0777);
        if (rc != 0) {
            const int error = errno;
            // Somebody else may have made it meanwhile.
            if (error == EEXIST && File::isDirectory(part))
                continue;
            SetLastError(static_cast<DWORD>(error));
            ctxError(ctx, "mkdir(%s,..) failed with return-code=%d / %s", narrow.c_str(), rc,
                     lastErrorMessage().c_str());
            // Set again because recording the error may change it; File::createDirectory reads it
            // afterwards.
            SetLastError(static_cast<DWORD>(error));
            return false;
        }
    }
    return true;
}
