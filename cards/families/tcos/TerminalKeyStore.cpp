/*
 * Finds, checks and decodes the file with the terminal's keys and certificates. Control runs from
 * read (which path) through readFile (may this file be used) to parse (does it have the exact
 * format), and the first failure ends the chain. Each stage empties the output before it starts
 * and a failure leaves it empty, so a caller sees either complete material or none. The reason for
 * a refusal travels as text and is traced in one place.
 */
#include "cards/families/tcos/TerminalKeyStore.h"

#include "foundation/files/IniDictionary.h"
#include "foundation/files/TraceIni.h"
#include "foundation/threads/CwlThInvocation.h"
#include "platform/LockedFiles.h"
#include "platform/Refusals.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr BYTE tagSequence = 0x30;
constexpr BYTE tagInteger = 0x02;
constexpr BYTE tagOctetString = 0x04;
constexpr int storeVersion = 1;

// Reads DER headers over a buffer, every read bounds-checked.
class DerReader {
public:
    // Covers the half-open range from..to. The buffer is held by reference and must outlive the
    // reader.
    DerReader(const ByteBuffer& bytes, int from, int to) : bytes(bytes), pos(from), end(to) {}

    // Tag and definite length (short form, or 81 / 82 with one or two bytes); the value's
    // position and length. False when the header or the value runs past the end.
    bool next(BYTE expectedTag, int& valuePos, int& valueLength)
    {
        // Tag and first length byte must both be present before either is looked at.
        if (end - pos < 2 || bytes[pos] != expectedTag)
            return false;
        int length = bytes[pos + 1];
        int header = 2;
        // Example: 04 81 C4 has one extra length byte, so the length becomes 0xC4 = 196 and the
        // header 3 bytes. 80 (indefinite length) and 83 upwards end in the refusal below.
        if (length == 0x81 || length == 0x82) {
            const int count = length & 0x7F;
            if (end - pos < 2 + count)
                return false;
            length = 0;
            for (int i = 0; i < count; ++i)
                length = length << 8 | bytes[pos + 2 + i];
            header += count;
        } else if (length > 0x7F) {
            return false;
        }
        // Compared by subtraction, so a large length cannot overflow the sum. The header is known
        // to fit, so the right side is not negative.
        if (length > end - pos - header)
            return false;
        valuePos = pos + header;
        valueLength = length;
        // The position moves only on success; a failed call leaves the reader where it was.
        pos = valuePos + length;
        return true;
    }

    bool atEnd() const { return pos == end; }

private:
    const ByteBuffer& bytes;
    int pos;
    int end;
};

// Demands the exact length, and changes out only when tag and length both match.
bool readOctets(DerReader& reader, const ByteBuffer& bytes, int length, SecretByteVec& out)
{
    int valuePos = 0;
    int valueLength = 0;
    if (!reader.next(tagOctetString, valuePos, valueLength) || valueLength != length)
        return false;
    out.assign(bytes.data() + valuePos, valueLength);
    return true;
}

// The path as every refusal trace shows it: a line break or a control character in it can
// neither break the trace's line nor forge one.
void refuse(CwlInvocation* scope, const std::string& path, const std::string& why)
{
    traceMessage(scope, "terminal key store refused: %s (%s)", platform::shownPath(path).c_str(),
                 platform::shownPath(why).c_str());
}

} // namespace

void TerminalKeyMaterial::clear()
{
    a.clear();
    b.clear();
    p.clear();
    q.clear();
    caCertificate.clear();
    terminalCertificate.clear();
}

std::string TerminalKeyStore::configuredPath()
{
    // A variable that is set but empty still wins: the INI is not consulted and read reports that
    // no store is configured.
    if (const char* fromEnvironment = std::getenv(environmentVariable))
        return fromEnvironment;
    std::string ini;
    std::string text;
    if (!readProgramIni(ini, text))
        return {};
    IniDictionary dictionary(ini.c_str(), text);
    const char* value = dictionary.get(iniSection, iniKey, "");
    return value != nullptr ? value : "";
}

bool TerminalKeyStore::read(CwlInvocation* scope, TerminalKeyMaterial& out)
{
    out.clear();
    const std::string path = configuredPath();
    if (path.empty()) {
        traceMessage(scope, "no terminal key store configured");
        return false;
    }
    return readFile(scope, path, out);
}

bool TerminalKeyStore::readFile(CwlInvocation* scope, const std::string& path, TerminalKeyMaterial& out)
{
    out.clear();
    if (path.empty() || path.front() != '/') {
        refuse(scope, path, "not an absolute path");
        return false;
    }
    // Non-blocking, so that a FIFO or a device in its place cannot stall the open.
    const int fd = platform::openFileAt(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        refuse(scope, path, std::strerror(errno));
        return false;
    }
    // The checks use the open descriptor, not the path, so they hold for the very file that is
    // read even if the path is replaced meanwhile. An empty why means "accepted so far" from here
    // to the end.
    struct stat info {};
    std::string why;
    if (::fstat(fd, &info) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        why = "not a regular file";
    else if (info.st_uid != ::geteuid())
        why = "not owned by the user";
    else if ((info.st_mode & 077) != 0)
        why = "open to group or others, must be mode 0600";
    else if (info.st_size > maxFileSize)
        why = "larger than 4096 bytes";
    SecretByteVec bytes;
    if (why.empty()) {
        bytes.resize(static_cast<int>(info.st_size));
        int done = 0;
        // A read may deliver less than asked, so the loop goes on until the size from fstat is
        // reached; an interrupted read is repeated. End of file before that means the file shrank.
        // An empty file skips the loop and is refused by parse.
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                why = n < 0 ? std::strerror(errno) : "shorter than its size";
                break;
            }
            done += static_cast<int>(n);
        }
    }
    ::close(fd);
    if (why.empty() && !parse(bytes, out, why))
        out.clear();
    if (!why.empty()) {
        refuse(scope, path, why);
        return false;
    }
    return true;
}

bool TerminalKeyStore::parse(const ByteBuffer& bytes, TerminalKeyMaterial& out, std::string& why)
{
    out.clear();
    why.clear();
    DerReader outer(bytes, 0, bytes.size());
    int contentPos = 0;
    int contentLength = 0;
    // With shortest lengths the content is 3 bytes of version, 4 × 66 of components, 199 and 198
    // of certificates: 664 = 0x0298. The file then starts 30 82 02 98 and has 668 bytes.
    if (!outer.next(tagSequence, contentPos, contentLength) || !outer.atEnd()) {
        why = "not one DER sequence";
        return false;
    }
    DerReader reader(bytes, contentPos, contentPos + contentLength);
    int versionPos = 0;
    int versionLength = 0;
    // The version must be the three bytes 02 01 01.
    if (!reader.next(tagInteger, versionPos, versionLength) || versionLength != 1 ||
        bytes[versionPos] != storeVersion) {
        why = "unknown version";
        return false;
    }
    const int component = TerminalKeyMaterial::componentLength;
    // The four components share tag and length, so their order in the file is all that tells them
    // apart; it must stay a, b, p, q.
    if (!readOctets(reader, bytes, component, out.a) || !readOctets(reader, bytes, component, out.b) ||
        !readOctets(reader, bytes, component, out.p) || !readOctets(reader, bytes, component, out.q)) {
        why = "key components missing or not 64 bytes";
        // Components read before the failing one are already in out and have to go.
        out.clear();
        return false;
    }
    if (!readOctets(reader, bytes, TerminalKeyMaterial::caCertificateLength, out.caCertificate) ||
        !readOctets(reader, bytes, TerminalKeyMaterial::terminalCertificateLength, out.terminalCertificate)) {
        why = "certificates missing or of the wrong length";
        out.clear();
        return false;
    }
    // The outer check covers bytes behind the sequence, this one extra elements inside it.
    if (!reader.atEnd()) {
        why = "data after the certificates";
        out.clear();
        return false;
    }
    return true;
}
