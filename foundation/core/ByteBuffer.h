// ByteBuffer: the program's growable byte string, and ByteVec, the same buffer under the
// name used for values that are returned or passed by value.
//
// Every indexed access is bounds-tested; an index outside the buffer records the error,
// writes the error report file and aborts the process. Every allocation that follows from a
// size reserves growthReserve spare bytes. Emptying a buffer keeps a block below 1024 bytes
// and shrinks a larger one to growthReserve bytes. Copies are deep.
#pragma once

#include <cstddef>
#include <string>

#include "platform/Win32Types.h"

class ByteVec;

class ByteBuffer {
public:
    // Spare bytes added to every allocation that follows from a size.
    static constexpr int growthReserve = 100;

    ByteBuffer();
    // Copies n bytes (a negative n counts as 0) into storage of n + growthReserve.
    ByteBuffer(const BYTE* p, int n);
    // Copies the bytes into storage of size + growthReserve; the error flag starts at 0.
    ByteBuffer(const ByteBuffer& other);
    // Copies the error flag, the size and the bytes; capacity becomes size + growthReserve.
    ByteBuffer& operator=(const ByteBuffer& other);
    ~ByteBuffer();

    // Empties the buffer, then inserts all of the other's bytes.
    void assign(const ByteBuffer& other);
    // Exchanges every field with the other buffer.
    void swap(ByteBuffer& other);
    // All bytes as a ByteVec.
    ByteVec copy() const;
    // The bytes from pos to the end; empty for pos < 0 or pos >= size.
    ByteVec tail(int pos) const;
    // Makes the other buffer hold exactly these bytes.
    void copyTo(ByteBuffer& other) const;

    // Sets the size (negative counts as 0). Bytes added by growing are not set.
    void resize(int n);
    // Resizes and sets the bytes added beyond the old size to value.
    void resize(int n, BYTE value);
    // Sets the size without reallocating when n fits the capacity, else resize(n).
    void setSize(int n);
    void clear();

    int size() const { return sizeBuffer; }
    int capacity() const { return capacityBuffer; }
    bool isEmpty() const { return sizeBuffer == 0; }
    // The data pointer, unchecked (null while the capacity is 0).
    BYTE* data() { return buffer; }
    const BYTE* data() const { return buffer; }
    // 1 once a bounds check failed (just before the fatal stop).
    BYTE errorFlag() const { return error; }

    // Checked access. The unsigned forms fail at or beyond the size ("i=%d, sizeBuffer=%d"),
    // the signed forms also for a negative index ("i=%d"). Failures are fatal.
    BYTE& operator[](unsigned int i);
    BYTE& operator[](int i);
    BYTE& operator[](unsigned long i);
    BYTE& operator[](long i);
    const BYTE& operator[](unsigned int i) const;
    const BYTE& operator[](int i) const;
    const BYTE& operator[](unsigned long i) const;
    const BYTE& operator[](long i) const;
    BYTE& at(unsigned int i) { return (*this)[i]; }
    BYTE& at(int i) { return (*this)[i]; }
    BYTE& at(unsigned long i) { return (*this)[i]; }
    BYTE& at(long i) { return (*this)[i]; }
    const BYTE& at(unsigned int i) const { return (*this)[i]; }
    const BYTE& at(int i) const { return (*this)[i]; }
    const BYTE& at(unsigned long i) const { return (*this)[i]; }
    const BYTE& at(long i) const { return (*this)[i]; }

    // Pointer to position p; p == size is allowed (just past the data). Beyond that, and
    // for a negative p, it is fatal ("p=%d").
    BYTE* bufferPtr(unsigned int p);
    BYTE* bufferPtr(int p);
    BYTE* bufferPtr(unsigned long p);
    BYTE* bufferPtr(long p);
    const BYTE* bufferPtr(unsigned int p) const;
    const BYTE* bufferPtr(int p) const;
    const BYTE* bufferPtr(unsigned long p) const;
    const BYTE* bufferPtr(long p) const;

    // Adds one byte at the end.
    void append(BYTE b);

    // Inserts n bytes at pos (0 <= pos <= size; any other pos is fatal, "pos=%d,
    // sizeBuffer=%d"). n <= 0 does nothing. The other forms lead here.
    void insert(int pos, const BYTE* p, int n);
    void insert(int pos, BYTE b);
    // A terminated narrow text, without its terminator.
    void insert(int pos, const char* text);
    void insert(int pos, const ByteBuffer& other);
    void insert(int pos, const BYTE* first, const BYTE* last);
    // At a pointer into this buffer (data() .. data() + size()).
    void insert(BYTE* where, const BYTE* first, const BYTE* last);
    // n copies of value.
    void insert(int pos, int n, BYTE value);
    // Inserts at position 0.
    void prepend(const BYTE* p, int n);

    // Removes [from, to); from >= to does nothing, to is cut to the size, and a start at or
    // beyond the size with an end above it is fatal ("from=%d").
    void eraseUI(unsigned int from, unsigned int to);
    // Signed bounds: nothing when either is negative; otherwise eraseUI.
    void erase(int from, int to);
    // Removes the byte at i; nothing for a negative i; otherwise eraseUI(i, i + 1).
    void eraseAt(int i);

    // Sets every byte to value; an empty buffer is left alone.
    void fill(BYTE value);
    // Sets the bytes [from, to) to value; the range must lie inside the buffer.
    void fill(int from, int to, BYTE value);
    // Removes the zero bytes at the front, unless the buffer holds only zero bytes.
    void removeLeadingZeros();

    // Equal sizes and equal bytes.
    bool operator==(const ByteBuffer& other) const { return equals(other); }
    bool equals(const ByteBuffer& other) const;
    bool equals(const BYTE* p, int n) const;

    // Test hook: called right after each zeroing of wiping storage with the zeroed block and
    // its length in bytes.
    using WipeObserver = void (*)(const void* storage, std::size_t bytes);
    static void setWipeObserver(WipeObserver observer);

protected:
    // From now on every block this buffer gives up (reallocation, shrinking, clearing,
    // destruction) is overwritten with zeros first, by a zeroing the compiler cannot drop, and
    // the whole pages of a block of a page or more are kept out of core dumps.
    void enableWiping();
    bool isWiping() const { return wiping; }

private:
    // Records the message in the operation's scope, sets the error flag and stops.
    [[noreturn]] void failIndex(const char* scopeName, const char* message) const;
    void reallocate(int newCapacity, int keep);
    static void wipeBlock(BYTE* p, int n);
    void wipeRange(int from, int to);
    void releaseBlock(BYTE* p, int capacity);
    // Releases the current block and takes `fresh` (of `capacity` bytes) in its place.
    void adoptBlock(BYTE* fresh, int capacity);

    mutable BYTE error;
    BYTE dummy;
    bool wiping;
    BYTE* buffer;
    int sizeBuffer;
    int capacityBuffer;
};

class ByteVec : public ByteBuffer {
public:
    ByteVec() = default;
    // n bytes, not set.
    explicit ByteVec(int n);
    ByteVec(const BYTE* p, int n);
    ByteVec(const ByteVec& other) = default;
    ByteVec(const ByteBuffer& other) : ByteBuffer(other) {}

    // Resize to the other's size and copy the bytes.
    ByteVec& operator=(const ByteVec& other);
    ByteVec& operator=(const ByteBuffer& other);
    void assign(const BYTE* p, int n);
    void assign(const ByteBuffer& other);

    void append(BYTE b) { ByteBuffer::append(b); }
    void append(const BYTE* p, int n) { ByteBuffer::insert(size(), p, n); }
    void append(const ByteBuffer& other) { ByteBuffer::insert(size(), other); }
    using ByteBuffer::insert;
    void clear() { ByteBuffer::clear(); }

    BYTE* begin() { return data(); }
    BYTE* end() { return data() + size(); }
    const BYTE* begin() const { return data(); }
    const BYTE* end() const { return data() + size(); }
};

// Compares two buffers (equal sizes and bytes) in the trace scope "compareByteVec"; when
// that scope is traced it writes the sizes and the first differing index.
// A byte string for secrets (PIN blocks, keys, key material): a ByteVec whose storage is
// zeroed before every release, on reallocation, shrinking, clearing and destruction.
class SecretByteVec : public ByteVec {
public:
    SecretByteVec() { enableWiping(); }
    explicit SecretByteVec(int n) { enableWiping(); resize(n); }
    SecretByteVec(const BYTE* p, int n) { enableWiping(); ByteVec::assign(p, n); }
    SecretByteVec(const SecretByteVec& other) : SecretByteVec(other.data(), other.size()) {}
    explicit SecretByteVec(const ByteBuffer& other) : SecretByteVec(other.data(), other.size()) {}
    SecretByteVec& operator=(const SecretByteVec& other) { ByteVec::operator=(other); return *this; }
    SecretByteVec& operator=(const ByteBuffer& other) { ByteVec::operator=(other); return *this; }
};

bool compareByteVec(const ByteBuffer& a, const ByteBuffer& b);

// Reads a whole file untranslated. False (with the reason in the thread's error chain) for
// an empty path, a file that cannot be opened, or one that cannot be read completely; a
// file of 0 bytes gives an empty buffer.
bool readFile(ByteBuffer& out, const char* path);
bool readFile(ByteBuffer& out, const std::string& path);
// Writes a whole buffer untranslated; true when all bytes were written. An empty buffer
// leaves an empty file and gives false ("data is empty").
bool writeFile(const ByteBuffer& data, const char* path);
bool writeFile(const ByteBuffer& data, const std::string& path);

// Hex and bit texts; hex digits are upper case.
// The character for 0..15.
char hexDigit(int v);
// Two hex digits of the byte's low n bits (n = 8: the whole byte); out has 2 characters.
void byte2hex(BYTE b, int n, std::string& out);
// Every byte as two hex digits followed by one blank, the last byte included.
void bytes2hexString(const ByteBuffer& buffer, std::string& out);
std::string bytes2hexString(const ByteBuffer& buffer);
// The byte's low n bits (n <= 8) as '1'/'0', highest first, followed by a terminator:
// out must hold n + 1 characters.
void byte2bitString(int n, BYTE b, char* out);
// Every byte as 8 bit digits, highest bit first, bytes in order.
void bytes2bitString(const ByteBuffer& buffer, std::string& out);
std::string bytes2bitString(const ByteBuffer& buffer);
// The value of the byte's low n bits (the byte masked to n bits).
unsigned int lowBits(BYTE b, int n);
// The big-endian value of the bytes from pos to the end (0 when pos is at or beyond the
// size): the k-th byte from the end is shifted left by 8*k bits modulo 32.
void bytes2uint(const ByteBuffer& buffer, int pos, DWORD& out);
