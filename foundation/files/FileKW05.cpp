/*
 * Reads, writes, creates, deletes and measures files by byte position on a C stream. The stream,
 * path and mode live in a SharedFileHandle, and copies of a FileKW05 point to the same one, so a
 * close, a reopen or a move of the position through one copy shows in the others. A path must be
 * set before open or create, and reading and writing need an open stream. Each transfer seeks
 * first and moves the whole range or fails; both ways of writing end in writeAt, which repeats a
 * write refused for lack of resources in smaller blocks.
 */
#include "foundation/files/FileKW05.h"

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/files/TempFileManager.h"
#include "platform/LastError.h"
#include "platform/LockedFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>


namespace {

// Largest single write of the block-wise repeat in writeAt: 12000000 bytes go out as 5120000,
// 5120000 and 1760000.
constexpr std::size_t WRITE_BLOCK_SIZE = 5120000;

// Null means std::fwrite. One plain pointer serves every FileKW05 in the process and is read
// without a lock, so set it while no other thread writes.
FileKW05::WriteFunction writeFunction = nullptr;

// Callers pass the whole block as one item, so the result is 1 for a complete write and 0 for
// anything less.
std::size_t writeStream(const void* data, std::size_t size, std::size_t count, FILE* stream)
{
    return writeFunction ? writeFunction(data, size, count, stream) : std::fwrite(data, size, count, stream);
}

const char* modeName(int mode)
{
    switch (mode) {
    case FS_READ:
        return "FS_READ";
    case FS_READWRITE:
        return "FS_READWRITE";
    case FS_READWRITECREATE:
        return "FS_READWRITECREATE";
    default:
        return "closed";
    }
}

// Only "w+b" creates a file, and it empties an existing one; the other two need the file to exist
// and keep its content. The null for an unknown mode lets SharedFileHandle::open refuse it before
// any file is touched.
const char* modeText(int mode)
{
    switch (mode) {
    case FS_READ:
        return "rb";
    case FS_READWRITE:
        return "r+b";
    case FS_READWRITECREATE:
        return "w+b";
    default:
        return nullptr;
    }
}

// fopen with the stream closed on exec (glibc's "e"), never of a file this process holds
// locked (platform/LockedFiles.h).
FILE* openStream(const std::string& path, const char* mode)
{
    const std::string withCloexec = std::string(mode) + "e";
    return platform::openFileStream(path.c_str(), withCloexec.c_str());
}

} // namespace

// ---------------------------------------------------------------------------------------
// SharedFileHandle

SharedFileHandle::SharedFileHandle()
    : deleteOnDestroy(false), flushAfterWrite(true), stream(nullptr), mode(0)
{
}

// Closing comes first so that buffered bytes and the descriptor are gone before the file is
// unlinked. The isFile test keeps a temporary file that was never created, or is already deleted,
// from being logged as a failed unlink.
SharedFileHandle::~SharedFileHandle()
{
    CTX_SCOPE("SharedFileHandle::~SharedFileHandle");
    close();
    if (deleteOnDestroy && !path.isEmpty() && FileKW05::isFile(path)) {
        const std::string narrow = File::nativePath(path);
        if (::unlink(narrow.c_str()) == 0)
            ctxPrintf(ctx, "unlink success %s", narrow.c_str());
        else
            ctxPrintf(ctx, "unlink failed %d %s", errno, narrow.c_str());
    }
}

// Setting the same name again keeps the stream open. The old stream is closed before the path
// changes, so its trace and error texts name the right file. deleteOnDestroy stays as it is: once
// set, it applies to whatever path the handle holds at the end.
void SharedFileHandle::setFileName(const UniString& newPath)
{
    if (!(newPath == path))
        close();
    path = newPath;
}

// Asking for the current mode succeeds at once and keeps the stream with its position. Any other
// mode closes the old stream first, so a failed open leaves the handle closed, not in its former
// mode. Mode 0 just closes.
bool SharedFileHandle::open(int newMode)
{
    CTX_SCOPE("SharedFileHandle::open");
    if (newMode == mode)
        return true;
    close();
    if (newMode == 0)
        return true;
    if (path.isEmpty()) {
        ctxError(ctx, "Filename is empty!");
        return false;
    }
    const char* text = modeText(newMode);
    if (!text) {
        ctxError(ctx, "unknown open mode %d", newMode);
        return false;
    }
    if (ctxIsTraced(ctx)) {
        ctxPrintf(ctx, "-----");
        ctxPrintf(ctx, "open (%s)", path.c_str());
        ctxPrintf(ctx, "%s", ctxCallPath(ctx));
        ctxPrintf(ctx, "%s", modeName(newMode));
    }
    FILE* opened = nullptr;
    if (!FileKW05::fopenU(path, text, opened))
        return false;
    stream = opened;
    // FS_READWRITECREATE is stored as FS_READWRITE, the mode that the write methods test for. A
    // later open with FS_READWRITE therefore keeps this stream, while a second FS_READWRITECREATE
    // reopens the file and empties it again.
    mode = newMode == FS_READWRITECREATE ? FS_READWRITE : newMode;
    return true;
}

// Closing a closed handle succeeds. fclose also writes out what is still buffered, so with
// flushing turned off a write error may show up only here.
bool SharedFileHandle::close()
{
    CTX_SCOPE("SharedFileHandle::close");
    if (!stream)
        return true;
    if (ctxIsTraced(ctx)) {
        ctxPrintf(ctx, "-----");
        ctxPrintf(ctx, "close (%s)", path.c_str());
        ctxPrintf(ctx, "%s", ctxCallPath(ctx));
    }
    bool ok = true;
    if (std::fclose(stream) != 0) {
        const DWORD code = platform::setLastErrorFromErrno();
        ctxError(ctx, "can't close file, errno=%d", static_cast<int>(code));
        ok = false;
    }
    // Cleared even after a failed fclose, because C forbids any further use of the stream either
    // way; keeping the pointer would lead to a second fclose.
    stream = nullptr;
    mode = 0;
    return ok;
}

// Does not look for an existing file: "w+b" would empty it. FileKW05::create makes that test
// before calling this.
bool SharedFileHandle::create()
{
    CTX_SCOPE("SharedFileHandle::create");
    if (stream) {
        ctxError(ctx, "fileHandle != NULL");
        return false;
    }
    if (ctxIsTraced(ctx)) {
        ctxPrintf(ctx, "create (%s)", path.c_str());
        ctxPrintf(ctx, "%s", ctxCallPath(ctx));
    }
    const std::string narrow = File::nativePath(path);
    FILE* opened = openStream(narrow, "w+b");
    if (!opened) {
        const DWORD code = platform::setLastErrorFromErrno();
        ctxError(ctx, "fopen (%s) failed errno=%d", narrow.c_str(), static_cast<int>(code));
        return false;
    }
    stream = opened;
    mode = FS_READWRITE;
    return true;
}

// The name is adopted and marked for deletion only once the manager has delivered it; on failure
// the handle keeps its old path, and that file is not marked for removal.
bool SharedFileHandle::setTempFileName(const UniString& nameTemplate, const char* extension,
                                       const UniString& directory)
{
    TempFileManager manager(0);
    UniString name = nameTemplate;
    if (!manager.tfmCreateTempName(0, name, directory, extension))
        return false;
    setFileName(name);
    deleteOnDestroy = true;
    return true;
}

// ---------------------------------------------------------------------------------------
// FileKW05

FileKW05::FileKW05() : fileHandle(new SharedFileHandle) {}

// Shares the handle instead of opening the file again, so both objects use one stream and one
// position.
FileKW05::FileKW05(const FileKW05& other) : fileHandle(other.fileHandle) {}

FileKW05& FileKW05::operator=(const FileKW05& other)
{
    CTX_SCOPE("FileKW05::operator=");
    if (this != &other)
        fileHandle = other.fileHandle;
    return *this;
}

// Only traces. The member fileHandle is destroyed after this body, so the printed count is taken
// before this object lets go of the handle; the file itself is closed in ~SharedFileHandle.
FileKW05::~FileKW05()
{
    CTX_SCOPE("FileKW05::~FileKW05");
    if (ctxIsTraced(ctx)) {
        if (fileHandle)
            ctxPrintf(ctx, "fileHandle.nref=%d", fileHandle->getRefCount());
        else
            ctxError(ctx, "fileHandle=null");
    }
}

// Never creates a file. Going from read-only to writable, or back, closes the shared stream and
// opens it anew, which resets the position for every copy.
bool FileKW05::open(bool readOnly)
{
    return fileHandle->open(readOnly ? FS_READ : FS_READWRITE);
}

// An open stream counts as existing without asking the file system, even if the name has been
// unlinked meanwhile.
bool FileKW05::exists() const
{
    return isOpen() || isFile(getFileName());
}

// Refuses an open handle and an existing file, except a placeholder that TempFileManager gives up
// for this path. A directory of that name passes the isFile test and fails later in fopen.
bool FileKW05::create()
{
    CTX_SCOPE("FileKW05::create");
    if (isOpen()) {
        ctxError(ctx, "fileHandle->isOpened ()");
        return false;
    }
    const UniString path = getFileName();
    // The empty file a temporary-file manager made to take the name is the one to create.
    if (isFile(path) && !TempFileManager::takePlaceholder(File::nativePath(path))) {
        ctxError(ctx, "file exists");
        return false;
    }
    const bool ok = fileHandle->create();
    ctxPrintf(ctx, "File %s created %s", path.c_str(), ok ? "successfull" : "failed");
    return ok;
}

// The stream is closed first, for all copies sharing the handle. A missing file counts as a
// failure here, not as already deleted.
bool FileKW05::deleteFile()
{
    CTX_SCOPE("FileKW05::deleteFile");
    close();
    const UniString path = getFileName();
    const std::string narrow = File::nativePath(path);
    if (!isFile(path)) {
        ctxError(ctx, "file %s doesnt exists", narrow.c_str());
        return false;
    }
    if (::unlink(narrow.c_str()) != 0) {
        // Saved at once, since the calls made while reporting may change errno.
        const int error = errno;
        ctxError(ctx, "unlink (%s) failed %i", narrow.c_str(), error);
        return false;
    }
    ctxPrintf(ctx, "unlink (%s)", File::fileName(narrow).c_str());
    return true;
}

// Reads the half-open range from `from` up to but not including `to`: 10 and 14 give the four
// bytes 10 to 13. An empty range is refused. A range reaching past the end of the file fails as a
// whole, though part of the destination may already be overwritten.
bool FileKW05::read(DWORD from, DWORD to, void* destination)
{
    CTX_SCOPE("FileKW05::read");
    FILE* stream = fileHandle->getStream();
    if (!stream) {
        ctxError(ctx, "no handle");
        return false;
    }
    if (from >= to) {
        ctxError(ctx, "posFrom %u >= %u posTo", from, to);
        return false;
    }
    // Needed even when the position is already right: on a stream open for update, C requires a
    // seek or flush between writing and reading.
    if (::fseeko(stream, static_cast<off_t>(from), SEEK_SET) != 0) {
        platform::setLastErrorFromErrno();
        ctxError(ctx, "fseek (%u) failed", from);
        return false;
    }
    const DWORD count = to - from;
    if (std::fread(destination, count, 1, stream) != 1) {
        platform::setLastErrorFromErrno();
        // Removes the end-of-file or error mark, so that this failure does not linger on the
        // shared stream.
        std::clearerr(stream);
        ctxError(ctx, "could not read %u bytes at %u", count, from);
        return false;
    }
    return true;
}

// Reads the whole file, and only through an open handle, although size() could also measure a
// closed one.
bool FileKW05::read(ByteBuffer& destination)
{
    CTX_SCOPE("FileKW05::read");
    if (!isOpen()) {
        ctxError(ctx, "no handle");
        return false;
    }
    DWORD length = 0;
    if (!size(length))
        return false;
    // resize is given an int, so 2147483647 bytes is the limit; a larger length would turn
    // negative in the cast.
    if (length > static_cast<DWORD>(INT_MAX)) {
        ctxError(ctx, "file too large for a buffer (%u bytes)", length);
        return false;
    }
    destination.resize(static_cast<int>(length));
    // An empty file is a success and must leave here, because read(0, 0, ...) refuses an empty
    // range.
    if (length == 0)
        return true;
    return read(0, length, destination.data());
}

namespace {

// Writes count bytes at the stream's position `start`, where the stream stands, and
// flushes. A write that fails for lack of system resources is repeated in blocks, from the
// start again: the part that the failed write may have put into the file is overwritten.
bool writeAt(TraceContext* ctx, FILE* stream, off_t start, const BYTE* bytes, DWORD count, bool flush)
{
    bool ok = true;
    if (writeStream(bytes, count, 1, stream) != 1) {
        DWORD code = platform::setLastErrorFromErrno();
        // Only these two codes lead to the repeat in blocks; any other failure is reported
        // straight away.
        if (code == ERROR_NO_SYSTEM_RESOURCES || code == ERROR_NOT_ENOUGH_QUOTA) {
            std::clearerr(stream);
            // After a failed fwrite the stream's position is undefined, so the repeat must seek
            // back to the known start.
            if (::fseeko(stream, start, SEEK_SET) != 0) {
                platform::setLastErrorFromErrno();
                ctxError(ctx, "fseek (%lld) failed", static_cast<long long>(start));
                ok = false;
            } else {
                std::size_t done = 0;
                int block = 0;
                while (done < count) {
                    const std::size_t length = std::min<std::size_t>(WRITE_BLOCK_SIZE, count - done);
                    // A block that fails ends the loop, and the blocks written before it stay in
                    // the file. The message gives the bytes still outstanding, this block
                    // included.
                    if (writeStream(bytes + done, length, 1, stream) != 1) {
                        code = platform::setLastErrorFromErrno();
                        ctxError(ctx, "could not write %i bytes : block (%i) : system err: %i %s",
                                 static_cast<int>(count - done), block, static_cast<int>(code),
                                 platform::systemErrorText(code).c_str());
                        ok = false;
                        break;
                    }
                    done += length;
                    ++block;
                }
            }
        } else {
            ctxError(ctx, "could not write %i bytes : system err: %i %s", static_cast<int>(count),
                     static_cast<int>(code), platform::systemErrorText(code).c_str());
            ok = false;
        }
    }
    // The flush runs even after a failed write, but its own failure is reported only if nothing
    // was reported before. Without the flush, success means no more than that the stream took the
    // bytes.
    if (flush && std::fflush(stream) != 0 && ok) {
        // The bytes did not reach the file (a full disk shows here, after fwrite took them).
        const DWORD code = platform::setLastErrorFromErrno();
        std::clearerr(stream);
        ctxError(ctx, "could not write %i bytes : system err: %i %s", static_cast<int>(count),
                 static_cast<int>(code), platform::systemErrorText(code).c_str());
        ok = false;
    }
    return ok;
}

} // namespace

// Writes `to - from` bytes at `from`, over whatever is there: 100 and 150 replace bytes 100 to
// 149. A start beyond the end of the file extends it, and the gap reads as zeros. Flushing follows
// the handle's setting.
bool FileKW05::write(DWORD from, DWORD to, const void* bytes)
{
    CTX_SCOPE("FileKW05::write");
    FILE* stream = fileHandle->getStream();
    if (!stream) {
        ctxError(ctx, "no handle");
        return false;
    }
    if (getMode() != FS_READWRITE) {
        ctxError(ctx, "no write access");
        return false;
    }
    if (from >= to) {
        ctxError(ctx, "posFrom %i >= %i posTo", static_cast<int>(from), static_cast<int>(to));
        return false;
    }
    if (::fseeko(stream, static_cast<off_t>(from), SEEK_SET) != 0) {
        platform::setLastErrorFromErrno();
        ctxError(ctx, "fseek (%i) failed", static_cast<int>(from));
        return false;
    }
    return writeAt(ctx, stream, static_cast<off_t>(from), static_cast<const BYTE*>(bytes), to - from,
                   fileHandle->getFlushAfterWrite());
}

// Always flushes, whatever the handle's setting. A length of 0 succeeds without writing, but still
// needs a writable open stream.
bool FileKW05::writeAppend(DWORD length, const void* bytes)
{
    CTX_SCOPE("FileKW05::writeAppend");
    FILE* stream = fileHandle->getStream();
    if (!stream) {
        ctxError(ctx, "no handle");
        return false;
    }
    if (getMode() != FS_READWRITE) {
        ctxError(ctx, "no write access");
        return false;
    }
    off_t end = -1;
    // The end offset is kept because writeAt must return to it if it repeats the write.
    if (::fseeko(stream, 0, SEEK_END) != 0 || (end = ::ftello(stream)) < 0) {
        platform::setLastErrorFromErrno();
        ctxError(ctx, "fseek () failed");
        return false;
    }
    if (length == 0)
        return true;
    return writeAt(ctx, stream, end, static_cast<const BYTE*>(bytes), length, true);
}

// Works on open and closed files. An open stream is measured by seeking to its end, which also
// counts bytes not yet flushed, and then put back where it stood. A closed file is measured
// through a stream of its own, leaving the handle closed. The result is 0 on failure.
bool FileKW05::size(DWORD& result)
{
    CTX_SCOPE("FileKW05::size");
    result = 0;
    off_t end = 0;
    if (FILE* stream = fileHandle->getStream()) {
        const off_t position = ::ftello(stream);
        if (position < 0) {
            ctxError(ctx, "ftell () failed");
            return false;
        }
        if (::fseeko(stream, 0, SEEK_END) != 0) {
            ctxError(ctx, "fseek SEEK_END) failed");
            return false;
        }
        end = ::ftello(stream);
        if (end < 0) {
            ctxError(ctx, "ftell () failed");
            return false;
        }
        if (::fseeko(stream, position, SEEK_SET) != 0) {
            ctxError(ctx, "fseek (SEEK_SET) failed");
            return false;
        }
    } else {
        const std::string narrow = File::nativePath(getFileName());
        FILE* measure = openStream(narrow, "rb");
        if (!measure) {
            platform::setLastErrorFromErrno();
            ctxError(ctx, "fopen (%s) failed", narrow.c_str());
            return false;
        }
        bool ok = true;
        if (::fseeko(measure, 0, SEEK_END) != 0) {
            ctxError(ctx, "fseek () failed");
            ok = false;
        } else if ((end = ::ftello(measure)) < 0) {
            ctxError(ctx, "ftell () failed");
            ok = false;
        }
        // Closed before the failure return below, so that both outcomes release the stream.
        std::fclose(measure);
        if (!ok)
            return false;
    }
    // The end is not negative here, so the cast keeps its value. 4294967295 bytes still fit the
    // result; one more is refused instead of wrapping to 0.
    if (static_cast<unsigned long long>(end) > UINT32_MAX) {
        ctxError(ctx, "file too large (%lld bytes)", static_cast<long long>(end));
        return false;
    }
    result = static_cast<DWORD>(end);
    ctxPrintf(ctx, "s=%d", static_cast<int>(result));
    return true;
}

// On failure the stream is null and the last error holds the errno of the open.
bool FileKW05::fopenU(const UniString& path, const char* modeText, FILE*& stream)
{
    CTX_SCOPE("FileKW05::fopenU");
    const std::string narrow = File::nativePath(path);
    stream = openStream(narrow, modeText);
    if (stream)
        return true;
    const DWORD code = platform::setLastErrorFromErrno();
    ctxError(ctx, "Opening (%s,%s) failed! Errno=%u %s", narrow.c_str(), modeText, code,
             platform::systemErrorText(code).c_str());
    return false;
}

// Whatever exists and is not a directory counts, so devices and pipes do too. stat follows
// symbolic links: a link to a file is a file, and a dangling link is missing.
bool FileKW05::isFile(const UniString& path)
{
    CTX_SCOPE("FileKW05::isFile");
    const std::string narrow = File::nativePath(path);
    ctxPrintf(ctx, "isFile: %s", narrow.c_str());
    struct stat st {};
    bool result = false;
    if (::stat(narrow.c_str(), &st) != 0) {
        const int error = errno;
        SetLastError(static_cast<DWORD>(error));
        const std::string text = platform::systemErrorText(static_cast<DWORD>(error));
        // A missing file or parent is an ordinary answer and is only traced. Other failures, such
        // as a directory that may not be searched, are reported as errors, yet the result is false
        // all the same.
        if (error == ENOENT || error == ENOTDIR)
            ctxPrintf(ctx, "ERROR: GetFileAttributes failed (file=%s) systemErrCode=%s", narrow.c_str(), text.c_str());
        else
            reportFormlessError(ctx, "ERROR: GetFileAttributes failed (file=%s) systemErrCode=%s", narrow.c_str(),
                                text.c_str());
    } else if (S_ISDIR(st.st_mode)) {
        ctxPrintf(ctx, "is dir");
    } else {
        result = true;
    }
    ctxPrintf(ctx, "file %s", result ? "exists" : "not exists");
    return result;
}

// Leaves the path unchanged and always succeeds.
bool FileKW05::longPath(UniString&)
{
    return true;
}

// The return value tells whether the test could be made, `exclusive` what it found. A file that
// cannot be opened for reading and writing, for example for lack of permission, gives false. The
// answer holds only for the moment of the test, since lease, lock and descriptor are given up
// before returning.
bool FileKW05::hasExclusiveFileAccess(const UniString& path, bool& exclusive)
{
    CTX_SCOPE("FileKW05::hasExclusiveFileAccess");
    exclusive = false;
    const std::string narrow = File::nativePath(path);
    // O_NONBLOCK: a file under another party's lease answers EWOULDBLOCK instead of waiting.
    const int fd = platform::openFileAt(AT_FDCWD, narrow.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return true;
        }
        SetLastError(static_cast<DWORD>(error));
        ctxError(ctx, "CreateFile (): failes with (%.8X)", static_cast<unsigned>(error));
        return false;
    }
    // A write lease is granted only while no other descriptor, in any process, has the file
    // open. Where leases are not available, an exclusive advisory lock is the test.
    bool held;
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        held = false;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // This refusal means that another descriptor has the file open. Other errors say nothing
        // about that, so they go on to the flock test, which notices only holders that use flock
        // themselves.
        held = true;
    } else if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        held = false;
    } else {
        held = true;
    }
    ::close(fd);
    if (held)
        SetLastError(ERROR_SHARING_VIOLATION);
    exclusive = !held;
    return true;
}

// Null restores std::fwrite. A replacement must return the number of complete items, as fwrite
// does, and set errno on failure, because writeAt chooses between repeating and reporting by that
// code.
void FileKW05::setWriteFunction(WriteFunction function)
{
    writeFunction = function;
}

// ---------------------------------------------------------------------------------------
// Helpers of the file layer declared with File

bool File::isDirectory(UniString path)
{
    // stat follows symbolic links, so a link to a directory counts as one.
    struct stat st {};
    return ::stat(nativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The returned reference is either `path` or `spare`, so both must outlive its use. The text "ab"
// with its quotes has length 4, and the two characters from index 1 are kept; a pair of quotes
// alone gives an empty path, and a single quote character stays as it is.
const UniString& stripDoubleQuotes(const UniString& path, UniString& spare)
{
    const int n = path.length();
    if (n > 1 && path[0] == L'"' && path[n - 1] == L'"') {
        spare = UniString(path.wstr().substr(1, static_cast<std::size_t>(n - 2)));
        return spare;
    }
    return path;
}
