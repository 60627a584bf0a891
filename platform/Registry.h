// A small file-backed stand-in for the registry, read with the key paths and value names
// the code asks for. Each hive is an INI-like UTF-8 file:
//
//   [SOFTWARE\Palvorin]
//   InstallPath=/opt/palvorin
//   Retries=dword:0000000a
//
// Key paths compare case-insensitively and accept '/' for '\'. The local machine hive is
// $PALVORIN_REGISTRY_HKLM (default /etc/palvorin/registry.ini), the current user's is
// $PALVORIN_REGISTRY_HKCU (default <user application data>/Palvorin/registry.ini). A hive is
// read by the rule of the program's files (platform/ProgramFolder.h); one that is refused
// counts as missing.
#pragma once

#include "platform/Win32Types.h"

#include <string>

struct RegistryKey;
using HKEY = RegistryKey*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))

#define KEY_QUERY_VALUE 0x0001u
#define KEY_READ 0x20019u
#define KEY_WOW64_32KEY 0x0200u
#define KEY_WOW64_64KEY 0x0100u

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u

LONG RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
// Strings come back with their terminating zero (narrow: bytes; wide: wchar_t units).
LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LONG RegCloseKey(HKEY key);

namespace platform {

// The file that backs a root key.
std::string registryHiveFile(HKEY root);

} // namespace platform
