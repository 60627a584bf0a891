// ObjList<T>: an owning list of heap objects.
//
// The list owns every element (each a separate heap object), deletes them when cleared,
// and copies them deeply. An index outside the list in at() is fatal. The pointer array
// grows geometrically (its capacity doubles when full), so appending n elements takes time
// linear in n: lists that outside data fills (ASN.1 children of a certificate or a card
// file) may hold tens of thousands of elements. Removal moves the following pointers down in
// place; clear() frees the array.
#pragma once

#include <climits>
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
    ObjList() : cnt(0), items(nullptr), cap(0) {}
    ObjList(const ObjList& other) : cnt(0), items(nullptr), cap(0) { *this = other; }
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
            cap = other.cnt;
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
        cap = 0;
    }

    // Appends p; a null p is ignored.
    void add(T* p)
    {
        if (p == nullptr)
            return;
        reserveOneMore();
        items[cnt++] = p;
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
        reserveOneMore();
        for (int k = cnt; k > i; --k)
            items[k] = items[k - 1];
        items[i] = p;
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
        for (int k = i + 1; k < cnt; ++k)
            items[k - 1] = items[k];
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
        cap = n;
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
    // Makes room for one more pointer, doubling the capacity when the array is full.
    void reserveOneMore()
    {
        if (cnt < cap)
            return;
        const int grown = cap < 4 ? 4 : (cap > INT_MAX / 2 ? INT_MAX : cap * 2);
        T** fresh = new T*[grown];
        for (int k = 0; k < cnt; ++k)
            fresh[k] = items[k];
        delete[] items;
        items = fresh;
        cap = grown;
    }

    int cnt;
    T** items;
    int cap;  // entries of the array; cnt <= cap
};
