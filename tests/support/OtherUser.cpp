#include "support/OtherUser.h"

#include <cerrno>
#include <cstdlib>

#include <cstring>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Identity {
    uid_t uid;
    gid_t gid;
};

std::optional<Identity> target()
{
    if (::geteuid() != 0)
        return Identity{::geteuid(), ::getegid()};
    const passwd* entry = ::getpwnam("nobody");
    if (entry == nullptr || entry->pw_uid == 0)
        return std::nullopt;
    return Identity{entry->pw_uid, entry->pw_gid};
}

} // namespace

std::optional<uid_t> unprivilegedUser()
{
    const std::optional<Identity> who = target();
    if (!who)
        return std::nullopt;
    return who->uid;
}

namespace {

// In the child: drops to the identity for good; false when that fails.
bool becomeUser(const Identity& who)
{
    if (::geteuid() != 0)
        return true;
    return ::setgroups(0, nullptr) == 0 && ::setresgid(who.gid, who.gid, who.gid) == 0 &&
           ::setresuid(who.uid, who.uid, who.uid) == 0;
}

} // namespace

int runAsUnprivileged(const std::function<int()>& body)
{
    const std::optional<Identity> who = target();
    if (!who)
        return -1;
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (!becomeUser(*who))
            ::_exit(254);
        int code = 255;
        try {
            code = body();
        } catch (...) {
            code = 255;
        }
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 254 ? -1 : WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

std::optional<uid_t> otherUser()
{
    if (::geteuid() != 0)
        return std::nullopt;
    return unprivilegedUser();
}

bool otherUserRequired()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

OtherUserProcess::OtherUserProcess(const std::function<void()>& body)
{
    const std::optional<Identity> who = target();
    if (!who)
        return;
    pid = ::fork();
    if (pid == 0) {
        if (!becomeUser(*who))
            ::_exit(254);
        body();
        ::_exit(0);
    }
}

OtherUserProcess::~OtherUserProcess()
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}
