// A per-thread object that outlives the thread's thread_local destructors, for objects that a
// static destructor or an exit handler may still reach:
//
//     thread_local platform::ThreadObject<std::string> lastText;   // no destructor of its own
//     lastText->assign("...");                                      // made at the first use
//
// The rule it keeps: a thread_local whose destructor frees something is destroyed first in
// exit(), on the thread that calls it (main's thread when main returns, or the GUI thread when
// a library such as Qt ends the process on a lost display), before the exit handlers and the
// static destructors run; one of those that reaches the object then uses freed memory. So no
// thread_local of the program has a destructor that frees what it holds: it holds this plain
// pointer instead (constant-initialised, no destructor, no guard), and its object lives on the
// heap. A thread that ends by returning from its start function (or pthread_exit) frees its
// objects afterwards, through one pthread key whose destructor runs after every thread_local
// destructor of that thread, the last made first; a thread that calls exit() keeps them until
// the process has gone (they stay reachable from the thread's storage, no leak).
#pragma once

#include <utility>

namespace platform {

namespace detail {
// Frees `object` with `destroy`, after setting *slot to null, when the calling thread ends
// (not when it calls exit()).
void freeAtThreadEnd(void** slot, void* object, void (*destroy)(void*));
} // namespace detail

template <class T>
class ThreadObject {
public:
    constexpr ThreadObject() = default;

    // The thread's object, made (value-initialised) at the first use.
    T& get()
    {
        if (object_ == nullptr) {
            object_ = new T();
            detail::freeAtThreadEnd(&object_, object_, [](void* object) { delete static_cast<T*>(object); });
        }
        return *static_cast<T*>(object_);
    }
    T* operator->() { return &get(); }
    T& operator*() { return get(); }
    // The thread's object when it has been made (and not freed yet), else null.
    T* peek() const { return static_cast<T*>(object_); }

private:
    void* object_ = nullptr;
};

} // namespace platform
