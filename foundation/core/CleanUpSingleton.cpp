#include "foundation/core/CleanUpSingleton.h"

ObjList<CleanUpSingleton*>* CleanUpSingleton::registry = nullptr;

CleanUpSingleton::CleanUpSingleton()
{
    if (registry == nullptr)
        registry = new ObjList<CleanUpSingleton*>();
    registry->add(new CleanUpSingleton*(this));
}

CleanUpSingleton::~CleanUpSingleton()
{
    // A singleton deleted outside cleanUpAll must not be released again later.
    if (registry == nullptr)
        return;
    for (CleanUpSingleton** holder : *registry)
        if (holder != nullptr && *holder == this)
            *holder = nullptr;
}

void CleanUpSingleton::cleanUpAll()
{
    if (registry == nullptr)
        return;
    // The count is read on every step: a singleton that registers while another one is
    // being released is released in the same pass.
    for (int i = 0; i < registry->count(); ++i) {
        CleanUpSingleton* singleton = *registry->at(i);
        if (singleton == nullptr)
            continue;
        *registry->at(i) = nullptr;
        singleton->release();
    }
    ObjList<CleanUpSingleton*>* done = registry;
    registry = nullptr;
    delete done;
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
    return registry ? registry->count() : 0;
}
