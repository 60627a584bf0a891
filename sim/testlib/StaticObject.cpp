// A library with a static object of its own, made when the loader maps the library: its
// destructor writes "library static destroyed;" to the descriptor handed over (nothing before
// one is), so that a test sees whether an exit() destroys it before the exit guard's end.
#include <unistd.h>

namespace {

int reportFd = -1;

struct Reporter {
    ~Reporter()
    {
        static const char line[] = "library static destroyed;";
        if (reportFd >= 0) {
            [[maybe_unused]] const ssize_t n = ::write(reportFd, line, sizeof line - 1);
        }
    }
};
Reporter reporter;

} // namespace

extern "C" void palvorin_static_report_to(int fd)
{
    reportFd = fd;
}
