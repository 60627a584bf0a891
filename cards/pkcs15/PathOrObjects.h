// Pkcs15::PathOrObjects<Set>: one directory file named by the ODF, read on first need and
// kept. The entry types Certificates, PrivateKeys and AuthObjects are the reference-counted
// forms the ODF holds.
//
//     PathOrObjects ::= CHOICE { path Path, objects [0] ..., indirect-protected [1] ..., ... }
//
// Only the path form is supported. `enumerate` reads the file through the application's
// file reader, walks its records and parses each into the set; once that succeeded, every
// later call hands out the same set without reading the card. A tolerant entry (every entry
// type is) ends the walk at a bad record with success and the objects read so far.
#pragma once

#include "cards/pkcs15/FileReader.h"
#include "cards/pkcs15/ObjectSets.h"
#include "cards/pkcs15/Path.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/RP.h"

class ASN1Object;

namespace Pkcs15 {

template <class Set>
class PathOrObjects {
public:
    explicit PathOrObjects(ApplicationFileReader* fileReader = nullptr,
                           const ByteBuffer& fillers = ByteBuffer())
        : fileReader(fileReader), fillers(fillers)
    {
    }
    virtual ~PathOrObjects() = default;

    // The ODF entry's value: a universal constructed SEQUENCE, read as the path ("Non Path -
    // Alternatives not yet supported" for the other forms).
    bool parse(TraceContext* caller, const ASN1Object& node);
    void setPath(const RP<Path>& newPath) { path = newPath; }
    // The set of the directory file; `out` shares it with the entry.
    bool enumerate(TraceContext* caller, RP<Set>& out);

    bool cached = false;
    bool tolerant = false;
    RP<Set> set;
    RP<Path> path;
    ApplicationFileReader* fileReader;  // not owned: the application's
    ByteBuffer fillers;
};

extern template class PathOrObjects<CertificateSet>;
extern template class PathOrObjects<PrivateKeySet>;
extern template class PathOrObjects<AuthObjectSet>;

// The filler byte of directory files that the ODF names.
constexpr BYTE directoryFileFiller = 0xFF;

// The entries of the ODF: tolerant, with the filler byte 0xFF.
template <class Set>
class DirectoryEntry : public RPData, public PathOrObjects<Set> {
public:
    explicit DirectoryEntry(ApplicationFileReader* fileReader)
        : PathOrObjects<Set>(fileReader, ByteBuffer(&directoryFileFiller, 1))
    {
        this->tolerant = true;
    }
};

class Certificates : public DirectoryEntry<CertificateSet> {
public:
    using DirectoryEntry<CertificateSet>::DirectoryEntry;
};

class PrivateKeys : public DirectoryEntry<PrivateKeySet> {
public:
    using DirectoryEntry<PrivateKeySet>::DirectoryEntry;
};

class AuthObjects : public DirectoryEntry<AuthObjectSet> {
public:
    using DirectoryEntry<AuthObjectSet>::DirectoryEntry;
};

}  // namespace Pkcs15
