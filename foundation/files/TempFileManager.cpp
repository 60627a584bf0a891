/*
 * Hands out temporary file names by creating the files, and removes those files again.
 * tfmCreateTempName settles the directory through prepareDirectory, composes a base text and tries
 * numbered candidates until an exclusive create succeeds. The new file goes into the manager's
 * entries, which resetFiles works through, and into a process-wide placeholder list, from which
 * takePlaceholder hands it over once. The name counter and the placeholder list are shared by the
 * managers of the process and have a lock each; entries and directory belong to one manager and
 * are not locked here.
 */
#include "foundation/files/TempFileManager.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/files/DirectoryKV05.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/files/File.h"
#include "foundation/files/ProgramPaths.h"
#include "platform/Sync.h"
#include "platform/TemporaryFiles.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int MAX_ATTEMPTS = 10000;

// The lock of the process-wide name counter: created before its first use and never
// destroyed, so that a thread still running at exit can take a name.
class TempFileCounterLock {
public:
    TempFileCounterLock() { InitializeCriticalSection(&section); }
    CRITICAL_SECTION* get() { return &section; }

private:
    CRITICAL_SECTION section;
};

TempFileCounterLock& tempFileCounterLock()
{
    static TempFileCounterLock* const lock = new TempFileCounterLock;
    return *lock;
}

// Read and changed only under tempFileCounterLock, in nextNumber.
int tempFileCounter = 0;

// The empty files made to take names, until a file operation takes one over. Never destroyed,
// like the counter's lock.
struct Placeholder {
    std::string path;
    // Device and inode identify the file itself, so another file put under the same path later is
    // not mistaken for the placeholder.
    dev_t device;
    ino_t inode;
};

struct Placeholders {
    std::mutex lock;
    std::vector<Placeholder> files;
};

Placeholders& placeholders()
{
    static Placeholders* const all = new Placeholders;
    return *all;
}

void addPlaceholder(const std::string& path, int fd)
{
    // The identity is read from the open descriptor, not from the path, so it is that of the file
    // just created. If fstat fails nothing is recorded, and takePlaceholder will not find the
    // path.
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return;
    Placeholders& all = placeholders();
    std::lock_guard<std::mutex> guard(all.lock);
    all.files.push_back({path, info.st_dev, info.st_ino});
}

void blanksToUnderscores(std::string& text)
{
    std::replace(text.begin(), text.end(), ' ', '_');
}

} // namespace

TempFileManager::TempFileManager(DWORD deleteOnDestroy) : deleteOnDestroy(deleteOnDestroy) {}

TempFileManager::~TempFileManager()
{
    CTX_SCOPE("TempFileManager::~TempFileManager");
    // Without deleteOnDestroy the files stay on disk and only the list is dropped. An entry that
    // resetFiles could not remove is dropped here too.
    if (deleteOnDestroy)
        resetFiles();
    entries.clear();
    directory.clear();
}

void TempFileManager::setDirectory(const UniString& dir)
{
    directory = dir;
    File::addPathSeparator(directory);
}

int TempFileManager::nextNumber()
{
    platform::CriticalSectionLock lock(tempFileCounterLock().get());
    return ++tempFileCounter;
}

bool TempFileManager::prepareDirectory(DWORD flags, UniString& dir, bool create)
{
    CTX_SCOPE("TempFileManager::prepareDirectory");
    if (flags == 0)
        flags = TFM_DEFAULT;
    if (dir.isEmpty() && (flags & TFM_DEFAULT_DIR)) {
        if (!directory.isEmpty()) {
            dir = directory;
        } else {
            dir = getTempPath();
            if (dir.isEmpty()) {
                reportFormlessError(ctx, "tmp path does not exist");
                return false;
            }
            // The temporary directory is not used bare: falling back to it adds the program's
            // subdirectory even when the flags lack it. TFM_DEFAULT (0x1FF) does not contain
            // TFM_DIR_PROGRAM (0x200), so a given directory or the manager's own is used as it is
            // under the default flags.
            flags |= TFM_DIR_PROGRAM;
        }
    }
    if (dir.isEmpty())
        dir = "./";
    File::addPathSeparator(dir);
    if (!(flags & (TFM_DIR_PROGRAM | TFM_DIR_PROCESS | TFM_DIR_THREAD)))
        return true;

    std::string subdirectory;
    // Puts "_" between parts but not before the first: program "app" and process 12 give "app_12",
    // the process alone gives "12".
    auto addPart = [&subdirectory](const std::string& part) {
        if (!subdirectory.empty())
            subdirectory += "_";
        subdirectory += part;
    };
    if (flags & TFM_DIR_PROGRAM)
        addPart(getProgramName());
    if (flags & TFM_DIR_PROCESS)
        addPart(std::to_string(GetCurrentProcessId()));
    if (flags & TFM_DIR_THREAD) {
        DWORD threadId = 0;
        currentThreadId(threadId);
        addPart(std::to_string(threadId));
    }
    if (flags & TFM_DIR_NO_BLANKS)
        blanksToUnderscores(subdirectory);
    dir += subdirectory;
    dir += "/";

    if (create && !File::isDirectory(dir)) {
        DirectoryKV05 creator;
        if (!creator.createDirectoryRecursive(dir))
            return false;
    }
    return true;
}

bool TempFileManager::tfmCreateTempName(DWORD flags, UniString& name, UniString dir, const char* extension)
{
    CTX_SCOPE("tfmCreateTempName");
    if (flags == 0)
        flags = TFM_DEFAULT;
    if (!prepareDirectory(flags, dir, true))
        return false;
    // prepareDirectory creates only directories it extends with a subdirectory; one that is used
    // as it stands may not exist and is caught here.
    if (!File::isDirectory(dir)) {
        reportFormlessError(ctx, "tmp path does not exist");
        return false;
    }

    std::string base;
    std::string ext = extension ? extension : "";
    // The given name is read now because the loop below overwrites name with each candidate.
    if (flags & TFM_FILE_NAME) {
        const std::string given = name.getAnsiString();
        base = File::removeFileExtension(File::fileName(given), true, 1);
        if (ext.empty())
            ext = File::fileExtension(given, true);
    } else {
        base = "tmp";
        if (ext.empty())
            ext = "tmp";
    }
    if (flags & TFM_PROGRAM)
        base += std::string("_") + getProgramName();
    if (flags & TFM_PROCESS)
        base += "_" + std::to_string(GetCurrentProcessId());
    if (flags & TFM_THREAD) {
        DWORD threadId = 0;
        currentThreadId(threadId);
        base += "_" + std::to_string(threadId);
    }
    // This comes after the parts are added, so blanks in the program name are replaced as well;
    // directory and extension keep theirs.
    if (flags & TFM_NO_BLANKS)
        blanksToUnderscores(base);

    const std::string dirText = dir.getAnsiString();
    // Without TFM_COUNTER the first candidate has number 0 and carries no number: base "report"
    // and extension "pdf" give "report.pdf", then "report_1.pdf", "report_2.pdf". With the
    // counter, numbering goes on from the last value any manager took.
    int number = -1;
    for (int attempts = 0;;) {
        if (flags & TFM_COUNTER)
            number = nextNumber();
        else
            ++number;
        if (number == 0)
            name.format("%s%s.%s", dirText.c_str(), base.c_str(), ext.c_str());
        else
            name.format("%s%s_%i.%s", dirText.c_str(), base.c_str(), number, ext.c_str());
        // The limit is checked before the create, so the 10000th candidate is only named in the
        // report and at most 9999 are tried.
        if (++attempts >= MAX_ATTEMPTS) {
            reportFormlessError(ctx, "unable to create tmp file %s", name.getAnsiString().c_str());
            return false;
        }
        // The name is taken by creating the file: exclusively, and never through a link.
        const std::string candidate = File::nativePath(name);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Only a name already in use is worth another number. Other errors, such as a
            // directory without write permission, would most likely meet the next candidate too,
            // so they end the search.
            if (errno == EEXIST)
                continue;
            reportFormlessError(ctx, "unable to create tmp file %s", candidate.c_str());
            return false;
        }
        // Must come before the close, since the file's identity is read through fd.
        addPlaceholder(candidate, fd);
        ::close(fd);
        if (deleteOnDestroy)
            platform::noteTemporaryFile(candidate);  // gone also when the program ends without this manager
        entries.add(new RP<TempEntry>(new TempEntry(name)));
        ctxPrintf(ctx, "Created tmp-name=%s (invocationss=%s)", candidate.c_str(), ctxCallPath(ctx));
        return true;
    }
}

bool TempFileManager::takePlaceholder(const std::string& path)
{
    struct stat info {};
    // lstat does not follow a link, so a link put at the path is not a regular file here and is
    // refused. A file with even one byte written is refused as well.
    const bool emptyFile = ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
    Placeholders& all = placeholders();
    std::lock_guard<std::mutex> guard(all.lock);
    for (auto it = all.files.begin(); it != all.files.end(); ++it) {
        // Paths are compared as text, so the caller must pass the same native form that
        // tfmCreateTempName recorded.
        if (it->path != path)
            continue;
        const bool same = emptyFile && it->device == info.st_dev && it->inode == info.st_ino;
        all.files.erase(it);  // asked once: taken over, or no longer the placeholder
        return same;
    }
    return false;
}

bool TempFileManager::createTempName(UniString& name, const char* extension)
{
    // The flags 0 become TFM_DEFAULT, which includes TFM_FILE_NAME: name is input as well as
    // output, and its text supplies the base.
    return tfmCreateTempName(0, name, UniString(), extension);
}

bool TempFileManager::resetFiles()
{
    CTX_SCOPE("resetFiles");
    RP<ErrorInfo> saved(ctxGetError(ctx));
    // Runs from the end so that removing entry i does not shift the entries still to be visited.
    for (int i = entries.count() - 1; i >= 0; --i) {
        const RP<TempEntry>& entry = *entries.at(i);
        // The list's own reference counts as one, so two or more mean another holder. The file is
        // not forgotten at the platform layer, so a note made for it at creation stays.
        if (entry->getRefCount() >= 2) {
            ctxPrintf(ctx, "refCount: %i", entry->getRefCount());
            entries.removeAt(i);
            continue;
        }
        const std::string path = entry->path.getAnsiString();
        ctxPrintf(ctx, "remove (%s)", path.c_str());
        FileResult status = FR_FAILED;
        if (File::remove(path, status)) {
            // Uses the native path because the file was noted under that form, and comes before
            // removeAt because entry refers to the list's element.
            platform::forgetTemporaryFile(File::nativePath(entry->path));
            entries.removeAt(i);
            continue;
        }
        if (status == FR_NOT_FOUND) {
            platform::forgetTemporaryFile(File::nativePath(entry->path));
            // Already gone: that is what was wanted, and its report is discarded.
            ctxSetError(ctx, saved.get());
            entries.removeAt(i);
        } else {
            // A real failure keeps its entry for a later call and becomes the error to restore, so
            // a file found missing later in the loop does not wipe it out.
            saved = ctxGetError(ctx);
        }
        ctxPrintf(ctx, "failed");
    }
    saved = nullptr;
    return entries.count() == 0;
}
