// CleanUpSingleton: the registry of process-wide singletons.
//
// Every singleton class derives from CleanUpSingleton; constructing the instance registers
// it at the end of the registry. At exit, cleanUpAll() calls release() on every registered
// singleton in registration order (a singleton that registers during the pass is released
// in the same pass) and then drops the registry. The registry owns its small holders, not
// the singletons. The registry has a lock, and instanceIn makes an instance once even when
// several threads ask for it first at the same time; the application still makes its
// singletons at start-up (initProgramGlobals), and cleanUpAll runs on the GUI thread after
// the workers have ended.
#pragma once

#include "foundation/core/ObjList.h"

#include <atomic>
#include <mutex>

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

    // The instance held in `slot`; when there is none, make() constructs it (and so
    // registers it) under the registry's lock, once, however many threads ask at once.
    //
    //     Foo* Foo::getInstance() { return instanceIn(instance, [] { return new Foo; }); }
    template <class T, class Make>
    static T* instanceIn(std::atomic<T*>& slot, Make make)
    {
        if (T* existing = slot.load(std::memory_order_acquire))
            return existing;
        std::lock_guard<std::recursive_mutex> guard(registryLock());
        T* instance = slot.load(std::memory_order_relaxed);
        if (instance == nullptr) {
            instance = make();
            slot.store(instance, std::memory_order_release);
        }
        return instance;
    }

private:
    // Recursive: a constructor run under it registers. Never destroyed.
    static std::recursive_mutex& registryLock();

    static ObjList<CleanUpSingleton*>* registry;
};
