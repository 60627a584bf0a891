#include "asn1/PobAccess.h"

#include "foundation/core/ErrorInfo.h"
#include "foundation/files/File.h"
#include "foundation/files/FileKW05.h"
#include "foundation/core/ProductName.h"
#include "foundation/files/ProgramPaths.h"
#include "platform/Locations.h"
#include "platform/Sync.h"

#include <atomic>
#include <cerrno>
#include <cstring>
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
    UniString installed(getInstallationPath(program));
    if (!installed.isEmpty())
        File::addPathSeparator(installed);
    installed += fileName;
    pobFile = installed;

    const std::string common = platform::commonDataDir();
    if (!common.empty()) {
        ipobFile = pobFile;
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

bool PobAccess::preparePath(TraceContext* ctx, UniString& pobFile)
{
    if (configSource == CONFIG_GLOBAL)
        config = &PobAccessGlobalConfig::getInstance()->config;
    pobFile = config->getPobFile();
    const std::string directory = File::dirName(File::nativePath(pobFile));
    // A bare file name lives in the current directory, which exists.
    if (!directory.empty()) {
        if (!File::isDirectory(UniString(directory)))
            File::createDirectory(UniString(directory));
        if (!File::isDirectory(UniString(directory))) {
            ctxError(ctx, "dir does not exist %s", directory.c_str());
            return false;
        }
    }
    const UniString installed = config->getIPobFile();
    if (!installed.isEmpty() && !FileKW05::isFile(pobFile)) {
        if (FileKW05::isFile(installed)) {
            File::copy(installed, pobFile); // a failed copy shows as a missing or damaged file
        } else {
            FileKW05 empty;
            empty.setFileName(pobFile);
            empty.open(FS_READWRITECREATE);
            empty.close();
        }
    }
    return true;
}

bool PobAccess::preaparePobFile(TraceContext* caller, FileKW05& file, int mode)
{
    CTX_LIGHT_SCOPE(caller, "PobAccess::preaparePobFile");
    UniString pobFile;
    if (!preparePath(ctx, pobFile))
        return false;
    file.setFileName(pobFile);
    return file.open(mode);
}

bool PobAccess::load()
{
    CTX_SCOPE("PobAccess::load");
    list = nullptr;
    RP<AVList> loaded;
    bool ok = false;
    FileKW05 file;
    UniString pobFile;
    // Without its folder there is no file to keep; a file there that does not open or read may
    // be a good one.
    unreadable = preparePath(ctx, pobFile);
    file.setFileName(pobFile);
    if (unreadable && file.open(FS_READ)) {
        DWORD size = 0;
        ByteBuffer bytes;
        if (file.size(size)) {
            if (size == 0) {
                const BYTE emptyList[] = {0x31, 0x00};
                bytes.insert(0, emptyList, 2);
                ok = true;
            } else if (size > maxFileSize) {
                ctxError(ctx, "file too large (%u bytes)", static_cast<unsigned>(size));
                unreadable = false;  // damaged
            } else {
                ok = file.read(bytes);
            }
        }
        file.close();
        if (ok) {
            unreadable = false;
            ok = ASN1AVList::load(loaded, ctx, bytes);
        }
    }
    if (ok && loaded) {
        list = loaded;
        return true;
    }
    list = new AVList();
    return false;
}

namespace {

// Takes a fresh name beside the file by creating it exclusively (never an existing file, never
// through a link), with the permissions of the file it will replace (a new file gets the
// usual ones, 0666 less the umask).
bool createTemporaryBeside(TraceContext* ctx, const UniString& target, UniString& temporary)
{
    static std::atomic<unsigned> counter{0};
    const std::string targetPath = File::nativePath(target);
    struct stat old {};
    const bool replacing = ::stat(targetPath.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = target;
        temporary += ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
        const std::string path = File::nativePath(temporary);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            ctxError(ctx, "could not create %s: %s", path.c_str(), std::strerror(errno));
            return false;
        }
        if (replacing)
            (void)::fchmod(fd, old.st_mode & 07777);
        ::close(fd);
        return true;
    }
    ctxError(ctx, "could not create a temporary file beside %s", targetPath.c_str());
    return false;
}

} // namespace

bool PobAccess::save()
{
    CTX_SCOPE("PobAccess::save");
    if (unreadable) {
        ctxError(ctx, "%s could not be read: kept as it is", File::nativePath(config->getPobFile()).c_str());
        return false;
    }
    ByteBuffer bytes;
    if (!ASN1AVList::store(list, ctx, bytes))
        return false;
    UniString pobFile;
    if (!preparePath(ctx, pobFile))
        return false;
    // A value node changed in memory may be written as bytes that no longer load. What would
    // not load at the next start must not replace the file that does.
    RP<AVList> readBack;
    if (!ASN1AVList::load(readBack, ctx, bytes)) {
        reportFormlessErrorInsert(ctx, "the settings to be saved would not load again; %s is kept",
                                  File::nativePath(pobFile).c_str());
        return false;
    }

    // The new content goes to a fresh file beside the user file and replaces it by a rename:
    // a failed write leaves the old settings in place.
    UniString temporary;
    if (!createTemporaryBeside(ctx, pobFile, temporary))
        return false;
    FileKW05 file;
    file.setFileName(temporary);
    if (!file.open(FS_READWRITE)) {
        File::remove(File::nativePath(temporary));
        return false;
    }
    const bool written = file.write(0, static_cast<DWORD>(bytes.size()), bytes.data());
    const bool closed = file.close();
    if (!written || !closed || !File::renameFile(temporary, pobFile)) {
        if (FileKW05::isFile(temporary))
            File::remove(File::nativePath(temporary));
        if (ctxNoErrorPending(ctx))
            ctxError(ctx, "could not write %s", File::nativePath(pobFile).c_str());
        return false;
    }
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
    return ASN1AVListAccess::write(list, entry);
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
