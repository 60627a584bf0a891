// Runs part of a test as a user without privileges, for file checks that root would pass
// regardless (permission bits, directories it may not enter):
//
//     const std::optional<uid_t> user = unprivilegedUser();
//     if (!user)
//         GTEST_SKIP() << "cannot drop privileges: the unprivileged part is not run";
//     ASSERT_EQ(::chown(dir.c_str(), *user, -1), 0);         // as root: give it a place
//     EXPECT_EQ(runAsUnprivileged([&] { return check() ? 0 : 1; }), 0);
//
// The body runs in a forked child; as root the child first drops to "nobody" (groups,
// group id, user id, for good), as any other user it stays that user. Its return value is the
// child's exit code; a body that throws or dies gives 255 or the signal's number + 128.
// Keep the body small (no threads, no GoogleTest assertions: their failures would stay in
// the child).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <sys/types.h>

// The user the child runs as: "nobody" when the process runs as root, else the process's own
// user; std::nullopt when root has no "nobody" to become.
std::optional<uid_t> unprivilegedUser();
// Runs the body as unprivilegedUser() in a child process (runInChild): its exit code, or -1
// when the child could not be made, could not drop privileges or was still running after a
// minute (it is killed then).
int runAsUnprivileged(const std::function<int()>& body);

// Another user beside the holder (the test process): "nobody" while the tests run as root, who
// can give it files (chown) and run code as it (runAsUnprivileged, OtherUserProcess);
// std::nullopt otherwise. A test that cannot do without one starts with NEED_OTHER_USER(name):
// without one it is skipped, and with CI=true (where the tests run as root) it fails.
std::optional<uid_t> otherUser();
bool otherUserRequired();
#define NEED_OTHER_USER(name)                                                                      \
    const std::optional<uid_t> name = otherUser();                                                 \
    if (!name) {                                                                                   \
        if (otherUserRequired())                                                                   \
            FAIL() << "needs a second user: run as root with the user \"nobody\" (CI=true)";       \
        GTEST_SKIP() << "needs a second user: run as root with the user \"nobody\"";               \
    }

// Groups for the rule on group-write bits (a user private group's is harmless): othersGroup()
// is a group another user belongs to (the other user's own group, as root, who can give files
// to it; std::nullopt otherwise); holdersPrivateGroup() is a group whose one member is the
// holder (root's group "root" while the tests run as root), as the user database says, or
// std::nullopt when the process's group is no such group.
std::optional<gid_t> othersGroup();
std::optional<gid_t> holdersPrivateGroup();

// A holder who is not root, beside root and the other user: a user and group id that no account
// has (the first free one from 4000 on), for the rules that tell root's items from the holder's
// (while the tests run as root, root's links are the holder's). std::nullopt unless the process
// runs as root and has another user (otherUser()).
std::optional<uid_t> spareHolder();
// Runs the body as spareHolder() in a forked child (no supplementary groups; dumpable again, so
// that its /proc/self stays its own) and gives back the text it returns; std::nullopt when the
// child could not be made, could not become the holder, died or was still running after a
// minute. Keep the body free of GoogleTest assertions: return what it found, and let the test
// compare.
std::optional<std::string> runAsSpareHolder(const std::function<std::string()>& body);
// The same as the holder `holder` (root too, as a holder whose links and folders are root's),
// with that user's id as its group.
std::optional<std::string> runAsHolder(uid_t holder, const std::function<std::string()>& body);

// The body run as unprivilegedUser() in a child process for the life of the object: another
// user at work beside the test (e.g. swapping files in a loop). The body should loop; the
// destructor ends the child (SIGKILL to its process id) and reaps it.
class OtherUserProcess {
public:
    explicit OtherUserProcess(const std::function<void()>& body);
    ~OtherUserProcess();
    OtherUserProcess(const OtherUserProcess&) = delete;
    OtherUserProcess& operator=(const OtherUserProcess&) = delete;
    bool started() const { return pid > 0; }

private:
    pid_t pid = -1;
};
