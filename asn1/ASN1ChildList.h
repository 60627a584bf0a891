// ASN1ChildList: the owning list of the child nodes of one ASN.1 node.
//
// It behaves as ObjList<ASN1Object> (foundation/core/ObjList.h): it owns every child, deletes
// them when cleared, copies them deeply (with equal counts by assigning in place), and an
// index outside the list in at() is fatal. Most constructed values of certificates and card
// files hold one to three elements, so the first three pointers are kept inside the list:
// only a fourth child moves them into an array on the heap, which then grows geometrically.
//
//     for (ASN1Object* child : node.children) ...
#pragma once

class ASN1Object;

class ASN1ChildList {
public:
    ASN1ChildList() = default;
    ASN1ChildList(const ASN1ChildList& other);
    ASN1ChildList& operator=(const ASN1ChildList& other);
    ~ASN1ChildList();

    // Deletes every child and gives the heap array back.
    void clear();
    // Appends p; a null p is ignored.
    void add(ASN1Object* p);
    // The child at index i; one at or beyond the count is fatal.
    ASN1Object* at(int i) const;
    ASN1Object& operator[](int i) const { return *at(i); }
    // Inserts p at index i (0 <= i <= count); false, with nothing changed, otherwise.
    bool insert(int i, ASN1Object* p);
    // Deletes the child at index i; nothing for an index outside the list.
    void removeAt(int i);
    void addCopy(const ASN1Object& x);
    // A new copy of x at index i; false, with nothing changed, when i lies outside 0..count.
    bool insertCopy(int i, const ASN1Object& x);
    // Takes the other's children (no copies); the other is left empty. This list must be
    // empty.
    void takeFrom(ASN1ChildList& other) noexcept;

    int count() const { return cnt; }
    int size() const { return cnt; }
    bool isEmpty() const { return cnt == 0; }

    ASN1Object* const* begin() const { return items(); }
    ASN1Object* const* end() const { return items() + cnt; }

private:
    static constexpr int inlineCapacity = 3;

    ASN1Object** items() { return heap ? heap : inlineItems; }
    ASN1Object* const* items() const { return heap ? heap : inlineItems; }
    void reserveOneMore();

    ASN1Object** heap = nullptr;
    int cnt = 0;
    int cap = inlineCapacity;
    ASN1Object* inlineItems[inlineCapacity] = {};
};
