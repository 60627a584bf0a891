#include "app/ReaderConfigFile.h"

#include "crypto/Base64Store.h"
#include "crypto/PBE.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "platform/DynLib.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cwctype>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

bool storable(const UniString& value, std::string& narrow)
{
    const std::wstring& wide = value.wstr();
    if (wide.size() > ReaderConfigFile::MAX_VALUE_LENGTH || wide.find_first_of(L"\"\r\n") != std::wstring::npos)
        return false;
    narrow = value.getAnsiString();
    return narrow.size() <= ReaderConfigFile::MAX_VALUE_LENGTH &&
           narrow.find_first_of("\"\r\n") == std::string::npos;
}

void wipe(std::string& text)
{
    std::fill(text.begin(), text.end(), '\0');
}

// The two token readers over the file's text.
class Tokenizer {
public:
    Tokenizer(const char* text, size_t length) : text(text), length(length) {}

    // Skips up to and including the next double quote, then collects up to the closing one.
    // False at the end of the text before the closing quote, and for a value longer than
    // MAX_VALUE_LENGTH; both end the reading.
    bool quoted(std::string& out)
    {
        out.clear();
        if (ended)
            return false;
        while (pos < length && text[pos] != '"')
            ++pos;
        if (pos >= length)
            return stop();
        const size_t start = ++pos;
        while (pos < length && text[pos] != '"') {
            if (pos - start >= ReaderConfigFile::MAX_VALUE_LENGTH)
                return stop();
            ++pos;
        }
        if (pos >= length)
            return stop();
        out.assign(text + start, pos - start);
        ++pos;
        return true;
    }

    // Skips every character up to the first decimal digit, collects the digits and consumes
    // the character after them. False at the end of the text before a digit or directly
    // after the digits. Values beyond the int range stay at its maximum.
    bool number(int& out)
    {
        if (ended)
            return false;
        while (pos < length && !isDigit(text[pos]))
            ++pos;
        if (pos >= length)
            return stop();
        long long value = 0;
        while (pos < length && isDigit(text[pos])) {
            value = std::min<long long>(value * 10 + (text[pos] - '0'), INT_MAX);
            ++pos;
        }
        if (pos >= length)
            return stop();
        ++pos;
        out = static_cast<int>(value);
        return true;
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    bool stop()
    {
        ended = true;
        pos = length;
        return false;
    }

    const char* text;
    size_t length;
    size_t pos = 0;
    bool ended = false;
};

std::wstring lowerCase(const std::wstring& text)
{
    std::wstring out = text;
    for (wchar_t& c : out)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

// The duplicate test of the reading, over all CT-API entries of one port at once, in time
// linear in the length of their paths (findReaderParam compares each entry with every one
// kept before it, which makes a file of many CT-API lines cost the square of its length).
//
// findReaderParam drops an entry whose lower-case path contains the lower-case path of an
// entry kept before it that can stand for a library. That is the same as containing the path
// of any such entry before it: a dropped one's path contains an earlier kept one, which the
// later path then contains too. So one Aho-Corasick automaton over the paths of the entries
// that can stand for a library answers every entry: an entry is dropped when its path passes
// through a state that ends the path of an earlier one.
class EarlierPathTest {
public:
    // The lower-case paths in list order, and which of them hide those containing them.
    EarlierPathTest(const std::vector<std::wstring>& paths, const std::vector<bool>& hides)
    {
        // Paths share their prefixes: the trie and its edge table grow as they need, which
        // keeps them small enough to stay in the cache where the paths repeat themselves.
        nodes.push_back(Node{});
        // The trie of the paths; each node notes the first path that ends there. byDepth[d]
        // holds the nodes of prefixes of length d.
        std::vector<std::vector<std::uint32_t>> byDepth(1);
        for (std::size_t index = 0; index < paths.size(); ++index) {
            if (!hides[index])
                continue;
            const std::wstring& path = paths[index];
            std::uint32_t at = 0;
            for (std::size_t i = 0; i < path.size(); ++i) {
                std::uint32_t next = edges.find(at, path[i]);
                if (next == NONE) {
                    next = static_cast<std::uint32_t>(nodes.size());
                    nodes.push_back(Node{0, at, path[i], NONE});
                    edges.add(at, path[i], next);
                    if (byDepth.size() <= i + 1)
                        byDepth.emplace_back();
                    byDepth[i + 1].push_back(next);
                }
                at = next;
            }
            nodes[at].first = std::min<std::uint32_t>(nodes[at].first, static_cast<std::uint32_t>(index));
        }
        // The failure links, shallow nodes first: each node links to the longest proper suffix
        // of its prefix that is a prefix in the trie; `first` becomes the first path ending at
        // the node or at any suffix of it.
        for (std::size_t depth = 1; depth < byDepth.size(); ++depth)
            for (const std::uint32_t n : byDepth[depth]) {
                Node& node = nodes[n];
                if (depth > 1)
                    node.fail = step(nodes[node.parent].fail, node.symbol);
                node.first = std::min(node.first, nodes[node.fail].first);
            }
    }

    // Whether the path (the index-th of the list given) contains the path of an earlier one.
    bool containsEarlier(const std::wstring& path, std::size_t index) const
    {
        std::uint32_t at = 0;
        if (nodes[0].first < index)
            return true;
        for (const wchar_t c : path) {
            at = step(at, c);
            if (nodes[at].first < index)
                return true;
        }
        return false;
    }

private:
    static constexpr std::uint32_t NONE = 0xFFFFFFFFu;

    struct Node {
        std::uint32_t fail = 0;
        std::uint32_t parent = 0;
        wchar_t symbol = 0;
        std::uint32_t first = NONE;
    };

    // The trie's edges, (node, character) -> node, in one open-addressing table.
    class Edges {
    public:
        Edges() { grow(256); }
        std::uint32_t find(std::uint32_t node, wchar_t c) const
        {
            const std::uint64_t key = keyOf(node, c);
            for (std::size_t i = slotOf(key);; i = (i + 1) & mask) {
                if (keys[i] == key)
                    return values[i];
                if (keys[i] == EMPTY)
                    return NONE;
            }
        }
        void add(std::uint32_t node, wchar_t c, std::uint32_t target)
        {
            if ((used + 1) * 2 > keys.size())
                grow(used + 1);
            place(keyOf(node, c), target);
            ++used;
        }

    private:
        static constexpr std::uint64_t EMPTY = ~std::uint64_t{0};
        static std::uint64_t keyOf(std::uint32_t node, wchar_t c)
        {
            return (static_cast<std::uint64_t>(node) << 32) | static_cast<std::uint32_t>(c);
        }
        std::size_t slotOf(std::uint64_t key) const
        {
            return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift);
        }
        void place(std::uint64_t key, std::uint32_t target)
        {
            std::size_t i = slotOf(key);
            while (keys[i] != EMPTY)
                i = (i + 1) & mask;
            keys[i] = key;
            values[i] = target;
        }
        // Room for `count` entries at a quarter load, the entries kept (the next growth then
        // comes at half load).
        void grow(std::size_t count)
        {
            std::size_t size = 16;
            int bits = 4;
            while (size < 4 * count) {
                size *= 2;
                ++bits;
            }
            if (size <= keys.size())
                return;
            std::vector<std::uint64_t> oldKeys(size, EMPTY);
            std::vector<std::uint32_t> oldValues(size, 0);
            oldKeys.swap(keys);
            oldValues.swap(values);
            mask = size - 1;
            shift = 64 - bits;
            for (std::size_t i = 0; i < oldKeys.size(); ++i)
                if (oldKeys[i] != EMPTY)
                    place(oldKeys[i], oldValues[i]);
        }

        std::vector<std::uint64_t> keys;
        std::vector<std::uint32_t> values;
        std::size_t mask = 0;
        int shift = 64;
        std::size_t used = 0;
    };

    // The automaton's move from a node on a character.
    std::uint32_t step(std::uint32_t at, wchar_t c) const
    {
        for (;;) {
            const std::uint32_t next = edges.find(at, c);
            if (next != NONE)
                return next;
            if (at == 0)
                return 0;
            at = nodes[at].fail;
        }
    }

    std::vector<Node> nodes;
    Edges edges;
};

// The entries of a reading appended to the list in order, each dropped when findReaderParam
// would find it among those in the list before it.
void appendNew(const std::vector<HWSlotParam>& formed, ObjList<HWSlotParam>& readers,
               const ReaderLibraryPresent& present)
{
    bool hasPcsc = false;
    // The CT-API entries by port: the list's own first, then the formed ones (their places in
    // `formed`, -1 for the list's).
    struct PortPaths {
        std::vector<std::wstring> paths;
        std::vector<const UniString*> names;
        std::vector<bool> hides;
        std::vector<long> formedIndex;
    };
    std::unordered_map<WORD, PortPaths> ports;
    auto add = [&](const HWSlotParam& reader, long formedIndex) {
        PortPaths& port = ports[reader.port];
        port.paths.push_back(lowerCase(reader.path.wstr()));
        port.names.push_back(&reader.path);
        port.hides.push_back(canNameReaderLibrary(reader.path.wstr()));
        port.formedIndex.push_back(formedIndex);
    };
    for (const HWSlotParam* reader : readers) {
        if (reader->kind == HWSlotParam::PC_SC)
            hasPcsc = true;
        else if (reader->kind == HWSlotParam::CT_API)
            add(*reader, -1);
    }
    for (std::size_t i = 0; i < formed.size(); ++i)
        if (formed[i].kind == HWSlotParam::CT_API)
            add(formed[i], static_cast<long>(i));
    std::vector<bool> dropped(formed.size(), false);
    for (auto& [number, port] : ports) {
        auto drop = [&] {
            const EarlierPathTest test(port.paths, port.hides);
            bool any = false;
            for (std::size_t k = 0; k < port.paths.size(); ++k) {
                const bool hidden = port.formedIndex[k] >= 0 && test.containsEarlier(port.paths[k], k);
                if (port.formedIndex[k] >= 0)
                    dropped[static_cast<std::size_t>(port.formedIndex[k])] = hidden;
                any = any || hidden;
            }
            return any;
        };
        // Whether the files are there is asked only where an entry would hide another, and
        // then of each that could (a file system's answers cost more than the text's).
        if (!drop() || !present)
            continue;
        for (std::size_t k = 0; k < port.paths.size(); ++k)
            if (port.hides[k])
                port.hides[k] = present(*port.names[k]);
        drop();
    }
    for (std::size_t i = 0; i < formed.size(); ++i) {
        if (formed[i].kind == HWSlotParam::PC_SC) {
            if (hasPcsc)
                continue;
            hasPcsc = true;
        } else if (dropped[i]) {
            continue;
        }
        readers.addCopy(formed[i]);
    }
}

}  // namespace

// The protected form of an empty password under an empty user name: the field every
// configuration without a proxy user holds. Known beforehand, it spares the key derivation
// (some thousand hash rounds) at every start and at every write.
const std::string_view ReaderConfigFile::EMPTY_PASSWORD_WITHOUT_USER = "VwtN9Lql6Q4=\r\n";

std::string ReaderConfigFile::protectText(const std::string& user, const std::string& plain)
{
    if (user.empty() && plain.empty())
        return std::string(EMPTY_PASSWORD_WITHOUT_USER);
    ByteVec cipher = pbeEncryptText(user, plain);
    ByteBuffer text;
    base64EncodeBuffer(cipher, text);
    return std::string(reinterpret_cast<const char*>(text.data()), static_cast<size_t>(text.size()));
}

std::string ReaderConfigFile::unprotectText(const std::string& user, const std::string& base64)
{
    if (user.empty() && base64 == EMPTY_PASSWORD_WITHOUT_USER)
        return std::string();
    ByteBuffer text(reinterpret_cast<const BYTE*>(base64.data()), static_cast<int>(base64.size()));
    SecretByteVec cipher;
    base64DecodeBuffer(text, cipher, false);
    return pbeDecryptText(user, cipher);
}

bool ReaderConfigFile::format(const ObjList<HWSlotParam>& readers, const ProxyRecord& proxy, std::string& out)
{
    CTX_SCOPE("ReaderConfigFile::format");
    std::string text = "\"VERSION\" 1\r\n";
    for (const HWSlotParam* reader : readers) {
        if (reader->kind == HWSlotParam::PC_SC) {
            text += "\"PCSC\" " + std::to_string(reader->active ? 1 : 0) + "\r\n";
        } else if (reader->kind == HWSlotParam::CT_API) {
            std::string path;
            if (!storable(reader->path, path)) {
                ctxError(ctx, "a library path cannot be stored");
                return false;
            }
            text += "\"CT_API\" \"" + path + "\" " + std::to_string(static_cast<int>(reader->port)) + " " +
                    std::to_string(reader->active ? 1 : 0) + "\r\n";
        }
    }
    std::string server, user;
    if (!storable(proxy.server, server) || !storable(proxy.user, user)) {
        ctxError(ctx, "the proxy server or user cannot be stored");
        return false;
    }
    text += "\"PROXY\" " + std::to_string(proxy.port) + " " + std::to_string(proxy.proxyType) + " " +
            std::to_string(proxy.authentication ? 1 : 0) + " ";
    text += "\"" + server + "\" ";
    text += "\"" + user + "\" ";
    text += "\"" + protectText(user, std::string()) + "\" ";
    text += std::to_string(proxy.useProxy) + "\r\n";
    out = std::move(text);
    return true;
}

ReaderConfigFile::PasswordField ReaderConfigFile::parse(const char* text, size_t length,
                                                        ObjList<HWSlotParam>& readers, ProxyRecord& proxy,
                                                        const ReaderLibraryPresent& present)
{
    CTX_SCOPE("ReaderConfigFile::parse");
    Tokenizer tokens(text, length);
    PasswordField passwordField = PASSWORD_NOT_READ;
    int version = 0;
    // The entries formed, in file order; appended at the end, without the duplicates.
    std::vector<HWSlotParam> formedEntries;
    std::string keyword;
    while (tokens.quoted(keyword)) {
        HWSlotParam entry;
        bool formed = false;
        if (keyword == "VERSION") {
            if (tokens.number(version) && version < 1)
                break;
        } else if (keyword == "PCSC") {
            int active = 0;
            if (tokens.number(active)) {
                if (version < 1)
                    break;
                entry = HWSlotParam(HWSlotParam::PC_SC, UniString(), 0);
                entry.active = active != 0;
                formed = true;
            }
        } else if (keyword == "CT_API") {
            std::string path;
            int port = 0;
            int active = 0;
            if (tokens.quoted(path) && tokens.number(port) && tokens.number(active)) {
                if (version < 1)
                    break;
                entry = HWSlotParam(HWSlotParam::CT_API, UniString(path), static_cast<WORD>(port));
                entry.active = active != 0;
                formed = true;
            }
        } else if (keyword == "PROXY") {
            if (version < 1)
                break;
            int number = 0;
            std::string value;
            if (!tokens.number(number))
                continue;
            proxy.port = number;
            if (!tokens.number(number))
                continue;
            proxy.proxyType = number;
            if (!tokens.number(number))
                continue;
            proxy.authentication = number != 0;
            if (!tokens.quoted(value))
                continue;
            proxy.server = UniString(value);
            if (!tokens.quoted(value))
                continue;
            proxy.user = UniString(value);
            if (!tokens.quoted(value))
                continue;
            std::string password = unprotectText(proxy.user.getAnsiString(), value);
            proxy.password = password;
            passwordField = password.empty() ? PASSWORD_EMPTY : PASSWORD_IN_FIELD;
            wipe(password);
            proxy.useProxy = tokens.number(number) ? number : 0;
        }
        if (formed)
            formedEntries.push_back(std::move(entry));
    }
    appendNew(formedEntries, readers, present);
    return passwordField;
}

bool canNameReaderLibrary(const std::wstring& path)
{
    return !path.empty() && (path[0] == L'/' || path.find(L'/') == std::wstring::npos);
}

ReaderLibraryPresent readerLibrariesOnDisk(std::shared_ptr<platform::LibraryFolders> folders)
{
    // The loader's folders, read at the first bare name and kept for the others.
    if (!folders)
        folders = std::make_shared<platform::LibraryFolders>();
    return [folders](const UniString& path) {
        return platform::resolveLibraryName(path.getAnsiString(), *folders).failure == platform::LibraryFailure::none;
    };
}

bool findReaderParam(int& index, int kind, const UniString& name, WORD port, const ObjList<HWSlotParam>& list,
                     const ReaderLibraryPresent& present)
{
    const std::wstring lowerName = lowerCase(name.wstr());
    for (int i = 0; i < list.count(); ++i) {
        const HWSlotParam& entry = *list.at(i);
        if (entry.kind != kind)
            continue;
        bool match = false;
        if (kind == HWSlotParam::PC_SC)
            match = true;
        else if (kind == HWSlotParam::CT_API || kind == HWSlotParam::PKCS11)
            match = entry.port == port && lowerName.find(lowerCase(entry.path.wstr())) != std::wstring::npos &&
                    canNameReaderLibrary(entry.path.wstr()) && (!present || present(entry.path));
        else if (kind == HWSlotParam::USER_DEFINED)
            match = entry.port == port && entry.path.wstr() == name.wstr();
        if (match) {
            index = i;
            return true;
        }
    }
    return false;
}

void keepPcscEntryLast(ObjList<HWSlotParam>& list)
{
    const int last = list.count() - 1;
    for (int i = 0; i < last; ++i)
        if (list.at(i)->kind == HWSlotParam::PC_SC) {
            list.swapItems(i, last);
            return;
        }
}
