// Sets the process's umask for the life of the object, then puts back the one before, also when
// a failed assertion ends the test early (the next test of a shuffled run gets the usual one).
//
//     const ScopedUmask strict(0277);
//     ... make files ...
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

    // The umask before this object set its own.
    mode_t previous() const { return previous_; }

private:
    mode_t previous_;
};
