#include "foundation/core/CleanUpSingleton.h"

ObjList<CleanUpSingleton*>* CleanUpSingleton::registry = nullptr;

std::recursive_mutex& CleanUpSingleton::registryLock()
{
    static std::recursive_mutex* const lock = new std::recursive_mutex;
    return *lock;
}

CleanUpSingleton::CleanUpSingleton()
{
    std::lock_guard<std::recursive_mutex> guard(registryLock());
    if (registry == nullptr)
        registry = new ObjList<CleanUpSingleton*>();
    registry->add(new CleanUpSingleton*(this));
}

CleanUpSingleton::~CleanUpSingleton()
{
    // A singleton deleted outside cleanUpAll must not be released again later.
    std::lock_guard<std::recursive_mutex> guard(registryLock());
    if (registry == nullptr)
        return;
    for (CleanUpSingleton** holder : *registry)
        if (holder != nullptr && *holder == this)
            *holder = nullptr;
}

void CleanUpSingleton::cleanUpAll()
{
    // The count is read on every step: a singleton that registers while another one is
    // being released is released in the same pass. release() runs outside the lock.
    for (int i = 0;; ++i) {
        CleanUpSingleton* singleton = nullptr;
        {
            std::lock_guard<std::recursive_mutex> guard(registryLock());
            if (registry == nullptr)
                return;
            if (i >= registry->count()) {
                ObjList<CleanUpSingleton*>* done = registry;
                registry = nullptr;
                delete done;
                return;
            }
            singleton = *registry->at(i);
            *registry->at(i) = nullptr;
        }
        if (singleton != nullptr)
            singleton->release();
    }
}

CleanUpSingleton::Guard::~Guard()
{
    CleanUpSingleton::cleanUpAll();
}

CleanUpSingleton::Guard& CleanUpSingleton::getGuard()
{
    static Guard guard;
    return guard;
}

int CleanUpSingleton::registeredCount()
{
    std::lock_guard<std::recursive_mutex> guard(registryLock());
    return registry ? registry->count() : 0;
}
