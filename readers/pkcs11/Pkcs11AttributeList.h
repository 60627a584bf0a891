// Pkcs11AttributeList: a list of PKCS#11 attributes (type and value) from which the PKCS#11 card
// classes build search templates and into which object values are read back.
//
// The list object is itself the first node, so a list always has at least one attribute:
//
//     Pkcs11AttributeList search;                       // CKA_CLASS, empty value
//     search.setULong(CKO_CERTIFICATE);
//     search.append(CKA_ID).value = keyId;
//     Pkcs11AttributeList values;
//     values.type = CKA_VALUE;                           // empty: "read this value"
//     slot->getObjectByIndex(0, search, values);         // values.value: the certificate
//
// Values are kept in the module's encoding: a CK_ULONG in the platform's width and byte order
// (8 bytes here), a CK_BBOOL true as the single byte 1, byte strings as they are. An empty value
// asks the module for the attribute's value when the list is read back (HwSlotPKCS11).
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "readers/pkcs11/Cryptoki.h"

class Pkcs11AttributeList {
public:
    // The largest value length fromTemplate takes over from a module (16 MiB).
    static constexpr CK_ULONG maxValueLength = 16ul * 1024 * 1024;

    // One node: type CKA_CLASS (0), empty value.
    Pkcs11AttributeList() = default;
    // Deep copies of the whole chain.
    Pkcs11AttributeList(const Pkcs11AttributeList& other);
    Pkcs11AttributeList& operator=(const Pkcs11AttributeList& other);
    ~Pkcs11AttributeList();

    // Adds a node with this type and an empty value at the end; gives the new node.
    Pkcs11AttributeList& append(CK_ATTRIBUTE_TYPE type);
    // The node at this position counted from 0; a position past the end gives the last node, a
    // negative one the first.
    Pkcs11AttributeList& at(int position);
    const Pkcs11AttributeList& at(int position) const;
    // The number of nodes (at least 1).
    int count() const;
    // The next node, or null at the end.
    Pkcs11AttributeList* getNext() { return next; }
    const Pkcs11AttributeList* getNext() const { return next; }

    // This node's value := the CK_ULONG in the module's encoding.
    void setULong(CK_ULONG number);
    // Empties the value of this node and of every node after it.
    void clearValuesFrom();
    // Adds a deep copy of the other list (which may be this list) at the end.
    void appendCopy(const Pkcs11AttributeList& other);

    // Fills one CK_ATTRIBUTE per node, in order: the type, pValue pointing into the node's value
    // (null for an empty value) and ulValueLen the value's length; out count := the node count.
    // The array must hold count() entries. False for a null array. The pointers stay valid
    // until the values are changed.
    bool toTemplate(CK_ATTRIBUTE* array, CK_ULONG& outCount);
    // Takes the types and the lengths back from a template the module has answered: each node's
    // type := the entry's type, and a value whose length differs from the entry's ulValueLen is
    // resized to it (CK_UNAVAILABLE_INFORMATION: emptied). False, changing nothing, for a null
    // array, a count other than count(), or a length above maxValueLength other than
    // CK_UNAVAILABLE_INFORMATION.
    bool fromTemplate(const CK_ATTRIBUTE* array, CK_ULONG arrayCount);

    CK_ATTRIBUTE_TYPE type = CKA_CLASS;
    ByteBuffer value;

private:
    // Frees every node after this one.
    void deleteChain();
    Pkcs11AttributeList& last();

    Pkcs11AttributeList* next = nullptr;  // owned
};
