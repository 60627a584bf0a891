/*
 * Takes path texts apart and carries out file operations: copying, replacing, renaming, deleting
 * and listing. The text functions accept both slashes and mostly go through getFileNameWithoutDQ,
 * so the code behind them deals with "/" alone. copy and the replaceFile overloads that take a
 * path lead to platform::replaceFile, and reportReplace turns a failed replacement into an error
 * entry and a last error. remove and renameFile repeat failed attempts as the shared
 * RenameFileConstraints object prescribes. renameFile falls back on copy and remove when source
 * and target lie on different file systems.
 */
#include "foundation/files/File.h"

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/files/DirectoryKV05.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/files/FileKW05.h"
#include "foundation/files/ProgramPaths.h"
#include "platform/LastError.h"
#include "platform/Locations.h"
#include "platform/PosixWrite.h"
#include "platform/ProgramFolder.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

} // namespace

// ---------------------------------------------------------------------------------------
// Path texts

std::string getFileNameWithoutDQ(const std::string& path)
{
    CTX_SCOPE("getFileNameWithoutDQ");
    std::string result = path;
    // A closing quote is removed only together with an opening one: "\"C:\a b\x.txt\"" becomes
    // "C:/a b/x.txt", while a text with just a closing quote keeps it. The inner test for empty
    // covers a text that is a single quote.
    if (!result.empty() && result.front() == '"') {
        result.erase(0, 1);
        if (!result.empty() && result.back() == '"')
            result.pop_back();
    }
    for (char& c : result)
        if (c == '\\')
            c = '/';
    return result;
}

void tolower(std::string& text)
{
    CTX_SCOPE("tolower");
    // Changes ASCII letters alone, byte by byte, so the bytes of a multi-byte UTF-8 character stay
    // as they are.
    for (std::size_t i = text.size(); i-- > 0;)
        if (text[i] >= 'A' && text[i] <= 'Z')
            text[i] = static_cast<char>(text[i] - 'A' + 'a');
}

std::string File::pathSeparator() { return "/"; }

void File::addPathSeparator(UniString& path)
{
    const int n = path.length();
    // An empty path stays empty; with a separator added it would name the root directory.
    if (n == 0)
        return;
    const wchar_t last = path[n - 1];
    if (last != L'/' && last != L'\\')
        path += L"/";
}

std::string File::addPathSeparator(const std::string& path)
{
    if (path.empty() || isSeparator(path.back()))
        return path;
    return path + "/";
}

bool File::endsWithSeparator(const std::string& path)
{
    // An empty path counts as ending in a separator, so a caller that adds "/" when this is false
    // does not turn it into the root.
    return path.empty() || isSeparator(path.back());
}

std::string File::fileName(const std::string& path)
{
    CTX_SCOPE("File::fileName");
    const std::string normalised = getFileNameWithoutDQ(path);
    ctxPrintf(ctx, "input path =%s", normalised.c_str());
    // A path that ends in a separator has an empty file name: "a/b/" gives "".
    const std::size_t slash = normalised.find_last_of('/');
    std::string name = slash == std::string::npos ? normalised : normalised.substr(slash + 1);
    ctxPrintf(ctx, "output path =%s", name.c_str());
    return name;
}

UniString File::fileName(const UniString& path)
{
    return UniString(fileName(path.getAnsiString()));
}

std::string File::dirName(const std::string& path)
{
    const std::string normalised = getFileNameWithoutDQ(path);
    // Gives "/a" for "/a/b", "/a/b" for "/a/b/", "/" for "/a" and for "/" itself, and an empty
    // text without a slash. DirectoryKV05::createDirectoryRecursive climbs with this and stops
    // when the result is empty or no longer changes.
    const std::size_t slash = normalised.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    if (slash == 0)
        return "/"; // a file directly under the root
    return normalised.substr(0, slash);
}

std::string File::fileExtension(const std::string& path, bool lowerCase)
{
    CTX_SCOPE("File::fileExtension");
    const std::string normalised = getFileNameWithoutDQ(path);
    // Searches from the end and stops at the first slash, so a dot in a directory name is not
    // taken for one: "/a.d/file" has no extension. "x.tar.gz" gives "gz", and both "name" and
    // "name." give an empty text.
    for (std::size_t i = normalised.size(); i-- > 0;) {
        if (normalised[i] == '/')
            return {};
        if (normalised[i] == '.') {
            std::string extension = normalised.substr(i + 1);
            if (lowerCase)
                tolower(extension);
            return extension;
        }
    }
    return {};
}

std::string File::removeFileExtension(const std::string& path, bool withDot, int count)
{
    CTX_SCOPE("File::removeFileExtension");
    ctxPrintf(ctx, "In: %s", path.c_str());
    std::string result = path;
    // Each round takes off one extension. With count 2 and withDot, "a.tar.gz" shrinks from 8 to
    // 8-2-1=5 characters, "a.tar", and then to "a". Without withDot the first round leaves
    // "a.tar.", whose extension is empty, so further rounds change nothing.
    for (int i = 0; i < count; ++i) {
        const std::string extension = fileExtension(result, true);
        ctxPrintf(ctx, "Remove: %s", extension.c_str());
        if (extension.empty())
            continue;
        const std::size_t cut = result.size() - extension.size() - (withDot ? 1 : 0);
        result.resize(cut);
    }
    ctxPrintf(ctx, "Out:%s", result.c_str());
    return result;
}

std::string File::nativePath(const std::string& path)
{
    // Changes the slashes only; quotes around the path stay, unlike in getFileNameWithoutDQ.
    std::string result = path;
    for (char& c : result)
        if (c == '\\')
            c = '/';
    return result;
}

std::string File::nativePath(const UniString& path)
{
    return nativePath(path.getAnsiString());
}

// No path counts as a UNC path here, so DirectoryKV05::createDirectoryRecursive keeps its whole
// list of parts.
bool File::isUncPath(const UniString&)
{
    return false;
}

// ---------------------------------------------------------------------------------------
// File system

bool File::fileExist(const std::string& path)
{
    CTX_SCOPE("File::fileExist");
    const std::string normalised = getFileNameWithoutDQ(path);
    if (normalised.empty()) {
        ctxPrintf(ctx, "path.empty()");
        return false;
    }
    UniString spare;
    return FileKW05::isFile(stripDoubleQuotes(UniString(normalised), spare));
}

namespace {

// Shared by all threads of the process. The atomic increment gives two copies running at once
// different temporary names, and the process id in the name keeps other processes apart.
std::atomic<unsigned> copyCounter{0};

} // namespace

bool File::copy(const UniString& source, const UniString& destination)
{
    CTX_SCOPE("File::copy");
    if (source == destination) {
        reportFormlessError(ctx, "src filename equals dest filename.");
        return false;
    }
    FileKW05 input;
    input.setFileName(source);
    if (!input.open(FS_READ))
        return false;
    DWORD length = 0;
    if (!input.size(length))
        return false;

    // The copy goes to a new file beside the destination and replaces it by a rename.
    const std::string target = nativePath(destination);
    platform::ReplaceRule rule;
    // The counter moves on with each call, so the second argument is not needed. For "/d/x.dat" in
    // process 4711 the first name is "/d/x.dat.tmp4711_1". It lies in the destination's directory
    // because a rename cannot cross file systems.
    rule.temporaryName = [](const std::string& path, unsigned) {
        return path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(++copyCounter);
    };
    // An existing destination passes its permission bits on to the file that replaces it.
    rule.mode = oldFileMode;
    return replaceFile(target, rule, [&](int fd) {
        constexpr DWORD chunk = 1 << 20;
        ByteBuffer buffer;
        for (DWORD from = 0; from < length;) {
            // Comparing the rest with the chunk, rather than from + chunk with length, keeps the
            // sum from overflowing DWORD near its upper end. A length of 2621440 is read as 0 to
            // 1048576, to 2097152 and to 2621440. A length of 0 skips the loop and gives an empty
            // file.
            const DWORD to = length - from > chunk ? from + chunk : length;
            buffer.resize(static_cast<int>(to - from));
            if (!input.read(from, to, buffer.data())) {
                // A failed read need not leave a matching errno, so a general input error is set
                // as the cause.
                errno = EIO;
                return false;
            }
            if (!platform::writeAll(fd, buffer.data(), to - from))
                return false;
            from = to;
        }
        return true;
    });
}

bool File::replaceFile(const std::string& path, const platform::ReplaceRule& rule, const void* data, std::size_t size,
                       platform::ReplaceResult* outcome)
{
    // The function object holds only the pointer and the size, so data must stay valid until the
    // call returns.
    return replaceFile(path, rule, [data, size](int fd) { return platform::writeAll(fd, data, size); }, outcome);
}

namespace {

bool reportReplace(TraceContext* ctx, const std::string& path, const platform::ReplaceResult& result)
{
    if (result)
        return true;
    // Puts the stored error back into errno, from which setLastErrorFromErrno takes it; calls made
    // since the failure may have changed errno.
    errno = result.error;
    const DWORD code = platform::setLastErrorFromErrno();
    // A refusal names the place and the reason; any other failure names the step that went wrong,
    // the temporary file if there was one, and the system's text.
    if (platform::refuses(result.refusal))
        ctxError(ctx, "Replacing %s refused: %s (%s)", path.c_str(), platform::shownPath(result.refusedAt).c_str(),
                 platform::reasonWords(result.refusal).c_str());
    else
        ctxError(ctx, "Replacing %s failed at %s (%s), errno=%u %s", path.c_str(), result.step,
                 result.temporary.empty() ? "no temporary file" : result.temporary.c_str(), code,
                 platform::systemErrorText(code).c_str());
    return false;
}

} // namespace

bool File::replaceFile(const std::string& path, const platform::ReplaceRule& rule,
                       const std::function<bool(int fd)>& write, platform::ReplaceResult* outcome)
{
    CTX_SCOPE("File::replaceFile");
    const platform::ReplaceResult result = platform::replaceFile(path, rule, write);
    // The caller gets the outcome on success as well as on failure.
    if (outcome != nullptr)
        *outcome = result;
    return reportReplace(ctx, path, result);
}

bool File::replaceFile(const platform::ProgramFolder& folder, const std::string& name,
                       const platform::ReplaceRule& rule, const std::function<bool(int fd)>& write)
{
    CTX_SCOPE("File::replaceFile");
    // The full path from filePath serves the error message; the replacement itself gets the bare
    // name and goes through the folder object.
    return reportReplace(ctx, folder.filePath(name), folder.replaceFile(name, rule, write));
}

std::optional<mode_t> File::oldFileMode(const struct stat* old)
{
    // Without an old file there is no mode to take over, and the choice is left to the
    // replacement.
    if (old == nullptr)
        return std::nullopt;
    // Drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes 0644.
    return old->st_mode & 07777;
}

bool File::createDirectory(const UniString& path)
{
    CTX_SCOPE("File::createDirectory");
    DirectoryKV05 directory;
    if (!directory.createDirectoryRecursive(path)) {
        ctxError(ctx, "Creating directory %s failed (Error=%d)", path.c_str(), static_cast<int>(GetLastError()));
        return false;
    }
    return true;
}

bool File::remove(const std::string& path, FileResult& status)
{
    CTX_SCOPE("File::remove");
    const RenameFileConstraints* constraints = RenameFileConstraints::getInstance();
    const std::string normalised = getFileNameWithoutDQ(path);
    int attempts = 0;
    for (;;) {
        // Reset in each round, so that the result describes the last attempt and not an earlier
        // one.
        status = FR_FAILED;
        if (::unlink(normalised.c_str()) == 0) {
            status = FR_OK;
            return true;
        }
        // Saved at once, because the calls that follow may change errno.
        const int error = errno;
        SetLastError(static_cast<DWORD>(error));
        bool repeatable = false;
        if (error == EACCES) {
            status = FR_ACCESS_DENIED;
            repeatable = true;
        } else if (error == ENOENT) {
            status = FR_NOT_FOUND;
        }
        reportFormlessError(ctx, "unlink %s errno:%i", path.c_str(), error);
        // Only a denied access is worth another attempt; a missing file will not appear by
        // waiting.
        if (!repeatable || !constraints->retryOnFailure)
            return false;
        // maxRetries counts the repetitions, not the attempts: with 3, unlink is called up to four
        // times, and the fourth failure ends the loop.
        if (++attempts > constraints->maxRetries)
            return false;
        sleepMs(static_cast<DWORD>(constraints->retryDelayMs));
    }
}

bool File::remove(const std::string& path)
{
    FileResult status = FR_FAILED;
    return remove(path, status);
}

bool File::renameFile(const UniString& from, const UniString& to, FileResult& status)
{
    CTX_SCOPE("File::renameFile");
    const RenameFileConstraints* constraints = RenameFileConstraints::getInstance();
    // Only the source's directory is checked, and before anything is touched; the target plays no
    // part.
    if (constraints->hasProtectedDirectory() && !constraints->isRenameAllowed(from)) {
        ctxError(ctx, "Rename File %s to %s not allowed", from.getAnsiString().c_str(), to.getAnsiString().c_str());
        return false;
    }
    const std::string source = getFileNameWithoutDQ(from.getAnsiString());
    const std::string target = getFileNameWithoutDQ(to.getAnsiString());
    int attempts = 0;
    for (;;) {
        status = FR_FAILED;
        if (::rename(source.c_str(), target.c_str()) == 0)
            break;
        const int error = errno;
        SetLastError(static_cast<DWORD>(error));
        ctxError(ctx, "path=%s, newFile=%s, errno %d, from %s", source.c_str(), target.c_str(), error,
                 ctxCallPath(ctx));
        // A break inside the switch leaves just the switch, so this flag carries the success of
        // the copy out to the loop.
        bool done = false;
        switch (error) {
        case EACCES:
            status = FR_ACCESS_DENIED;
            break;
        case ENOENT:
            status = FR_NOT_FOUND;
            break;
        case EINVAL:
            status = FR_INVALID_ARGUMENT;
            break;
        case EEXIST:
        case ENOTEMPTY: {
            // The target is in the way (here only a directory that is not empty).
            FileResult removed = FR_FAILED;
            // The nested call starts with a fresh count of attempts and sets status itself.
            if (remove(target, removed))
                return renameFile(from, to, status);
            // Read before the error is recorded, which could change it.
            const int removeError = static_cast<int>(GetLastError());
            ctxError(ctx, "Can't remove existing file %s, errno=%d", target.c_str(), removeError);
            return false;
        }
        case EXDEV:
            // Another file system: copy, then remove the source.
            if (copy(UniString(source), UniString(target)) && remove(source)) {
                done = true;
                break;
            }
            return false;
        default:
            break;
        }
        if (done)
            break;
        // Unlike in remove, each error that gets this far is repeated if retries are on, including
        // a source that is not found.
        if (!constraints->retryOnFailure) {
            ctxPrintf(ctx, "error, errno=%d", error);
            return false;
        }
        if (++attempts > constraints->maxRetries)
            return false;
        ctxPrintf(ctx, "retry");
        sleepMs(static_cast<DWORD>(constraints->retryDelayMs));
    }
    status = FR_OK;
    ctxPrintf(ctx, "success");
    return true;
}

bool File::renameFile(const UniString& from, const UniString& to)
{
    FileResult status = FR_FAILED;
    // Quotes are stripped from the source here; the called overload strips them from the target.
    return renameFile(UniString(getFileNameWithoutDQ(from.getAnsiString())), to, status);
}

int File::listDirectories(const std::string& directory, std::vector<std::string>& list)
{
    CTX_SCOPE("File::listDirectories");
    ctxPrintf(ctx, "dir=%s ", directory.c_str());
    if (directory.empty())
        return -1;
    // The directory is read by its path; the process's current directory is not changed.
    std::string path = nativePath(directory);
    // front() needs a text that is not empty, which the test of directory above ensures.
    if (path.front() != '/')
        path = platform::currentDirectory() + "/" + path;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        platform::setLastErrorFromErrno();
        ctxPrintf(ctx, "chdir(%s) FAILED", path.c_str());
        return -1;
    }
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Both must stay out: deleteFiles descends into each directory listed and would otherwise
        // visit the same directory again without end, or climb to the parent.
        if (name == "." || name == "..")
            continue;
        bool isDir = false;
        if (entry->d_type == DT_DIR) {
            isDir = true;
        } else if (entry->d_type == DT_UNKNOWN) {
            // Symbolic links are not followed: a link to a directory is not listed.
            struct stat st {};
            isDir = ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (!isDir)
            continue;
        list.push_back(path + (endsWithSeparator(path) ? "" : "/") + name);
        ctxPrintf(ctx, "found=%s", name.c_str());
    }
    ::closedir(dir);
    return 1;
}

int File::deleteFiles(const std::string& directory, const std::string& extension, bool recursive)
{
    CTX_SCOPE("File::deleteFiles");
    ctxPrintf(ctx, "dir=%s suffix=%s", directory.c_str(), extension.c_str());
    if (recursive) {
        std::vector<std::string> subdirectories;
        // The result is not looked at: a directory that cannot be read adds no subdirectories. As
        // links are not listed, the descent stays within the tree.
        listDirectories(directory, subdirectories);
        for (const std::string& subdirectory : subdirectories)
            deleteFiles(subdirectory, extension, true);
    }
    std::vector<std::string> files;
    {
        DirectoryKV05 lister;
        // All names are collected before the first file is deleted, so the deletions do not
        // disturb a running directory search. The extension "*" takes in names without a dot as
        // well.
        lister.listFiles(directory, extension, files, -1, true);
    }
    for (const std::string& file : files)
        remove(file);
    ctxPrintf(ctx, "return %d", 0);
    // The result is 0 even when a file could not be deleted; such failures show up in the error
    // chain. The directories themselves remain.
    return 0;
}

// ---------------------------------------------------------------------------------------
// RenameFileConstraints

std::atomic<RenameFileConstraints*> RenameFileConstraints::instance{nullptr};

RenameFileConstraints* RenameFileConstraints::getInstance()
{
    return instanceIn(instance, [] { return new RenameFileConstraints(); });
}

bool RenameFileConstraints::isRenameAllowed(UniString path) const
{
    // Builds the form that protectedDirectory must have to match: lower case with a "/" at the
    // end. "/Data/Cards/x.bin" becomes "/data/cards/". Only files directly in that directory are
    // held back, since "/data/cards/old/" is a different text.
    UniString directory(File::dirName(path.getAnsiString()));
    File::addPathSeparator(directory);
    directory.toLower();
    return !(directory == protectedDirectory);
}

void RenameFileConstraints::release()
{
    // A local copy is needed because compare_exchange_strong writes the value it found into its
    // first argument when the two differ.
    RenameFileConstraints* self = this;
    // Empties the slot before the delete, and only if it still holds this object, so getInstance
    // cannot hand out the deleted one. remove and renameFile keep the pointer through their
    // retries, so release must not run while they do.
    instance.compare_exchange_strong(self, nullptr);
    delete this;
}
