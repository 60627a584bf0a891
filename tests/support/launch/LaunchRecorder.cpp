// A stand-in for the programs the launcher starts (xdg-open, xdg-email): it records its
// arguments and ends. Each run writes one file into $PALVORIN_RECORDER_DIR, named by the time
// and the process id so that runs sort in the order they were made: every argument followed
// by a NUL byte. When an argument names a readable regular file, its bytes are copied too, as
// "<record>.<argument index>", so a test sees what the file held when the program ran.
// $PALVORIN_RECORDER_EXIT gives the exit code (default 0). With $PALVORIN_RECORDER_HOLD naming
// a file, it ends only once that file exists (at most 10 s after its record is written), so a
// test sees a program that is still running.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* dir = std::getenv("PALVORIN_RECORDER_DIR");
    if (!dir || !*dir)
        return 2;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char stem[64];
    std::snprintf(stem, sizeof stem, "run-%020lld-%09ld-%d", static_cast<long long>(now.tv_sec), now.tv_nsec,
                  static_cast<int>(getpid()));
    const std::string base = std::string(dir) + "/" + stem;
    for (int i = 1; i < argc; ++i) {
        struct stat st{};
        if (::stat(argv[i], &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        std::ifstream in(argv[i], std::ios::binary);
        std::ofstream(base + "." + std::to_string(i), std::ios::binary)
            << std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    {
        std::ofstream out(base + ".tmp", std::ios::binary);
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\0';
    }
    std::rename((base + ".tmp").c_str(), (base + ".args").c_str());
    if (const char* hold = std::getenv("PALVORIN_RECORDER_HOLD"); hold && *hold)
        for (int i = 0; i < 2000 && ::access(hold, F_OK) != 0; ++i)
            ::usleep(5000);
    const char* code = std::getenv("PALVORIN_RECORDER_EXIT");
    return code ? std::atoi(code) : 0;
}
