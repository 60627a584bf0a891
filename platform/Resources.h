// The program's compiled-in resources, found by (type, id) in the Win32 shape.
// Resource files are embedded by CMake (palvorin_embed_resources in cmake/Palvorin.cmake),
// whose generated sources register each one here before main runs.
#pragma once

#include "platform/Win32Types.h"

#include <cstdint>
#include <string>

struct ResourceEntry;
using HRSRC = const ResourceEntry*;
using HGLOBAL = const void*;

// An integer id travels in a name pointer, as on Win32.
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define IS_INTRESOURCE(p) ((reinterpret_cast<std::uintptr_t>(p) >> 16) == 0)
#define RT_RCDATA MAKEINTRESOURCEA(10)

// Finds a resource by name (an integer id or a text, "#130" being the same as id 130) and
// type (a text such as "LANGUAGE", or an integer type). The module is ignored: there is one.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);

namespace platform {

// Registers the bytes of one resource; they must live for the whole run. Types compare
// case-insensitively. Registering the same (type, id) again replaces the entry.
void registerResource(const std::string& type, unsigned id, const unsigned char* data, std::size_t size);

} // namespace platform
