/*
 * Runs a function in a forked child and turns the way the child ended into one int. The parent
 * polls until the child is gone or the limit has passed, and the child leaves by _exit, so it
 * never returns into the caller's test.
 */
#include "support/ChildRun.h"

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

int runInChild(const std::function<int()>& body, std::chrono::milliseconds limit)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        int code = 255;
        try {
            code = body();
        } catch (...) {
            code = 255;
        }
        ::_exit(code);
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return CHILD_TIMED_OUT;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Only the low eight bits of the body's result arrive: 256 reads as 0.
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

bool readLockableInChild(const std::string& path)
{
    return runInChild(
               [&] {
                   const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                   struct flock lock {};
                   // The zeroed l_start and l_len cover the file from its start to its end, and
                   // F_SETLK fails at once instead of waiting.
                   lock.l_type = F_RDLCK;
                   lock.l_whence = SEEK_SET;
                   return fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 0 : 1;
               },
               std::chrono::seconds(20)) == 0;
}

// The caller must have closed its own copy of the writing end, or the end of the data never comes.
std::string readToTheEnd(int fd)
{
    std::string text;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fd);
    return text;
}
