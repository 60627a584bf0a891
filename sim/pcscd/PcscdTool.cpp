// palvorin-pcscd-tool: small steps of the pcscd test fixture that a shell script cannot do
// well.
//
//   palvorin-pcscd-tool free-port
//       prints a port P such that P and P+1 are free on every interface (vpcd listens on both)
//   palvorin-pcscd-tool running
//       exit 0 and the pid when a pcscd answers on this machine, exit 1 when none does
//   palvorin-pcscd-tool wait-reader PREFIX SECONDS [card|empty]
//       polls the reader list until a reader whose name starts with PREFIX is listed (and, when
//       asked, holds a card or holds none); prints the reader names; exit 1 after SECONDS
#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

bool portFree(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

int freePort()
{
    std::mt19937 rng(static_cast<unsigned>(::getpid()) ^
                     static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::uniform_int_distribution<int> pick(20000, 59998);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = pick(rng);
        if (port == 35963 || port + 1 == 35963)
            continue;
        if (portFree(port) && portFree(port + 1)) {
            std::printf("%d\n", port);
            return 0;
        }
    }
    std::fprintf(stderr, "palvorin-pcscd-tool: no free port pair found\n");
    return 1;
}

int running()
{
    long pid = 0;
    std::ifstream pidFile("/run/pcscd/pcscd.pid");
    std::string state;
    if (pidFile >> pid && pid > 0) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string skip;
        stat >> skip >> skip >> state;  // a zombie is no running pcscd
    }
    if (!state.empty() && state != "Z") {
        std::printf("%ld\n", pid);
        return 0;
    }
    // A daemon whose pid file is gone still answers on its socket.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, "/run/pcscd/pcscd.comm", sizeof addr.sun_path - 1);
        const bool answers = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (answers) {
            std::printf("unknown\n");
            return 0;
        }
    }
    return 1;
}

std::vector<std::string> readers(SCARDCONTEXT context)
{
    DWORD size = 0;
    if (SCardListReaders(context, nullptr, nullptr, &size) != SCARD_S_SUCCESS || size == 0)
        return {};
    std::vector<char> buffer(size);
    if (SCardListReaders(context, nullptr, buffer.data(), &size) != SCARD_S_SUCCESS)
        return {};
    std::vector<std::string> out;
    for (std::size_t i = 0; i < buffer.size() && i < size && buffer[i];) {
        const std::string name(&buffer[i]);
        out.push_back(name);
        i += name.size() + 1;
    }
    return out;
}

int waitReader(const std::string& prefix, double seconds, const std::string& want)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string last = "pcscd not reached";
    while (std::chrono::steady_clock::now() < end) {
        SCARDCONTEXT context = 0;
        if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) == SCARD_S_SUCCESS) {
            const std::vector<std::string> names = readers(context);
            last = names.empty() ? "no reader listed" : "reader not in the state asked for";
            for (const std::string& name : names) {
                if (name.rfind(prefix, 0) != 0)
                    continue;
                bool ok = want.empty();
                if (!ok) {
                    SCARD_READERSTATE state{};
                    state.szReader = name.c_str();
                    state.dwCurrentState = SCARD_STATE_UNAWARE;
                    if (SCardGetStatusChange(context, 0, &state, 1) == SCARD_S_SUCCESS) {
                        const bool present = (state.dwEventState & SCARD_STATE_PRESENT) != 0;
                        ok = (want == "card") == present;
                    }
                }
                if (ok) {
                    for (const std::string& n : names)
                        std::printf("%s\n", n.c_str());
                    SCardReleaseContext(context);
                    return 0;
                }
            }
            SCardReleaseContext(context);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "palvorin-pcscd-tool: no reader \"%s…\" after %.0f s (%s)\n", prefix.c_str(), seconds,
                 last.c_str());
    return 1;
}

int usage()
{
    std::fprintf(stderr, "usage: palvorin-pcscd-tool free-port | running | wait-reader PREFIX SECONDS [card|empty]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string verb = argv[1];
    if (verb == "free-port" && argc == 2)
        return freePort();
    if (verb == "running" && argc == 2)
        return running();
    if (verb == "wait-reader" && (argc == 4 || argc == 5)) {
        const std::string want = argc == 5 ? argv[4] : "";
        if (!want.empty() && want != "card" && want != "empty")
            return usage();
        return waitReader(argv[2], std::atof(argv[3]), want);
    }
    return usage();
}
