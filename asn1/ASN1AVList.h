// Attribute-value lists and their DER form.
//
// An AVList is an ordered list of named attributes (AVPair), each holding one ASN.1 value or
// a nested AVList. Names may repeat; reading a name takes its first occurrence, writing a
// name overwrites its first occurrence, and a new name is appended.
//
// DER form (the settings file and the column-width file, see asn1/PobAccess.h):
//
//     SET {                                  -- one SEQUENCE per pair, in list order
//         SEQUENCE {
//             PrintableString   name
//             INTEGER           type          -- 0 in every file the program writes
//             OCTET STRING      DER of the value node, or of the nested list (a SET)
//         } ...
//     }
//
// A value whose inner node is a SET reads as a nested list. Entries bind a program variable
// to a name:
//
//     int width = 0;
//     ASN1AVListInt entry("width", &width);
//     ASN1AVListAccess::read(list, entry);    // false with the reason in the error chain
//
// Failures give false (-1 for parseAVPair and parseInt) and start a new error chain of the
// calling thread. Nested lists are read to a depth of maxNesting levels; deeper input is
// refused as an error.
#pragma once

#include "asn1/ASN1Object.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/RP.h"
#include "foundation/core/UniString.h"

#include <string>
#include <vector>

struct AVPair;

class AVList : public RPData {
public:
    // One value node, shared by the pairs that hold it.
    class RefASN1Object : public RPData {
    public:
        RefASN1Object() : object(0, 0) {}
        ASN1Object object;
    };

    AVList();
    AVList(const AVList& other);
    AVList& operator=(const AVList& other);
    ~AVList() override;

    std::vector<AVPair> pairs;
};

struct AVPair {
    int type = 0;                      // carried through unchanged; 0 when written here
    std::string name;                  // compared byte for byte
    RP<AVList::RefASN1Object> value;   // null when the pair holds a nested list
    RP<AVList> nested;                 // null when the pair holds a value node
};

class ASN1AVList {
public:
    // Nested lists below the top-level list that load accepts.
    static constexpr int maxNesting = 32;

    // Appends the DER of the list to out.
    static bool store(const RP<AVList>& list, TraceContext* caller, ByteBuffer& out);
    // Replaces out with the list read from the DER bytes.
    static bool load(RP<AVList>& out, TraceContext* caller, const ByteBuffer& in);
    // Turns out into the SET of the list.
    static bool avlist2asn1(TraceContext* caller, const RP<AVList>& list, ASN1Object& out);
    // A new list from a SET node; on failure out holds the pairs read so far.
    static bool asn12avlist(TraceContext* caller, const ASN1Object& set, RP<AVList>& out);
    // One pair's three elements; 0, or -1 on failure.
    static int parseAVPair(const ASN1Object& sequence, std::string& name, int& type, ByteBuffer& value);
    // An INTEGER node's value (read as unsigned, converted to int); 0, or -1 on failure.
    static int parseInt(TraceContext* caller, const ASN1Object& node, int& out);

private:
    static bool asn12avlistAt(TraceContext* caller, const ASN1Object& set, RP<AVList>& out, int depth);
};

// The abstract entry: a name and the caller's variable (not owned).
class ASN1AVListEntryIfc {
public:
    explicit ASN1AVListEntryIfc(const UniString& name) : name(name) {}
    virtual ~ASN1AVListEntryIfc() = default;
    virtual bool read(TraceContext* caller, AVPair& pair) = 0;
    virtual bool write(TraceContext* caller, AVPair& pair) = 0;

    // The next pair named `name` in the container's nested list, searched from index start
    // (advanced past the match). A limit of 0 or more caps the number of pairs searched.
    // Without quiet, the end of the list is recorded as an error.
    static bool getAVPair(TraceContext* caller, const UniString& name, int& start, int limit, AVPair& container,
                          AVPair*& found, bool quiet);

    UniString name;
};

class ASN1AVListInt : public ASN1AVListEntryIfc {
public:
    ASN1AVListInt(const UniString& name, int* target) : ASN1AVListEntryIfc(name), target(target) {}
    bool read(TraceContext* caller, AVPair& pair) override;
    bool write(TraceContext* caller, AVPair& pair) override;
    int* target;
};

class ASN1AVListUniString : public ASN1AVListEntryIfc {
public:
    ASN1AVListUniString(const UniString& name, UniString* target) : ASN1AVListEntryIfc(name), target(target) {}
    bool read(TraceContext* caller, AVPair& pair) override;
    bool write(TraceContext* caller, AVPair& pair) override;
    UniString* target;
};

// A vector of int as a nested list of INTEGER pairs named "v".
class ASN1AVListOInt : public ASN1AVListEntryIfc {
public:
    ASN1AVListOInt(const UniString& name, std::vector<int>* target) : ASN1AVListEntryIfc(name), target(target) {}
    bool read(TraceContext* caller, AVPair& pair) override;
    bool write(TraceContext* caller, AVPair& pair) override;
    std::vector<int>* target;
};

// Reads and writes its child entry in the pair's nested list, under the child's name.
class ASN1AVListComplex : public ASN1AVListEntryIfc {
public:
    explicit ASN1AVListComplex(ASN1AVListEntryIfc* child) : ASN1AVListEntryIfc(UniString()), target(child) {}
    bool read(TraceContext* caller, AVPair& pair) override;
    bool write(TraceContext* caller, AVPair& pair) override;
    ASN1AVListEntryIfc* target;
};

class ASN1AVListAccess {
public:
    // The entry read from the top-level list.
    static bool read(const RP<AVList>& list, ASN1AVListEntryIfc& entry);
    // The entry written into the top-level list, in place.
    static bool write(const RP<AVList>& list, ASN1AVListEntryIfc& entry);
};
