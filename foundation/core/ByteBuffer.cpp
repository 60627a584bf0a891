#include "foundation/core/ByteBuffer.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "platform/LockedFiles.h"
#include "platform/PosixWrite.h"
#include "platform/ProgramFolder.h"
#include "platform/SecretMemory.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Shrinking to empty keeps a block below this length.
constexpr int kShrinkThreshold = 1024;

// Capacity for a size: size plus the growth reserve, or the allocator's failure.
int capacityFor(long long n)
{
    long long cap = n + ByteBuffer::growthReserve;
    if (cap > INT_MAX)
        throw std::bad_alloc();
    return static_cast<int>(cap);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Construction and assignment

ByteBuffer::ByteBuffer()
    : error(0), dummy(0xFF), wiping(false), buffer(nullptr), sizeBuffer(0), capacityBuffer(0)
{
}

ByteBuffer::ByteBuffer(const BYTE* p, int n) : ByteBuffer()
{
    if (n < 0)
        n = 0;
    capacityBuffer = capacityFor(n);
    buffer = new BYTE[capacityBuffer];
    if (n > 0)
        std::memcpy(buffer, p, n);
    sizeBuffer = n;
}

ByteBuffer::ByteBuffer(const ByteBuffer& other) : ByteBuffer(other.buffer, other.sizeBuffer)
{
}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other)
{
    if (this == &other)
        return *this;
    error = other.error;
    int cap = capacityFor(other.sizeBuffer);
    if (capacityBuffer != cap) {
        BYTE* fresh = new BYTE[cap];
        adoptBlock(fresh, cap);
    } else {
        wipeRange(0, sizeBuffer);
    }
    sizeBuffer = other.sizeBuffer;
    if (sizeBuffer > 0)
        std::memcpy(buffer, other.buffer, sizeBuffer);
    return *this;
}

ByteBuffer::~ByteBuffer()
{
    releaseBlock(buffer, capacityBuffer);
}

void ByteBuffer::assign(const ByteBuffer& other)
{
    // Emptying first would lose the bytes of a self-assignment.
    if (this == &other)
        return;
    clear();
    insert(0, other);
}

void ByteBuffer::swap(ByteBuffer& other)
{
    std::swap(error, other.error);
    std::swap(dummy, other.dummy);
    std::swap(buffer, other.buffer);
    std::swap(sizeBuffer, other.sizeBuffer);
    std::swap(capacityBuffer, other.capacityBuffer);
    // Secret bytes stay in wiping storage whichever object now holds them.
    if (wiping || other.wiping)
        wiping = other.wiping = true;
}

ByteVec ByteBuffer::copy() const
{
    return ByteVec(buffer, sizeBuffer);
}

ByteVec ByteBuffer::tail(int pos) const
{
    if (pos < 0 || pos >= sizeBuffer)
        return ByteVec();
    return ByteVec(buffer + pos, sizeBuffer - pos);
}

void ByteBuffer::copyTo(ByteBuffer& other) const
{
    if (&other == this)
        return;
    other.resize(sizeBuffer);
    if (sizeBuffer > 0)
        std::memcpy(other.buffer, buffer, sizeBuffer);
}

// ---------------------------------------------------------------------------------------
// Wiping storage

namespace {
ByteBuffer::WipeObserver g_byteWipeObserver = nullptr;
}

void ByteBuffer::setWipeObserver(WipeObserver observer) { g_byteWipeObserver = observer; }

void ByteBuffer::enableWiping()
{
    wiping = true;
    platform::excludeFromCoreDumps(buffer, static_cast<std::size_t>(capacityBuffer));
}

void ByteBuffer::wipeBlock(BYTE* p, int n)
{
    if (p == nullptr || n <= 0)
        return;
    explicit_bzero(p, static_cast<std::size_t>(n));
    if (g_byteWipeObserver)
        g_byteWipeObserver(p, static_cast<std::size_t>(n));
}

void ByteBuffer::wipeRange(int from, int to)
{
    if (wiping && buffer != nullptr && from < to)
        wipeBlock(buffer + from, to - from);
}

void ByteBuffer::releaseBlock(BYTE* p, int capacity)
{
    if (wiping) {
        wipeBlock(p, capacity);
        platform::includeInCoreDumps(p, static_cast<std::size_t>(capacity));
    }
    delete[] p;
}

void ByteBuffer::adoptBlock(BYTE* fresh, int capacity)
{
    releaseBlock(buffer, capacityBuffer);
    buffer = fresh;
    capacityBuffer = capacity;
    if (wiping)
        platform::excludeFromCoreDumps(buffer, static_cast<std::size_t>(capacityBuffer));
}

// ---------------------------------------------------------------------------------------
// Size

void ByteBuffer::reallocate(int newCapacity, int keep)
{
    BYTE* fresh = new BYTE[newCapacity];
    if (keep > 0)
        std::memcpy(fresh, buffer, keep);
    adoptBlock(fresh, newCapacity);
}

void ByteBuffer::resize(int n)
{
    if (n < 0)
        n = 0;
    if (n == 0) {
        if (sizeBuffer == 0)
            return;
        wipeRange(0, sizeBuffer);
        sizeBuffer = 0;
        if (capacityBuffer >= kShrinkThreshold)
            reallocate(growthReserve, 0);
        return;
    }
    if (n >= capacityBuffer) {
        reallocate(capacityFor(n), sizeBuffer < n ? sizeBuffer : n);
        sizeBuffer = n;
        return;
    }
    if (n < sizeBuffer)
        wipeRange(n, sizeBuffer);
    sizeBuffer = n;
}

void ByteBuffer::resize(int n, BYTE value)
{
    int old = sizeBuffer;
    resize(n);
    if (sizeBuffer > old)
        std::memset(buffer + old, value, sizeBuffer - old);
}

void ByteBuffer::setSize(int n)
{
    if (n >= 0 && n <= capacityBuffer) {
        if (n < sizeBuffer)
            wipeRange(n, sizeBuffer);
        sizeBuffer = n;
    } else
        resize(n);
}

void ByteBuffer::clear()
{
    resize(0);
}

// ---------------------------------------------------------------------------------------
// Checked access

void ByteBuffer::failIndex(const char* scopeName, const char* message) const
{
    CTX_SCOPE(scopeName);
    ctxError(ctx, "%s", message);
    error = 1;
    errorByteBuffer();
}

BYTE& ByteBuffer::operator[](unsigned int i)
{
    return const_cast<BYTE&>(static_cast<const ByteBuffer&>(*this)[i]);
}

BYTE& ByteBuffer::operator[](int i)
{
    return const_cast<BYTE&>(static_cast<const ByteBuffer&>(*this)[i]);
}

BYTE& ByteBuffer::operator[](unsigned long i)
{
    return const_cast<BYTE&>(static_cast<const ByteBuffer&>(*this)[i]);
}

BYTE& ByteBuffer::operator[](long i)
{
    return const_cast<BYTE&>(static_cast<const ByteBuffer&>(*this)[i]);
}

const BYTE& ByteBuffer::operator[](unsigned long i) const
{
    if (i >= static_cast<unsigned long>(sizeBuffer)) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "i=%d, sizeBuffer=%d", static_cast<int>(i), sizeBuffer);
        failIndex("ByteBuffer::operator[]", msg);
    }
    return buffer[i];
}

const BYTE& ByteBuffer::operator[](unsigned int i) const
{
    return (*this)[static_cast<unsigned long>(i)];
}

const BYTE& ByteBuffer::operator[](long i) const
{
    if (i < 0 || i >= sizeBuffer) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "i=%d", static_cast<int>(i));
        failIndex("ByteBuffer::operator[]", msg);
    }
    return buffer[i];
}

const BYTE& ByteBuffer::operator[](int i) const
{
    return (*this)[static_cast<long>(i)];
}

const BYTE* ByteBuffer::bufferPtr(long p) const
{
    if (p < 0 || p > sizeBuffer) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "p=%d", static_cast<int>(p));
        failIndex("ByteBuffer::bufferPtr", msg);
    }
    return buffer + p;
}

const BYTE* ByteBuffer::bufferPtr(unsigned long p) const
{
    if (p > static_cast<unsigned long>(sizeBuffer)) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "p=%d", static_cast<int>(p));
        failIndex("ByteBuffer::bufferPtr", msg);
    }
    return buffer + p;
}

const BYTE* ByteBuffer::bufferPtr(unsigned int p) const
{
    return bufferPtr(static_cast<unsigned long>(p));
}

const BYTE* ByteBuffer::bufferPtr(int p) const
{
    return bufferPtr(static_cast<long>(p));
}

BYTE* ByteBuffer::bufferPtr(unsigned int p)
{
    return const_cast<BYTE*>(static_cast<const ByteBuffer&>(*this).bufferPtr(p));
}

BYTE* ByteBuffer::bufferPtr(int p)
{
    return const_cast<BYTE*>(static_cast<const ByteBuffer&>(*this).bufferPtr(p));
}

BYTE* ByteBuffer::bufferPtr(unsigned long p)
{
    return const_cast<BYTE*>(static_cast<const ByteBuffer&>(*this).bufferPtr(p));
}

BYTE* ByteBuffer::bufferPtr(long p)
{
    return const_cast<BYTE*>(static_cast<const ByteBuffer&>(*this).bufferPtr(p));
}

// ---------------------------------------------------------------------------------------
// Editing

void ByteBuffer::append(BYTE b)
{
    if (sizeBuffer == capacityBuffer)
        reallocate(capacityFor(static_cast<long long>(sizeBuffer) + 1), sizeBuffer);
    buffer[sizeBuffer++] = b;
}

void ByteBuffer::insert(int pos, const BYTE* p, int n)
{
    if (n <= 0 || p == nullptr)
        return;
    if (static_cast<unsigned int>(pos) > static_cast<unsigned int>(sizeBuffer)) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "pos=%d, sizeBuffer=%d", pos, sizeBuffer);
        failIndex("ByteBuffer::insert", msg);
    }
    if (pos == sizeBuffer && static_cast<long long>(capacityBuffer) >= static_cast<long long>(pos) + n) {
        std::memmove(buffer + pos, p, n);
        sizeBuffer += n;
        return;
    }
    // The source may lie inside this buffer: copy from the old block before freeing it.
    int cap = capacityFor(static_cast<long long>(sizeBuffer) + n);
    BYTE* fresh = new BYTE[cap];
    if (pos > 0)
        std::memcpy(fresh, buffer, pos);
    std::memcpy(fresh + pos, p, n);
    if (sizeBuffer > pos)
        std::memcpy(fresh + pos + n, buffer + pos, sizeBuffer - pos);
    adoptBlock(fresh, cap);
    sizeBuffer += n;
}

void ByteBuffer::insert(int pos, BYTE b)
{
    insert(pos, &b, 1);
}

void ByteBuffer::insert(int pos, const char* text)
{
    if (text == nullptr)
        return;
    insert(pos, reinterpret_cast<const BYTE*>(text), static_cast<int>(std::strlen(text)));
}

void ByteBuffer::insert(int pos, const ByteBuffer& other)
{
    insert(pos, other.buffer, other.sizeBuffer);
}

void ByteBuffer::insert(int pos, const BYTE* first, const BYTE* last)
{
    if (first == nullptr || last <= first)
        return;
    insert(pos, first, static_cast<int>(last - first));
}

void ByteBuffer::insert(BYTE* where, const BYTE* first, const BYTE* last)
{
    long long offset = static_cast<long long>(reinterpret_cast<std::intptr_t>(where)) -
                       static_cast<long long>(reinterpret_cast<std::intptr_t>(buffer));
    int pos = (offset < 0 || offset > sizeBuffer) ? -1 : static_cast<int>(offset);
    if (pos < 0 && first != nullptr && last > first) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "pos=%d, sizeBuffer=%d", static_cast<int>(offset), sizeBuffer);
        failIndex("ByteBuffer::insert", msg);
    }
    insert(pos, first, last);
}

void ByteBuffer::insert(int pos, int n, BYTE value)
{
    if (n <= 0)
        return;
    BYTE* run = new BYTE[n];
    std::memset(run, value, n);
    insert(pos, run, n);
    if (wiping)
        wipeBlock(run, n);
    delete[] run;
}

void ByteBuffer::prepend(const BYTE* p, int n)
{
    insert(0, p, n);
}

void ByteBuffer::eraseUI(unsigned int from, unsigned int to)
{
    if (from >= to)
        return;
    unsigned int size = static_cast<unsigned int>(sizeBuffer);
    if (to == size) {
        resize(static_cast<int>(from));
        return;
    }
    if (from < size) {
        if (to > size)
            to = size;
        int newSize = sizeBuffer - static_cast<int>(to - from);
        int cap = capacityFor(newSize);
        BYTE* fresh = new BYTE[cap];
        if (from > 0)
            std::memcpy(fresh, buffer, from);
        if (size > to)
            std::memcpy(fresh + from, buffer + to, size - to);
        adoptBlock(fresh, cap);
        sizeBuffer = newSize;
        return;
    }
    char msg[64];
    std::snprintf(msg, sizeof msg, "from=%d", static_cast<int>(from));
    failIndex("ByteBuffer::eraseUI", msg);
}

void ByteBuffer::erase(int from, int to)
{
    if (from < 0 || to < 0)
        return;
    eraseUI(static_cast<unsigned int>(from), static_cast<unsigned int>(to));
}

void ByteBuffer::eraseAt(int i)
{
    if (i < 0)
        return;
    eraseUI(static_cast<unsigned int>(i), static_cast<unsigned int>(i) + 1);
}

void ByteBuffer::fill(BYTE value)
{
    if (sizeBuffer == 0)
        return;
    std::memset(buffer, value, sizeBuffer);
}

void ByteBuffer::fill(int from, int to, BYTE value)
{
    if (sizeBuffer == 0 || from >= to)
        return;
    // Both ends are checked like any other position of the buffer.
    BYTE* first = bufferPtr(from);
    bufferPtr(to);
    std::memset(first, value, to - from);
}

void ByteBuffer::removeLeadingZeros()
{
    int zeros = 0;
    while (zeros < sizeBuffer && buffer[zeros] == 0)
        ++zeros;
    if (zeros == 0 || zeros == sizeBuffer)
        return;
    eraseUI(0, static_cast<unsigned int>(zeros));
}

bool ByteBuffer::equals(const ByteBuffer& other) const
{
    return equals(other.buffer, other.sizeBuffer);
}

bool ByteBuffer::equals(const BYTE* p, int n) const
{
    if (n != sizeBuffer)
        return false;
    return n == 0 || std::memcmp(buffer, p, n) == 0;
}

// ---------------------------------------------------------------------------------------
// ByteVec

ByteVec::ByteVec(int n)
{
    resize(n);
}

ByteVec::ByteVec(const BYTE* p, int n) : ByteBuffer(p, n)
{
}

ByteVec& ByteVec::operator=(const ByteVec& other)
{
    return *this = static_cast<const ByteBuffer&>(other);
}

ByteVec& ByteVec::operator=(const ByteBuffer& other)
{
    if (this != &other)
        assign(other.data(), other.size());
    return *this;
}

void ByteVec::assign(const BYTE* p, int n)
{
    if (n < 0)
        n = 0;
    if (n > 0 && p >= data() && p < data() + size()) {
        // The source lies inside this buffer, which the resize may move.
        ByteVec copy;
        if (isWiping())
            copy.enableWiping();
        copy.ByteBuffer::insert(0, p, n);
        assign(copy.data(), n);
        return;
    }
    resize(n);
    if (n > 0)
        std::memcpy(data(), p, n);
}

void ByteVec::assign(const ByteBuffer& other)
{
    if (this != &other)
        assign(other.data(), other.size());
}

// ---------------------------------------------------------------------------------------
// Comparison

bool compareByteVec(const ByteBuffer& a, const ByteBuffer& b)
{
    CTX_SCOPE("compareByteVec");
    bool equal = a.equals(b);
    if (!ctxIsTraced(ctx))
        return equal;

    static const std::string separator(64, '-');
    ctxPrintf(ctx, "%s", separator.c_str());
    ctxPrintf(ctx, "ByteVec size (%d/%d)", a.size(), b.size());
    ctxPrintf(ctx, "%s", separator.c_str());
    int shorter = a.size() < b.size() ? a.size() : b.size();
    for (int i = 0; i < shorter; ++i) {
        if (a.data()[i] != b.data()[i]) {
            ctxPrintf(ctx, "(b1[%d]=%i) != (b2[%d]=%i)", i, a.data()[i], i, b.data()[i]);
            break;
        }
    }
    ctxPrintf(ctx, "%s", separator.c_str());
    return equal;
}

// ---------------------------------------------------------------------------------------
// Files

bool readFile(ByteBuffer& out, const char* path)
{
    CTX_SCOPE("readFile");
    if (path == nullptr || *path == 0) {
        ctxError(ctx, "No pathname specified!");
        return false;
    }
    std::FILE* f = platform::openFileStream(path, "rb");
    if (f == nullptr) {
        ctxError(ctx, "Could not open %s!", path);
        return false;
    }
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        length = std::ftell(f);
    // Positions and sizes are 32-bit.
    if (length < 0 || length > INT_MAX - ByteBuffer::growthReserve) {
        std::fclose(f);
        out.clear();
        ctxError(ctx, "Could not read %s!", path);
        return false;
    }
    if (length == 0) {
        std::fclose(f);
        out.clear();
        return true;
    }
    bool complete = false;
    if (std::fseek(f, 0, SEEK_SET) == 0) {
        out.resize(static_cast<int>(length));
        complete = std::fread(out.data(), 1, static_cast<size_t>(length), f) == static_cast<size_t>(length);
    }
    std::fclose(f);
    if (!complete) {
        // Half a file is no file: hand out nothing.
        out.clear();
        ctxError(ctx, "Could not read %s!", path);
        return false;
    }
    return true;
}

bool readFile(ByteBuffer& out, const std::string& path)
{
    return readFile(out, path.c_str());
}

namespace {

std::string temporarySibling(const std::string& target)
{
    static std::atomic<unsigned int> counter{0};
    return target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

} // namespace

// The bytes go to a temporary file beside the target, which is flushed and then renamed
// over it, so a crash or a full disk never leaves a half-written file in place of a good
// one. Where no file can be created beside the target, or the target is not a regular
// file, the target is written directly.
bool writeFile(const ByteBuffer& data, const char* path)
{
    CTX_SCOPE("writeFile");
    if (path == nullptr || *path == 0) {
        ctxError(ctx, "no pathname specified");
        return false;
    }

    // A link of the holder's is written through by replaceFile, by the rule that judges it on
    // its descriptor; the path is never resolved beforehand by its text.
    const std::string target = path;
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    const auto bytes = static_cast<std::size_t>(data.size());
    const auto empty = [&] {
        ctxError(ctx, "data is empty");
        return false;
    };

    // Only a regular file is replaced; a device or a pipe is written as it is.
    if (!existed || S_ISREG(old.st_mode)) {
        platform::ReplaceRule rule;
        rule.temporaryName = [](const std::string& file, unsigned) { return temporarySibling(file); };
        rule.mode = [](const struct stat* before) -> std::optional<mode_t> {
            if (before == nullptr)
                return std::nullopt;
            return before->st_mode & 07777;
        };
        const platform::ReplaceResult result = platform::replaceFile(target, rule, data.data(), bytes);
        if (result && bytes == 0)
            return empty();
        if (result || std::string(result.step) != "create") {
            if (!result)
                ctxError(ctx, "fwrite(%s, %d,..) failed", path, data.size());
            else if (ctxIsTraced(ctx))
                ctxPrintf(ctx, "Wrote %d bytes to file %s. Caller %s", data.size(), path, ctxCallPath(ctx));
            return static_cast<bool>(result);
        }
    }
    const int fd = platform::openFileAt(AT_FDCWD, target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        ctxError(ctx, "fopen(%s,..) failed", path);
        return false;
    }
    if (bytes == 0) {
        ::close(fd);
        return empty();
    }
    bool ok = platform::writeAll(fd, data.data(), bytes);
    if (::close(fd) != 0)
        ok = false;
    if (!ok)
        ctxError(ctx, "fwrite(%s, %d,..) failed", path, data.size());

    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "Wrote %d bytes to file %s. Caller %s", data.size(), path, ctxCallPath(ctx));
    return ok;
}

bool writeFile(const ByteBuffer& data, const std::string& path)
{
    return writeFile(data, path.c_str());
}

// ---------------------------------------------------------------------------------------
// Hex and bit texts

char hexDigit(int v)
{
    return static_cast<char>(v <= 9 ? '0' + v : 'A' + (v - 10));
}

unsigned int lowBits(BYTE b, int n)
{
    unsigned int v = 0;
    for (int bit = n - 1; bit >= 0; --bit)
        v = (v << 1) | ((b >> bit) & 1u);
    return v;
}

void byte2hex(BYTE b, int n, std::string& out)
{
    unsigned int v = lowBits(b, n);
    out.resize(2);
    out[0] = hexDigit(static_cast<int>((v >> 4) & 0x0F));
    out[1] = hexDigit(static_cast<int>(v & 0x0F));
}

void bytes2hexString(const ByteBuffer& buffer, std::string& out)
{
    out.clear();
    out.reserve(static_cast<size_t>(buffer.size()) * 3);
    for (int i = 0; i < buffer.size(); ++i) {
        BYTE b = buffer.data()[i];
        out += hexDigit(b >> 4);
        out += hexDigit(b & 0x0F);
        out += ' ';
    }
}

std::string bytes2hexString(const ByteBuffer& buffer)
{
    std::string out;
    bytes2hexString(buffer, out);
    return out;
}

void byte2bitString(int n, BYTE b, char* out)
{
    int k = 0;
    for (int bit = n - 1; bit >= 0; --bit)
        out[k++] = ((b >> bit) & 1) ? '1' : '0';
    out[k] = 0;
}

void bytes2bitString(const ByteBuffer& buffer, std::string& out)
{
    out.clear();
    out.reserve(static_cast<size_t>(buffer.size()) * 8);
    char bits[9];
    for (int i = 0; i < buffer.size(); ++i) {
        byte2bitString(8, buffer.data()[i], bits);
        out += bits;
    }
}

std::string bytes2bitString(const ByteBuffer& buffer)
{
    std::string out;
    bytes2bitString(buffer, out);
    return out;
}

void bytes2uint(const ByteBuffer& buffer, int pos, DWORD& out)
{
    out = 0;
    if (pos < 0 || pos >= buffer.size())
        return;
    int last = buffer.size() - 1;
    for (int i = pos; i <= last; ++i) {
        unsigned int shift = (8u * static_cast<unsigned int>(last - i)) % 32u;
        out |= static_cast<DWORD>(buffer.data()[i]) << shift;
    }
}
