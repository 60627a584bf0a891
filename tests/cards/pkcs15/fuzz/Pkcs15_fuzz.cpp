// libFuzzer target for the PKCS#15 reader. The input is a card image (CardImage.h): files by
// their paths. Any input must give a result, never a crash, a fatal stop or a sanitizer
// report, with both traces active so that every dump runs too (pkcs15FuzzTracing(false) runs
// without them, for the sweep's untraced variants).
//
// The card is read as a whole, as the card service reads it: a reader over the card (its
// EF(DIR), ODF, TokenInfo and directory files from the image; the PKCS#15 AID selects
// 3F00 5015) in the order of the object listing (application count, the first application,
// TokenInfo, certificates, trusted certificates with their paths, PINs, private keys), then the
// sign triples without the single-PIN rule with their sign data and dumps. A second reader
// takes the last application and the single-PIN rule.
//
// Then every file of the image is walked as a directory file of each kind (certificates, private
// keys, PINs), twice, so that the cached sets are handed out too; the objects found are then
// asked for everything the reader's callers take from them. The records of every file are
// also read as paths, applied to every file with getValidRange, and read through the read
// strategies of an application under the path 3F00 5015 and of one selected by the PKCS#15
// AID (whose DF is 3F00 5015).
#include "asn1/ASN1Object.h"
#include "cards/pkcs15/FileReader.h"
#include "cards/pkcs15/PathOrObjects.h"
#include "cards/pkcs15/Pkcs15Ifc.h"
#include "cards/pkcs15/RecordIterator.h"
#include "cards/pkcs15/TokenInfo.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/threads/CwlProtokoll.h"
#include "foundation/threads/CwlThInvocation.h"
#include "support/pkcs15/CardImage.h"
#include "support/pkcs15/MemoryFileReader.h"
#include "support/pkcs15/Pkcs15Fixtures.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace Pkcs15;

// A whole card tree (the simulated family cards' seeds hold 20 files, real cards seldom more
// than 30), the PKCS#15 directory files among them; more files only repeat the same work.
constexpr std::size_t maxFiles = 40;
constexpr int maxPathRecords = 32;

bool tracing = true;

void activateFrameTrace()
{
    static const bool active = [] {
        std::string errMsg;
        setTraceFile("/dev/null", "a", errMsg);
        return true;
    }();
    (void)active;
    if (tracing)
        ContextCpp::getInstance()->setOptions("all");
    else
        ContextCpp::getInstance()->resetOptions();
}

void visit(TraceContext* ctx, CwlInvocation* /*cardTrace*/, const CertificateSet& set)
{
    for (const auto& object : set.objects) {
        RP<ReferencedValue<Certificate>> reference;
        RP<Path> path;
        if (object->typeAttributes.value.getReference(ctx, reference) && reference->getPath(ctx, path))
            path->dump(ctx);
    }
}

void visit(TraceContext* ctx, CwlInvocation* cardTrace, const PrivateKeySet& set)
{
    for (const auto& object : set.objects) {
        const CommonKeyAttributes& key = object->classAttributes;
        if (key.usage) {
            key.usage->dump(cardTrace);
            traceMessage(cardTrace, "%s", key.usage->toText().c_str());
        }
        if (object->typeAttributes.path)
            object->typeAttributes.path->dump(ctx);
    }
}

void visit(TraceContext* /*ctx*/, CwlInvocation* cardTrace, const AuthObjectSet& set)
{
    for (const auto& object : set.objects) {
        const PinAttributes& pin = object->typeAttributes;
        if (pin.pinFlags)
            pin.pinFlags->dump(cardTrace);
        traceMessage(cardTrace, "pinType(%s)", pin.pinType.name());
    }
}

// What the object listing takes from the token information.
void visit(CwlInvocation* cardTrace, const TokenInfo& info)
{
    traceMessage(cardTrace, "%d %s %s %d %d %d", info.version, info.manufacturerID.c_str(), info.label.c_str(),
                 info.valid, info.readonly, info.loginRequired);
}

// One reader over the whole card; `last` takes the last application instead of the first.
void readWholeCard(TraceContext* ctx, CwlInvocation* cardTrace, MemoryFileReader& card, bool last)
{
    RP<Pkcs15Ifc> reader = createPkcs15Ifc(&card);
    reader->dumpApplication(ctx);
    int count = 0;
    if (reader->getApplicationCount(count) && count > 0)
        reader->selectApplication(last ? count - 1 : 0);

    RP<TokenInfo> info;
    if (reader->readTokenInfo(info) || info)
        visit(cardTrace, *info);
    RP<CertificateSet> certificates;
    if (reader->enumCertificates(certificates))
        visit(ctx, cardTrace, *certificates);
    RP<CertificateSet> trusted;
    if (reader->enumTrustedCertificates(trusted))
        visit(ctx, cardTrace, *trusted);
    RP<AuthObjectSet> pins;
    if (reader->enumAuthObjects(pins))
        visit(ctx, cardTrace, *pins);
    RP<PrivateKeySet> keys;
    if (reader->enumPrivateKeys(keys))
        visit(ctx, cardTrace, *keys);

    reader->signTripel.query(last);
    reader->signTripel.getSignData();
    reader->signTripel.dump(cardTrace);
    reader->dumpApplication(ctx);
}

template <class Entry, class Set>
void walkDirectory(TraceContext* ctx, CwlInvocation* cardTrace, ApplicationFileReader& reader,
                   const ByteBuffer& path)
{
    Entry entry(&reader);
    entry.setPath(new Path(path));
    for (int round = 0; round < 2; ++round) {
        RP<Set> set;
        if (entry.enumerate(ctx, set) && set)
            visit(ctx, cardTrace, *set);
    }
}

void walkDirectoryFiles(TraceContext* ctx, CwlInvocation* cardTrace, MemoryFileReader& card,
                        const std::vector<CardImageFile>& files)
{
    ApplicationFileReader fromMf(&card);
    for (const CardImageFile& file : files) {
        walkDirectory<Certificates, CertificateSet>(ctx, cardTrace, fromMf, file.path);
        walkDirectory<PrivateKeys, PrivateKeySet>(ctx, cardTrace, fromMf, file.path);
        walkDirectory<AuthObjects, AuthObjectSet>(ctx, cardTrace, fromMf, file.path);
    }
}

void walkPaths(TraceContext* ctx, MemoryFileReader& card, const std::vector<CardImageFile>& files)
{
    const ByteBuffer applicationPath(reinterpret_cast<const BYTE*>("\x50\x15"), 2);
    ApplicationFileReader underPath(&card, &applicationPath);
    ApplicationFileReader byAid(&card, nullptr, Pkcs15Fixture::pkcs15Aid());
    for (const CardImageFile& file : files) {
        RecordIterator records(file.content);
        for (int n = 0; n < maxPathRecords; ++n) {
            ASN1Object record;
            bool endOfFile = false;
            int start = 0;
            int length = 0;
            if (!records.next(ctx, record, endOfFile, start, length) || endOfFile)
                break;
            Certificates entry(&underPath);
            entry.parse(ctx, record);
            Path path;
            if (!path.parse(ctx, record))
                continue;
            for (const CardImageFile& target : files) {
                ByteBuffer bytes(target.content);
                path.getValidRange(ctx, bytes);
            }
            ByteBuffer out;
            underPath.read(ctx, path, out);
            byAid.read(ctx, path, out);
        }
    }
}

}  // namespace

void pkcs15FuzzTracing(bool on)
{
    tracing = on;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    activateFrameTrace();
    CTX_SCOPE("Pkcs15Fuzz::run");

    std::vector<CardImageFile> files = CardImage::decode(data, size);
    if (files.size() > maxFiles)
        files.resize(maxFiles);
    MemoryFileReader card;
    CardImage::install(card, files);
    card.addApplication(Pkcs15Fixture::pkcs15Aid(), ByteBuffer(reinterpret_cast<const BYTE*>("\x50\x15"), 2));

    ByteBuffer cardTraceText;
    CwlProtokollMem listener(&cardTraceText, true, true);
    listener.setSizeLimit(1 << 16);
    if (tracing)
        cwlThreadListeners()->add(&listener);
    {
        CwlThInvocation cardTrace("Pkcs15Fuzz::run");
        readWholeCard(ctx, &cardTrace, card, false);
        readWholeCard(ctx, &cardTrace, card, true);
        walkDirectoryFiles(ctx, &cardTrace, card, files);
        walkPaths(ctx, card, files);
    }
    if (tracing)
        cwlThreadListeners()->remove(&listener);
    return 0;
}
