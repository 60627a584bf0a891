// SPkcs15FileReader: the PKCS#15 reader's file access (FileReaderIfc) over a card object. A
// PKCS#15 path (two-byte file ids: directories, then the file) becomes directory selections and
// a read with the card's own commands:
//
//     SPkcs15FileReader files(card, false);            // not owned; plain transparent reads
//     RP<Pkcs15Ifc> reader = createPkcs15Ifc(&files);
//
// In ASN.1 mode a file is read as its BER objects (readAsn1Objects), for cards whose files
// are not plain transparent files of known size (family 0x0D000000). A file that cannot be
// read either way is read as records. A small value made on the stack for one job; every
// failure is one card-trace line (scope "SignEnvironment::read") and false.
#pragma once

#include "cards/pkcs15/FileReaderIfc.h"

class AllCards;

class SPkcs15FileReader : public FileReaderIfc {
public:
    // card may be null (every read then fails).
    SPkcs15FileReader(AllCards* card, bool asn1Mode) : card(card), asn1Mode(asn1Mode) {}

    using FileReaderIfc::readFromRoot;
    // read(path, out, true).
    bool readFromRoot(const ByteBuffer& path, ByteBuffer& out) override;
    // readFromRootCopy of the path's bytes.
    bool readFromRoot(const BYTE* path, int pathLength, ByteVec& out) override;
    // read(path, out, false).
    bool readInSelectedDf(const ByteBuffer& path, ByteBuffer& out) override;
    // The card's SELECT by DF name (selectDirectoryAb).
    bool selectDirectoryByApplId(const ByteBuffer& aid) override;

    // readFromRoot on a copy of the path into an empty buffer, whose contents then replace
    // out's, also after a failure.
    bool readFromRootCopy(const ByteBuffer& path, ByteBuffer& out);

    // The path (even length, at least one file id) walked from the MF (fromRoot; a path of one
    // file id reads in the current directory, and a leading 3F 00 is not selected twice) or
    // from the current directory, then the last file read: as BER objects in ASN.1 mode, else
    // transparently, and when that fails as records. Records are appended in order; a record
    // of more than two bytes that does not begin with 30 loses its first two bytes.
    bool read(const ByteBuffer& path, ByteBuffer& out, bool fromRoot);

private:
    AllCards* card;
    bool asn1Mode;
};
