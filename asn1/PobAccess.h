// Settings files: one attribute-value list (asn1/ASN1AVList.h) kept in a DER file.
//
// Two files use this: the settings file "<program>.pob" ("Palvorin.pob", the language code
// under "lng") and the column-width file "lc.cfg" (per list control a nested list of widths).
// The user file lives in the common application-data folder, below the program's name:
//
//     <common data>/Palvorin/Palvorin.pob      (installation copy: <installation dir>/Palvorin.pob)
//
// The folder and the file go by the rule of the program's files (platform/ProgramFolder.h):
// the folder is reached step by step (missing folders made with mode 0700, the holder's own
// folder closed to 0700 where nobody else could have written it) and refused when another user
// owns it or can write it, or a link another user could have made leads to it;
// the file is opened in it without following a link, never waiting on a FIFO, taken only when
// it is a regular file of the user's (or root's) that nobody else can write, and read from the
// descriptor that was checked (the holder's file closed to 0600 where an earlier version left it
// open to reading). A refused folder, file or lock file is noted for the holder to be told
// (platform/Refusals.h). A missing user file is first made (under the lock below): a copy
// of the installation copy, or empty. A damaged file never stops the program: load returns false
// and the store goes on with an empty list, which the next save writes over the file. A file
// that could not be read (refused, no permission, an I/O error) is no damaged one: the store
// refuses every write and save, and the file stays as it is.
//
//     PobAccess settings(true);                 // the global default config
//     UniString language;
//     if (!settings.getUniString("lng", &language)) {
//         settings.setUniString("lng", "EN");
//         settings.save();
//     }
//
// Saving writes the new content to a temporary file beside the user file (0600 whatever the
// umask) and renames it over the old one, so a failed save keeps the previous settings; what a
// save killed before its rename left there is removed under the lock. A save whose content
// would be larger than a load takes (maxFileSize) is refused and told: a writer never writes
// what its reader refuses. Writers of one file (two list
// controls, two instances of the program) take turns under an advisory lock on "<file>.lock"
// beside it, and each save reads the file as it is then and puts the entries this store wrote
// into it: no writer loses another's entry.
#pragma once

#include "asn1/ASN1AVList.h"
#include "foundation/core/CleanUpSingleton.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/RP.h"
#include "foundation/core/UniString.h"

#include <string>

namespace platform {
class ProgramFolder;
}

// The source of the two paths.
class PobAccessConfig {
public:
    virtual ~PobAccessConfig() = default;
    // The user file.
    virtual UniString getPobFile() = 0;
    // The installation copy; empty when there is none.
    virtual UniString getIPobFile() = 0;
};

class PobAccessDefaultConfig : public PobAccessConfig {
public:
    // The program name + ".pob".
    PobAccessDefaultConfig();
    // The given file name, for example "lc.cfg".
    explicit PobAccessDefaultConfig(const UniString& fileName);

    UniString getPobFile() override { return pobFile; }
    UniString getIPobFile() override { return ipobFile; }

    UniString ipobFile;
    UniString pobFile;

private:
    void init(const UniString& fileName);
};

// The process-wide default config of the settings file.
class PobAccessGlobalConfig : public CleanUpSingleton {
public:
    static PobAccessGlobalConfig* getInstance();
    void release() override;
    ~PobAccessGlobalConfig() override = default;

    PobAccessDefaultConfig config;

private:
    PobAccessGlobalConfig() = default;
    static PobAccessGlobalConfig* instance;
};

class PobAccess {
public:
    // Config sources.
    enum { CONFIG_GLOBAL = 0, CONFIG_GIVEN = 1, CONFIG_OWN_DEFAULT = 2 };
    // A settings file larger than this is refused as damaged. Real files hold a few hundred
    // bytes; the cap also bounds the load time of a hostile file.
    static constexpr unsigned maxFileSize = 64u * 1024u;

    // true: the global default config; false: a default config of its own.
    explicit PobAccess(bool useGlobal);
    // Takes ownership of a non-null config; null gives a default config of its own.
    explicit PobAccess(PobAccessConfig* config);
    // Saves when a write is pending (ignoring the result), then frees its config and list.
    ~PobAccess();
    PobAccess(const PobAccess&) = delete;
    PobAccess& operator=(const PobAccess&) = delete;

    // Reads the user file (made first when missing). On failure the list is empty and the
    // result false.
    bool load();
    // Writes the user file under its lock: the file as it is now, with the entries this store
    // wrote since its load put in (through a temporary file and a rename). Bytes that would not
    // load again are not written: the old file stays, and the error says so; so does a file the
    // last load or this save could not read.
    bool save();
    // Load on first use, then read or write the entry. A failed first load makes readEntry
    // false; writeEntry goes on with the empty list, so that the save replaces the damaged file,
    // but is false for a file that could not be read.
    bool readEntry(ASN1AVListEntryIfc& entry);
    bool writeEntry(ASN1AVListEntryIfc& entry);
    // A text entry under the key.
    bool getUniString(const UniString& key, UniString* text);
    bool setUniString(const UniString& key, const UniString& text);

    bool isDirty() const { return dirty; }
    const RP<AVList>& getList() const { return list; }
    PobAccessConfig* getConfig() const { return config; }

private:
    // Reaches the user file's folder (made when missing); false, with the error, when it is
    // refused or cannot be made.
    bool openFolder(TraceContext* ctx, platform::ProgramFolder& folder, std::string& name);
    // Makes the missing user file: a copy of the installation copy, else empty.
    void makeMissingFile(TraceContext* ctx, const platform::ProgramFolder& folder, const std::string& name);

    bool dirty = false;
    bool unreadable = false;  // the last load could not read the file (not: read a damaged one)
    int configSource;
    PobAccessConfig* config;
    RP<AVList> list;
    RP<AVList> written;  // the entries written since the load, as they were written
};
