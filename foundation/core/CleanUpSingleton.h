// CleanUpSingleton: the registry of process-wide singletons.
//
// Every singleton class derives from CleanUpSingleton; constructing the instance registers
// it at the end of the registry. At exit, cleanUpAll() calls release() on every registered
// singleton in registration order (a singleton that registers during the pass is released
// in the same pass) and then drops the registry. The registry owns its small holders, not
// the singletons. It has no lock: singletons are created on first use, and cleanUpAll runs
// on the GUI thread after the workers have ended.
#pragma once

#include "foundation/core/ObjList.h"

class CleanUpSingleton {
public:
    // Runs cleanUpAll() when the process ends; by then the registry is normally empty.
    class Guard {
    public:
        Guard() = default;
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
    };

    CleanUpSingleton();
    virtual ~CleanUpSingleton();
    CleanUpSingleton(const CleanUpSingleton&) = delete;
    CleanUpSingleton& operator=(const CleanUpSingleton&) = delete;

    // Deletes the class's process-wide instance and clears the pointer to it.
    virtual void release() = 0;

    // Releases every registered singleton in registration order, then deletes the holders
    // and the registry. Calling it again releases nothing twice.
    static void cleanUpAll();
    // The process's guard object.
    static Guard& getGuard();

    // Number of entries in the registry (0 when there is none).
    static int registeredCount();

private:
    static ObjList<CleanUpSingleton*>* registry;
};
