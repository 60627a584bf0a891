#include "foundation/files/TraceIni.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/files/File.h"
#include "foundation/files/IniDictionary.h"
#include "foundation/core/ProductName.h"
#include "foundation/files/ProgramPaths.h"
#include "platform/Locations.h"
#include "platform/ProgramFolder.h"
#include "platform/Refusals.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace {

// Set once a trace file was opened from an INI file; it stays open until the process ends.
std::atomic<bool> g_traceFileOpen{false};

// An INI file is a few lines; far more is no INI file of the program's.
constexpr std::size_t MAX_INI_SIZE = 1u << 20;

// An INI file as it was read: by the rule of the program's files (platform/ProgramFolder.h), so
// that a file that names a file to write and libraries to load is taken only when it and every
// folder on its way are controlled by the user and root alone, and never through a link. Its
// text is read from the descriptor that was checked, never from the path again.
struct IniFile {
    std::string path;
    bool there = false;    // found: read, or refused
    std::string refusal;   // why it is refused; empty when read or not there
    std::string text;
};

IniFile readIni(const std::string& path)
{
    IniFile ini;
    ini.path = path;
    if (path.empty())
        return ini;
    // A refused file (or folder on its way) is told by the checked open.
    const int fd = platform::openCheckedFile(path, ini.refusal, platform::RefusedContent::traceConfiguration);
    ini.there = fd >= 0 || !ini.refusal.empty();
    if (fd < 0)
        return ini;
    if (!platform::readUpTo(fd, MAX_INI_SIZE + 1, ini.text))
        ini.refusal = std::strerror(errno);
    else if (ini.text.size() > MAX_INI_SIZE)
        ini.refusal = "larger than 1 MiB";
    ::close(fd);
    if (!ini.refusal.empty())
        ini.text.clear();
    return ini;
}

// The INI file and the trace directory for an INI name and a trace directory (empty texts:
// the executable's name and directory, with the fallback to the configuration directory).
IniFile findIni(const std::string& iniName, const std::string& traceDirectory, std::string& directory)
{
    std::string iniPath = iniName;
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

    IniFile ini = readIni(iniPath);
    // Without a file beside the executable (a system install leaves that directory
    // unwritable), the user's configuration directory holds it, and a trace file of a bare
    // name ("auto" included) goes there too.
    if (iniName.empty() && !iniPath.empty() && !ini.there) {
        const std::string configDir = File::addPathSeparator(platform::userDataDir() + "/" + getProgramName());
        IniFile candidate = readIni(configDir + File::fileName(iniPath));
        if (candidate.there) {
            ini = std::move(candidate);
            if (traceDirectory.empty())
                directory = configDir;
        }
    }
    return ini;
}

// Opens the trace file the INI names (once per process) and applies its options; see
// ContextCpp::readTraceOptions.
bool applyTraceOptions(TraceContext* ctx, const IniFile& file, const std::string& traceDirectory,
                       const std::string& programName)
{
    if (file.path.empty())
        return false;
    if (!file.refusal.empty()) {
        const std::string line = platform::refusalTraceLine(file.path, file.refusal);
        ctxError(ctx, "%s", line.c_str());
        std::fprintf(stderr, "trace configuration %s\n", line.c_str());
        return false;
    }

    IniDictionary ini(file.path.c_str(), file.text);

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
                ctxError(ctx, "setTraceFile(%s) failed, errMsg=%s, fnam=%s", platform::shownPath(fileName).c_str(),
                         errMsg.c_str(), platform::shownPath(fnam).c_str());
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

} // namespace

bool initTraceFromIni(TraceContext* caller, const std::string& iniName, const std::string& traceDirectory)
{
    CTX_LIGHT_SCOPE(caller, "initTraceFromIni");
    std::string directory;
    const IniFile ini = findIni(iniName, traceDirectory, directory);
    ContextCpp::getInstance();
    return applyTraceOptions(ctx, ini, directory, ProductName::getInstance()->getName());
}

bool readProgramIni(std::string& path, std::string& text)
{
    std::string directory;
    IniFile ini = findIni("", "", directory);
    path = ini.refusal.empty() ? ini.path : std::string();
    text = std::move(ini.text);
    return ini.there && ini.refusal.empty();
}

std::string programIniPath()
{
    std::string path;
    std::string text;
    readProgramIni(path, text);
    return path;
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
    return applyTraceOptions(ctx, readIni(iniPath), traceDirectory, programName);
}

bool traceFileOpenedFromIni()
{
    return g_traceFileOpen.load();
}

void resetTraceFileOpenedForTests()
{
    g_traceFileOpen.store(false);
}
