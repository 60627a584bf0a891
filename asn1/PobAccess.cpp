#include "asn1/PobAccess.h"

#include "foundation/core/ErrorInfo.h"
#include "foundation/core/ProductName.h"
#include "foundation/files/File.h"
#include "foundation/files/ProgramPaths.h"
#include "platform/FileLock.h"
#include "platform/Locations.h"
#include "platform/ProgramFolder.h"
#include "platform/Refusals.h"
#include "platform/Sync.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------------------------
// Configs

PobAccessDefaultConfig::PobAccessDefaultConfig()
{
    init(UniString(ProductName::getInstance()->getName() + ".pob"));
}

PobAccessDefaultConfig::PobAccessDefaultConfig(const UniString& fileName)
{
    init(fileName);
}

void PobAccessDefaultConfig::init(const UniString& fileName)
{
    CTX_SCOPE("PobAccessDefaultConfig::PobAccessDefaultConfig");
    const std::string program = ProductName::getInstance()->getName();
    // Without an installation folder there is no installation copy (never one of the current
    // folder's).
    UniString installed(getInstallationPath(program));
    if (!installed.isEmpty()) {
        File::addPathSeparator(installed);
        installed += fileName;
    }
    pobFile = installed.isEmpty() ? fileName : installed;

    const std::string common = platform::commonDataDir();
    if (!common.empty()) {
        ipobFile = installed;
        UniString user(common);
        File::addPathSeparator(user);
        user += program;
        File::addPathSeparator(user);
        user += fileName;
        pobFile = user;
    }
    ctxPrintf(ctx, "pobFile(%s)", pobFile.getAnsiString().c_str());
    ctxPrintf(ctx, "ipobFile(%s)", ipobFile.getAnsiString().c_str());
}

PobAccessGlobalConfig* PobAccessGlobalConfig::instance = nullptr;

PobAccessGlobalConfig* PobAccessGlobalConfig::getInstance()
{
    if (!instance)
        instance = new PobAccessGlobalConfig();
    return instance;
}

void PobAccessGlobalConfig::release()
{
    PobAccessGlobalConfig* old = instance;
    instance = nullptr;
    delete old;
}

// ---------------------------------------------------------------------------------------------
// PobAccess

PobAccess::PobAccess(bool useGlobal)
    : configSource(useGlobal ? CONFIG_GLOBAL : CONFIG_OWN_DEFAULT),
      config(useGlobal ? nullptr : new PobAccessDefaultConfig())
{
}

PobAccess::PobAccess(PobAccessConfig* given)
    : configSource(given ? CONFIG_GIVEN : CONFIG_OWN_DEFAULT), config(given ? given : new PobAccessDefaultConfig())
{
}

PobAccess::~PobAccess()
{
    if (dirty)
        save();
    if (configSource == CONFIG_GIVEN || configSource == CONFIG_OWN_DEFAULT)
        delete config;
    config = nullptr;
}

namespace {

// What the holder loses while the file `name` is refused: the settings file's language, or a
// column-width file's widths.
platform::RefusedContent contentOf(const std::string& name)
{
    const bool settings = name.size() >= 4 && name.compare(name.size() - 4, 4, ".pob") == 0;
    return settings ? platform::RefusedContent::settings : platform::RefusedContent::columnWidths;
}

// What reading the user file gave.
enum class FileState { loaded, damaged, unreadable };

// Reads the list in the file `name` of the folder, through the checked open. A file that is not
// there reads as an empty list.
FileState readListFile(TraceContext* ctx, const platform::ProgramFolder& folder, const std::string& name,
                       RP<AVList>& out)
{
    out = nullptr;
    std::string why;
    const int fd = folder.openFile(name, why);
    std::string bytes;
    if (fd < 0) {
        if (!why.empty()) {  // told by the checked open
            ctxError(ctx, "%s", platform::refusalTraceLine(folder.filePath(name), why).c_str());
            return FileState::unreadable;
        }
        if (errno != ENOENT) {
            ctxError(ctx, "could not open %s: %s", folder.filePath(name).c_str(), std::strerror(errno));
            return FileState::unreadable;
        }
    } else {
        platform::makeOwnFilePrivate(fd);  // 0600, as the program makes it now
        struct stat st {};
        const bool statted = ::fstat(fd, &st) == 0;
        const bool tooLarge = statted && st.st_size > static_cast<off_t>(PobAccess::maxFileSize);
        const bool read = statted && !tooLarge && platform::readUpTo(fd, PobAccess::maxFileSize + 1, bytes);
        const int error = errno;
        ::close(fd);
        if (tooLarge || bytes.size() > PobAccess::maxFileSize) {
            ctxError(ctx, "file too large (%u bytes)",
                     static_cast<unsigned>(tooLarge ? st.st_size : static_cast<off_t>(bytes.size())));
            return FileState::damaged;
        }
        if (!read) {
            ctxError(ctx, "could not read %s: %s", folder.filePath(name).c_str(), std::strerror(error));
            return FileState::unreadable;
        }
    }
    if (bytes.empty())
        bytes.assign("\x31\x00", 2);  // an empty file: the empty list
    const ByteBuffer buffer(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()));
    return ASN1AVList::load(out, ctx, buffer) && out ? FileState::loaded : FileState::damaged;
}

// The rule of the save's temporary file: a fresh name beside the file ("<file>.tmp-<process
// id>-<n>"), taken by creating it exclusively (never an existing file, never through a link),
// 0600 whatever the umask and whatever an earlier version left.
platform::ReplaceRule saveRule()
{
    static std::atomic<unsigned> counter{0};
    platform::ReplaceRule rule;
    rule.temporaryName = [](const std::string& target, unsigned) {
        return target + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    };
    rule.mode = [](const struct stat*) -> std::optional<mode_t> { return 0600; };
    return rule;
}

// Whether `entry` is a save's temporary name of the file `name` ("<name>.tmp-<digits>-<digits>").
bool isSaveTemporary(const std::string& entry, const std::string& name)
{
    const std::string prefix = name + ".tmp-";
    if (entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string rest = entry.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    const auto digits = [](const std::string& text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return dash != std::string::npos && digits(rest.substr(0, dash)) && digits(rest.substr(dash + 1));
}

// Under the file's lock: what a save killed before its rename left beside the file. Every
// writer writes its temporary file under that lock only, so none found then is being written.
void removeSaveLeftovers(const platform::ProgramFolder& folder, const std::string& name)
{
    for (const platform::ProgramFolder::Entry& entry : folder.entries())
        if (!S_ISDIR(entry.status.st_mode) && isSaveTemporary(entry.name, name))
            (void)folder.removeFile(entry.name);
}

// A lock that was not had; a lock file of the wrong kind is told to the holder, since every
// write of the file fails until it is gone.
void reportLockFailure(TraceContext* ctx, const platform::ProgramFolder& folder, const std::string& name,
                       const platform::FileLock& lock)
{
    const std::string path = folder.filePath(name + ".lock");
    if (platform::refuses(lock.refusal())) {
        const platform::Refusal refusal{path, {}, lock.refusal(), contentOf(name), {}, {}};
        ctxError(ctx, "%s", platform::refusalTraceLine(refusal).c_str());
        platform::noteRefusal(refusal);
    } else {
        ctxError(ctx, "Locking %s failed, errno=%d", path.c_str(), errno);
    }
}

bool writeBytes(const platform::ProgramFolder& folder, const std::string& name, const std::string& bytes)
{
    return File::replaceFile(folder, name, saveRule(),
                             [&bytes](int fd) { return platform::writeAll(fd, bytes.data(), bytes.size()); });
}

} // namespace

bool PobAccess::openFolder(TraceContext* ctx, platform::ProgramFolder& folder, std::string& name)
{
    if (configSource == CONFIG_GLOBAL)
        config = &PobAccessGlobalConfig::getInstance()->config;
    const std::string path = File::nativePath(config->getPobFile());
    // A bare file name lives in the current directory.
    const std::string directory = File::dirName(path);
    name = File::fileName(path);
    // The folder is the holder's own, made as the configuration folder is: 0700, and closed
    // where an earlier version left it open (the current folder of a bare name is left as it is).
    folder = platform::ProgramFolder(directory.empty() ? "." : directory, contentOf(name),
                                     directory.empty() ? platform::ProgramFolder::Make::missing
                                                       : platform::ProgramFolder::Make::privately);
    if (!folder) {
        if (folder.refused()) {  // told by the checked open
            ctxError(ctx, "%s", platform::refusalTraceLine(folder.failedAt(), folder.why()).c_str());
        } else {
            ctxError(ctx, "dir does not exist %s", directory.c_str());
        }
        return false;
    }
    if (name.empty() || name == "." || name == "..") {
        ctxError(ctx, "no file name in %s", path.c_str());
        return false;
    }
    return true;
}

void PobAccess::makeMissingFile(TraceContext* ctx, const platform::ProgramFolder& folder, const std::string& name)
{
    struct stat st {};
    if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return;
    // Two starts at once take turns; the second finds the file made.
    const platform::FileLock lock(folder.fd(), name + ".lock");
    if (!lock) {
        reportLockFailure(ctx, folder, name, lock);
        return;
    }
    removeSaveLeftovers(folder, name);
    if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return;
    std::string bytes;
    const UniString installed = config->getIPobFile();
    if (!installed.isEmpty()) {
        std::string why;
        const int fd = platform::openCheckedFile(File::nativePath(installed), why,
                                                 platform::RefusedContent::installedSettings);
        if (fd >= 0) {
            if (!platform::readUpTo(fd, maxFileSize + 1, bytes))
                bytes.clear();  // as if there were none: the file is made empty
            ::close(fd);
        } else if (!why.empty()) {
            ctxPrintf(ctx, "installation copy %s", platform::refusalTraceLine(File::nativePath(installed), why).c_str());
        }
    }
    // A failure shows at the load as a missing file, which reads as an empty list.
    RP<ErrorInfo> saved(ctxGetError(ctx));
    if (!writeBytes(folder, name, bytes))
        ctxPrintf(ctx, "%s not made", folder.filePath(name).c_str());
    ctxSetError(ctx, saved.get());
}

bool PobAccess::load()
{
    CTX_SCOPE("PobAccess::load");
    list = nullptr;
    written = nullptr;
    unreadable = false;
    platform::ProgramFolder folder;
    std::string name;
    // Without its folder there is no file to keep; a file there that does not open or read may
    // be a good one.
    if (openFolder(ctx, folder, name)) {
        makeMissingFile(ctx, folder, name);
        RP<AVList> loaded;
        const FileState state = readListFile(ctx, folder, name, loaded);
        unreadable = state == FileState::unreadable;
        if (state == FileState::loaded) {
            list = loaded;
            return true;
        }
    }
    list = new AVList();
    return false;
}

bool PobAccess::save()
{
    CTX_SCOPE("PobAccess::save");
    if (unreadable) {
        ctxError(ctx, "%s could not be read: kept as it is", File::nativePath(config->getPobFile()).c_str());
        return false;
    }
    // The list must be one that can be stored at all.
    ByteBuffer bytes;
    if (!ASN1AVList::store(list, ctx, bytes))
        return false;
    platform::ProgramFolder folder;
    std::string name;
    if (!openFolder(ctx, folder, name))
        return false;
    const std::string path = folder.filePath(name);
    const platform::FileLock lock(folder.fd(), name + ".lock");
    if (!lock) {
        reportLockFailure(ctx, folder, name, lock);
        return false;
    }
    removeSaveLeftovers(folder, name);

    // The file as it is now, another writer's entries included, with this store's entries put
    // in (each in place of the first of its name, or added).
    RP<AVList> current;
    {
        RP<ErrorInfo> saved(ctxGetError(ctx));
        const FileState state = readListFile(ctx, folder, name, current);
        if (state == FileState::unreadable) {
            ctxError(ctx, "%s could not be read: kept as it is", path.c_str());
            return false;
        }
        ctxSetError(ctx, saved.get());  // a damaged file is written over
        if (state == FileState::damaged)
            current = new AVList();
    }
    if (written) {
        for (const AVPair& change : written->pairs) {
            const auto named = [&change](const AVPair& pair) { return pair.name == change.name; };
            const auto ours = std::find_if(list->pairs.begin(), list->pairs.end(), named);
            if (ours == list->pairs.end())
                continue;
            const auto theirs = std::find_if(current->pairs.begin(), current->pairs.end(), named);
            if (theirs != current->pairs.end())
                *theirs = *ours;
            else
                current->pairs.push_back(*ours);
        }
    }
    bytes.resize(0);
    if (!ASN1AVList::store(current, ctx, bytes))
        return false;
    // A value node changed in memory may be written as bytes that no longer load. What would
    // not load at the next start must not replace the file that does.
    RP<AVList> readBack;
    if (!ASN1AVList::load(readBack, ctx, bytes)) {
        reportFormlessErrorInsert(ctx, "the settings to be saved would not load again; %s is kept", path.c_str());
        return false;
    }
    // Nor what the load would refuse as too large: the file as it is stays, and this save's
    // changes are not kept, which the holder is told.
    if (static_cast<unsigned>(bytes.size()) > maxFileSize) {
        reportFormlessErrorInsert(ctx, "the settings to be saved would be %d bytes, more than a load takes; %s is kept",
                                  bytes.size(), path.c_str());
        platform::noteRefusal(platform::Refusal{
            path, {}, {platform::RefusalKind::tooLarge, static_cast<long long>(maxFileSize), {}}, contentOf(name), {}, {}});
        return false;
    }

    // The new content goes to a fresh file beside the user file and replaces it by a rename:
    // a failed write leaves the old settings in place.
    if (!writeBytes(folder, name, std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(bytes.size())))) {
        if (ctxNoErrorPending(ctx))
            ctxError(ctx, "could not write %s", path.c_str());
        return false;
    }
    list = current;
    written = nullptr;
    dirty = false;
    return true;
}

bool PobAccess::readEntry(ASN1AVListEntryIfc& entry)
{
    CTX_SCOPE("PobAccess::readEntry");
    if (!list && !load())
        return false;
    return ASN1AVListAccess::read(list, entry);
}

bool PobAccess::writeEntry(ASN1AVListEntryIfc& entry)
{
    CTX_SCOPE("PobAccess::writeEntry");
    // A file that does not load (damaged, foreign, too large) leaves an empty list, and the
    // entry goes into it: the save writes over that file, or it would never be mended. A file
    // that could not be read at all (no permission, an I/O error) may be a good one: it is
    // never written over.
    if (!list && !load())
        ctxPrintf(ctx, "the settings file did not load; the next save writes over it");
    if (unreadable) {
        ctxError(ctx, "the settings file could not be read: not written");
        return false;
    }
    dirty = true;
    if (!written)
        written = new AVList();
    // Its name is what the save puts into the file as it is then.
    return ASN1AVListAccess::write(written, entry) && ASN1AVListAccess::write(list, entry);
}

bool PobAccess::getUniString(const UniString& key, UniString* text)
{
    CTX_SCOPE("PobAccess::getUniString");
    ASN1AVListUniString entry(key, text);
    return readEntry(entry);
}

bool PobAccess::setUniString(const UniString& key, const UniString& text)
{
    CTX_SCOPE("PobAccess::setUniString");
    UniString value(text);
    ASN1AVListUniString entry(key, &value);
    return writeEntry(entry);
}
