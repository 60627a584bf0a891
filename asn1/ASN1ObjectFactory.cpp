/*
 * Builds ASN.1 nodes, either as a new child of a given parent or in place in a node the caller
 * supplies. A value's content octets are encoded first. The node is then obtained, emptied and
 * given its identifier, the content of a primitive is stored, and the length comes last, because
 * it is computed from the content. When a parent is given, its length and those of its ancestors
 * grow with each node added, so a tree is built from the top down by passing each returned node as
 * the parent of the next.
 */
#include "asn1/ASN1ObjectFactory.h"

#include "asn1/ASN1Object.h"
#include "foundation/core/ContextCpp.h"
#include "platform/TraceAddress.h"


// Chooses the node to build. A parent takes precedence: the node is then a fresh child owned by
// the parent's list, and target is ignored. Without a parent the result is target itself, so null
// for both gives null. A primitive parent is refused with an error, since it cannot hold children.
ASN1Object* ASN1ObjectFactory::preConditionCreate(ASN1Object* target, ASN1Object* parent)
{
    CTX_SCOPE("ASN1ObjectFactory::preConditionCreate");
    ctxPrintf(ctx, "%x -> %x", platform::traceAddress32(parent), platform::traceAddress32(target));
    ASN1Object* node = nullptr;
    if (parent) {
        if (!parent->isConstructed()) {
            ctxError(ctx, "parent is not constructed! couldn't add new object!!!, id_oct.size()=%d",
                     parent->identifierOctets.size());
            ctxPrintf(ctx, "parent is not constructed! couldn't add new object!!!");
            ctxHexDump(ctx, parent->identifierOctets.data(), parent->identifierOctets.size());
            return nullptr;
        }
        ctxPrintf(ctx, "get from parent");
        node = parent->createNewSubObject();
        node->parent = parent;
    } else {
        ctxPrintf(ctx, "new object");
        node = target;
    }
    ctxPrintf(ctx, "%x -> %x ", platform::traceAddress32(parent), platform::traceAddress32(node));
    return node;
}

// Leaves the node with identifier octets but without a matching length; postCreate must follow
// once the content is in place. Clearing a reused target deletes its old children, so pointers to
// them are no longer valid.
ASN1Object* ASN1ObjectFactory::create(ASN1Object* target, ASN1Object* parent, BYTE cls,
                                      BYTE constructed, BYTE tag)
{
    CTX_SCOPE("ASN1ObjectFactory::create");
    ctxPrintf(ctx, "pre... %x -> %x", platform::traceAddress32(parent), platform::traceAddress32(target));
    ASN1Object* node = preConditionCreate(target, parent);
    if (!node) {
        ctxPrintf(ctx, "return %s", "false");
        return nullptr;
    }
    ctxPrintf(ctx, "type... %x -> %x", platform::traceAddress32(parent), platform::traceAddress32(node));
    // The node is built anew: whatever a reused target held before is dropped.
    node->children.clear();
    node->content.clear();
    ByteBuffer identifier;
    // For a SEQUENCE the parts 0x00, 0x20 and 0x10 give the single octet 0x30.
    encoder.writeIdentifier(cls, constructed, tag, identifier);
    node->identifierOctets = identifier;
    ctxPrintf(ctx, "return %s", "true");
    // comparePrimitivValues accepts only parsed nodes, so a built node has to count as one.
    node->parsed = true;
    return node;
}

ASN1Object* ASN1ObjectFactory::createConstructed(const char* scopeName, ASN1Object* target,
                                                 ASN1Object* parent, BYTE cls, BYTE tag)
{
    CTX_SCOPE(scopeName);
    ctxPrintf(ctx, "create");
    // 0x20 is the constructed bit of the identifier octet; it lets the result serve as a parent in
    // later calls.
    ASN1Object* node = create(target, parent, cls, 0x20, tag);
    if (node) {
        ctxPrintf(ctx, "post...");
        postCreate(node, parent);
        ctxPrintf(ctx, "finish %x -> %x", platform::traceAddress32(parent), platform::traceAddress32(node));
    }
    ctxPrintf(ctx, "return %x", platform::traceAddress32(node));
    return node;
}

ASN1Object* ASN1ObjectFactory::createPrimitive(const char* scopeName, ASN1Object* target,
                                               ASN1Object* parent, BYTE tag,
                                               const ByteBuffer& contentOctets)
{
    CTX_SCOPE(scopeName);
    ctxPrintf(ctx, "create");
    ASN1Object* node = create(target, parent, 0x00, 0x00, tag);
    if (node) {
        ctxPrintf(ctx, "post...");
        // Must come before postCreate, which reads the length from the content size.
        node->content.setData(contentOctets);
        postCreate(node, parent);
        ctxPrintf(ctx, "finish %x -> %x", platform::traceAddress32(parent), platform::traceAddress32(node));
    }
    ctxPrintf(ctx, "%x -> %x ", platform::traceAddress32(parent), platform::traceAddress32(node));
    return node;
}

ASN1Object* ASN1ObjectFactory::createSequence(ASN1Object* target, ASN1Object* parent)
{
    return createConstructed("ASN1ObjectFactory::createSequence", target, parent, 0x00, 0x10);
}

ASN1Object* ASN1ObjectFactory::createSet(ASN1Object* target, ASN1Object* parent)
{
    return createConstructed("ASN1ObjectFactory::createSet", target, parent, 0x00, 0x11);
}

// Creates only the outer tag, still empty; the tagged value is added by a further call with this
// node as parent. Note that tag comes before cls here, while createConstructed takes cls first.
ASN1Object* ASN1ObjectFactory::createConstuctedExplicipTagged(ASN1Object* target, ASN1Object* parent,
                                                              BYTE tag, BYTE cls)
{
    return createConstructed("ASN1ObjectFactory::createConstuctedExplicipTagged", target, parent,
                             cls, tag);
}

ASN1Object* ASN1ObjectFactory::createPrintableString(ASN1Object* target, ASN1Object* parent,
                                                     const std::string& text)
{
    ByteBuffer octets;
    // These octets become the node's content as they stand; the identifier and length are written
    // separately by create and setLength.
    encoder.encodePrintableString(0x00, 0x00, text, octets, true);
    return createPrimitive("ASN1ObjectFactory::createPrintableString", target, parent, 0x13, octets);
}

ASN1Object* ASN1ObjectFactory::createInteger(ASN1Object* target, ASN1Object* parent, int value)
{
    ByteBuffer octets;
    encoder.encodeInteger(0x00, 0x00, value, octets, true);
    return createPrimitive("ASN1ObjectFactory::createInteger", target, parent, 0x02, octets);
}

ASN1Object* ASN1ObjectFactory::createOctetString(ASN1Object* target, ASN1Object* parent,
                                                 const ByteBuffer& bytes)
{
    ByteBuffer octets;
    encoder.encodeOctetString(0x00, 0x00, bytes, octets, true);
    return createPrimitive("ASN1ObjectFactory::createOctetString", target, parent, 0x04, octets);
}

// The node's own flags choose the form: with encodeIndefinite set, the octets do not depend on
// length at all.
void ASN1ObjectFactory::setLength(ASN1Object* node, int length)
{
    ByteBuffer octets;
    if (node->encodeIndefinite)
        encoder.writeIndefiniteLength(octets);
    else
        encoder.encodeLengthLongForm(static_cast<unsigned int>(length), node->lengthAlwaysLong, octets);
    node->lengthOctets = octets;
    node->decodedLength = length;
}

void ASN1ObjectFactory::postCreate(ASN1Object* node, ASN1Object* parent)
{
    CTX_SCOPE("ASN1ObjectFactory::postCreate");
    ctxPrintf(ctx, "%x -> %x", platform::traceAddress32(parent), platform::traceAddress32(node));
    int length = 0;
    // A constructed node starts at length 0 because create has just removed its children; later
    // children raise it through consolidateLength.
    if (node->isConstructed()) {
        ctxPrintf(ctx, "length 0");
    } else {
        node->content.traceInfo(ctx);
        length = static_cast<int>(node->content.size());
    }
    setLength(node, length);
    if (parent) {
        ctxPrintf(ctx, "consolidate...");
        // Needs the node's length octets already set, as they count towards its encoded size. An
        // INTEGER 5 is 02 01 05, so an empty SEQUENCE parent goes from 30 00 to 30 03. This runs
        // only for a parent passed in: rebuilding a target that sits in a tree leaves the lengths
        // above it unchanged.
        parent->consolidateLength(node->calculateObjectCodeLength());
    }
    // A target rebuilt in place (no parent given) keeps the link to the node that holds it.
    if (parent)
        node->parent = parent;
    node->parsed = true;
    node->traceObject(ctx);
    ctxPrintf(ctx, "finish");
}
