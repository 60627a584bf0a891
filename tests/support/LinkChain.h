// A chain of symbolic links for tests of what the program does with links it should not follow
// to the end (more than 40 of them, a loop):
//
//     makeLinkChain(dir, 41, numberedLink("kette-", ".so"), "libctapi.so");  // kette-0.so → … → libctapi.so
//     makeLinkChain(dir, 3, numberedLink("loop"), "loop1");                   // a loop of three
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <unistd.h>

// n links in `folder`, link i named name(i) and holding the next one's name, the last one
// holding `end` (a name in the folder, or any text a link may hold). A link that cannot be made
// fails the test.
inline void makeLinkChain(const std::string& folder, int n, const std::function<std::string(int)>& name,
                          const std::string& end)
{
    for (int i = 0; i < n; ++i) {
        const std::string link = folder + "/" + name(i);
        const std::string target = i + 1 < n ? name(i + 1) : end;
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
    }
}

// The names "<prefix>0<suffix>", "<prefix>1<suffix>", …
inline std::function<std::string(int)> numberedLink(const std::string& prefix, const std::string& suffix = "")
{
    return [prefix, suffix](int i) { return prefix + std::to_string(i) + suffix; };
}
