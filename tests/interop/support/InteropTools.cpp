/*
 * Checks whether external programs are there, turns the text they print into values a test can
 * compare, and runs one program beside a test. The parsing functions keep no state and give an
 * empty result when the markers they look for are missing. Only BackgroundProgram has state: its
 * pid is above zero from a successful start() until running() or stop() has reaped the child.
 */
#include "support/InteropTools.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

bool toolAvailable(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), R_OK) == 0;  // a module file need not be executable
    // Without PATH two usual folders are searched. Empty entries, as in "/bin::/usr/bin", are
    // skipped and do not mean the current folder.
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

bool underCi()
{
    // Only the exact text "true" counts; "1" or "TRUE" does not.
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

std::string DumpObject::field(const std::string& name) const
{
    // An absent name and a field with an empty value both give "", so a caller that must tell them
    // apart has to look in fields.
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
}

namespace {

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    // Blank text has to leave here: substr() throws when it starts at npos.
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<DumpObject> parsePkcs15Dump(const std::string& output)
{
    std::vector<DumpObject> objects;
    std::istringstream lines(output);
    std::string line;
    bool inObject = false;
    while (std::getline(lines, line)) {
        if (line.empty() || trimmed(line).empty()) {
            inObject = false;
            continue;
        }
        // An unindented line ends the object before it, even when it is no heading itself, so the
        // indented lines below it are not added to the wrong object.
        if (line[0] != '\t' && line[0] != ' ') {
            inObject = false;
            // The first " [" and the last ']' bound the label, which may therefore hold a ']'
            // itself. In "Private RSA Key [Sign]" they are at 15 and 21, so the label has 21 - 15
            // - 2 = 4 characters.
            const auto open = line.find(" [");
            const auto close = line.rfind(']');
            if (open == std::string::npos || close == std::string::npos || close < open ||
                line.rfind("PKCS#15 Card", 0) == 0)
                continue;
            objects.push_back({line.substr(0, open), line.substr(open + 2, close - open - 2), {}});
            inObject = true;
            continue;
        }
        const auto colon = line.find(':');
        if (!inObject || colon == std::string::npos)
            continue;
        // Splitting at the first colon leaves later ones in the value, and emplace keeps the first
        // value of a repeated name. inObject guarantees that back() exists.
        objects.back().fields.emplace(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    }
    return objects;
}

std::string dumpCardLabel(const std::string& output)
{
    const std::string heading = "PKCS#15 Card [";
    const auto start = output.find(heading);
    if (start == std::string::npos)
        return {};
    const auto end = output.find("]:", start);
    return end == std::string::npos ? std::string() : output.substr(start + heading.size(), end - start - heading.size());
}

std::vector<unsigned char> pemToDer(const std::string& pem)
{
    const auto begin = pem.find("-----BEGIN");
    if (begin == std::string::npos)
        return {};
    const auto bodyStart = pem.find('\n', begin);
    // With no line break bodyStart is npos, and this search then finds nothing either, so both can
    // be tested together below.
    const auto end = pem.find("-----END", bodyStart);
    if (bodyStart == std::string::npos || end == std::string::npos)
        return {};
    std::vector<unsigned char> out;
    unsigned int buffer = 0;
    int bits = 0;
    for (std::size_t i = bodyStart; i < end; ++i) {
        const char c = pem[i];
        int value = -1;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else if (c == '=')
            break;
        else if (c == '\n' || c == '\r' || c == ' ')
            continue;
        else
            return {};
        // Each character adds six bits and a byte leaves once eight are there: "TW" is 19 and 22,
        // 12 bits worth 1238, and 1238 >> 4 gives 0x4D with 4 bits left over. Older bits shifted
        // out at the top have already been written.
        buffer = (buffer << 6) | static_cast<unsigned int>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

std::string plainHex(const std::vector<unsigned char>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

// Refuses while pid is set, which includes a child that ended but has not yet been reaped by
// running() or stop().
bool BackgroundProgram::start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
                              const std::string& logPath)
{
    if (argv.empty() || pid > 0)
        return false;
    std::vector<std::string> environment(extraEnvironment);
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.emplace_back(*entry);  // the first of a name wins: the extra ones come first
    // These arrays point into the strings of argv and environment, so environment must be complete
    // before envp is filled: growing it could move the strings.
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in this order: descriptor 1 must be the log before 2 is made its copy.
    // Sharing one file offset keeps output and errors from overwriting each other.
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t child = -1;
    const int rc = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    pid = child;
    return true;
}

bool BackgroundProgram::running()
{
    if (pid <= 0)
        return false;
    int status = 0;
    // With WNOHANG the result is 0 while the child runs. Once it is reaped its id may be reused,
    // so pid is cleared at once.
    if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return false;
    }
    return true;
}

void BackgroundProgram::stop()
{
    if (!running())
        return;
    kill(pid, SIGTERM);
    // 300 rounds of 10 ms make the three seconds of grace.
    for (int i = 0; i < 300; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    int status = 0;
    // This wait can block because SIGKILL cannot be caught or ignored.
    waitpid(pid, &status, 0);
    pid = -1;
}
