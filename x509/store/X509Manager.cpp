#include "x509/store/X509Manager.h"

#include "crypto/HashDigest.h"
#include "crypto/RSADigest.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/files/File.h"
#include "foundation/text/TextConversions.h"
#include "foundation/text/Time.h"
#include "x509/cert/CertParser.h"
#include "x509/cert/Name.h"
#include "x509/extensions/KeyUsage.h"
#include "x509/store/FindParentCertificates.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr const char* COMMON_NAME = "2 5 4 3";
constexpr const char* ORGANIZATION = "2 5 4 10";

// addOtherCert's length limit: a path more than this much longer than the directory is cut to
// the directory, KEEP_HEAD more characters, CUT_MARK and its last KEEP_TAIL characters.
constexpr std::size_t MAX_NAME_LENGTH = 120;
constexpr std::size_t KEEP_HEAD = 80;
constexpr std::size_t KEEP_TAIL = 20;
constexpr const wchar_t* CUT_MARK = L"____";
// The octets of the certificate's digest that name a certificate whose serial has no text: 16
// hex digits, within the KEEP_TAIL characters a cut name keeps (with ".crt").
constexpr int UNREAD_SERIAL_DIGEST_OCTETS = 8;
constexpr const char* CERT_FILE_EXTENSION = ".crt";

const char* modeName(int mode) { return mode == X509Manager::COMPARE_BYTES ? "BYTES" : "VALUES"; }

// One part of a certificate file name. Certificate names are outside input: a separator in
// them becomes a blank first, so sanitizeFileName removes it instead of keeping the text before
// it as a directory.
std::string fileNamePart(std::string text)
{
    std::replace(text.begin(), text.end(), '/', ' ');
    std::replace(text.begin(), text.end(), '\\', ' ');
    return sanitizeFileName(text);
}

// An end entity: a KeyUsage for signing, encryption or decryption without keyCertSign.
bool isEndEntity(const X509Certificate& cert)
{
    const KeyUsage* keyUsage = cert.tbs.extensions.keyUsage.get();
    if (keyUsage == nullptr)
        return false;
    return (keyUsage->isSignatureKey() || keyUsage->isEncryptionKey() || keyUsage->isDecryptionKey())
        && !keyUsage->isKeyCertSign();
}

// The Name of a GeneralNames node's first general name when that is a directoryName ([4]).
const ASN1Object* firstDirectoryName(const ASN1Object& generalNames)
{
    if (generalNames.childCount() < 1)
        return nullptr;
    const ASN1Object& first = *generalNames[0];
    if (first.identifierOctets.size() != 1 || first.identifierOctets[0] != 0xA4 || first.childCount() < 1)
        return nullptr;
    return first[0];
}

// Whether an attribute certificate's holder is the certificate: the issuer and serial of an
// IssuerSerial holder, or the first directory name of a GeneralNames holder, against the
// certificate's issuer-and-serial node or its subject, by DER bytes.
bool holderIsCertificate(const ASN1Object& holder, bool isIssuerAndSerial, const ASN1Object& issuerAndSerial,
                         const ASN1Object& subject)
{
    if (!isIssuerAndSerial) {
        const ASN1Object* name = firstDirectoryName(holder);
        return name != nullptr && name->compareBytes(subject);
    }
    if (holder.childCount() < 2 || issuerAndSerial.childCount() < 2)
        return false;
    const ASN1Object* issuer = firstDirectoryName(*holder[0]);
    return issuer != nullptr && issuer->compareBytes(*issuerAndSerial[0])
        && holder[1]->compareBytes(*issuerAndSerial[1]);
}

ByteBuffer encodingOf(const ASN1Object& node)
{
    ByteBuffer out;
    node.getData(out);
    return out;
}

// True when the DER encodings of two names (as ASN1Object::compareBytes writes them) differ in
// their first octets. Each encoding starts with its top element's identifier and length
// octets, so a difference within the shorter of the two heads decides without walking the
// trees: names of other lengths differ in their length octets. False when it cannot tell.
bool headsDiffer(const ASN1Object& a, const ASN1Object& b)
{
    const ASN1Octets* headA[] = {&a.identifierOctets, &a.lengthOctets};
    const ASN1Octets* headB[] = {&b.identifierOctets, &b.lengthOctets};
    for (const ASN1Octets* part : {headA[0], headA[1], headB[0], headB[1]})
        if (part->size() == 0)
            return false;
    const int length = std::min(headA[0]->size() + headA[1]->size(), headB[0]->size() + headB[1]->size());
    const auto octet = [](const ASN1Octets* const (&head)[2], int i) {
        return i < head[0]->size() ? head[0]->data()[i] : head[1]->data()[i - head[0]->size()];
    };
    for (int i = 0; i < length; ++i)
        if (octet(headA, i) != octet(headB, i))
            return true;
    return false;
}

// True when both trees hold the same identifier, length and content octets node by node and
// every node has its octets and plain content: then their encodings are the same bytes, as
// ASN1Object::compareBytes would find by walking them twice more. False when they differ or
// when a node lacks octets or holds stream content (compareBytes then decides).
bool sameOctetTree(const ASN1Object& a, const ASN1Object& b)
{
    for (const ASN1Object* node : {&a, &b})
        if (node->identifierOctets.size() == 0 || node->lengthOctets.size() == 0 || node->content.isStream())
            return false;
    if (!a.identifierOctets.equals(b.identifierOctets) || !a.lengthOctets.equals(b.lengthOctets))
        return false;
    if (!a.isConstructed())
        return a.contentBytes().equals(b.contentBytes());
    if (a.children.count() != b.children.count())
        return false;
    for (int i = 0; i < a.children.count(); ++i) {
        const ASN1Object* childA = a.children.at(i);
        const ASN1Object* childB = b.children.at(i);
        if (childA == nullptr || childB == nullptr || !sameOctetTree(*childA, *childB))
            return false;
    }
    return true;
}

std::size_t encodingHash(const ByteBuffer& encoded)
{
    return std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(encoded.size())));
}

// The parsed certificate at a position of the list, else null.
const X509Certificate* certificateAt(const ManagerCertEntryList& list, int i)
{
    const RP<ManagerCertEntry>* slot = list.at(i);
    return slot != nullptr && *slot && (*slot)->cert.parsed ? &(*slot)->cert : nullptr;
}

void traceBytes(TraceContext* ctx, const char* format, const ByteBuffer& bytes)
{
    ctxPrintf(ctx, format, bytes.size());
    ctxHexDump(ctx, bytes.data(), bytes.size());
}

} // namespace

// --- the list indexes -----------------------------------------------------------------------

int CertListIndex::find(const ManagerCertEntryList& list, const X509Certificate& cert)
{
    if (!cert.parsed)
        return -1;
    takeIn(list);
    const std::size_t hash = encodingHash(cert.encoded);
    const auto [first, last] = positions.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        const X509Certificate* held = it->second < list.count() ? certificateAt(list, it->second) : nullptr;
        if (held == nullptr || encodingHash(held->encoded) != hash) {
            // The list was changed in place: index it anew.
            positions.clear();
            indexed = 0;
            return find(list, cert);
        }
        if (held->encoded.equals(cert.encoded))
            return it->second;
    }
    return -1;
}

void CertListIndex::takeIn(const ManagerCertEntryList& list)
{
    if (list.count() < indexed) {
        positions.clear();
        indexed = 0;
    }
    for (; indexed < list.count(); ++indexed) {
        const X509Certificate* cert = certificateAt(list, indexed);
        if (cert == nullptr)
            continue;
        const std::size_t hash = encodingHash(cert->encoded);
        const auto [first, last] = positions.equal_range(hash);
        const bool known = std::any_of(first, last, [&](const auto& position) {
            return certificateAt(list, position.second)->encoded.equals(cert->encoded);
        });
        if (!known)
            positions.emplace(hash, indexed);
    }
}

// --- instance and compare mode --------------------------------------------------------------

std::atomic<X509Manager*> X509Manager::instance{nullptr};
std::atomic<bool> X509Manager::fillPending{false};

namespace {

// The filling of fillAtFirstUse; read and written under the store's lock.
std::function<void()>& pendingFill()
{
    static std::function<void()> fill;
    return fill;
}

} // namespace

X509Manager::X509Manager() : store(new CertificateStore) {}

X509Manager* X509Manager::getInstance()
{
    X509Manager* manager = instanceIn(instance, [] { return new X509Manager; });
    if (fillPending.load(std::memory_order_acquire))
        runPendingFill();
    return manager;
}

void X509Manager::fillAtFirstUse(std::function<void()> fill)
{
    Lock lock;
    pendingFill() = std::move(fill);
    fillPending.store(static_cast<bool>(pendingFill()), std::memory_order_release);
}

void X509Manager::runPendingFill()
{
    // Another thread asking meanwhile waits at the lock until the store is filled; the filling's
    // own calls of getInstance find nothing pending.
    Lock lock;
    if (!fillPending.load(std::memory_order_relaxed))
        return;
    std::function<void()> fill = std::move(pendingFill());
    pendingFill() = nullptr;
    fillPending.store(false, std::memory_order_release);
    const CompareModeScope bytes(COMPARE_BYTES);
    fill();
}

void X509Manager::release()
{
    Lock lock;
    pendingFill() = nullptr;
    fillPending.store(false, std::memory_order_release);
    X509Manager* self = this;
    instance.compare_exchange_strong(self, nullptr);
    delete this;
}

void X509Manager::registerParsedCertificate(X509Certificate& cert) { getInstance()->addCert(cert); }

int X509Manager::getCompareMode()
{
    Lock lock;
    return compareMode;
}

void X509Manager::setCompareMode(int mode)
{
    Lock lock;
    compareMode = mode;
}

X509Manager::CompareModeScope::CompareModeScope(int mode) : manager(X509Manager::getInstance())
{
    saved = manager->getCompareMode();
    manager->setCompareMode(mode);
}

X509Manager::CompareModeScope::~CompareModeScope() { manager->setCompareMode(saved); }

// --- registering ----------------------------------------------------------------------------

void X509Manager::addCert(const X509Certificate& cert, RP<ManagerCertEntry>& entry)
{
    CTX_SCOPE("X509Manager::addCert");
    if (!cert.parsed)
        return;
    Lock lock;
    entry = nullptr;
    storeInCache(ctx, cert, entry, false);
}

void X509Manager::addCert(const X509Certificate& cert)
{
    CTX_SCOPE("X509Manager::addCert");
    if (!cert.parsed)
        return;
    Lock lock;
    RP<ManagerCertEntry> entry;
    storeInCache(ctx, cert, entry, true);
    entry = nullptr;
}

void X509Manager::storeInCache(TraceContext* ctx, const X509Certificate& cert, RP<ManagerCertEntry>& entry,
                               bool refuseSelfSigned)
{
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "%s %s", ctxCallPath(ctx), cert.getSubjectLabel(COMMON_NAME).c_str());
    if (refuseSelfSigned && cert.isSelfSigned()) {
        ctxPrintf(ctx, "cert is self signed");
        return;
    }
    unsigned index = 0;
    if (findCert(store->cacheCerts, cert, index)) {
        entry = store->cacheCerts[static_cast<int>(index)];
    } else {
        ctxPrintf(ctx, "push cert");
        entry = new ManagerCertEntry;
        entry->cert = cert;
        store->cacheCerts.add(new RP<ManagerCertEntry>(entry));
    }
    if (isEndEntity(cert))
        addOtherCert(cert, entry);
    ctxPrintf(ctx, "Available Cache Certs: %i", store->cacheCerts.count());
}

bool X509Manager::addCert(const X509Certificate& cert, RP<ManagerCertEntry>& entry, unsigned& index, int& place,
                          bool toCache)
{
    CTX_SCOPE("X509Manager::addCert");
    if (!cert.parsed)
        return false;
    Lock lock;
    if (!loading && cert.isSelfSigned()) {
        if (ctxIsTraced(ctx))
            ctxPrintf(ctx, "cert %s is self signed", cert.getSubjectLabel(COMMON_NAME).c_str());
        return false;
    }
    entry = new ManagerCertEntry;
    entry->cert = cert;
    ManagerCertEntryList& list = toCache ? store->cacheCerts : store->instCerts;
    list.add(new RP<ManagerCertEntry>(entry));
    index = static_cast<unsigned>(list.count() - 1);
    place = toCache ? PLACE_CACHE : PLACE_INST;
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, toCache ? "Add Cert Cache %s" : "Add Cert Inst  %s", cert.getSubjectLabel(COMMON_NAME).c_str());
    updateEntry(cert, entry);
    ctxPrintf(ctx, "Available Cache Certs: %i", store->cacheCerts.count());
    return true;
}

std::string X509Manager::otherCertPath(const X509Certificate& cert) const
{
    // A serial number without a text of its own ("(nicht lesbar)", in the language shown) by its
    // octets in hex after "0x", so that it never reads as the decimal text of another, and a
    // digest of the whole certificate: such serials may be alike for different certificates
    // (no octets at all, one value in two length encodings), and each certificate keeps a file
    // of its own, whatever the language. The digest stands last, where a cut name keeps it.
    std::string serial;
    if (isReadableSerialNumber(cert.serialNumberNode)) {
        serial = cert.getSerialNumber(false, false);
    } else {
        ByteBuffer digest;
        HashDigest::initSHA256(digest, cert.encoded);
        std::string mark;
        for (int i = 0; i < UNREAD_SERIAL_DIGEST_OCTETS && i < digest.size(); ++i) {
            std::string pair;
            byte2hex(digest[i], 8, pair);
            mark += pair;
        }
        serial = "0x" + cert.getSerialNumber(true, true) + "-" + mark;
    }
    const std::string name = fileNamePart(cert.getSubjectLabel(COMMON_NAME)) + "_"
        + fileNamePart(cert.getIssuerLabelA(ORGANIZATION)) + "_" + fileNamePart(serial);
    std::string narrow = name + CERT_FILE_EXTENSION;
    if (!store->certDirectory.empty())
        narrow = store->certDirectory + File::pathSeparator() + narrow;
    // The limit counts characters, so a cut never splits one.
    const std::wstring path = UniString(narrow).wstr();
    const std::size_t directoryLength = UniString(store->certDirectory).wstr().size();
    if (path.size() <= directoryLength + MAX_NAME_LENGTH)
        return narrow;
    const std::wstring cut =
        path.substr(0, directoryLength + KEEP_HEAD) + CUT_MARK + path.substr(path.size() - KEEP_TAIL);
    return UniString(cut).getAnsiString();
}

void X509Manager::addOtherCert(const X509Certificate& cert, RP<ManagerCertEntry>& entry)
{
    CTX_SCOPE("X509Manager::addOtherCert");
    Lock lock;
    entry = nullptr;
    if (cert.isSelfSigned())
        return;
    unsigned index = 0;
    if (findCert(store->otherCerts, cert, index))
        return;
    const std::string path = otherCertPath(cert);
    ctxPrintf(ctx, " Path=%s", path.c_str());
    if (!store->certDirectory.empty()) {
        // The file is written once this thread has left the store's lock.
        const ByteBuffer encoded = cert.encoded;
        CertStoreLock::runAfterUnlock([path, encoded] {
            CTX_SCOPE("X509Manager::addOtherCert");
            if (!File::fileExist(path))
                writeFile(encoded, path);
            ctxPrintf(ctx, " Write Cert Path=%s Finish", path.c_str());
        });
    }
    entry = new ManagerCertEntry;
    store->otherCerts.add(new RP<ManagerCertEntry>(entry));
    entry->cert = cert;
    store->writtenCertFiles.add(new X509ManagerCertPath(path, true));
}

// --- looking up -----------------------------------------------------------------------------

bool X509Manager::getEntry(RP<ManagerCertEntry>& entry, const X509Certificate& cert, unsigned& index, int& place,
                           bool searchCache, bool searchOther)
{
    CTX_SCOPE("X509Manager::getEntry");
    Lock lock;
    index = static_cast<unsigned>(-1);
    place = PLACE_NONE;
    entry = nullptr;
    const bool traced = ctxIsTraced(ctx);
    struct Search {
        ManagerCertEntryList* list;
        int place;
        bool searched;
    };
    const Search searches[] = {{&store->cacheCerts, PLACE_CACHE, searchCache},
                               {&store->instCerts, PLACE_INST, true},
                               {&store->otherCerts, PLACE_OTHER, searchOther}};
    for (const Search& search : searches) {
        if (!search.searched)
            continue;
        const ManagerCertEntryList& list = *search.list;
        const bool cache = search.place == PLACE_CACHE;
        if (!traced) {
            // Untraced, the list's index answers (the same first position as the walk).
            const int found = indexOf(list)->find(list, cert);
            if (found < 0)
                continue;
            entry = list[found];
            place = search.place;
            index = static_cast<unsigned>(found);
            updateEntry(cert, entry);
            return true;
        }
        for (int i = 0; i < list.count(); ++i) {
            const RP<ManagerCertEntry>& slot = list[i];
            if (cache && traced)
                ctxPrintf(ctx, "Cache Cert %lx %d / %d %s",
                          static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&slot)), i + 1, list.count(),
                          slot ? slot->cert.getSubjectLabel(COMMON_NAME).c_str() : "");
            if (!slot || !compareCertificates(slot->cert, cert))
                continue;
            if (cache && ctxIsTraced(ctx))
                ctxPrintf(ctx, "Found (%s) cert %s in Cache at %d / %d", modeName(compareMode),
                          cert.getSubjectLabel(COMMON_NAME).c_str(), i + 1, list.count());
            entry = slot;
            place = search.place;
            index = static_cast<unsigned>(i);
            updateEntry(cert, entry);
            return true;
        }
    }
    return false;
}

bool X509Manager::getOrAddEntry(RP<ManagerCertEntry>& entry, const X509Certificate& cert, bool useCache,
                                bool searchOther)
{
    CTX_SCOPE("X509Manager::getOrAddEntry");
    Lock lock;
    unsigned index = 0;
    int place = PLACE_NONE;
    if (getEntry(entry, cert, index, place, useCache, searchOther))
        return true;
    if (addCert(cert, entry, index, place, useCache))
        return true;
    entry = new ManagerCertEntry;
    entry->cert = cert;
    return false;
}

void X509Manager::updateEntry(const X509Certificate& cert, RP<ManagerCertEntry>& entry)
{
    CTX_SCOPE("X509Manager::updateEntry");
    if (!cert.parsed || !entry)
        return;
    Lock lock;
    // Built on the first attribute certificate that needs it: most stores hold none.
    ASN1Object issuerAndSerial;
    bool issuerAndSerialBuilt = false;
    const ManagerCertEntryList& others = store->otherCerts;
    for (int i = others.count() - 1; i >= 0; --i) {
        const RP<ManagerCertEntry>& slot = others[i];
        if (!slot || !slot->isAttributeCertificate())
            continue;
        bool isIssuerAndSerial = false;
        const ASN1Object& holder = slot->attrCert.getHolderASN1(isIssuerAndSerial);
        const ByteBuffer encoded = encodingOf(slot->attrCert.getASN1Object());
        const bool attached = std::any_of(entry->attrEntries.begin(), entry->attrEntries.end(),
                                          [&encoded](const RP<ManagerCertEntry>* held) {
                                              return held && *held
                                                  && encodingOf((*held)->attrCert.getASN1Object()).equals(encoded);
                                          });
        if (attached) {
            ctxPrintf(ctx, "AttrCert found in Entrylist at %d", i + 1);
            continue;
        }
        if (!issuerAndSerialBuilt) {
            cert.getIssuerAndSerial(issuerAndSerial, false);
            issuerAndSerialBuilt = true;
        }
        if (!holderIsCertificate(holder, isIssuerAndSerial, issuerAndSerial, cert.subjectNode))
            continue;
        ctxPrintf(ctx, "Append AttributeCertificate (Serial=%s)", slot->attrCert.getInfo().getSerialNumber().c_str());
        entry->attrEntries.add(new RP<ManagerCertEntry>(slot));
    }
}

// --- attribute certificates -----------------------------------------------------------------

bool X509Manager::getAttrEntry(const ManagerCertEntryList& list, RP<ManagerCertEntry>& entry,
                               const X509AttributeCertificate& attrCert)
{
    CTX_SCOPE("X509Manager::getAttrEntry");
    Lock lock;
    const ByteBuffer encoded = encodingOf(attrCert.getASN1Object());
    for (const RP<ManagerCertEntry>* slot : list) {
        if (slot == nullptr || !*slot || !(*slot)->isAttributeCertificate())
            continue;
        if (compareByteVec(encodingOf((*slot)->attrCert.getASN1Object()), encoded)) {
            entry = *slot;
            return true;
        }
    }
    return false;
}

bool X509Manager::findAttrEntry(RP<ManagerCertEntry>& entry, const X509AttributeCertificate& attrCert)
{
    Lock lock;
    return getAttrEntry(store->cacheCerts, entry, attrCert) || getAttrEntry(store->instCerts, entry, attrCert)
        || getAttrEntry(store->otherCerts, entry, attrCert);
}

bool X509Manager::addAttrCert(RP<ManagerCertEntry>& entry, const X509AttributeCertificate& attrCert)
{
    CTX_SCOPE("X509Manager::addAttrCert");
    Lock lock;
    if (findAttrEntry(entry, attrCert))
        return true;
    entry = new ManagerCertEntry;
    entry->attrCert = attrCert;
    store->otherCerts.add(new RP<ManagerCertEntry>(entry));
    return true;
}

// --- comparing ------------------------------------------------------------------------------

bool X509Manager::findCert(const ManagerCertEntryList& list, const X509Certificate& cert, unsigned& index)
{
    CTX_SCOPE("X509Manager::findCert");
    Lock lock;
    if (CertListIndex* listIndex = indexOf(list)) {
        const int found = listIndex->find(list, cert);
        if (found >= 0)
            index = static_cast<unsigned>(found);
        ctxPrintf(ctx, found >= 0 ? "Return true" : "Return false");
        return found >= 0;
    }
    for (int i = 0; i < list.count(); ++i) {
        const RP<ManagerCertEntry>& slot = list[i];
        if (slot && compareCertificates(slot->cert, cert)) {
            index = static_cast<unsigned>(i);
            ctxPrintf(ctx, "Return true");
            return true;
        }
    }
    ctxPrintf(ctx, "Return false");
    return false;
}

CertListIndex* X509Manager::indexOf(const ManagerCertEntryList& list)
{
    if (&list == &store->cacheCerts)
        return &store->cacheIndex;
    if (&list == &store->instCerts)
        return &store->instIndex;
    if (&list == &store->otherCerts)
        return &store->otherIndex;
    return nullptr;
}

bool X509Manager::compareCertificates(const X509Certificate& a, const X509Certificate& b)
{
    CTX_SCOPE("X509Manager::compareCertificates");
    const bool result = a.parsed && b.parsed && a.encoded.equals(b.encoded);
    ctxPrintf(ctx, "Return %i", result ? 1 : 0);
    return result;
}

bool X509Manager::compareCertificates(const ASN1Object& a, const ASN1Object& b)
{
    CTX_SCOPE("X509Manager::compareCertificates");
    const bool result = a.compareBytes(b);
    ctxPrintf(ctx, "Return %i", result ? 1 : 0);
    return result;
}

// --- certificate files ----------------------------------------------------------------------

void X509Manager::loadCerts(ObjList<X509ManagerCertPath>& files)
{
    CTX_SCOPE("X509Manager::loadCerts");
    const PerformanceTimer total;
    struct Candidate {
        int record;
        std::string path;
        X509Certificate cert;
    };

    // Which records to read, taken under the lock; the files are read and parsed outside it.
    std::vector<std::pair<int, std::string>> wanted;
    {
        Lock lock;
        ctxPrintf(ctx, "Load %d certificates", files.count());
        for (int i = 0; i < files.count(); ++i)
            wanted.emplace_back(i, files[i].loaded ? std::string() : files[i].path.getAnsiString());
    }
    std::vector<Candidate> candidates;
    for (const auto& [record, path] : wanted) {
        if (path.empty() || !File::fileExist(path)) {
            if (!path.empty())
                ctxPrintf(ctx, "file dosnt exist %s", path.c_str());
            continue;
        }
        ByteBuffer bytes;
        if (!readFile(bytes, path)) {
            ctxPrintf(ctx, "readFile () : failed");
            continue;
        }
        Candidate candidate{record, path, X509Certificate()};
        if (!candidate.cert.parse(bytes, false)) {
            ctxPrintf(ctx, "parent cert !valid");
            continue;
        }
        candidates.push_back(std::move(candidate));
    }

    DWORD storing = 0;
    {
        Lock lock;
        loading = true;
        const CompareModeScope bytes(COMPARE_BYTES);
        for (Candidate& candidate : candidates) {
            if (candidate.record >= files.count() || files[candidate.record].loaded)
                continue;
            RP<ManagerCertEntry> entry;
            const PerformanceTimer timer;
            if (!getOrAddEntry(entry, candidate.cert, false, false)) {
                ctxPrintf(ctx, "getEntryAC () : failed");
                continue;
            }
            storing += timer.elapsedMs();
            entry->filePath = candidate.path;
            files[candidate.record].loaded = true;
        }
        loading = false;
    }
    ctxPrintf(ctx, "timer(%d), timeAC(%d)", static_cast<int>(total.elapsedMs()), static_cast<int>(storing));
}

void X509Manager::loadCertsIfPending()
{
    {
        Lock lock;
        if (!loadPending)
            return;
    }
    loadCerts(store->certFiles);
    Lock lock;
    loadPending = false;
}

// --- parent matching ------------------------------------------------------------------------

bool X509Manager::isParentCertificate(const X509Certificate& child, const X509Certificate& candidate)
{
    CTX_SCOPE("X509Manager::isParentCertificate");
    Lock lock;
    if (compareMode != COMPARE_BYTES && compareMode != COMPARE_VALUES) {
        ctxPrintf(ctx, "Ungueltiger compareMode!");
        return false;
    }
    // Unparsed certificates have empty names, which would match each other.
    if (!child.parsed || !candidate.parsed)
        return false;
    bool result = false;
    try {
        if (compareMode == COMPARE_BYTES && !ctxIsNameTraced(ctx, "ASN1Object::compareBytes")) {
            if (headsDiffer(child.issuerNode, candidate.subjectNode))
                return false;
            result = sameOctetTree(child.issuerNode, candidate.subjectNode);
        }
        if (!result)
            result = compareMode == COMPARE_BYTES ? child.issuerNode.compareBytes(candidate.subjectNode)
                                                  : sameNameValues(child.issuerNode, candidate.subjectNode);
    } catch (...) {
        return false;
    }
    if (result && ctxIsTraced(ctx))
        ctxPrintf(ctx, "Certificate subject=%s/serial=%s ist parent of subject=%s/serial=%s (CompareMode=%s).",
                  candidate.getSubjectLabel(COMMON_NAME).c_str(), candidate.getSerialNumber(false, false).c_str(),
                  child.getSubjectLabel(COMMON_NAME).c_str(), child.getSerialNumber(false, false).c_str(),
                  modeName(compareMode));
    return result;
}

// --- signature check ------------------------------------------------------------------------

namespace {

// The results of one SignatureCheckScope: child encoding and issuer key -> verified. The key
// ends with the signature value, whose last octets tell signatures apart well enough to hash
// only them and the key's length.
struct SignatureKeyHash {
    std::size_t operator()(const std::string& key) const
    {
        constexpr std::size_t TAIL = 32;
        const std::size_t tail = std::min(key.size(), TAIL);
        return std::hash<std::string_view>()(std::string_view(key).substr(key.size() - tail)) ^ key.size();
    }
};
using SignatureChecks = std::unordered_map<std::string, bool, SignatureKeyHash>;
thread_local SignatureChecks* openSignatureChecks = nullptr;

void appendBytes(std::string& key, const ByteBuffer& bytes)
{
    key.append(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(bytes.size()));
}

} // namespace

X509Manager::SignatureCheckScope::SignatureCheckScope() : owner(openSignatureChecks == nullptr)
{
    if (owner)
        openSignatureChecks = new SignatureChecks;
}

X509Manager::SignatureCheckScope::~SignatureCheckScope()
{
    if (owner) {
        delete openSignatureChecks;
        openSignatureChecks = nullptr;
    }
}

bool X509Manager::verifySignatureByParent(const X509Certificate& child, const X509Certificate& parent)
{
    CTX_SCOPE("X509Manager::verifySignatureByParent");
    if (!child.parsed || !parent.parsed) {
        ctxPrintf(ctx, "certificate not parsed");
        return false;
    }
    // The hash of the signature is the one the certificate's signature algorithm names, in the
    // outer field and in the signed body alike.
    int outerHash = -1;
    int bodyHash = -1;
    const std::string& outer = child.signatureAlgorithm.algorithm.oid;
    const std::string& body = child.tbs.signature.algorithm.oid;
    if (!getHashEnum(outer, &outerHash) || !getHashEnum(body, &bodyHash) || outerHash != bodyHash) {
        ctxPrintf(ctx, "signature algorithms %s / %s name no common hash", outer.c_str(), body.c_str());
        return false;
    }
    const SubjectPublicKeyInfo& key = parent.tbs.subjectPublicKeyInfo;
    SignatureChecks* checks = openSignatureChecks != nullptr && key.isRSA() && !ctxIsTraced(ctx) ? openSignatureChecks : nullptr;
    std::string known;
    if (checks != nullptr) {
        // What the check reads: the issuer's key, the signed body, the signature value and the
        // hash; the variable parts told apart by their lengths in front. The padding flag is not
        // part of it: RSADigest::computeSigModExp takes it but reads nothing from it (so it is
        // only worked out for a check that runs).
        const ByteBuffer* parts[] = {&key.rsaKey.modulus, &key.rsaKey.exponent, &child.tbsEncoded, &child.signatureValue};
        known = std::to_string(outerHash);
        std::size_t total = known.size() + 64;
        for (const ByteBuffer* part : parts)
            total += static_cast<std::size_t>(part->size());
        known.reserve(total);
        for (const ByteBuffer* part : parts) {
            known += ':';
            known += std::to_string(part->size());
        }
        known += ':';
        for (const ByteBuffer* part : parts)
            appendBytes(known, *part);
        if (const auto found = checks->find(known); found != checks->end())
            return found->second;
    }
    const bool result = verifySignatureByParent(child.tbsEncoded, child.signatureValue,
                                                child.isDatevCertWithWrongPadding(), parent, outerHash);
    if (checks != nullptr)
        checks->emplace(std::move(known), result);
    return result;
}

bool X509Manager::verifySignatureByParent(const X509AttributeCertificate& child, const X509Certificate& parent)
{
    CTX_SCOPE("X509Manager::verifySignatureByParent");
    const ASN1Object* body = child.getInfoASN1();
    const ASN1Object* signature = child.getSignatureASN1();
    ByteBuffer signedBytes;
    if (body == nullptr || !body->getData(signedBytes) || signedBytes.isEmpty() || signature == nullptr) {
        ctxPrintf(ctx, "no body");
        return false;
    }
    int hash = -1;
    const std::string& algorithm = child.getSignatureAlgorithm().algorithm.oid;
    if (!getHashEnum(algorithm, &hash)) {
        ctxPrintf(ctx, "signature algorithm %s names no hash", algorithm.c_str());
        return false;
    }
    return verifySignatureByParent(signedBytes, signature->contentBytes(), false, parent, hash);
}

bool X509Manager::verifySignatureByParent(const ByteBuffer& signedBytes, ByteBuffer signatureValue,
                                          bool wrongPadding, const X509Certificate& parent, int hashEnum)
{
    CTX_SCOPE("X509Manager::verifySignatureByParent");
    const SubjectPublicKeyInfo& key = parent.tbs.subjectPublicKeyInfo;
    if (key.isEC()) {
        reportFormlessError(ctx, "Not implemented for ecdsa.!");
        return false;
    }
    if (!key.isRSA()) {
        reportFormlessError(ctx, "unknown subjectPublicKeyInfo");
        return false;
    }

    const ByteBuffer& modulus = key.rsaKey.modulus;
    const ByteBuffer& exponent = key.rsaKey.exponent;
    const int modulusLength = key.rsaKey.modulusOctets();
    ByteBuffer hash;
    ByteBuffer sign2Hash;
    std::string algorithm;
    bool result = false;
    // The BIT STRING content: the unused-bits octet, which must be 0, then exactly as many
    // octets as the modulus.
    if (signatureValue.isEmpty()) {
        ctxPrintf(ctx, "empty signature");
    } else if (signatureValue[0] != 0) {
        ctxPrintf(ctx, "signature with %d unused bits", signatureValue[0]);
    } else if (signatureValue.size() - 1 != modulusLength) {
        ctxPrintf(ctx, "signature of %d octets for a modulus of %d octets", signatureValue.size() - 1, modulusLength);
    } else {
        const ByteBuffer input(signatureValue.data() + 1, signatureValue.size() - 1);
        RSADigest rsa;
        if (rsa.computeSigModExp(input, modulus, exponent, wrongPadding)) {
            sign2Hash = rsa.digest;
            if (rsa.digestHash >= 0)
                digestOidText(rsa.digestHash, &algorithm);
            // A block without a DigestInfo (DIN-SIG) names no hash and never verifies.
            if (rsa.digestHash < 0 || rsa.digestHash != hashEnum)
                ctxPrintf(ctx, "the signature's hash (%s) is not the signature algorithm's", algorithm.c_str());
            else if (HashDigest::init(hash, algorithm, signedBytes))
                result = compareByteVec(hash, sign2Hash);
        }
    }

    if (ctxIsTraced(ctx)) {
        ctxPrintf(ctx, "Parent=%s", parent.getSubjectLabel(COMMON_NAME).c_str());
        traceBytes(ctx, "Zertifikatsdaten (bytes=%d):", signedBytes);
        ctxPrintf(ctx, "Hash der Zertifikatsdaten (Alg=%s):", algorithm.c_str());
        ctxHexDump(ctx, hash.data(), hash.size());
        traceBytes(ctx, "Sign       (bytes=%d):", signatureValue);
        traceBytes(ctx, "Modulus    (bytes=%d):", modulus);
        traceBytes(ctx, "Exponent   (bytes=%d):", exponent);
        traceBytes(ctx, "Sign2Hash  (bytes=%d):", sign2Hash);
        ctxPrintf(ctx, "return %s", result ? "true" : "false");
    }
    return result;
}

// --- path search ----------------------------------------------------------------------------

bool X509Manager::findParentCertificates(RP<ManagerCertEntry> start, ManagerCertEntryList& path)
{
    CertPathNode root;
    return findParentCertificates(std::move(start), path, root);
}

bool X509Manager::findParentCertificates(RP<ManagerCertEntry> start, ManagerCertEntryList& path, CertPathNode& root,
                                         int* pathStatus)
{
    CTX_SCOPE("X509Manager::findParentCertificates");
    ctxPrintf(ctx, "loadCerts...");
    loadCertsIfPending();

    // The whole search runs under the lock, over copies of the three lists: entries added
    // meanwhile are not seen, and no other thread changes the compare mode or an entry's path.
    Lock lock;
    FindParentCertificates::CertLists lists;
    lists.add(new ManagerCertEntryList(store->instCerts));
    ctxPrintf(ctx, "Inst Certs  =%d", store->instCerts.count());
    lists.add(new ManagerCertEntryList(store->cacheCerts));
    ctxPrintf(ctx, "Cache Certs =%d", store->cacheCerts.count());
    lists.add(new ManagerCertEntryList(store->otherCerts));

    const PerformanceTimer timer;
    bool result = false;
    {
        FindParentCertificates search(&lists);
        result = search.findParentCertificates(start, path, root);
        if (pathStatus != nullptr)
            *pathStatus = search.getPathStatus();
    }
    ctxPrintf(ctx, "findParentTime: %d", static_cast<int>(timer.elapsedMs()));
    return result;
}

bool X509Manager::parentFromSearch(const RP<ManagerCertEntry>& entry, RP<ManagerCertEntry>& parent, int* pathStatus)
{
    ManagerCertEntryList path;
    CertPathNode root;
    findParentCertificates(entry, path, root, pathStatus);
    if (path.isEmpty())
        return false;
    parent = path[0];
    return true;
}

bool X509Manager::hasParentCertificate(const X509Certificate& cert, RP<ManagerCertEntry>& parent)
{
    CTX_SCOPE("X509Manager::hasParentCertificate");
    RP<ManagerCertEntry> entry;
    if (!getOrAddEntry(entry, cert, true, true))
        return false;
    return parentFromSearch(entry, parent, nullptr);
}

bool X509Manager::hasParentCertificate(const X509Certificate& cert, RP<ManagerCertEntry>& parent, int& pathStatus)
{
    CTX_SCOPE("X509Manager::hasParentCertificate");
    pathStatus = CertStatusInfo::PATH_OK;
    RP<ManagerCertEntry> entry;
    if (!getOrAddEntry(entry, cert, true, true))
        return false;
    return parentFromSearch(entry, parent, &pathStatus);
}

bool X509Manager::hasParentCertificate(const X509AttributeCertificate& attrCert, RP<ManagerCertEntry>& parent)
{
    CTX_SCOPE("X509Manager::hasParentCertificate");
    // addAttrCert would file an empty entry for it, and another one at every call.
    if (!attrCert.parsed)
        return false;
    RP<ManagerCertEntry> entry;
    addAttrCert(entry, attrCert);
    return parentFromSearch(entry, parent, nullptr);
}
