#include "platform/ThreadObject.h"

#include <pthread.h>

namespace {

// One thread's objects, the last made first.
struct Entry {
    void** slot;
    void* object;
    void (*destroy)(void*);
    Entry* next;
};

// The list's head; plain, so it stays while the thread's thread_local objects are destroyed,
// and it keeps the entries reachable for the leak check on a thread that called exit().
thread_local Entry* entries = nullptr;

extern "C" void freeEntries(void*)
{
    // An object freed here may make another one on this thread: the loop takes it too.
    while (Entry* entry = entries) {
        entries = entry->next;
        *entry->slot = nullptr;
        entry->destroy(entry->object);
        delete entry;
    }
}

// Made at the first use, never deleted: its destructor runs for every thread that ends with a
// value set.
pthread_key_t threadEndKey()
{
    static const pthread_key_t key = [] {
        pthread_key_t made{};
        pthread_key_create(&made, freeEntries);
        return made;
    }();
    return key;
}

} // namespace

namespace platform::detail {

void freeAtThreadEnd(void** slot, void* object, void (*destroy)(void*))
{
    entries = new Entry{slot, object, destroy, entries};
    // Any value other than null makes the destructor run at the thread's end.
    pthread_setspecific(threadEndKey(), &entries);
}

} // namespace platform::detail
