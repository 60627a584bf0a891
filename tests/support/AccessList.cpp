/*
 * Runs setfacl as a separate program and judges the outcome by its exit code. The probe reports
 * its finding as text, and the missing-tool check works by comparing that text with one shared
 * constant.
 */
#include "support/AccessList.h"

#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const toolMissing = "setfacl (Debian package acl) is not installed";

} // namespace

std::string aclsUnavailable(const std::string& folder)
{
    const std::string probe = folder + "/.acl-probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return "cannot make a file in " + folder + " to try ACLs on";
    ::close(fd);
    // An entry for a named user does not fit into the mode bits, so success shows that the
    // filesystem stores a real ACL.
    const RunResult result = runProgram({"setfacl", "-m", "u:0:r", probe});
    ::unlink(probe.c_str());
    if (result.exitCode == 0)
        return {};
    if (result.exitCode == -1)
        return toolMissing;
    return "the filesystem of " + folder + " keeps no ACLs: " + result.output;
}

bool aclToolMissing(const std::string& reason)
{
    return reason == toolMissing;
}

bool setAccessList(const std::string& path, const std::string& entries)
{
    const RunResult result = runProgram({"setfacl", "-m", entries, path});
    if (result.exitCode != 0)
        ADD_FAILURE() << "setfacl -m " << entries << " " << path << ": " << result.output;
    return result.exitCode == 0;
}
