// Reference-counted records (RPData) and the smart pointer that holds them (RP<T>).
//
// A fresh RPData object has count 0: nobody holds it through an RP. Every RP that
// holds it raises the count by one; the release that finds the count at exactly 1 deletes
// the object through its virtual destructor. An object whose count stays 0 is owned
// directly by a member or a list, and that owner deletes it.
//
// Counts are plain integers: an object shared between threads needs the lock of the
// structure that shares it.
#pragma once

#include <cstddef>
#include <type_traits>

class RPData {
public:
    RPData() : nref(0) {}
    // A copy starts with count 0: the source's count is never copied.
    RPData(const RPData&) : nref(0) {}
    RPData& operator=(const RPData&) { return *this; }
    virtual ~RPData() = default;

    // True when exactly one RP holds the object.
    bool isSingleReference() const { return nref == 1; }
    int getRefCount() const { return nref; }

    // The two sides of the count, for holders that do not use RP<T> (the error chain of
    // the thread record, for instance).
    void addRef() { ++nref; }
    // The last holder (count exactly 1) deletes the object; its count is not lowered first.
    void releaseRef()
    {
        if (nref == 1)
            delete this;
        else
            --nref;
    }
    // Lowers the count by one and never deletes: the caller keeps the object without a
    // counted reference and hands it on.
    void detachRef() { --nref; }

private:
    int nref;
};

template <class T>
class RP {
public:
    RP(T* p = nullptr) : ptr(p) { take(); }
    RP(const RP& other) : ptr(other.ptr) { take(); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    RP(const RP<U>& other) : ptr(other.get()) { take(); }
    virtual ~RP() { drop(); }

    // Nothing happens when the pointer is the one already held. The new object is taken
    // before the old one is released, so an object kept alive only by the old one (the next
    // link of a chain) survives the step.
    RP& operator=(T* p)
    {
        if (p == ptr)
            return *this;
        T* old = ptr;
        ptr = p;
        take();
        if (old)
            static_cast<RPData*>(old)->releaseRef();
        return *this;
    }
    RP& operator=(const RP& other) { return *this = other.ptr; }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    RP& operator=(const RP<U>& other)
    {
        return *this = static_cast<T*>(other.get());
    }

    T* get() const { return ptr; }
    T* operator->() const { return ptr; }
    T& operator*() const { return *ptr; }
    bool isNull() const { return ptr == nullptr; }
    explicit operator bool() const { return ptr != nullptr; }

    template <class U>
    bool operator==(const RP<U>& other) const { return ptr == other.get(); }
    bool operator==(const T* p) const { return ptr == p; }
    bool operator==(std::nullptr_t) const { return ptr == nullptr; }

private:
    void take()
    {
        if (ptr)
            static_cast<RPData*>(ptr)->addRef();
    }
    void drop()
    {
        if (ptr) {
            T* old = ptr;
            ptr = nullptr;
            static_cast<RPData*>(old)->releaseRef();
        }
    }

    T* ptr;
};
