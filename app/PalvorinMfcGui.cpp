#include "app/PalvorinMfcGui.h"
#include "cardservice/CardTestLogicAccessIfc.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/files/File.h"
#include "platform/FileLock.h"
#include "platform/Locations.h"
#include "platform/ProgramFolder.h"
#include "platform/Refusals.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t MAX_PASSWORD_FILE_SIZE = 64 * 1024;

// Whether an existing file of the folder may be replaced: a regular file the user can write. A
// missing file may be made.
bool replaceable(const platform::ProgramFolder& folder, const char* name)
{
    struct stat st {};
    if (::fstatat(folder.fd(), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) != 0 && ::faccessat(folder.fd(), name, W_OK, AT_EACCESS) == 0;
}

// Replaces the file of the folder by one of mode 0600 holding the bytes, written as
// "<file>.new" beside it (what an earlier write left there is removed first, a folder
// excepted), flushed, then renamed over it. A failure leaves the old file untouched. Only under
// the lock of writeReaderConfig: the one fixed name is then the writer's alone, and a file there
// is a crashed run's leftover.
bool replaceFile(const platform::ProgramFolder& folder, const char* name, const BYTE* data, size_t length)
{
    platform::ReplaceRule rule;
    rule.temporaryName = [](const std::string& target, unsigned attempt) {
        return attempt == 0 ? target + ".new" : std::string();
    };
    rule.removeLeftover = true;
    rule.mode = [](const struct stat*) -> std::optional<mode_t> { return 0600; };
    return File::replaceFile(folder, name, rule, [data, length](int fd) { return platform::writeAll(fd, data, length); });
}

// Reads a file of the configuration folder, up to limit bytes, through the checked open
// (platform/ProgramFolder.h): never through a link, never waiting on anything else in its place,
// and a file of another user or one that others can write is refused (`refused` set; the caller
// then goes on with its defaults).
bool readFolderFile(const platform::ProgramFolder& folder, const char* name, size_t limit, ByteBuffer& out,
                    bool& refused)
{
    CTX_SCOPE("PalvorinMfcGui::readFolderFile");
    const std::string path = folder.filePath(name);
    std::string why;
    const int fd = folder.openFile(name, why);
    if (fd < 0) {
        if (!why.empty()) {  // told by the checked open
            ctxError(ctx, "%s", platform::refusalTraceLine(path, why).c_str());
            refused = true;
        } else {
            ctxPrintf(ctx, "Opening %s failed, errno=%d", path.c_str(), errno);
        }
        return false;
    }
    platform::makeOwnFilePrivate(fd);  // 0600, as the program makes it now
    // Read straight into the caller's buffer, which may be a wiping one (the password).
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    const size_t size = ok ? std::min(static_cast<size_t>(st.st_size), limit) : 0;
    out.resize(static_cast<int>(size));
    size_t done = 0;
    while (ok && done < size) {
        const ssize_t n = ::read(fd, out.data() + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;  // the file became shorter: take what there is
        done += static_cast<size_t>(n);
    }
    const int error = errno;
    out.resize(static_cast<int>(done));
    ::close(fd);
    if (!ok)
        ctxError(ctx, "Reading %s failed, errno=%d", path.c_str(), error);
    return ok;
}

}  // namespace

bool PalvorinMfcGui::openReaderConfigFolder(platform::ProgramFolder& folder)
{
    CTX_SCOPE("PalvorinMfcGui::openReaderConfigFolder");
    std::wstring appName = getMsgText(CTT_APP_NAME);
    if (appName.empty())
        appName = UniString(getProgramName()).wstr();
    // The folder may be taken when it is the user's (made 0700 when it is open to others but
    // writable by nobody else) or root's, and nobody else can write it or a folder on its way: its files could name any
    // library to load and any proxy.
    folder = platform::ProgramFolder(platform::userDataDir() + "/" + UniString(appName).getAnsiString(),
                                     platform::RefusedContent::readerConfiguration,
                                     platform::ProgramFolder::Make::privately);
    if (folder)
        return true;
    if (folder.refused()) {  // told by the checked open
        ctxError(ctx, "%s", platform::refusalTraceLine(folder.failedAt(), folder.why()).c_str());
        readerConfigRefused = true;
    } else {
        ctxError(ctx, "Creating directory %s failed (Error=%d)", folder.failedAt().c_str(), folder.error());
    }
    return false;
}

bool PalvorinMfcGui::getReaderConfigPath(UniString& path)
{
    platform::ProgramFolder folder;
    if (!openReaderConfigFolder(folder))
        return false;
    path = UniString(folder.filePath(CONFIG_FILE_NAME));
    return true;
}

bool PalvorinMfcGui::writeReaderConfig(const ObjList<HWSlotParam>& readers)
{
    CTX_SCOPE("PalvorinMfcGui::writeReaderConfig");
    // A configuration refused at the start stays as it is until the program starts again: the
    // defaults used meanwhile are never written over it, also not once it has been mended.
    if (readerConfigRefused) {
        ctxError(ctx, "the reader configuration was refused: not saved in this run");
        return false;
    }
    readerSaveRefused = false;
    platform::ProgramFolder folder;
    if (!openReaderConfigFolder(folder))
        return false;
    std::string text;
    if (!ReaderConfigFile::format(readers, proxy, text))
        return false;
    const std::string path = folder.filePath(CONFIG_FILE_NAME);
    // Another instance of the program may write the same files: the two writes take turns, so
    // that neither renames the other's half-written file into place, and the password file
    // always goes with its cardreader.ini.
    const platform::FileLock lock(folder.fd(), std::string(CONFIG_FILE_NAME) + ".lock");
    if (!lock) {
        if (platform::refuses(lock.refusal())) {
            const platform::Refusal refusal{
                path + ".lock", {}, lock.refusal(), platform::RefusedContent::readerChanges, {}, {}};
            ctxError(ctx, "%s", platform::refusalTraceLine(refusal).c_str());
            platform::noteRefusal(refusal);
            readerSaveRefused = true;
        } else {
            ctxError(ctx, "Locking %s.lock failed, errno=%d", path.c_str(), errno);
        }
        return false;
    }
    if (!replaceable(folder, CONFIG_FILE_NAME)) {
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
        if (!replaceable(folder, PASSWORD_FILE_NAME) ||
            !replaceFile(folder, PASSWORD_FILE_NAME, bytes.data(), static_cast<size_t>(bytes.size())))
            return false;
    } else if (!folder.removeFile(PASSWORD_FILE_NAME)) {
        ctxError(ctx, "Removing %s failed, errno=%d", folder.filePath(PASSWORD_FILE_NAME).c_str(), errno);
        return false;
    }
    return replaceFile(folder, CONFIG_FILE_NAME, reinterpret_cast<const BYTE*>(text.data()), text.size());
}

bool PalvorinMfcGui::readPasswordFile(const platform::ProgramFolder& folder)
{
    SecretByteVec bytes;
    if (!readFolderFile(folder, PASSWORD_FILE_NAME, MAX_PASSWORD_FILE_SIZE, bytes, readerConfigRefused))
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
    platform::ProgramFolder folder;
    if (!openReaderConfigFolder(folder))
        return false;
    ByteBuffer text;
    if (!readFolderFile(folder, CONFIG_FILE_NAME, ReaderConfigFile::MAX_FILE_SIZE, text, readerConfigRefused))
        return false;
    const ReaderConfigFile::PasswordField field = ReaderConfigFile::parse(
        reinterpret_cast<const char*>(text.data()), static_cast<size_t>(text.size()), readers, proxy,
        readerLibrariesOnDisk(cardService ? cardService->libraryFolders() : nullptr));
    if (field == ReaderConfigFile::PASSWORD_EMPTY && !readPasswordFile(folder))
        proxy.password.resize(-1);
    // A refused password file refuses the configuration it belongs to: the defaults apply, as
    // the holder is told.
    if (readerConfigRefused) {
        readers.clear();
        proxy = ProxyRecord();
        return false;
    }
    return !readers.isEmpty();
}
