// ObjList<T>: an owning list of heap objects.
//
// The list owns every element (each a separate heap object), deletes them when cleared,
// and copies them deeply. The pointer array always has exactly count() entries: it is
// reallocated on every insertion and removal, which suits the short lists of the program
// (readers, certificates, signers, list rows). An index outside the list in at() is fatal.
#pragma once

#include <cstddef>

// Fatal stops of the list; they write the error report and abort. Never return.
[[noreturn]] void objListIndexError(unsigned int index, int count);
[[noreturn]] void objListBrokenError(int count);

// The element that setSize() puts into new slots. A list type may specialise this to
// supply its own default element.
template <class T>
struct ObjListDefault {
    static T* make() { return new T(); }
};

template <class T>
class ObjList {
public:
    ObjList() : cnt(0), items(nullptr) {}
    ObjList(const ObjList& other) : cnt(0), items(nullptr) { *this = other; }
    virtual ~ObjList() { clear(); }

    // Deep copy. With different counts the list is cleared and filled with new copies of the
    // other's elements; with equal counts the existing elements are assigned in place.
    ObjList& operator=(const ObjList& other)
    {
        if (this == &other)
            return *this;
        if (cnt != other.cnt) {
            clear();
            if (other.cnt == 0)
                return *this;
            T** fresh = new T*[other.cnt];
            for (int i = 0; i < other.cnt; ++i)
                fresh[i] = other.items[i] ? new T(*other.items[i]) : nullptr;
            items = fresh;
            cnt = other.cnt;
            return *this;
        }
        for (int i = 0; i < cnt; ++i) {
            const T* src = other.items[i];
            if (items[i] && src) {
                *items[i] = *src;
            } else if (src) {
                items[i] = new T(*src);
            } else if (items[i]) {
                delete items[i];
                items[i] = nullptr;
            }
        }
        return *this;
    }

    // Deletes every element and frees the array. A count above 0 with no array is a broken
    // list, which is fatal.
    void clear()
    {
        if (cnt == 0)
            return;
        if (items == nullptr)
            objListBrokenError(cnt);
        for (int i = 0; i < cnt; ++i)
            delete items[i];
        delete[] items;
        items = nullptr;
        cnt = 0;
    }

    // Appends p; a null p is ignored.
    void add(T* p)
    {
        if (p == nullptr)
            return;
        T** fresh = new T*[cnt + 1];
        for (int i = 0; i < cnt; ++i)
            fresh[i] = items[i];
        fresh[cnt] = p;
        delete[] items;
        items = fresh;
        ++cnt;
    }

    // The element at index i; the index is taken as unsigned, and one at or beyond the
    // count is fatal.
    T* at(int i) const
    {
        if (static_cast<unsigned int>(i) >= static_cast<unsigned int>(cnt))
            objListIndexError(static_cast<unsigned int>(i), cnt);
        return items[i];
    }
    T& operator[](int i) const { return *at(i); }

    // Inserts p at index i (0 <= i <= count); false, with nothing changed, otherwise.
    // A null p is stored like any other.
    bool insert(int i, T* p)
    {
        if (i < 0 || i > cnt)
            return false;
        T** fresh = new T*[cnt + 1];
        for (int k = 0; k < i; ++k)
            fresh[k] = items[k];
        fresh[i] = p;
        for (int k = i; k < cnt; ++k)
            fresh[k + 1] = items[k];
        delete[] items;
        items = fresh;
        ++cnt;
        return true;
    }

    // Deletes the element at index i; nothing for an index outside the list.
    void removeAt(int i)
    {
        if (static_cast<unsigned int>(i) >= static_cast<unsigned int>(cnt))
            return;
        if (cnt <= 1) {
            clear();
            return;
        }
        delete items[i];
        T** fresh = new T*[cnt - 1];
        for (int k = 0, d = 0; k < cnt; ++k)
            if (k != i)
                fresh[d++] = items[k];
        delete[] items;
        items = fresh;
        --cnt;
    }

    // Exchanges two pointers; false when i == j or either index is outside the list.
    bool swapItems(int i, int j)
    {
        if (i == j || i < 0 || j < 0 || i >= cnt || j >= cnt)
            return false;
        T* t = items[i];
        items[i] = items[j];
        items[j] = t;
        return true;
    }

    // Makes the list n elements long: keeps the first min(count, n), deletes the rest and
    // fills new slots with default elements. 0 (or less) clears.
    void setSize(int n)
    {
        if (n <= 0) {
            clear();
            return;
        }
        if (n == cnt)
            return;
        T** fresh = new T*[n];
        for (int k = 0; k < n; ++k)
            fresh[k] = k < cnt ? items[k] : ObjListDefault<T>::make();
        for (int k = n; k < cnt; ++k)
            delete items[k];
        delete[] items;
        items = fresh;
        cnt = n;
    }

    // Appends a new heap copy of x.
    void addCopy(const T& x) { add(new T(x)); }
    // Inserts a new heap copy of x at index i; false, with nothing changed, when i lies
    // outside 0..count.
    bool insertCopy(int i, const T& x)
    {
        T* p = new T(x);
        if (!insert(i, p)) {
            delete p;
            return false;
        }
        return true;
    }

    int count() const { return cnt; }
    int size() const { return cnt; }
    bool isEmpty() const { return cnt == 0; }

    // Iteration over the element pointers: for (T* p : list).
    T* const* begin() const { return items; }
    T* const* end() const { return items + cnt; }

private:
    int cnt;
    T** items;
};
