#include "app/PalvorinMfcGui.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/files/File.h"
#include "platform/FileTrust.h"
#include "platform/Locations.h"
#include "platform/PosixWrite.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t MAX_PASSWORD_FILE_SIZE = 64 * 1024;

std::string sideFilePath(const std::string& configPath)
{
    return File::dirName(configPath) + "/" + PalvorinMfcGui::PASSWORD_FILE_NAME;
}

// Whether an existing file may be replaced: a regular file the user can write. A missing
// file may be made.
bool replaceable(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) != 0 && ::access(path.c_str(), W_OK) == 0;
}

// Replaces the file by one of mode 0600 holding the bytes, written as "<file>.new" beside it
// (what an earlier write left there is removed first, a folder excepted), flushed, then renamed
// over it. A failure leaves the old file untouched. Only under the lock of writeReaderConfig:
// the one fixed name is then the writer's alone, and a file there is a crashed run's leftover.
bool replaceFile(const std::string& path, const BYTE* data, size_t length)
{
    platform::ReplaceRule rule;
    rule.temporaryName = [](const std::string& target, unsigned attempt) {
        return attempt == 0 ? target + ".new" : std::string();
    };
    rule.removeLeftover = true;
    rule.mode = [](const struct stat*) -> std::optional<mode_t> { return 0600; };
    return File::replaceFile(path, rule, data, length);
}

// The configuration folder may be taken: a folder of the user, made 0700 when it is open to
// others, or one of root's that nobody else can write. A folder of another user, or one others
// can still write, is refused: its files could name any library to load and any proxy.
bool privateFolder(TraceContext* ctx, const std::string& folder)
{
    std::string why;
    if (platform::isPrivateFolder(folder, true, why))
        return true;
    ctxError(ctx, "%s refused (%s)", folder.c_str(), why.c_str());
    return false;
}

// Reads a regular file of the user (or root's), up to limit bytes, without blocking on anything
// else in its place. The path is not followed when it is a link, and a file of another user or
// one that others can write is refused (the caller then goes on with its defaults).
bool readRegularFile(const std::string& path, size_t limit, ByteBuffer& out)
{
    CTX_SCOPE("PalvorinMfcGui::readRegularFile");
    std::string why;
    const int fd = platform::openOwnFile(path, why);
    if (fd < 0) {
        if (!why.empty())
            ctxError(ctx, "%s refused (%s)", path.c_str(), why.c_str());
        else
            ctxPrintf(ctx, "Opening %s failed, errno=%d", path.c_str(), errno);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    const size_t size = ok ? std::min(static_cast<size_t>(st.st_size), limit) : 0;
    out.resize(static_cast<int>(size));
    size_t done = 0;
    while (ok && done < size) {
        const ssize_t n = ::read(fd, out.data() + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // the file became shorter: take what there is
        done += static_cast<size_t>(n);
    }
    out.resize(static_cast<int>(done));
    ::close(fd);
    if (!ok)
        ctxError(ctx, "Reading %s failed, errno=%d", path.c_str(), errno);
    return ok;
}

}  // namespace

bool PalvorinMfcGui::getReaderConfigPath(UniString& path)
{
    CTX_SCOPE("PalvorinMfcGui::getReaderConfigPath");
    std::wstring appName = getMsgText(CTT_APP_NAME);
    if (appName.empty())
        appName = UniString(getProgramName()).wstr();
    const std::string folder = platform::userDataDir() + "/" + UniString(appName).getAnsiString();
    if (!File::isDirectory(UniString(folder)) && !platform::makeDirectories(folder, 0700)) {
        ctxError(ctx, "Creating directory %s failed (Error=%d)", folder.c_str(), errno);
        return false;
    }
    if (!File::isDirectory(UniString(folder)) || !privateFolder(ctx, folder))
        return false;
    path = UniString(folder + "/" + CONFIG_FILE_NAME);
    return true;
}

bool PalvorinMfcGui::writeReaderConfig(const ObjList<HWSlotParam>& readers)
{
    CTX_SCOPE("PalvorinMfcGui::writeReaderConfig");
    UniString configPath;
    if (!getReaderConfigPath(configPath))
        return false;
    std::string text;
    if (!ReaderConfigFile::format(readers, proxy, text))
        return false;
    const std::string path = configPath.getAnsiString();
    const std::string passwordPath = sideFilePath(path);
    // Another instance of the program may write the same files: the two writes take turns, so
    // that neither renames the other's half-written file into place, and the password file
    // always goes with its cardreader.ini.
    const platform::FileLock lock(path + ".lock");
    if (!lock) {
        ctxError(ctx, "Locking %s.lock failed, errno=%d", path.c_str(), errno);
        return false;
    }
    if (!replaceable(path)) {
        ctxError(ctx, "%s cannot be replaced", path.c_str());
        return false;
    }

    // The password first: its side file is only read beside a file whose password field is
    // empty, so an old file left by a failure below still gives its own password.
    if (!proxy.password.isEmpty()) {
        const wchar_t* units = proxy.password.w_str();
        SecretByteVec bytes(proxy.password.length() * 2);
        for (int i = 0; i < proxy.password.length(); ++i) {
            bytes[2 * i] = static_cast<BYTE>(units[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<BYTE>((units[i] >> 8) & 0xFF);
        }
        if (!replaceable(passwordPath) || !replaceFile(passwordPath, bytes.data(), static_cast<size_t>(bytes.size())))
            return false;
    } else if (::unlink(passwordPath.c_str()) != 0 && errno != ENOENT) {
        ctxError(ctx, "Removing %s failed, errno=%d", passwordPath.c_str(), errno);
        return false;
    }
    return replaceFile(path, reinterpret_cast<const BYTE*>(text.data()), text.size());
}

bool PalvorinMfcGui::readPasswordFile(const std::string& path)
{
    SecretByteVec bytes;
    if (!readRegularFile(path, MAX_PASSWORD_FILE_SIZE, bytes))
        return false;
    const int units = bytes.size() / 2;
    SecretUniString password;
    password.resize(units);
    for (int i = 0; i < units; ++i)
        password[i] = static_cast<wchar_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    proxy.password = password;
    return true;
}

bool PalvorinMfcGui::readReaderConfig(ObjList<HWSlotParam>& readers)
{
    CTX_SCOPE("PalvorinMfcGui::readReaderConfig");
    readers.clear();
    UniString configPath;
    if (!getReaderConfigPath(configPath))
        return false;
    const std::string path = configPath.getAnsiString();
    ByteBuffer text;
    if (!readRegularFile(path, ReaderConfigFile::MAX_FILE_SIZE, text))
        return false;
    const ReaderConfigFile::PasswordField field = ReaderConfigFile::parse(
        reinterpret_cast<const char*>(text.data()), static_cast<size_t>(text.size()), readers, proxy);
    if (field == ReaderConfigFile::PASSWORD_EMPTY && !readPasswordFile(sideFilePath(path)))
        proxy.password.resize(-1);
    return !readers.isEmpty();
}
