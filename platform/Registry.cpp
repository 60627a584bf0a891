/*
 * Answers Win32-style registry reads from text files. Opening a key picks the hive file for the
 * root, parses it once and gathers the values of the wanted section in a heap-allocated
 * RegistryKey; queries then work on that snapshot, so a later edit of the file shows up only after
 * another open. The wide entry points convert their texts to UTF-8 and share the narrow code. A
 * key opened successfully must be handed to RegCloseKey, which frees it.
 */
#include "platform/Registry.h"

#include "platform/LastError.h"
#include "platform/Locations.h"
#include "platform/ProgramFolder.h"
#include "platform/TextConv.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include <unistd.h>

// Strings are held without a terminating zero, which queryValue adds; a REG_DWORD holds the
// number's own bytes in host order.
struct RegistryKey {
    // Value name (lower case) → (type, raw bytes).
    std::map<std::string, std::pair<DWORD, std::string>> values;
};

namespace {

// Section headers and requested paths both pass through here, so they can be compared as plain
// strings: "/SOFTWARE/Palvorin/" becomes "software\palvorin". Repeated separators inside the path
// are not collapsed.
std::string normaliseKey(std::string key)
{
    std::replace(key.begin(), key.end(), '/', '\\');
    while (!key.empty() && key.back() == '\\')
        key.pop_back();
    while (!key.empty() && key.front() == '\\')
        key.erase(key.begin());
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

std::string trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The root constants are fixed numbers cast to pointers, not objects; they must be turned away
// before a key is dereferenced or deleted.
bool isRoot(HKEY key) { return key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE; }

// A hive is a few lines; what is longer is read no further.
constexpr std::size_t MAX_HIVE_SIZE = 1u << 20;

} // namespace

namespace platform {

std::string registryHiveFile(HKEY root)
{
    if (root == HKEY_LOCAL_MACHINE) {
        const char* file = std::getenv("PALVORIN_REGISTRY_HKLM");
        return (file && *file) ? file : "/etc/palvorin/registry.ini";
    }
    if (root == HKEY_CURRENT_USER) {
        const char* file = std::getenv("PALVORIN_REGISTRY_HKCU");
        return (file && *file) ? file : userDataDir() + "/Palvorin/registry.ini";
    }
    return {};
}

} // namespace platform

LONG RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD, REGSAM, PHKEY result)
{
    if (!result || !isRoot(root) || !subKey)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // The hive is read by the rule of the program's files (platform/ProgramFolder.h): it names
    // the installation folder and so the files the program takes from there.
    // A refused hive is told by the checked open; its values' defaults apply meanwhile.
    std::string why;
    const int fd = platform::openCheckedFile(platform::registryHiveFile(root), why, platform::RefusedContent::registry);
    if (fd < 0)
        return ERROR_FILE_NOT_FOUND;
    std::string text;
    const bool read = platform::readUpTo(fd, MAX_HIVE_SIZE, text);
    ::close(fd);
    if (!read)
        return ERROR_FILE_NOT_FOUND;
    std::istringstream in(text);
    const std::string wanted = normaliseKey(subKey);
    bool inKey = false;
    bool found = false;
    auto* key = new RegistryKey;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            // Each header switches collection on or off, so a section that appears twice is
            // merged, the later value winning for a repeated name.
            inKey = normaliseKey(line.substr(1, line.size() - 2)) == wanted;
            // Remembers the match after another section begins, so a key with no values still
            // opens.
            found = found || inKey;
            continue;
        }
        if (!inKey)
            continue;
        // The first '=' splits the line, so a value may contain more of them: "a=b=c" gives the
        // name "a" and the value "b=c".
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // '@' stands for the key's unnamed value, which a query asks for with a null or empty
        // name.
        if (name == "@")
            name.clear();
        // The prefix is tested before quotes are removed, so a quoted "dword:5" stays a string.
        // The digits are hexadecimal: 0000000a gives 10, and text that starts with no hex digit
        // gives 0.
        if (value.rfind("dword:", 0) == 0) {
            const DWORD number = static_cast<DWORD>(std::strtoul(value.c_str() + 6, nullptr, 16));
            key->values[name] = {REG_DWORD, std::string(reinterpret_cast<const char*>(&number), sizeof number)};
        } else {
            // Quotes keep blanks that trim would otherwise cut from the ends of a string.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            key->values[name] = {REG_SZ, value};
        }
    }
    if (!found) {
        delete key;
        return ERROR_FILE_NOT_FOUND;
    }
    *result = key;
    return ERROR_SUCCESS;
}

LONG RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result)
{
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    return RegOpenKeyExA(root, platform::wideToUtf8(std::wstring_view(subKey)).c_str(), options, access, result);
}

namespace {

// Builds the full reply first, then applies the size protocol: a size pointer without a buffer
// receives the size needed, a buffer that is too small gives ERROR_MORE_DATA and the size, and
// with neither pointer the call just tests that the value exists.
LONG queryValue(HKEY key, const std::string& name, LPDWORD type, LPBYTE data, LPDWORD dataSize, bool wide)
{
    if (!key || isRoot(key))
        return ERROR_INVALID_PARAMETER;
    std::string lowerName = name;
    std::transform(lowerName.begin(), lowerName.end(), lowerName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto it = key->values.find(lowerName);
    if (it == key->values.end())
        return ERROR_FILE_NOT_FOUND;
    const DWORD valueType = it->second.first;
    std::string bytes = it->second.second;
    if (valueType == REG_SZ) {
        if (wide) {
            // The size counts bytes, not characters: with a four-byte wchar_t, "ab" and its zero
            // need 12.
            const std::wstring units = platform::utf8ToWide(bytes) + L'\0';
            bytes.assign(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(wchar_t));
        } else {
            bytes.push_back('\0');
        }
    }
    if (type)
        *type = valueType;
    if (!dataSize)
        return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    const DWORD needed = static_cast<DWORD>(bytes.size());
    if (data && *dataSize < needed) {
        *dataSize = needed;
        return ERROR_MORE_DATA;
    }
    if (data)
        std::memcpy(data, bytes.data(), bytes.size());
    *dataSize = needed;
    return ERROR_SUCCESS;
}

} // namespace

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    return queryValue(key, name ? name : "", type, data, dataSize, false);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    return queryValue(key, name ? platform::wideToUtf8(std::wstring_view(name)) : std::string(), type, data,
                      dataSize, true);
}

LONG RegCloseKey(HKEY key)
{
    if (!key || isRoot(key))
        return ERROR_INVALID_PARAMETER;
    delete key;
    return ERROR_SUCCESS;
}
