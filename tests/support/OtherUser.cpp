/*
 * Runs test code in a forked child under a chosen identity and tells which users and groups the
 * machine offers for that. target() picks the usual identity: the account "nobody" for root, the
 * process's own ids for anyone else. The child changes its ids itself, so the parent keeps its
 * privileges and can go on preparing and checking files. Results come back as an exit code or,
 * from runAsHolder(), as text through a memory file.
 */
#include "support/OtherUser.h"

#include "support/ChildRun.h"

#include <cerrno>
#include <cstdlib>

#include <cstring>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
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
    // An account "nobody" with user id 0 would still be root, so it counts as none.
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
    // The groups go first: changing them needs the privilege that setresuid gives away. Setting
    // the real, effective and saved ids together leaves none to switch back to.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(who.gid, who.gid, who.gid) == 0 &&
           ::setresuid(who.uid, who.uid, who.uid) == 0;
}

} // namespace

int runAsUnprivileged(const std::function<int()>& body)
{
    const std::optional<Identity> who = target();
    if (!who)
        return -1;
    // 254: the child could not drop its privileges. A body still running after a minute
    // hangs; the test fails rather than waiting for the test driver's time-out.
    constexpr int NOT_DROPPED = 254;
    const int code = runInChild([&] { return becomeUser(*who) ? body() : NOT_DROPPED; }, std::chrono::minutes(1));
    return code == NOT_DROPPED || code == CHILD_TIMED_OUT ? -1 : code;
}

std::optional<uid_t> otherUser()
{
    if (::geteuid() != 0)
        return std::nullopt;
    return unprivilegedUser();
}

std::optional<gid_t> othersGroup()
{
    const std::optional<Identity> who = target();
    if (::geteuid() != 0 || !who || who->gid == ::getegid())
        return std::nullopt;
    return who->gid;
}

std::optional<gid_t> holdersPrivateGroup()
{
    const gid_t gid = ::getegid();
    const group* entry = ::getgrgid(gid);
    const passwd* holder = ::getpwuid(::geteuid());
    if (entry == nullptr || holder == nullptr)
        return std::nullopt;
    // A listed member other than the holder rules the group out. The name is compared before the
    // walk below, as getpwent may overwrite the static record that holder points to.
    for (char** member = entry->gr_mem; *member != nullptr; ++member)
        if (std::strcmp(*member, holder->pw_name) != 0)
            return std::nullopt;
    bool primary = false;
    ::setpwent();
    // An account's primary group stands in its pw_gid and need not be repeated in gr_mem, so the
    // user database is searched as well.
    while (const passwd* user = ::getpwent()) {
        if (user->pw_gid != gid)
            continue;
        if (user->pw_uid != ::geteuid()) {
            ::endpwent();
            return std::nullopt;
        }
        primary = true;
    }
    ::endpwent();
    // No listed member and no account with this primary group: nothing shows that the holder
    // belongs to it.
    if (!primary && entry->gr_mem[0] == nullptr)
        return std::nullopt;
    return gid;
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
    // The child leaves through _exit, so the exit handlers and static destructors copied from the
    // test process do not run a second time.
    if (pid == 0) {
        if (!becomeUser(*who))
            ::_exit(254);
        body();
        ::_exit(0);
    }
}

OtherUserProcess::~OtherUserProcess()
{
    // kill() takes 0 as the caller's process group and -1 as every process it may signal, so
    // without a child it must not be reached.
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::optional<uid_t> spareHolder()
{
    if (::geteuid() != 0 || !otherUser())
        return std::nullopt;
    // An id must be free as a user and as a group, since runAsHolder() uses the number for both:
    // if 4000 is only a group, 4001 is tried next.
    for (uid_t id = 4000; id < 60000; ++id)
        if (::getpwuid(id) == nullptr && ::getgrgid(static_cast<gid_t>(id)) == nullptr)
            return id;
    return std::nullopt;
}

std::optional<std::string> runAsSpareHolder(const std::function<std::string()>& body)
{
    const std::optional<uid_t> holder = spareHolder();
    if (!holder)
        return std::nullopt;
    return runAsHolder(*holder, body);
}

std::optional<std::string> runAsHolder(uid_t holder, const std::function<std::string()>& body)
{
    // The child's text, written to a file both share, read once it has ended.
    const int out = ::memfd_create("holder-text", MFD_CLOEXEC);
    if (out < 0)
        return std::nullopt;
    const gid_t group = static_cast<gid_t>(holder);
    const int code = runInChild(
        [&] {
            // The dumpable flag comes last because the kernel may clear it when the ids change.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 ||
                ::setresuid(holder, holder, holder) != 0 || ::prctl(PR_SET_DUMPABLE, 1) != 0)
                return 254;
            const std::string text = body();
            for (std::size_t done = 0; done < text.size();) {
                const ssize_t n = ::write(out, text.data() + done, text.size() - done);
                if (n <= 0)
                    return 253;
                done += static_cast<std::size_t>(n);
            }
            return 0;
        },
        std::chrono::minutes(1));
    std::string text;
    char buffer[4096];
    // The child's writes moved the file offset both processes share, so pread reads from a
    // position of its own, starting at 0.
    for (off_t at = 0; code == 0;) {
        const ssize_t n = ::pread(out, buffer, sizeof buffer, at);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    ::close(out);
    if (code != 0)
        return std::nullopt;
    return text;
}
