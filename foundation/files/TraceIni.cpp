#include "foundation/files/TraceIni.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/files/File.h"
#include "foundation/files/FileKW05.h"
#include "foundation/files/IniDictionary.h"
#include "foundation/core/ProductName.h"
#include "foundation/files/ProgramPaths.h"
#include "platform/FileTrust.h"
#include "platform/Locations.h"

#include <atomic>
#include <cstdio>
#include <strings.h>
#include <unistd.h>

namespace {

// Set once a trace file was opened from an INI file; it stays open until the process ends.
std::atomic<bool> g_traceFileOpen{false};

// The INI path and the trace directory for an INI name and a trace directory (empty texts:
// the executable's name and directory, with the fallback to the configuration directory).
void resolveIni(const std::string& iniName, const std::string& traceDirectory, std::string& iniPath,
                std::string& directory)
{
    iniPath = iniName;
    if (iniPath.empty()) {
        std::string execName;
        if (getExecName("", execName))
            iniPath = File::removeFileExtension(execName, true, 1) + ".ini";
    }

    directory = traceDirectory;
    if (directory.empty() && !getExecDir("", directory))
        directory.clear();
    if (!directory.empty())
        directory = File::addPathSeparator(directory);

    if (!iniPath.empty() && File::dirName(iniPath).empty())
        iniPath = directory + iniPath;

    // Without a file beside the executable (a system install leaves that directory
    // unwritable), the user's configuration directory holds it, and a trace file of a bare
    // name ("auto" included) goes there too.
    if (iniName.empty() && !iniPath.empty() && !FileKW05::isFile(UniString(iniPath))) {
        const std::string configDir = File::addPathSeparator(platform::userDataDir() + "/" + getProgramName());
        const std::string candidate = configDir + File::fileName(iniPath);
        if (FileKW05::isFile(UniString(candidate))) {
            iniPath = candidate;
            if (traceDirectory.empty())
                directory = configDir;
        }
    }
}

// Why the INI file may not be read: it names a file to write and libraries to load, so it is
// taken only when it and its folder are controlled by the user and root alone, and never
// through a link (the rules of the reader configuration). Empty when it may be read, or when
// there is none to read.
std::string iniRefusal(const std::string& iniPath)
{
    std::string why;
    const int fd = platform::openOwnFile(iniPath, why);
    if (fd < 0)
        return why;
    ::close(fd);
    const std::string folder = File::dirName(iniPath);
    if (!platform::isPrivateFolder(folder.empty() ? "." : folder, false, why))
        return "folder " + (folder.empty() ? std::string(".") : folder) + " " + why;
    return {};
}

} // namespace

bool initTraceFromIni(TraceContext* caller, const std::string& iniName, const std::string& traceDirectory)
{
    CTX_LIGHT_SCOPE(caller, "initTraceFromIni");
    std::string iniPath;
    std::string directory;
    resolveIni(iniName, traceDirectory, iniPath, directory);
    return ContextCpp::start(ctx, iniPath, directory, ProductName::getInstance()->getName());
}

std::string programIniPath()
{
    std::string iniPath;
    std::string directory;
    resolveIni("", "", iniPath, directory);
    return iniRefusal(iniPath).empty() ? iniPath : std::string();
}

bool ContextCpp::start(TraceContext* caller, const std::string& iniPath, const std::string& traceDirectory,
                       const std::string& programName)
{
    ContextCpp::getInstance();
    return ContextCpp::readTraceOptions(caller, iniPath, traceDirectory, programName);
}

bool ContextCpp::readTraceOptions(TraceContext* caller, const std::string& iniPath, const std::string& traceDirectory,
                      const std::string& programName)
{
    CTX_LIGHT_SCOPE(caller, "ContextCpp::readTraceOptions");
    if (iniPath.empty())
        return false;
    if (const std::string why = iniRefusal(iniPath); !why.empty()) {
        ctxError(ctx, "%s refused (%s)", iniPath.c_str(), why.c_str());
        std::fprintf(stderr, "trace configuration refused: %s (%s)\n", iniPath.c_str(), why.c_str());
        return false;
    }

    IniDictionary ini(iniPath.c_str());

    if (!g_traceFileOpen.load()) {
        const char* modeValue = ini.get("Trace", "FileMode", nullptr);
        const char* fileValue = ini.get("Trace", "File", nullptr);
        const std::string fnam = fileValue ? fileValue : "";

        std::string fileName;
        if (fnam.empty() || ::strcasecmp(fnam.c_str(), "null") == 0)
            fileName.clear();
        else if (::strcasecmp(fnam.c_str(), "auto") == 0)
            fileName = traceDirectory + programName + "_trace.wri";
        else if (File::dirName(fnam).empty())
            fileName = traceDirectory + fnam;
        else
            fileName = fnam;

        const std::string mode = (modeValue && *modeValue) ? modeValue : "a";

        if (!fileName.empty()) {
            std::string errMsg;
            if (setConfiguredTraceFile(fileName.c_str(), mode.c_str(), errMsg) != 0) {
                ctxError(ctx, "setTraceFile(%s) failed, errMsg=%s, fnam=%s", fileName.c_str(), errMsg.c_str(),
                         fnam.c_str());
                return false;
            }
            g_traceFileOpen.store(true);
        }
    }

    const char* options = ini.get("Trace", "Options", "");
    if (options != nullptr && *options != '\0')
        ContextCpp::getInstance()->setOptions(options);
    return true;
}

bool traceFileOpenedFromIni()
{
    return g_traceFileOpen.load();
}

void resetTraceFileOpenedForTests()
{
    g_traceFileOpen.store(false);
}
