/*
 * Reads a byte buffer from front to back through one position that block reads and
 * single-character reads share. The integer readers sit in the base class and rely only on the
 * virtual read. Running short sets an error flag that nothing here resets, so one check after a
 * series of reads covers the whole series.
 */
#include "foundation/store/MemInpStore.h"

#include <cstdint>
#include <cstring>

InpStore::~InpStore() = default;

DWORD InpStore::readU32()
{
    BYTE b[4] = {};
    read(b, 4);
    // Built by shifts, so the machine's byte order does not matter: 01 02 00 00 gives 513.
    return DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24;
}

WORD InpStore::readU16()
{
    BYTE b[2] = {};
    read(b, 2);
    return static_cast<WORD>(b[0] | b[1] << 8);
}

MemInpStore::MemInpStore(const ByteBuffer& data) : bytes(data) {}

MemInpStore::MemInpStore(ByteBuffer&& data)
{
    bytes.swap(data);
}

MemInpStore::~MemInpStore() = default;

unsigned MemInpStore::remaining() const
{
    const unsigned size = static_cast<unsigned>(bytes.size());
    // Gives 0 rather than a wrapped difference when the position lies beyond the size.
    return position < size ? size - position : 0;
}

bool MemInpStore::atEnd()
{
    return position >= static_cast<unsigned>(bytes.size());
}

unsigned MemInpStore::unread(unsigned count)
{
    position -= count;
    return count;
}

unsigned MemInpStore::read(void* dest, unsigned count)
{
    const unsigned left = remaining();
    if (count <= left) {
        if (count)
            std::memcpy(dest, bytes.data() + position, count);
        position += count;
        return 1;
    }
    error = true;
    if (left)
        std::memcpy(dest, bytes.data() + position, left);
    return left;
}

bool MemInpStore::getChar(char& c)
{
    if (remaining() == 0) {
        error = true;
        return false;
    }
    c = static_cast<char>(bytes.data()[position++]);
    return true;
}
