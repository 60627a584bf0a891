// A fresh private home for the test process: HOME and the XDG folders (configuration, data,
// cache, state and the runtime folder, mode 0700) are set to new folders below $TMPDIR (else
// /tmp), named as a German holder's are ("Jürgen Größmann": umlauts and a space), before the
// first test, so that no test reads or writes the user's own files, and no
// test's result depends on what an earlier test, an earlier run or another program left in a
// shared folder. The system loader's configuration is an empty file of its own
// ($PALVORIN_LD_SO_CONF, platform/DynLib.h), so that bare library names are looked up only in the
// loader's default folders unless a test names others. The folder is removed when the object goes. Make it first thing in main(),
// before any thread starts (it changes the environment).
#pragma once

#include <string>

class PrivateHome {
public:
    PrivateHome();
    ~PrivateHome();
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    // The folder that holds the home and the runtime folder; empty when it could not be made
    // (the constructor then names the reason on stderr and the environment is unchanged).
    const std::string& root() const { return root_; }

private:
    std::string root_;
};
