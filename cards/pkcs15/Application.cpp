/*
 * Turns an EF(DIR) record, or the fact that the PKCS#15 AID was selected, into an object through
 * which keys, certificates and PIN objects are enumerated. Either parse or setPkcs15Aid supplies
 * the AID and the location first. The enum methods then go through getODF, which attaches one ODF
 * and reuses it, while readTokenInfo goes straight to its file. Card reads run through fileReader,
 * which looks at the path member by pointer and so follows what parse stores there.
 */
#include "cards/pkcs15/Application.h"

#include "asn1/ASN1Object.h"
#include "cards/pkcs15/ODF.h"
#include "cards/pkcs15/Path.h"
#include "cards/pkcs15/Pkcs15Asn1.h"
#include "foundation/core/ErrorInfo.h"

#include <cstdint>

namespace Pkcs15 {

namespace {

constexpr BYTE pkcs15AidBytes[] = {0xA0, 0x00, 0x00, 0x00, 0x63, 0x50, 0x4B, 0x43, 0x53, 0x2D, 0x31, 0x35};
constexpr BYTE tokenInfoFileId[] = {0x50, 0x32};

constexpr int aidTag = 15;
constexpr int pathTag = 17;
constexpr int ddoTag = 18;

}  // namespace

const ByteBuffer& pkcs15ApplicationId()
{
    // A function-local static is built on the first call, so the reference does not depend on the
    // order in which source files are initialised.
    static const ByteBuffer aid(pkcs15AidBytes, sizeof pkcs15AidBytes);
    return aid;
}

// The reader gets the address of the member, not a copy. path is declared before fileReader, so it
// is constructed earlier and destroyed later than the reader that points to it.
Application::Application(FileReaderIfc* files) : fileReader(files, &path) {}

Application::~Application() = default;

bool Application::parse(TraceContext* caller, const ASN1Object& record)
{
    CTX_LIGHT_SCOPE(caller, "Application::parse");
    if (tagClass(record) != CLASS_APPLICATION) {
        ctxError(ctx, "Application class tag expected, %d found", tagNumber(record));
        return false;
    }
    if (!record.isConstructed()) {
        ctxError(ctx, "no SEQUENCE");
        return false;
    }
    if (tagNumber(record) != 1) {
        ctxError(ctx, "[APPLICATION 1] expected, %d found", tagNumber(record));
        return false;
    }
    for (int i = 0; i < record.childCount(); ++i) {
        const ASN1Object& element = *record[i];
        // A foreign class ends the loop but not the parse: the error text is recorded, the
        // elements read so far are kept and the result is still true.
        if (tagClass(element) != CLASS_APPLICATION) {
            ctxError(ctx, "[APPLICATION xx] expected, %d found", tagClass(element));
            break;
        }
        switch (tagNumber(element)) {
        case aidTag:
            aid = element.contentBytes();
            break;
        case pathTag:
            // The trace shows the bytes as the card gave them, before they are shortened. 3F 00 50
            // 15 is kept as 50 15; a path of two bytes or fewer becomes empty, which the file
            // reader treats as no application path.
            path = element.contentBytes();
            if (ctxIsTraced(ctx)) {
                ctxPrintf(ctx, "path(%#x) to application=",
                          static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&path)));
                traceHexDump(ctx, path);
            }
            // The path is taken to start with the MF's 3F 00.
            path = path.size() > 2 ? path.tail(2) : ByteBuffer();
            break;
        case ddoTag:
            // A non-null ddo makes getODF fail as long as no ODF is attached.
            ddo = new DDO();
            break;
        default:
            break;
        }
    }
    return true;
}

bool Application::isPkcs15() const
{
    return aid == pkcs15ApplicationId();
}

void Application::setPkcs15Aid()
{
    aid = pkcs15ApplicationId();
    // A non-empty selectAid matters only while path is empty: for relative paths the file reader
    // prefers an application path to selection by AID.
    fileReader.selectAid = pkcs15ApplicationId();
}

bool Application::getODF(TraceContext* caller)
{
    CTX_LIGHT_SCOPE(caller, "Application::getODF");
    if (odf)
        return true;
    if (ddo) {
        ctxError(ctx, "odf access by ddo not yet supported");
        return false;
    }
    // Attached before it is read, so the next call finds it and returns true without reading
    // again, whatever this read returns.
    odf = new ODF(&fileReader);
    return odf->read(ctx);
}

bool Application::readTokenInfo(TraceContext* caller, RP<TokenInfo>& out)
{
    CTX_LIGHT_SCOPE(caller, "Application::readTokenInfo");
    out = new TokenInfo();
    ByteBuffer content;
    // 50 32 has no leading 3F 00 and so is relative: with the application path 50 15 the reader
    // opens 50 15 50 32 from the MF.
    if (!fileReader.read(ctx, Path(ByteBuffer(tokenInfoFileId, sizeof tokenInfoFileId)), content))
        return false;
    ASN1Object node;
    if (!node.parse(content)) {
        // A text already recorded by the ASN.1 parser is more precise, so the general one is added
        // only when none is pending.
        if (ctxNoErrorPending(ctx))
            ctxError(ctx, "Could not parse asn1-code");
        return false;
    }
    return out->parse(ctx, node);
}

bool Application::enumPrivateKeys(TraceContext* caller, RP<PrivateKeySet>& out)
{
    CTX_LIGHT_SCOPE(caller, "Application::enumPrivateKeys");
    // The && keeps odf from being dereferenced when getODF fails; after a true result it is
    // non-null.
    return getODF(ctx) && odf->enumPrivateKeys(ctx, out);
}

bool Application::enumCertificates(TraceContext* caller, RP<CertificateSet>& out)
{
    CTX_LIGHT_SCOPE(caller, "Application::enumCertificates");
    return getODF(ctx) && odf->enumCertificates(ctx, out);
}

bool Application::enumTrustedCertificates(TraceContext* caller, RP<CertificateSet>& out)
{
    CTX_LIGHT_SCOPE(caller, "Application::enumCertificates");
    return getODF(ctx) && odf->enumTrustedCertificates(ctx, out);
}

bool Application::enumAuthObjects(TraceContext* caller, RP<AuthObjectSet>& out)
{
    CTX_LIGHT_SCOPE(caller, "Application::enumAuthObjects");
    return getODF(ctx) && odf->enumAuthObjects(ctx, out);
}

void Application::dump(TraceContext* ctx) const
{
    if (!ctxIsTraced(ctx))
        return;
    if (aid.isEmpty()) {
        ctxPrintf(ctx, "empty aid");
    } else {
        ctxPrintf(ctx, "aid:");
        traceHexDump(ctx, aid);
    }
    if (path.isEmpty()) {
        ctxPrintf(ctx, "empty path");
    } else {
        ctxPrintf(ctx, "path:");
        traceHexDump(ctx, path);
    }
    if (!odf)
        ctxPrintf(ctx, "no odf");
}

}  // namespace Pkcs15
