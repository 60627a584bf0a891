/*
 * Keeps compiled-in byte blocks in one mutex-guarded table and hands them out through the Win32
 * call chain. registerResource and the finders reduce types and names to text keys; a found HRSRC
 * is a pointer to the table's entry, which LoadResource passes through and LockResource and
 * SizeofResource read without locking. The bytes themselves are never copied.
 */
#include "platform/Resources.h"

#include "platform/LastError.h"
#include "platform/TextConv.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

struct ResourceEntry {
    const unsigned char* data;
    std::size_t size;
};

namespace {

struct ResourceTable {
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, std::unique_ptr<ResourceEntry>> entries;
};

ResourceTable& table()
{
    // Made on first use, so sources that register during static initialisation need no particular
    // order.
    static ResourceTable* instance = new ResourceTable; // lives for the whole run
    return *instance;
}

std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Integer ids and "#nnn" texts become "#nnn"; other texts their upper-case form.
std::string keyOf(LPCSTR text)
{
    // An id is a number in the pointer's place and must be caught before the text is read.
    if (IS_INTRESOURCE(text))
        return "#" + std::to_string(reinterpret_cast<std::uintptr_t>(text));
    std::string key(text);
    // Rewriting the number drops leading zeros: "#0130" and id 130 both become "#130".
    if (key.size() > 1 && key[0] == '#')
        return "#" + std::to_string(std::strtoul(key.c_str() + 1, nullptr, 10));
    return upper(key);
}

std::string keyOfW(LPCWSTR text)
{
    if (IS_INTRESOURCE(text))
        return "#" + std::to_string(reinterpret_cast<std::uintptr_t>(text));
    const std::string narrow = platform::wideToUtf8(std::wstring_view(text));
    return keyOf(narrow.c_str());
}

HRSRC find(const std::string& name, const std::string& type)
{
    ResourceTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The map's key is type first, name second.
    const auto it = t.entries.find({type, name});
    if (it == t.entries.end()) {
        SetLastError(1814); // the resource name cannot be found
        return nullptr;
    }
    // The entry has its own heap block, so its address survives other insertions; registering the
    // same key again destroys it.
    return it->second.get();
}

} // namespace

namespace platform {

void registerResource(const std::string& type, unsigned id, const unsigned char* data, std::size_t size)
{
    ResourceTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.entries[{upper(type), "#" + std::to_string(id)}] = std::make_unique<ResourceEntry>(ResourceEntry{data, size});
}

} // namespace platform

HRSRC FindResourceA(HMODULE, LPCSTR name, LPCSTR type)
{
    if (!name || !type)
        return nullptr;
    return find(keyOf(name), keyOf(type));
}

HRSRC FindResourceW(HMODULE, LPCWSTR name, LPCWSTR type)
{
    if (!name || !type)
        return nullptr;
    return find(keyOfW(name), keyOfW(type));
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) { return resource; }

LPVOID LockResource(HGLOBAL data)
{
    if (!data)
        return nullptr;
    return const_cast<unsigned char*>(static_cast<const ResourceEntry*>(data)->data);
}

DWORD SizeofResource(HMODULE, HRSRC resource) { return resource ? static_cast<DWORD>(resource->size) : 0; }
