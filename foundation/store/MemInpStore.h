// Sequential input streams: InpStore, the abstract stream, and MemInpStore, a stream over its
// own copy of a byte buffer (used to parse the inflated message catalogs).
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "platform/Win32Types.h"

class InpStore {
public:
    virtual ~InpStore();

    virtual bool hasError() = 0;
    virtual bool atEnd() = 0;
    // Moves the position back by count bytes (unchecked); returns count.
    virtual unsigned unread(unsigned count) = 0;
    // Reads count bytes into dest: 1 when all were there; otherwise sets the error flag,
    // copies what is left, keeps the position and returns the number of bytes left.
    virtual unsigned read(void* dest, unsigned count) = 0;
    // The next byte; at the end it sets the error flag, leaves `c` unchanged and gives false.
    virtual bool getChar(char& c) = 0;

    // 4 or 2 bytes, least significant first. After a short read the value is undefined and
    // hasError tells.
    DWORD readU32();
    WORD readU16();
};

class MemInpStore : public InpStore {
public:
    explicit MemInpStore(const ByteBuffer& bytes);
    // Takes the bytes over instead of copying them; the argument is left empty.
    explicit MemInpStore(ByteBuffer&& bytes);
    ~MemInpStore() override;

    bool hasError() override { return error; }
    bool atEnd() override;
    unsigned unread(unsigned count) override;
    unsigned read(void* dest, unsigned count) override;
    bool getChar(char& c) override;

    unsigned getPosition() const { return position; }

private:
    unsigned remaining() const;

    ByteVec bytes;
    unsigned position = 0;
    bool error = false;
};
