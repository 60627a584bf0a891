// Runs part of a test in a forked child of the test process (the same user) with a time limit,
// for code that must not hang (a FIFO where a file belongs) and whose state must not leak into
// the test process:
//
//     const int code = runInChild([&] { return startUp() ? 0 : 1; }, std::chrono::seconds(20));
//     EXPECT_NE(code, CHILD_TIMED_OUT) << "hangs";
//
// The body's return value is the child's exit code; a body that throws or dies gives 255 or the
// signal's number + 128. A child still running at the limit is killed (SIGKILL to its process
// id) and reaped: CHILD_TIMED_OUT. -1 when no child could be made. Keep the body free of
// GoogleTest assertions: their failures would stay in the child.
#pragma once

#include <chrono>
#include <functional>
#include <string>

constexpr int CHILD_TIMED_OUT = -2;

int runInChild(const std::function<int()>& body, std::chrono::milliseconds limit);

// Whether another process can take a read lock on the whole file at `path`: false while a
// process holds a write lock on it (and when the file cannot be opened). Asked from a forked
// child: a process finds its own locks no obstacle, and closing a descriptor of the file would
// drop them.
bool readLockableInChild(const std::string& path);

// All that comes through the descriptor (a pipe's reading end) until every writer has closed it
// (a child that answered and ended); closes it.
std::string readToTheEnd(int fd);
