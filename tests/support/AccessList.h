// POSIX access ACLs for tests, set by the acl package's setfacl: a tool nobody here wrote
// writes the kernel's format, and the code under test reads it.
//
//     NEED_ACLS(scratch.path());
//     ASSERT_TRUE(setAccessList(path, "u:" + std::to_string(*other) + ":rwx"));
//
// A filesystem without ACLs skips the test with a message, also under CI=true; a missing
// setfacl skips it only without CI=true and fails it with.
#pragma once

#include <cstdlib>
#include <string>

// Empty when ACLs can be set below `folder`; otherwise why not.
std::string aclsUnavailable(const std::string& folder);
// Whether the reason aclsUnavailable gave is a missing setfacl (a missing component).
bool aclToolMissing(const std::string& reason);
// Adds or changes the entries ("u:65534:rwx", "g:0:rw,m::rwx") of the path's access ACL
// (setfacl -m). False, with a failure added, when setfacl refuses.
bool setAccessList(const std::string& path, const std::string& entries);

#define NEED_ACLS(folder)                                                                          \
    if (const std::string whyNoAcls = aclsUnavailable(folder); !whyNoAcls.empty()) {               \
        if (aclToolMissing(whyNoAcls) && std::getenv("CI") != nullptr &&                           \
            std::string(std::getenv("CI")) == "true")                                              \
            FAIL() << whyNoAcls << " (CI=true)";                                                   \
        GTEST_SKIP() << whyNoAcls;                                                                 \
    }
