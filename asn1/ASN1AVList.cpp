/*
 * Converts attribute lists to and from DER and moves single attributes between a list and program
 * variables. Storing builds a node tree with avlist2asn1 and then serialises it; loading parses
 * the bytes and walks the tree in asn12avlistAt, and both directions recurse for nested lists. The
 * entry classes work on the list in memory: ASN1AVListAccess wraps it in a temporary pair,
 * ASN1AVListComplex finds or appends the pair with the entry's name, and the entry then converts
 * that pair's value. Each pair is expected to hold either a value node or a nested list, and a set
 * value takes precedence when encoding.
 */
#include "asn1/ASN1AVList.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1ObjectFactory.h"
#include "foundation/core/ErrorInfo.h"
#include "platform/TraceAddress.h"

#include <cstdint>
#include <cstdlib>

AVList::AVList() = default;
AVList::AVList(const AVList& other) : RPData(other), pairs(other.pairs) {}
// Replaces the pairs only and leaves the RPData base of the target as it is. Values and nested
// lists are held through RP, so both lists share them afterwards.
AVList& AVList::operator=(const AVList& other)
{
    pairs = other.pairs;
    return *this;
}
AVList::~AVList() = default;

// Records the message only when no error is pending, so that the earliest message of a
// failing run is the one kept.
#define AVL_BUILD_ERROR(scope, ...)              \
    do {                                         \
        if (ctxNoErrorPending(scope))            \
            ctxError((scope), __VA_ARGS__);      \
    } while (0)

// ---------------------------------------------------------------------------------------------
// DER

bool ASN1AVList::avlist2asn1(TraceContext* caller, const RP<AVList>& list, ASN1Object& out)
{
    CTX_LIGHT_SCOPE(caller, "ASN1AVList::avlist2asn1");
    ctxClearOldStyleText(ctx);
    if (!list) {
        AVL_BUILD_ERROR(ctx, "avl = NULL");
        return false;
    }
    ASN1ObjectFactory factory;
    // The node is emptied first because the caller may pass one that already has content; the SET
    // is then built in place, with each SEQUENCE added below it.
    out.clear();
    if (!factory.createSet(&out, nullptr)) {
        AVL_BUILD_ERROR(ctx, "createSet failed");
        return false;
    }
    ByteBuffer work;
    for (const AVPair& pair : list->pairs) {
        ctxPrintf(ctx, "attribute=%s", pair.name.c_str());
        ASN1Object* sequence = factory.createSequence(nullptr, &out);
        if (!sequence) {
            AVL_BUILD_ERROR(ctx, "createSequence failed");
            return false;
        }
        if (!factory.createPrintableString(nullptr, sequence, pair.name)) {
            AVL_BUILD_ERROR(ctx, "createPrintableString failed");
            return false;
        }
        if (!factory.createInteger(nullptr, sequence, pair.type)) {
            AVL_BUILD_ERROR(ctx, "createInteger failed");
            return false;
        }
        // One buffer serves all pairs. getData appends, so without this the OCTET STRING of the
        // second pair would begin with the first pair's bytes.
        work.clear();
        // The value is tested first, so a nested list is encoded only when value is null. A pair
        // with neither fails in the recursive call, which rejects a null list.
        if (pair.value) {
            if (!pair.value->object.getData(work)) {
                AVL_BUILD_ERROR(ctx, "getData failed");
                return false;
            }
        } else {
            ctxPrintf(ctx, "start recursive list");
            // The nested list becomes a complete SET of its own, and only its DER bytes go into
            // the OCTET STRING; the nested node is not attached to the outer tree.
            ASN1Object nested(0, 0);
            if (!avlist2asn1(ctx, pair.nested, nested))
                return false;
            ctxPrintf(ctx, "recursive list ready");
            if (!nested.getData(work)) {
                AVL_BUILD_ERROR(ctx, "getData failed");
                return false;
            }
        }
        if (!factory.createOctetString(nullptr, sequence, work)) {
            AVL_BUILD_ERROR(ctx, "createOctetString failed");
            return false;
        }
    }
    return true;
}

bool ASN1AVList::store(const RP<AVList>& list, TraceContext* caller, ByteBuffer& out)
{
    CTX_LIGHT_SCOPE(caller, "ASN1AVList::store");
    ctxClearOldStyleText(ctx);
    ctxPrintf(ctx, "avlist(%#lx).#=%d", platform::traceAddress(list.get()), list ? static_cast<int>(list->pairs.size()) : 0);
    // The whole tree is built before out is touched, so a list that cannot be encoded adds nothing
    // to the caller's buffer.
    ASN1Object node(0, 0);
    if (!avlist2asn1(ctx, list, node))
        return false;
    if (!node.getData(out)) {
        AVL_BUILD_ERROR(ctx, "getData failed");
        return false;
    }
    return true;
}

bool ASN1AVList::load(RP<AVList>& out, TraceContext* caller, const ByteBuffer& in)
{
    CTX_LIGHT_SCOPE(caller, "ASN1AVList::load");
    ctxClearOldStyleText(ctx);
    const ByteBuffer bytes(in);
    ASN1Object node(0, 0);
    // Input that does not parse leaves out unchanged; it is replaced only once the top node has
    // proved to be a SET.
    if (!node.parse(bytes)) {
        AVL_BUILD_ERROR(ctx, "Could not parse asn1Code");
        return false;
    }
    return asn12avlist(ctx, node, out);
}

bool ASN1AVList::asn12avlist(TraceContext* caller, const ASN1Object& set, RP<AVList>& out)
{
    return asn12avlistAt(caller, set, out, 0);
}

// Does the work of asn12avlist. The depth is 0 for the top-level list and grows by one with each
// nested list.
bool ASN1AVList::asn12avlistAt(TraceContext* caller, const ASN1Object& set, RP<AVList>& out, int depth)
{
    CTX_LIGHT_SCOPE(caller, "ASN1AVList::asn12avlist");
    if (!set.isOfType(SET_OF_DESCR)) {
        ctxError(ctx, "Set expected");
        return false;
    }
    // The new list is handed over before the loop, which is why a failing run still leaves the
    // earlier pairs in out. A pair joins the list only after its value has been read completely.
    out = new AVList();
    for (int i = 0; i < set.childCount(); ++i) {
        std::string name;
        int type = 0;
        ByteBuffer value;
        if (parseAVPair(*set[i], name, type, value) == -1)
            return false;
        AVPair pair;
        pair.name = name;
        pair.type = type;
        ctxPrintf(ctx, "a=%s", name.c_str());
        RP<AVList::RefASN1Object> node(new AVList::RefASN1Object());
        // The octet string's content is itself DER, so it is parsed a second time to obtain the
        // value node.
        if (!node->object.parse(value)) {
            AVL_BUILD_ERROR(ctx, "Bad value for attribute %s", name.c_str());
            return false;
        }
        if (node->object.isOfType(SET_OF_DESCR)) {
            // Tested before descending, which bounds the recursion for any input. A SET found at
            // depth 31 is read at depth 32, while one found at depth 32 is refused, so exactly 32
            // levels below the top are accepted.
            if (depth >= maxNesting) {
                ctxError(ctx, "list nesting deeper than %d levels at attribute %s", maxNesting, name.c_str());
                return false;
            }
            ctxPrintf(ctx, "start recursive list");
            RP<AVList> nested;
            const bool ok = asn12avlistAt(ctx, node->object, nested, depth + 1);
            pair.nested = nested;
            if (!ok)
                return false;
            ctxPrintf(ctx, "recursive list ready");
        } else {
            pair.value = node;
        }
        out->pairs.push_back(pair);
    }
    return true;
}

// Checks and decodes the elements in order and stops at the first mismatch, so name and type may
// already be set when -1 is returned.
int ASN1AVList::parseAVPair(const ASN1Object& sequence, std::string& name, int& type, ByteBuffer& value)
{
    CTX_SCOPE("ASN1AVList::parseAVPair");
    if (!sequence.isOfType(SEQUENCE_OF_DESCR)) {
        ctxError(ctx, "no sequence");
        return -1;
    }
    // Exactly three elements are required, which also makes the indices 0 to 2 used below valid.
    if (sequence.childCount() != 3) {
        ctxError(ctx, "wrong sequence size(%d)", sequence.childCount());
        return -1;
    }
    const ASN1Object& nameNode = *sequence[0];
    if (!nameNode.isOfType(PRINTABLE_STRING_DESCR)) {
        ctxError(ctx, "no string");
        return -1;
    }
    if (!nameNode.getPrintableString(ctx, name)) {
        ctxError(ctx, "can't decode string");
        return -1;
    }
    if (parseInt(ctx, *sequence[1], type) == -1)
        return -1;
    const ASN1Object& valueNode = *sequence[2];
    if (!valueNode.isOfType(OCTET_STRING_DESCR)) {
        ctxError(ctx, "no octet");
        return -1;
    }
    value.clear();
    if (!valueNode.getOctetString(ctx, value)) {
        ctxError(ctx, "no octet");
        return -1;
    }
    return 0;
}

int ASN1AVList::parseInt(TraceContext* caller, const ASN1Object& node, int& out)
{
    CTX_LIGHT_SCOPE(caller, "ASN1AVList::parseInt");
    if (!node.isOfType(INTEGER_DESCR)) {
        ctxError(ctx, "no int");
        return -1;
    }
    std::string text;
    ASN1DecoderInterface decoder;
    if (!decoder.derDecode(node, text)) {
        ctxError(ctx, "can't decode int");
        return -1;
    }
    // The decimal text of the unsigned content, taken modulo 2^32 as an int; texts of any
    // length are converted without overflow.
    const unsigned long long number = std::strtoull(text.c_str(), nullptr, 10);
    // Values above the int range wrap: the text 4294967295 gives -1 and 4294967298 gives 2.
    out = static_cast<int>(static_cast<std::uint32_t>(number));
    ctxPrintf(ctx, "got %d:int", out);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Entries

bool ASN1AVListEntryIfc::getAVPair(TraceContext* caller, const UniString& name, int& start, int limit,
                                   AVPair& container, AVPair*& found, bool quiet)
{
    // Works as a cursor: the caller keeps start between calls to visit repeated names one after
    // another. On failure found is left untouched, so it means something only after true.
    CTX_LIGHT_SCOPE(caller, "ASN1AVListEntryIfc::getAVPair");
    if (start < 0) {
        ctxError(ctx, "startNum invalid %i", start);
        return false;
    }
    if (!container.nested) {
        ctxError(ctx, "no list");
        return false;
    }
    std::vector<AVPair>& pairs = container.nested->pairs;
    // The limit is an end index counted from the head of the list, not from start: with start 2
    // and limit 3 only the pair at index 2 is examined.
    int count = static_cast<int>(pairs.size());
    if (limit >= 0 && limit < count)
        count = limit;
    const std::string narrow = name.getAnsiString();
    for (; start < count; ++start) {
        if (pairs[static_cast<std::size_t>(start)].name == narrow) {
            // Points into the vector itself, so writes through it change the list. It becomes
            // invalid once pairs are added and the vector reallocates.
            found = &pairs[static_cast<std::size_t>(start)];
            // With two pairs of the wanted name at indices 0 and 1, start goes from 0 to 1 to 2,
            // and the third call reports the end.
            ++start;
            return true;
        }
    }
    if (!quiet)
        ctxError(ctx, "reached end of list");
    return false;
}

bool ASN1AVListInt::read(TraceContext* caller, AVPair& pair)
{
    CTX_LIGHT_SCOPE(caller, "ASN1AVListInt::read");
    if (!pair.value) {
        ctxError(ctx, "no primitiveValue");
        return false;
    }
    return pair.value->object.getInt(ctx, *target);
}

// Overwrites every field of the pair, so whatever it held before, a nested list included, is
// replaced.
bool ASN1AVListInt::write(TraceContext* caller, AVPair& pair)
{
    CTX_LIGHT_SCOPE(caller, "ASN1AVListInt::write");
    pair.name = name.getAnsiString();
    pair.type = 0;
    pair.nested = nullptr;
    // A fresh node is made rather than changing the old one, because copied lists may share that
    // node and must keep their value.
    RP<AVList::RefASN1Object> node(new AVList::RefASN1Object());
    node->object.setInt(*target);
    pair.value = node;
    return true;
}

bool ASN1AVListUniString::read(TraceContext* caller, AVPair& pair)
{
    CTX_LIGHT_SCOPE(caller, "ASN1AVListUniString::read");
    if (!pair.value) {
        ctxError(ctx, "no primitiveValue");
        return false;
    }
    return pair.value->object.getPrintableString(ctx, *target);
}

// Follows the same pattern as the int entry: all fields are replaced and the string goes into a
// new node.
bool ASN1AVListUniString::write(TraceContext* caller, AVPair& pair)
{
    CTX_LIGHT_SCOPE(caller, "ASN1AVListUniString::write");
    pair.name = name.getAnsiString();
    pair.type = 0;
    pair.nested = nullptr;
    RP<AVList::RefASN1Object> node(new AVList::RefASN1Object());
    node->object.setPrintableString(*target);
    pair.value = node;
    return true;
}

bool ASN1AVListOInt::read(TraceContext* caller, AVPair& pair)
{
    CTX_LIGHT_SCOPE(caller, "ASN1AVListOInt::read");
    // Emptied before reading, so the vector never mixes old and new elements. If an element fails,
    // those read before it remain.
    target->clear();
    int element = 0;
    ASN1AVListInt entry(UniString("v"), &element);
    int start = 0;
    AVPair* found = nullptr;
    // start moves past each match, which yields the elements in list order; pairs with other names
    // are skipped. The search is quiet because reaching the end is how the loop normally finishes.
    while (getAVPair(ctx, entry.name, start, -1, pair, found, true)) {
        if (!entry.read(ctx, *found))
            return false;
        target->push_back(element);
    }
    return true;
}

bool ASN1AVListOInt::write(TraceContext* caller, AVPair& pair)
{
    CTX_LIGHT_SCOPE(caller, "ASN1AVListOInt::write");
    pair.name = name.getAnsiString();
    pair.type = 0;
    // The value must be null here, as avlist2asn1 would otherwise encode it and ignore the nested
    // list.
    pair.value = nullptr;
    RP<AVList> list(new AVList());
    // Sized in advance so that each element is written straight into its pair. An empty vector
    // gives an empty list rather than a null one, which encodes as an empty SET.
    list->pairs.resize(target->size());
    bool ok = true;
    for (std::size_t i = 0; i < target->size(); ++i) {
        int element = (*target)[i];
        ASN1AVListInt entry(UniString("v"), &element);
        if (!entry.write(ctx, list->pairs[i]))
            ok = false;
    }
    pair.nested = list;
    return ok;
}

bool ASN1AVListComplex::read(TraceContext* caller, AVPair& pair)
{
    CTX_LIGHT_SCOPE(caller, "ASN1AVListComplex::read");
    int start = 0;
    AVPair* found = nullptr;
    // Not quiet, since a missing name is an error for a reader. Only the first pair with the name
    // is used.
    if (!getAVPair(ctx, target->name, start, -1, pair, found, false))
        return false;
    return target->read(ctx, *found);
}

bool ASN1AVListComplex::write(TraceContext* caller, AVPair& pair)
{
    CTX_LIGHT_SCOPE(caller, "ASN1AVListComplex::write");
    int start = 0;
    AVPair* found = nullptr;
    // Quiet, because a name that is not there yet is the ordinary case of adding an attribute.
    if (!getAVPair(ctx, target->name, start, -1, pair, found, true)) {
        // getAVPair returns false both for an absent name and for an absent list; only the former
        // can be cured by appending.
        if (!pair.nested) {
            ctxError(ctx, "no list");
            return false;
        }
        pair.nested->pairs.emplace_back();
        // Taken after the append, which may move the pairs. The new pair is still blank and gets
        // its name from the child's write below.
        found = &pair.nested->pairs.back();
    }
    return target->write(ctx, *found);
}

bool ASN1AVListAccess::read(const RP<AVList>& list, ASN1AVListEntryIfc& entry)
{
    CTX_SCOPE("ASN1AVListAccess::read");
    ASN1AVListComplex complex(&entry);
    // The temporary pair gives the top-level list the shape of a nested one, so the same lookup
    // serves both. A null list fails there with "no list".
    AVPair top;
    top.nested = list;
    return complex.read(ctx, top);
}

bool ASN1AVListAccess::write(const RP<AVList>& list, ASN1AVListEntryIfc& entry)
{
    CTX_SCOPE("ASN1AVListAccess::write");
    ASN1AVListComplex complex(&entry);
    AVPair top;
    // The temporary pair refers to the caller's list and does not copy it, so the change is
    // visible to every holder of that list.
    top.nested = list;
    return complex.write(ctx, top);
}
