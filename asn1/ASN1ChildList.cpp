/*
 * Keeps the ordered children of an ASN.1 node as owning pointers, in an inline array first and in
 * a heap array once that is full. Copies are deep, removal deletes the child, and takeFrom moves
 * the pointers without copying nodes. items() selects the array in use, so it has to be asked
 * again after anything that may grow or clear the list.
 */
#include "asn1/ASN1ChildList.h"

#include "asn1/ASN1Object.h"
#include "foundation/core/ObjList.h"

#include <climits>

ASN1ChildList::ASN1ChildList(const ASN1ChildList& other)
{
    *this = other;
}

ASN1ChildList& ASN1ChildList::operator=(const ASN1ChildList& other)
{
    if (this == &other)
        return *this;
    // Different counts rebuild the list from scratch; equal counts assign child by child below and
    // reuse the nodes already there.
    if (cnt != other.cnt) {
        clear();
        if (other.cnt == 0)
            return *this;
        ASN1Object** mine = inlineItems;
        if (other.cnt > inlineCapacity) {
            heap = new ASN1Object*[static_cast<unsigned>(other.cnt)];
            cap = other.cnt;
            mine = heap;
        }
        const ASN1Object* const* theirs = other.items();
        for (int i = 0; i < other.cnt; ++i) {
            mine[i] = theirs[i] ? new ASN1Object(*theirs[i]) : nullptr;
            // Counted one by one: a copy that throws leaves a list the destructor can clear.
            cnt = i + 1;
        }
        return *this;
    }
    ASN1Object** mine = items();
    const ASN1Object* const* theirs = other.items();
    for (int i = 0; i < cnt; ++i) {
        const ASN1Object* src = theirs[i];
        if (mine[i] && src) {
            *mine[i] = *src;
        } else if (src) {
            mine[i] = new ASN1Object(*src);
        } else if (mine[i]) {
            delete mine[i];
            mine[i] = nullptr;
        }
    }
    return *this;
}

ASN1ChildList::~ASN1ChildList()
{
    clear();
}

void ASN1ChildList::clear()
{
    ASN1Object** mine = items();
    for (int i = 0; i < cnt; ++i)
        delete mine[i];
    delete[] heap;
    heap = nullptr;
    cnt = 0;
    cap = inlineCapacity;
}

void ASN1ChildList::add(ASN1Object* p)
{
    // A null pointer is ignored here, whereas insert stores it as an empty slot.
    if (p == nullptr)
        return;
    reserveOneMore();
    items()[cnt++] = p;
}

ASN1Object* ASN1ChildList::at(int i) const
{
    // The unsigned comparison catches negative indices as well: -1 becomes 4294967295, which is
    // never below the count.
    if (static_cast<unsigned int>(i) >= static_cast<unsigned int>(cnt))
        objListIndexError(static_cast<unsigned int>(i), cnt);
    return items()[i];
}

bool ASN1ChildList::insert(int i, ASN1Object* p)
{
    if (i < 0 || i > cnt)
        return false;
    reserveOneMore();
    ASN1Object** mine = items();
    // Shifts from the end downwards so that no pointer is overwritten before it has been moved.
    for (int k = cnt; k > i; --k)
        mine[k] = mine[k - 1];
    mine[i] = p;
    ++cnt;
    return true;
}

void ASN1ChildList::removeAt(int i)
{
    if (static_cast<unsigned int>(i) >= static_cast<unsigned int>(cnt))
        return;
    // Removing the only child goes through clear, which also releases the heap array.
    if (cnt <= 1) {
        clear();
        return;
    }
    ASN1Object** mine = items();
    delete mine[i];
    for (int k = i + 1; k < cnt; ++k)
        mine[k - 1] = mine[k];
    --cnt;
}

void ASN1ChildList::addCopy(const ASN1Object& x)
{
    add(new ASN1Object(x));
}

bool ASN1ChildList::insertCopy(int i, const ASN1Object& x)
{
    // Tested before the copy is made, because insert does not take ownership when it refuses an
    // index.
    if (i < 0 || i > cnt)
        return false;
    return insert(i, new ASN1Object(x));
}

// Expects this list to be empty, as it overwrites its own pointers without deleting anything.
void ASN1ChildList::takeFrom(ASN1ChildList& other) noexcept
{
    if (other.heap) {
        heap = other.heap;
        cap = other.cap;
    } else {
        for (int i = 0; i < other.cnt; ++i)
            inlineItems[i] = other.inlineItems[i];
    }
    cnt = other.cnt;
    // The source is reset to an empty inline list, so its destructor does not delete the children
    // that now belong here.
    other.heap = nullptr;
    other.cnt = 0;
    other.cap = inlineCapacity;
}

void ASN1ChildList::reserveOneMore()
{
    if (cnt < cap)
        return;
    // Grows to at least 4 and then doubles, as from 4 to 8; the doubling is capped at INT_MAX to
    // avoid overflow.
    const int grown = cap < 4 ? 4 : (cap > INT_MAX / 2 ? INT_MAX : cap * 2);
    auto** fresh = new ASN1Object*[static_cast<unsigned>(grown)];
    const ASN1Object* const* mine = items();
    // Only the pointers move; the children keep their addresses, so pointers to them stay valid
    // when the list grows.
    for (int k = 0; k < cnt; ++k)
        fresh[k] = const_cast<ASN1Object*>(mine[k]);
    delete[] heap;
    heap = fresh;
    cap = grown;
}
