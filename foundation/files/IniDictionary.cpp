/*
 * Looks up text values in INI files by section and key and keeps the answers in a cache.
 * IniDictionary::get asks its IniData cache first, then getPrivateProfileString, which walks the
 * file nodes and retries with a larger buffer while a value may have been cut. The source is a
 * file opened by name or a stream over text given beforehand; both paths meet in
 * profileStringFrom, which collects the logical lines, finds the key, trims the raw value and
 * expands its escapes. Pointers returned by get lead into the cache, so its entries must stay put
 * while the dictionary lives.
 */
#include "foundation/files/IniDictionary.h"

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "platform/LockedFiles.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// One logical line of an INI file while it is searched.
struct prof_record : RPData {
    RP<prof_record> next;
    std::string line;
};

// Unlinks a singly linked RP chain one link at a time, so that a long chain is never
// released by a deep recursion of destructors.
template <class T>
void releaseChain(RP<T>& head)
{
    // The local reference keeps the rest of the chain alive while the head is cut off. Clearing
    // head->next before head moves on means the released node has no successor left to destroy.
    while (head) {
        RP<T> next = head->next;
        head->next = nullptr;
        head = next;
    }
}

// Null names and texts become "" here, because the string comparisons, strcasecmp and "%s" further
// down need a real string.
const char* orEmpty(const char* text)
{
    return text ? text : "";
}

bool isWhiteSpace(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::size_t skipWhiteSpace(const std::string& text, std::size_t from = 0)
{
    // The cast matters where char is signed. The result equals the text's length when nothing but
    // white space is left, which substr still accepts as a start.
    while (from < text.size() && isWhiteSpace(static_cast<unsigned char>(text[from])))
        ++from;
    return from;
}

// Removes trailing blanks and control characters. Bytes from 0x80 (UTF-8 sequences such as
// "ä") are characters and stay. A text made only of blanks and control characters keeps its
// length, its characters becoming blanks.
void trimEnd(std::string& text)
{
    // The test comes before the decrement, so the unsigned index stops at 0 without wrapping. For
    // "key" followed by a blank and a tab, the tab turns into a blank, both are passed over, and
    // at "y" (i = 2) the text is cut to 3 characters.
    for (std::size_t i = text.size(); i-- > 0;) {
        // Without the cast, bytes from 0x80 would be negative where char is signed and would be
        // taken for control characters.
        if (static_cast<unsigned char>(text[i]) < 0x20)
            text[i] = ' ';
        if (text[i] != ' ') {
            text.resize(i + 1);
            return;
        }
    }
}

bool isOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

} // namespace

// ---------------------------------------------------------------------------------------------
// IniData::Value

IniData::Value::Value() : kind(TEXT)
{
    payload.s = str.c_str();
}

// A text value holds its own copy in str, and payload.s points into that copy. Each constructor
// and assignment that makes a text value must set payload.s again after str has changed.
IniData::Value::Value(const char* text) : kind(TEXT), str(orEmpty(text))
{
    CTX_SCOPE("Value::Value");
    payload.s = str.c_str();
    ctxPrintf(ctx, "s=%s, str=%s, v.s=%s", orEmpty(text), str.c_str(), payload.s);
}

IniData::Value::Value(const Value& other) : kind(other.kind)
{
    CTX_SCOPE("Value::Value");
    ctxPrintf(ctx, "v2.vt=%d", other.kind);
    if (kind == TEXT) {
        str = other.str;
        // The pointer is taken from this object's str. Copying other's pointer would leave it
        // dangling once other is destroyed or changed.
        payload.s = str.c_str();
        ctxPrintf(ctx, "v.s(%p)=%s, v2.v.s(%p)", static_cast<const void*>(other.payload.s), other.payload.s,
                  static_cast<const void*>(payload.s));
    } else {
        payload.n = other.payload.n;
    }
}

IniData::Value& IniData::Value::operator=(const Value& other)
{
    if (this == &other)
        return *this;
    kind = other.kind;
    if (kind == TEXT) {
        str = other.str;
        payload.s = str.c_str();
    } else {
        str.clear();
        payload.n = other.payload.n;
    }
    return *this;
}

std::string IniData::Value::toTraceText() const
{
    return kind == TEXT ? str + ":String" : std::string("xyz:OtherType");
}

// ---------------------------------------------------------------------------------------------
// IniData

IniData::Section::~Section()
{
    // Frees the section's pairs one by one. The section's own successor has already been unlinked
    // when the section is released through IniData's destructor.
    releaseChain(first);
}

IniData::~IniData()
{
    releaseChain(first);
}

// Both names must be non-null; the callers pass them through orEmpty. The pair returned still
// belongs to the cache.
const IniData::AVList* IniData::find(const char* section, const char* key) const
{
    CTX_SCOPE("IniData::lookupValue");
    ctxPrintf(ctx, "section=%s, key=%s", section, key);
    for (const Section* sp = first.get(); sp != nullptr; sp = sp->next.get()) {
        ctxPrintf(ctx, "sp->name=%s", sp->name.c_str());
        if (sp->name != section)
            continue;
        for (const AVList* al = sp->first.get(); al != nullptr; al = al->next.get()) {
            ctxPrintf(ctx, "al->avPair.name=%s", al->name.c_str());
            if (al->name == key) {
                ctxPrintf(ctx, "value=%s", al->value.toTraceText().c_str());
                ctxPrintf(ctx, "return rc=%d", 1);
                return al;
            }
        }
        // insertValue never adds a second section of the same name, so once this one lacks the key
        // no later section can hold it.
        break;
    }
    ctxPrintf(ctx, "return rc=%d", 0);
    return nullptr;
}

bool IniData::lookupValue(const char* section, const char* key, Value& out) const
{
    const AVList* pair = find(orEmpty(section), orEmpty(key));
    if (pair == nullptr)
        return false;
    out = pair->value;
    return true;
}

bool IniData::lookup(const char* section, const char* key, const char*& out) const
{
    const AVList* pair = find(orEmpty(section), orEmpty(key));
    if (pair == nullptr)
        return false;
    // Points into the stored pair rather than a copy. Adding other pairs does not move it, since
    // each pair is a separate node on the heap.
    out = pair->value.text();
    CTX_SCOPE("IniData::lookup");
    ctxPrintf(ctx, "got v=%s", out);
    return true;
}

// Finds or creates the section, then the pair inside it, and assigns the value. New nodes go to
// the front of their chain, so the order is newest first and has no bearing on the file's order.
int IniData::insertValue(const char* section, const char* key, const Value& value)
{
    CTX_SCOPE("IniData::insertValue");
    const char* sectionName = orEmpty(section);
    const char* keyName = orEmpty(key);
    ctxPrintf(ctx, "section=%s,key=%s", sectionName, keyName);

    Section* sp = first.get();
    while (sp != nullptr && sp->name != sectionName)
        sp = sp->next.get();
    if (sp == nullptr) {
        ctxPrintf(ctx, "add new section");
        RP<Section> fresh(new Section());
        fresh->name = sectionName;
        fresh->next = first;
        first = fresh;
        // The raw pointer stays valid after fresh goes out of scope, because the chain now holds a
        // reference to the section.
        sp = fresh.get();
    }

    AVList* al = sp->first.get();
    while (al != nullptr && al->name != keyName)
        al = al->next.get();
    if (al == nullptr) {
        ctxPrintf(ctx, "add new AVPair");
        RP<AVList> fresh(new AVList());
        fresh->name = keyName;
        fresh->next = sp->first;
        sp->first = fresh;
        al = fresh.get();
    }

    // Replacing the value of an existing pair can invalidate a text pointer that lookup gave out
    // for it earlier.
    al->value = value;
    ctxPrintf(ctx, "inserted %s", al->value.toTraceText().c_str());
    ctxPrintf(ctx, "return rc=%d", 0);
    return 0;
}

int IniData::insert(const char* section, const char* key, const char* text)
{
    CTX_SCOPE("IniData::insert(..,char*)");
    return insertValue(section, key, Value(text));
}

// ---------------------------------------------------------------------------------------------
// IniDictionary

IniDictionary::IniDictionary(const char* fileName)
{
    CTX_SCOPE("IniDictionary");
    // At most 255 characters. A longer name is refused rather than cut: the cut name may
    // be another file.
    const std::size_t length = std::strlen(orEmpty(fileName));
    // The limit leaves room for the terminator: 255 characters fit into name[256], 256 do not.
    // After a refusal fileList stays null, which getPrivateProfileString reports as false.
    if (length >= sizeof(FileNode::name)) {
        ctxError(ctx, "INI file name longer than %d characters (%d): %s", static_cast<int>(sizeof(FileNode::name) - 1),
                 static_cast<int>(length), fileName);
        return;
    }
    auto* node = static_cast<FileNode*>(eCalloc(1, sizeof(FileNode)));
    if (node == nullptr)
        return;
    // Copies no terminator, so the node has to come zero-filled from eCalloc; with length at most
    // 255, at least one byte is left for it.
    std::memcpy(node->name, orEmpty(fileName), length);
    node->next = nullptr;
    fileList = node;
}

IniDictionary::IniDictionary(const char* fileName, std::string given) : IniDictionary(fileName)
{
    text = std::move(given);
    // With a refused name the given text is not used either, so both constructors then behave
    // alike.
    hasText = fileList != nullptr;
}

IniDictionary::~IniDictionary()
{
    while (fileList != nullptr) {
        FileNode* next = fileList->next;
        // The nodes are plain C memory from eCalloc, so they are released with free and not with
        // delete.
        std::free(fileList);
        fileList = next;
    }
}

const char* IniDictionary::get(const char* section, const char* key, const char* defaultValue)
{
    CTX_SCOPE("IniDictionary::get");
    section = orEmpty(section);
    key = orEmpty(key);
    ctxPrintf(ctx, "section=%s, key=%s", section, key);

    const char* cached = nullptr;
    // The cache compares names exactly while the file search ignores case, so "Trace" and "trace"
    // get separate entries, each filled by its own lookup.
    if (cache.lookup(section, key, cached)) {
        ctxPrintf(ctx, "found cached value:%s", cached);
        return cached;
    }

    std::string value;
    // Null is passed as the default, so a missing section or key comes back as true with an empty
    // text. The branches below are for a lookup that failed, such as a refused name or an
    // unreadable file.
    if (getPrivateProfileString(section, key, nullptr, value, *this)) {
        ctxPrintf(ctx, "got value from file:%s", value.c_str());
    } else if (defaultValue == nullptr) {
        return nullptr;
    } else {
        ctxPrintf(ctx, "set default");
        value = defaultValue;
    }

    // The default is cached too: a later call for the same key with another default still gets the
    // first one.
    cache.insert(section, key, value.c_str());
    // The result is fetched again from the cache because value is local and ends with this call.
    // An entry is inserted only after a miss, so get never replaces a text it has already handed
    // out.
    if (!cache.lookup(section, key, cached))
        return nullptr;
    ctxPrintf(ctx, "return cached value:%s", cached);
    return cached;
}

// ---------------------------------------------------------------------------------------------
// File lookups

namespace {

// GetPrivateProfileString over an open file, which it closes.
int profileStringFrom(TraceContext* ctx, const char* section, const char* key, const char* defaultValue,
                      char* buffer, int size, FILE* file)
{
    // The whole file as logical lines.
    RP<prof_record> head;
    // Points at the last record so that lines are appended in file order without walking the
    // chain; head owns the records.
    prof_record* tail = nullptr;
    for (;;) {
        std::string line;
        bool end = false;
        // On a read error the lines gathered so far are discarded and the caller's buffer is left
        // untouched.
        if (!getLineWithContinuation(line, file, end)) {
            std::fclose(file);
            releaseChain(head);
            return -1;
        }
        if (end)
            break;
        ctxPrintf(ctx, "s_rec->buffer=%s", line.c_str());
        RP<prof_record> record(new prof_record());
        record->line = std::move(line);
        if (tail == nullptr)
            head = record;
        else
            tail->next = record;
        tail = record.get();
    }
    std::fclose(file);

    buffer[0] = '\0';
    if (size > 1)
        buffer[1] = '\0';

    // The first section of the requested name.
    const prof_record* rec = head.get();
    for (; rec != nullptr; rec = rec->next.get()) {
        const std::string& line = rec->line;
        if (line.empty() || line[0] != '[')
            continue;
        // The "[" must be the line's first character, and a line without "]" is passed over. In
        // "[Trace]" close is 6, so 5 characters are taken. Blanks before "]" are trimmed, those
        // after "[" count as part of the name.
        const std::size_t close = line.find(']');
        if (close == std::string::npos)
            continue;
        std::string name = line.substr(1, close - 1);
        trimEnd(name);
        if (::strcasecmp(name.c_str(), section) == 0) {
            ctxPrintf(ctx, "found section %s", section);
            break;
        }
    }

    // Kept apart from -1, so that a failed expansion is not answered with the default.
    int result = -2;  // not found yet
    if (rec != nullptr) {
        for (rec = rec->next.get(); rec != nullptr; rec = rec->next.get()) {
            const std::string& line = rec->line;
            // Any line starting with "[" ends the section, even one without "]".
            if (!line.empty() && line[0] == '[')
                break;
            ctxPrintf(ctx, "s_rec->buffer=%s", line.c_str());
            const std::size_t start = skipWhiteSpace(line);
            const std::string myBuf = line.substr(start);
            ctxPrintf(ctx, "my_buf=%s", myBuf.c_str());
            const std::size_t eq = myBuf.find('=');
            if (eq == std::string::npos)
                continue;
            std::string name = myBuf.substr(0, eq);
            trimEnd(name);
            ctxPrintf(ctx, "buf=%s", name.c_str());
            if (::strcasecmp(name.c_str(), key) != 0)
                continue;

            // For "key=" the start equals the length and the value is empty. Trimming comes before
            // expansion, so blanks written as escapes survive: a value ending in "\t" keeps its
            // tab.
            std::string value = myBuf.substr(skipWhiteSpace(myBuf, eq + 1));
            trimEnd(value);
            ByteBuffer expanded;
            if (!LexicalAnalyser::expandPSTextString(value, expanded, false)) {
                result = -1;
                break;
            }
            // One byte is kept for the terminator; a longer value is cut, and
            // getPrivateProfileString notices that by the full buffer.
            const int n = expanded.size() < size - 1 ? expanded.size() : size - 1;
            if (n > 0)
                std::memcpy(buffer, expanded.data(), static_cast<std::size_t>(n));
            buffer[n] = '\0';
            buffer[size - 1] = '\0';
            ctxPrintf(ctx, "buffer=%s", buffer);
            // Counts up to the first zero byte, so a value with an expanded "\000" ends there for
            // the callers.
            result = static_cast<int>(std::strlen(buffer));
            break;
        }
    }
    releaseChain(head);

    if (result == -2) {
        // Section or key not found: the default, empty without one.
        std::strncpy(buffer, orEmpty(defaultValue), static_cast<std::size_t>(size - 1));
        buffer[size - 1] = '\0';
        result = static_cast<int>(std::strlen(buffer));
    }
    return result;
}

// GetPrivateProfileString over the text of a file read before.
int profileStringFromText(const char* section, const char* key, const char* defaultValue, char* buffer, int size,
                          const std::string& text)
{
    CTX_SCOPE("profileStringFromText");
    if (buffer == nullptr || size <= 0)
        return -1;
    // An empty text reads as one empty line: no section in either.
    static char emptyLine[] = "\n";
    // fmemopen may refuse a size of zero, hence the substitute line. The const_cast is harmless
    // because mode "r" does not write; the text must outlive the stream, which profileStringFrom
    // closes.
    FILE* file = text.empty() ? ::fmemopen(emptyLine, 1, "r")
                              : ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (file == nullptr) {
        ctxError(ctx, "Can't read the text");
        return -1;
    }
    return profileStringFrom(ctx, orEmpty(section), orEmpty(key), defaultValue, buffer, size, file);
}

} // namespace

bool getPrivateProfileString(const char* section, const char* key, const char* defaultValue, std::string& out,
                             const IniDictionary& dictionary)
{
    CTX_SCOPE("getPrivateProfileString");
    if (dictionary.files() == nullptr)
        return false;  // no file to ask (a refused name)
    // A value can never be longer than its file; the cap only keeps the size an int.
    constexpr int MAX_BUFFER = 1 << 30;
    // Doubling from 512 reaches the cap of 2^30 after 21 steps; one more would overflow an int.
    int size = 512;
    for (;;) {
        std::vector<char> buffer(static_cast<std::size_t>(size), '\0');
        int result = 0;
        for (const IniDictionary::FileNode* node = dictionary.files(); node != nullptr; node = node->next) {
            ctxPrintf(ctx, "section=%s, parm=%s, iniFile=%s", orEmpty(section), orEmpty(key), node->name);
            const std::string* text = dictionary.givenText();
            result = text != nullptr ? profileStringFromText(section, key, defaultValue, buffer.data(), size, *text)
                                     : GetPrivateProfileString(section, key, defaultValue, buffer.data(), size, node->name);
            // Zero stands for an empty value as well as a missing one without a default, and moves
            // on to the next file. Any other result, -1 included, ends the round.
            if (result != 0)
                break;
        }
        if (result == -1)
            return false;
        const std::size_t length = ::strnlen(buffer.data(), buffer.size());
        // A text of size - 1 characters fills the buffer and may be cut. A value of 600 characters
        // gives 511 in the first round, then 600 out of a possible 1023 in the second, and is
        // accepted. At the cap the text is taken as it is.
        if (static_cast<int>(length) < size - 1 || size >= MAX_BUFFER) {
            out.assign(buffer.data(), length);
            ctxPrintf(ctx, "str=%s", out.c_str());
            return true;
        }
        size *= 2;  // the value may have been cut: ask again with more room
    }
}

int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                            int size, const char* path)
{
    CTX_SCOPE("GetPrivateProfileString");
    if (buffer == nullptr || size <= 0)
        return -1;
    section = orEmpty(section);
    key = orEmpty(key);

    FILE* file = platform::openFileStream(orEmpty(path), "r");
    if (file == nullptr) {
        ctxError(ctx, "Can't open %s", orEmpty(path));
        return -1;
    }
    // The stream is handed over: profileStringFrom closes it on every path, so it must not be
    // closed here.
    return profileStringFrom(ctx, section, key, defaultValue, buffer, size, file);
}

// ---------------------------------------------------------------------------------------------
// Text expansion

bool LexicalAnalyser::expandPSTextString(const std::string& source, ByteBuffer& out, bool strip)
{
    CTX_SCOPE("LexicalAnalyser::expandPSTextString");
    if (ctxIsTraced(ctx)) {
        ctxPrintf(ctx, "src0=");
        ctxHexDump(ctx, source.data(), static_cast<int>(source.size()));
    }
    std::string text = source;
    if (strip) {
        // Also keeps text.size() - 2 below from wrapping around.
        if (text.size() < 2) {
            ctxError(ctx, "string too small");
            return false;
        }
        text = text.substr(1, text.size() - 2);
    }

    // Expansion appends, so earlier contents of out stay; start lets the trace show the new bytes
    // alone.
    const int start = out.size();
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c != '\\') {
            out.append(static_cast<BYTE>(c));
            continue;
        }
        if (i + 1 >= n)
            break;  // a final backslash is dropped
        const char e = text[++i];
        switch (e) {
        // A backslash before a line end removes both; CR LF counts as one line end.
        case '\n':
            break;
        case '\r':
            if (i + 1 < n && text[i + 1] == '\n')
                ++i;
            break;
        case 'b': out.append(8); break;
        case 'f': out.append(12); break;
        case 'n': out.append(10); break;
        case 'r': out.append(13); break;
        case 't': out.append(9); break;
        default:
            if (isOctalDigit(e)) {
                unsigned int value = static_cast<unsigned int>(e - '0');
                // Takes at most three octal digits: "\101" gives 1, 8, then 65, the letter "A".
                // Three digits can reach 511, so the low 8 bits are kept and "\777" gives 255.
                for (int digits = 1; digits < 3 && i + 1 < n && isOctalDigit(text[i + 1]); ++digits)
                    value = value * 8 + static_cast<unsigned int>(text[++i] - '0');
                out.append(static_cast<BYTE>(value & 0xFF));
            } else {
                out.append(static_cast<BYTE>(e));  // "(", ")", "\" and any other character
            }
            break;
        }
    }

    if (ctxIsTraced(ctx)) {
        ctxPrintf(ctx, "dst=");
        ctxHexDump(ctx, out.data() + start, out.size() - start);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Line readers

bool read2NewLine(std::string& line, FILE* stream, bool& end)
{
    CTX_SCOPE("read2NewLine");
    end = false;
    line.clear();
    constexpr int PIECE = 512;
    RP<RPBuffer<char>> piece(new RPBuffer<char>(PIECE));
    for (;;) {
        char* p = piece->data();
        // Reads at most 511 characters a time. A line of 1000 characters therefore arrives in two
        // pieces, which are joined in line until a line end is seen.
        if (std::fgets(p, PIECE, stream) == nullptr) {
            if (std::feof(stream)) {
                // A last line without a line end is still delivered, with end false; the next call
                // then finds nothing and sets end.
                end = line.empty();
                return true;
            }
            ctxError(ctx, "erranous call to fgets()");
            return false;
        }
        bool complete = false;
        if (char* lf = std::strrchr(p, '\n')) {
            *lf = '\0';
            complete = true;
        }
        if (char* cr = std::strrchr(p, '\r')) {
            *cr = '\0';
            complete = true;
        }
        line += p;
        if (complete)
            return true;
    }
}

bool getLineWithContinuation(std::string& line, FILE* stream, bool& end)
{
    CTX_SCOPE("getLineWithContinuation");
    ctxPrintf(ctx, "%s", "");
    line.clear();
    for (;;) {
        std::string part;
        if (!read2NewLine(part, stream, end))
            return false;
        ctxPrintf(ctx, "line=%s", part.c_str());
        if (end) {
            // When the file stops after a continued line, the text joined so far is returned first
            // and end is held back until the next call.
            end = line.empty();
            break;
        }
        // Must come before part.back(), which is undefined on an empty string. An empty line also
        // finishes a continued one.
        if (part.empty())
            break;
        if (part.back() == '\\') {
            part.pop_back();
            line += part;
            continue;
        }
        line += part;
        break;
    }
    ctxPrintf(ctx, "buffer=%s", line.c_str());
    return true;
}
