// The reader configuration file "cardreader.ini": its text and its reading, without the file
// system. The main GUI object (PalvorinMfcGui) keeps the file on disk with these.
//
// The file is narrow text (UTF-8), each line ending in CR LF; each line is a keyword in
// double quotes followed by its fields, each after one blank:
//
//     "VERSION" 1
//     "PCSC" <active 1|0>                               one per PC/SC entry, in list order
//     "CT_API" "<library path>" <port> <active 1|0>     one per CT-API entry, in list order
//     "PROXY" <port> <type> <auth 1|0> "<server>" "<user>" "<password>" <use proxy>
//
// PKCS#11 and user-defined entries are not written. Quoted values have no escape: a value
// holding a double quote or a line break, or longer than 4095 characters (or UTF-8 bytes),
// cannot be written, and the writer refuses the whole file then.
//
// The password field holds Base64 text (76-character lines, each followed by CR LF) of the
// password-based encryption of a narrow password under the user name of the same line. That
// protects nothing against anybody who can read the file, so the writer puts the encryption
// of the empty text there and the real password goes into a side file readable by the user
// alone; an older file's password in this field is still read.
//
// The reading is a tokenizer, not a line parser: it reads quoted words and acts on the
// keywords it knows, taking their fields as quoted texts and numbers wherever they stand.
#pragma once

#include "foundation/core/ObjList.h"
#include "foundation/core/UniString.h"
#include "readers/HWSlotParam.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {
class LibraryFolders;
}

// Whether the library file a stored CT-API or PKCS#11 path names is there (findReaderParam).
using ReaderLibraryPresent = std::function<bool(const UniString& path)>;

// Whether a path can name a reader library at all: a path from the root or a bare file name.
// An empty path and one relative to a folder ("Treiber/libct.so", "~/libct.so") name none:
// the load refuses them whatever is there.
bool canNameReaderLibrary(const std::wstring& path);

// Presence as the load finds a library (platform::resolveLibraryName): a file at a path from
// the root; a bare name's file in the loader's folders, which are read at the first bare name
// asked and kept: in `folders` (the start's reading the card service shares, so that a start
// reads them once), or in a reading of its own. One for a reading or one operation on the list.
ReaderLibraryPresent readerLibrariesOnDisk(std::shared_ptr<platform::LibraryFolders> folders = nullptr);

// The proxy settings for online services, kept with the reader list.
struct ProxyRecord {
    int useProxy = 0;        // 1: online services go through the proxy
    UniString server;
    int port = 80;
    int proxyType = 0;       // 0 HTTP 1.1, 1 SOCKS 5
    bool authentication = false;
    UniString user;
    SecretUniString password;
};

class ReaderConfigFile {
public:
    static constexpr size_t MAX_VALUE_LENGTH = 4095;
    // Files beyond this size are read only up to it.
    static constexpr size_t MAX_FILE_SIZE = 16u << 20;

    // What the reading found in the PROXY line's password field.
    enum PasswordField {
        PASSWORD_NOT_READ = 0,   // no PROXY line, or one cut before the field: the password is kept
        PASSWORD_EMPTY = 1,      // the protected empty text: the password stands in the side file
        PASSWORD_IN_FIELD = 2,   // an older file's password, now in the record
    };

    // The file's text for the list and the proxy record (the password field holding the
    // protected empty text). False, and out unchanged, when a CT-API path, the server or the
    // user cannot be stored (see above).
    static bool format(const ObjList<HWSlotParam>& readers, const ProxyRecord& proxy, std::string& out);

    // Reads the text: readers are appended (they are expected empty), duplicates by
    // findReaderParam (with `present`) dropped; each proxy value is stored into the record as
    // soon as it is read. A text that does not start with a VERSION of 1 or more gives no
    // entries. Never reads a quoted value past MAX_VALUE_LENGTH characters: such a value ends
    // the reading. `present` is asked only where one entry would hide another.
    static PasswordField parse(const char* text, size_t length, ObjList<HWSlotParam>& readers, ProxyRecord& proxy,
                               const ReaderLibraryPresent& present = {});

    // The Base64 form of the password-based encryption of a narrow text under the user's
    // narrow name, and back (a text that does not decrypt gives what the decryption gives).
    static std::string protectText(const std::string& user, const std::string& plain);
    static std::string unprotectText(const std::string& user, const std::string& base64);
    // protectText("", ""), which both take without computing it.
    static const std::string_view EMPTY_PASSWORD_WITHOUT_USER;
};

// The first entry of the list with the kind that matches: any PC/SC entry for kind 1; for
// kinds 2 and 3 an entry with the same port whose name, in lower case, the given name in
// lower case contains; for kind 4 an entry with the same name and port. True with its index.
// Only an entry that can load counts for kinds 2 and 3: one whose path can name a library
// (canNameReaderLibrary) and, with `present`, whose file is there. An entry the load refuses
// whatever it holds (a relative path, a library that is gone) hides nothing: the entry after
// it that names the same file with its folder is kept, listed and loaded.
bool findReaderParam(int& index, int kind, const UniString& name, WORD port, const ObjList<HWSlotParam>& list,
                     const ReaderLibraryPresent& present = {});

// After an addition: the first PC/SC entry that is not already last exchanges places with the
// last entry.
void keepPcscEntryLast(ObjList<HWSlotParam>& list);
