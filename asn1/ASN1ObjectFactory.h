// Builder of new ASN.1 nodes for writing.
//
// Every create operation takes a target node, an optional parent and the value:
//   - without a parent the target itself becomes the new node;
//   - with a parent (which must be constructed) a new child is appended to the parent and the
//     target is not used; the lengths of the parent and its ancestors grow by the child's
//     encoded size, so the whole tree can be written with getData at every step.
// It returns the filled node, or null when the parent is not constructed.
//
//     ASN1ObjectFactory factory;
//     ASN1Object seq;
//     factory.createSequence(&seq, nullptr);
//     factory.createInteger(nullptr, &seq, 5);     // seq: 30 03 02 01 05
//
// The identifier is always one octet (class | constructed bit | tag number).
#pragma once

#include "asn1/DerEncoder.h"
#include "foundation/core/ByteBuffer.h"
#include "platform/Win32Types.h"

#include <string>

class ASN1Object;

class ASN1ObjectFactory {
public:
    // 0x30, no content.
    ASN1Object* createSequence(ASN1Object* target, ASN1Object* parent);
    // 0x31, no content.
    ASN1Object* createSet(ASN1Object* target, ASN1Object* parent);
    // cls | 0x20 | tag, no content; callers pass the class byte 0xA0, so tag 4 gives 0xA4.
    ASN1Object* createConstuctedExplicipTagged(ASN1Object* target, ASN1Object* parent, BYTE tag,
                                               BYTE cls);
    // 0x13, the text's bytes as they are.
    ASN1Object* createPrintableString(ASN1Object* target, ASN1Object* parent, const std::string& text);
    // 0x02, the value's octets (DerEncoder::encodeInteger).
    ASN1Object* createInteger(ASN1Object* target, ASN1Object* parent, int value);
    // 0x04, the bytes.
    ASN1Object* createOctetString(ASN1Object* target, ASN1Object* parent, const ByteBuffer& bytes);

private:
    ASN1Object* preConditionCreate(ASN1Object* target, ASN1Object* parent);
    ASN1Object* create(ASN1Object* target, ASN1Object* parent, BYTE cls, BYTE constructed, BYTE tag);
    ASN1Object* createPrimitive(const char* scopeName, ASN1Object* target, ASN1Object* parent,
                                BYTE tag, const ByteBuffer& contentOctets);
    ASN1Object* createConstructed(const char* scopeName, ASN1Object* target, ASN1Object* parent,
                                  BYTE cls, BYTE tag);
    void postCreate(ASN1Object* node, ASN1Object* parent);
    void setLength(ASN1Object* node, int length);

    DerEncoder encoder;
};
