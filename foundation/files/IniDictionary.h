// The program's own INI reader, used for the trace configuration file.
//
//     IniDictionary ini("/path/Palvorin.ini");
//     const char* options = ini.get("Trace", "Options", "");   // "" when the key is missing
//
// File format: "[Section]" lines and "key = value" lines. Section and key names are
// compared without regard to case; only the first section of a name is searched. A line
// ending in "\" continues on the next line. Values are trimmed at both ends and expanded:
// "\t", "\n", "\r", "\b", "\f", "\\", "\(", "\)", octal "\101"; a backslash before any other
// character is dropped. There are no comments and no quoting.
//
// The dictionary remembers every value it handed out: a key asked again is answered from the
// cache without reading the file. A missing key in a readable file gives "" (and is cached);
// the default applies only when no file could be read.
#pragma once

#include "foundation/core/RP.h"

#include <cstdint>
#include <cstdio>
#include <string>

class ByteBuffer;

// A counted array of elements (uninitialised), shared through RP<RPBuffer<E>>.
template <class E>
class RPBuffer : public RPData {
public:
    explicit RPBuffer(int count) : count(count > 0 ? count : 0), elements(new E[this->count > 0 ? this->count : 1]) {}
    ~RPBuffer() override { delete[] elements; }
    RPBuffer(const RPBuffer&) = delete;
    RPBuffer& operator=(const RPBuffer&) = delete;

    int size() const { return count; }
    E* data() { return elements; }
    const E* data() const { return elements; }

    // A new buffer of n elements holding the first min(n, old count) elements of the old one.
    static RP<RPBuffer<E>> resized(const RP<RPBuffer<E>>& old, int n)
    {
        RP<RPBuffer<E>> fresh(new RPBuffer<E>(n));
        if (old) {
            const int keep = old->count < fresh->count ? old->count : fresh->count;
            for (int i = 0; i < keep; ++i)
                fresh->elements[i] = old->elements[i];
        }
        return fresh;
    }

private:
    int count;
    E* elements;
};

// The cache of values handed out by an IniDictionary. Names are compared exactly.
class IniData {
public:
    // A cached value. Only text values are stored; the other kinds exist for completeness.
    class Value {
    public:
        enum Kind { TEXT = 0, INT32 = 1, UINT32 = 2, INT64 = 3, BYTE8 = 4 };

        Value();
        explicit Value(const char* text);
        Value(const Value& other);
        Value& operator=(const Value& other);

        int getKind() const { return kind; }
        // The text of a text value ("" for the other kinds).
        const char* text() const { return kind == TEXT ? payload.s : ""; }
        // "text:String", or "xyz:OtherType".
        std::string toTraceText() const;

    private:
        int kind;
        union {
            const char* s;
            std::int64_t n;
        } payload;
        std::string str;
    };

    struct AVList : RPData {
        RP<AVList> next;
        std::string name;
        Value value;
    };

    struct Section : RPData {
        RP<Section> next;
        std::string name;
        RP<AVList> first;
        ~Section() override;
    };

    IniData() = default;
    ~IniData();
    IniData(const IniData&) = delete;
    IniData& operator=(const IniData&) = delete;

    // Whether the cache holds the pair; `out` receives a copy of the value.
    bool lookupValue(const char* section, const char* key, Value& out) const;
    // Whether the cache holds the pair; `out` points at the cached text, valid while the
    // cache lives and the pair is not replaced.
    bool lookup(const char* section, const char* key, const char*& out) const;
    // Stores a copy of the value under the section and key (replacing an earlier one); 0.
    int insertValue(const char* section, const char* key, const Value& value);
    int insert(const char* section, const char* key, const char* text);

private:
    const AVList* find(const char* section, const char* key) const;

    RP<Section> first;
};

class IniDictionary {
public:
    // One node of the list of INI files to ask.
    struct FileNode {
        FileNode* next;
        char name[256];  // at most 255 characters
    };

    // A dictionary over one file. A name of more than 255 characters is refused ("INI file
    // name longer than 255 characters (%d): %s" in the caller's chain): the dictionary then
    // has no file and gives only defaults.
    explicit IniDictionary(const char* fileName);
    // A dictionary over the text of its one file, read before through the checked open
    // (platform/ProgramFolder.h): the file is never opened again by its name, which only names
    // it in the trace.
    IniDictionary(const char* fileName, std::string text);
    ~IniDictionary();
    IniDictionary(const IniDictionary&) = delete;
    IniDictionary& operator=(const IniDictionary&) = delete;

    // The value's text in the cache, or null when no file could be read and there is no
    // default. The pointer stays valid as long as the dictionary lives.
    const char* get(const char* section, const char* key, const char* defaultValue);

    const FileNode* files() const { return fileList; }
    // The file's text when it was given, else null.
    const std::string* givenText() const { return hasText ? &text : nullptr; }

private:
    FileNode* fileList = nullptr;
    std::string text;
    bool hasText = false;
    IniData cache;
};

// Asks each file of the dictionary in turn, growing the buffer until the value fits. False
// when no file could give a value.
bool getPrivateProfileString(const char* section, const char* key, const char* defaultValue, std::string& out,
                             const IniDictionary& dictionary);

// Reads one value from the INI file at `path` into the buffer (at most size - 1 characters,
// terminated). Returns the length of the text in the buffer; -1 when the file cannot be read
// ("Can't open %s") or the value cannot be expanded. A missing section or key gives the
// default (empty without one).
int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                            int size, const char* path);

class LexicalAnalyser {
public:
    // Appends the source with its backslash escapes expanded to `out`. With `strip`, the
    // first and last characters are dropped first ("string too small" for fewer than two).
    static bool expandPSTextString(const std::string& source, ByteBuffer& out, bool strip);
};

// One physical line of the stream without its line end. `end` is set at the end of the
// file when nothing was read. False (with "erranous call to fgets()") on a read error.
bool read2NewLine(std::string& line, FILE* stream, bool& end);
// One logical line: physical lines ending in "\" are joined (the backslash removed).
bool getLineWithContinuation(std::string& line, FILE* stream, bool& end);
