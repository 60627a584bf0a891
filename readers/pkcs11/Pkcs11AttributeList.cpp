/*
 * Builds a singly linked list in which the object itself is the first node and each further node
 * is owned by the one before it. toTemplate and fromTemplate bracket a module call: the first
 * lends pointers into the node values, the second takes the answered types and lengths back. An
 * empty value goes out with a null pointer, which in Cryptoki asks for the length only; once
 * fromTemplate has resized the value, a second toTemplate offers a buffer of that size.
 */
#include "readers/pkcs11/Pkcs11AttributeList.h"

// next starts null from its default initialiser, so appendCopy finds this node as the end of the
// chain.
Pkcs11AttributeList::Pkcs11AttributeList(const Pkcs11AttributeList& other) : type(other.type), value(other.value)
{
    if (other.next != nullptr)
        appendCopy(*other.next);
}

Pkcs11AttributeList& Pkcs11AttributeList::operator=(const Pkcs11AttributeList& other)
{
    if (this == &other)
        return *this;
    // Copy first: `other` may be a node of this very chain.
    Pkcs11AttributeList copy(other);
    // This may free `other`, so from here on only `copy` is read.
    deleteChain();
    type = copy.type;
    value = copy.value;
    next = copy.next;
    // Without this, the destructor of `copy` would free the nodes that now belong to this list.
    copy.next = nullptr;
    return *this;
}

Pkcs11AttributeList::~Pkcs11AttributeList()
{
    deleteChain();
}

void Pkcs11AttributeList::deleteChain()
{
    // Node by node, so that a long chain does not recurse through the destructors.
    Pkcs11AttributeList* node = next;
    next = nullptr;
    while (node != nullptr) {
        Pkcs11AttributeList* following = node->next;
        // Cut the link first: the node's destructor calls deleteChain too and would otherwise free
        // `following` as well.
        node->next = nullptr;
        delete node;
        node = following;
    }
}

Pkcs11AttributeList& Pkcs11AttributeList::last()
{
    Pkcs11AttributeList* node = this;
    while (node->next != nullptr)
        node = node->next;
    return *node;
}

Pkcs11AttributeList& Pkcs11AttributeList::append(CK_ATTRIBUTE_TYPE newType)
{
    auto* node = new Pkcs11AttributeList;
    node->type = newType;
    last().next = node;
    return *node;
}

Pkcs11AttributeList& Pkcs11AttributeList::at(int position)
{
    Pkcs11AttributeList* node = this;
    for (int i = 0; i < position && node->next != nullptr; ++i)
        node = node->next;
    return *node;
}

const Pkcs11AttributeList& Pkcs11AttributeList::at(int position) const
{
    return const_cast<Pkcs11AttributeList*>(this)->at(position);
}

int Pkcs11AttributeList::count() const
{
    // Starts at 1 for this node, which the loop does not visit.
    int n = 1;
    for (const Pkcs11AttributeList* node = next; node != nullptr; node = node->next)
        ++n;
    return n;
}

void Pkcs11AttributeList::setULong(CK_ULONG number)
{
    value = ByteBuffer(reinterpret_cast<const BYTE*>(&number), static_cast<int>(sizeof number));
}

void Pkcs11AttributeList::clearValuesFrom()
{
    for (Pkcs11AttributeList* node = this; node != nullptr; node = node->next)
        node->value.clear();
}

void Pkcs11AttributeList::appendCopy(const Pkcs11AttributeList& other)
{
    // Copy the other chain node by node before linking it, so that appending a list to itself
    // copies what was there.
    auto* head = new Pkcs11AttributeList;
    head->type = other.type;
    head->value = other.value;
    Pkcs11AttributeList* tail = head;
    for (const Pkcs11AttributeList* node = other.next; node != nullptr; node = node->next) {
        tail->next = new Pkcs11AttributeList;
        tail = tail->next;
        tail->type = node->type;
        tail->value = node->value;
    }
    last().next = head;
}

bool Pkcs11AttributeList::toTemplate(CK_ATTRIBUTE* array, CK_ULONG& outCount)
{
    if (array == nullptr)
        return false;
    CK_ULONG n = 0;
    for (Pkcs11AttributeList* node = this; node != nullptr; node = node->next, ++n) {
        CK_ATTRIBUTE& entry = array[n];
        entry.type = node->type;
        entry.pValue = node->value.isEmpty() ? nullptr : node->value.data();
        entry.ulValueLen = static_cast<CK_ULONG>(node->value.size());
    }
    outCount = n;
    return true;
}

bool Pkcs11AttributeList::fromTemplate(const CK_ATTRIBUTE* array, CK_ULONG arrayCount)
{
    // Equal counts keep array and chain in step in the loops below.
    if (array == nullptr || arrayCount != static_cast<CK_ULONG>(count()))
        return false;
    // A module answers with lengths of its own: check them all before anything changes.
    for (CK_ULONG i = 0; i < arrayCount; ++i)
        if (array[i].ulValueLen != CK_UNAVAILABLE_INFORMATION && array[i].ulValueLen > maxValueLength)
            return false;
    CK_ULONG i = 0;
    for (Pkcs11AttributeList* node = this; node != nullptr; node = node->next, ++i) {
        node->type = array[i].type;
        // The marker is the largest CK_ULONG, not a length, so it is turned into 0 before any
        // resize.
        const CK_ULONG length = array[i].ulValueLen == CK_UNAVAILABLE_INFORMATION ? 0 : array[i].ulValueLen;
        // An equal length leaves the bytes alone that the module wrote in place. An empty value
        // answered with 256 grows to 256 bytes; after the next call the lengths agree and the data
        // stays. The cast fits because lengths above maxValueLength were turned away above.
        if (length != static_cast<CK_ULONG>(node->value.size()))
            node->value.resize(static_cast<int>(length), 0);
    }
    return true;
}
