// The certificate store: the process-wide memory of every certificate and attribute
// certificate the program has seen (built-in certificates, card certificates, certificates the
// views look up), one shared ManagerCertEntry each, identified by the DER encoding. Beside the
// lists it holds the name comparison mode of the parent test and decides whether one
// certificate issued another (names, then signature).
//
//     X509Manager* manager = X509Manager::getInstance();
//     RP<ManagerCertEntry> entry;
//     manager->addCert(cert, entry);                      // built-in or card issuer certificate
//     manager->getOrAddEntry(entry, cert, true, true);    // lookup of the views
//     {
//         X509Manager::CompareModeScope values(X509Manager::COMPARE_VALUES);
//         manager->isParentCertificate(child, candidate); // names compared value by value
//     }                                                   // the saved mode is back
//     manager->verifySignatureByParent(child, candidate);
//
// Threads: every operation takes the store's recursive lock (CertStoreLock, also
// X509Manager::Lock); a caller that sets the compare mode around its own calls holds a
// CompareModeScope for the whole bracket, so no other thread compares names in its mode. No
// file is read or written under the lock: call loadCertsIfPending without holding a Lock.
#pragma once

#include "asn1/ASN1Object.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/CleanUpSingleton.h"
#include "foundation/core/ObjList.h"
#include "foundation/core/RP.h"
#include "x509/cert/X509AttributeCertificate.h"
#include "x509/cert/X509Certificate.h"
#include "x509/store/CertStoreLock.h"
#include "x509/store/CertificateStore.h"
#include "x509/store/ManagerCertEntry.h"

#include <atomic>
#include <functional>

class CertPathNode;

class X509Manager : public CleanUpSingleton {
public:
    // Name comparison of isParentCertificate.
    enum CompareMode { COMPARE_VALUES = 1, COMPARE_BYTES = 2 };
    // Where getEntry and the five-parameter addCert found or filed an entry.
    enum Place { PLACE_NONE = -1, PLACE_INST = 0, PLACE_OTHER = 1, PLACE_CACHE = 2 };

    using Lock = CertStoreLock;

    // Holds the store's lock, saves the compare mode and sets `mode`; the destructor restores
    // the saved mode and releases the lock.
    class CompareModeScope {
    public:
        explicit CompareModeScope(int mode);
        ~CompareModeScope();
        CompareModeScope(const CompareModeScope&) = delete;
        CompareModeScope& operator=(const CompareModeScope&) = delete;

    private:
        Lock lock;
        X509Manager* manager;
        int saved;
    };

    // While one is open on a thread (the outermost of nested ones counts), the certificate form
    // of verifySignatureByParent remembers its results for RSA issuers, by the child's encoding
    // and the issuer's key, and answers a repeated check from them. A path search and a status
    // proof open one each, so one walk checks every signature once. Not used while the
    // operation's scope is traced, so that every check writes its dump block.
    class SignatureCheckScope {
    public:
        SignatureCheckScope();
        ~SignatureCheckScope();
        SignatureCheckScope(const SignatureCheckScope&) = delete;
        SignatureCheckScope& operator=(const SignatureCheckScope&) = delete;

    private:
        bool owner;
    };

    // The process-wide instance, made (and registered for clean-up) on first use; any thread.
    static X509Manager* getInstance();
    // Deletes the instance and clears the pointer; the next getInstance makes a new, empty one.
    // Entries that callers still hold stay valid. A filling not run yet is dropped.
    void release() override;

    // Fills the store at its first use instead of now: `fill` runs once, inside the first
    // getInstance after this call (on whichever thread that is), under the store's lock and in
    // COMPARE_BYTES mode, so that every other thread sees the store only once it is filled. The
    // program files its built-in certificates this way, which keeps their parsing out of the
    // start. A later call replaces a filling not run yet.
    static void fillAtFirstUse(std::function<void()> fill);

    // The certificate parser's registration step (CertParser::setStoreRegistration): the
    // registration form of addCert on the instance.
    static void registerParsedCertificate(X509Certificate& cert);

    int getCompareMode();
    void setCompareMode(int mode);

    // Plain form (built-in and card issuer certificates): a parsed certificate enters the cache
    // unless it is there; an end entity (KeyUsage for signing or en-/decryption without
    // keyCertSign) is also recorded by addOtherCert, and `entry` is then what that leaves.
    // An unparsed certificate leaves `entry` untouched.
    void addCert(const X509Certificate& cert, RP<ManagerCertEntry>& entry);
    // Registration form (the parser's, for card certificates): the same, but a self-signed
    // certificate is not stored.
    void addCert(const X509Certificate& cert);
    // Files a new entry of a parsed certificate in the cache (toCache) or in instCerts, without
    // looking for an existing one, and attaches its attribute certificates. False for an
    // unparsed certificate and, outside loadCerts, for a self-signed one.
    bool addCert(const X509Certificate& cert, RP<ManagerCertEntry>& entry, unsigned& index, int& place,
                 bool toCache);
    // Records a certificate in otherCerts (and, with a certificate directory, as a file named
    // by its subject's commonName, its issuer's organisation and its serial number: the decimal
    // text, or for a serial without one "0x", its octets in hex, "-" and 16 hex digits of the
    // certificate's SHA-256 digest, so that each certificate has a file of its own in any
    // language, whatever its serial): nothing for a self-signed or already recorded
    // certificate, `entry` then empty.
    void addOtherCert(const X509Certificate& cert, RP<ManagerCertEntry>& entry);

    // The first entry of the certificate in the cache (searchCache), instCerts (always) and
    // otherCerts (searchOther), with its index and place; index and place -1 and `entry` empty
    // when there is none.
    bool getEntry(RP<ManagerCertEntry>& entry, const X509Certificate& cert, unsigned& index, int& place,
                  bool searchCache, bool searchOther);
    // The stored entry (true), else a newly stored one (true), else, for an unparsed or (outside
    // loadCerts) self-signed certificate, a new entry no list holds (false).
    bool getOrAddEntry(RP<ManagerCertEntry>& entry, const X509Certificate& cert, bool useCache, bool searchOther);
    // Attaches to the entry every attribute-certificate entry of otherCerts whose holder is the
    // certificate and that it does not hold yet.
    void updateEntry(const X509Certificate& cert, RP<ManagerCertEntry>& entry);

    // The first attribute-certificate entry of the list with the same DER encoding.
    bool getAttrEntry(const ManagerCertEntryList& list, RP<ManagerCertEntry>& entry,
                      const X509AttributeCertificate& attrCert);
    // getAttrEntry over the cache, instCerts, then otherCerts.
    bool findAttrEntry(RP<ManagerCertEntry>& entry, const X509AttributeCertificate& attrCert);
    // The attribute certificate's entry, added to otherCerts when there is none. Always true.
    bool addAttrCert(RP<ManagerCertEntry>& entry, const X509AttributeCertificate& attrCert);

    // The first position of the certificate in the list.
    bool findCert(const ManagerCertEntryList& list, const X509Certificate& cert, unsigned& index);
    // Both parsed and equal DER encodings.
    bool compareCertificates(const X509Certificate& a, const X509Certificate& b);
    // Equal DER encodings of the two nodes.
    bool compareCertificates(const ASN1Object& a, const ASN1Object& b);

    // Reads the certificate files not yet loaded into instCerts (self-signed ones included).
    // The files are read and parsed outside the lock.
    void loadCerts(ObjList<X509ManagerCertPath>& files);
    // loadCerts(certFiles) once, at the first path search.
    void loadCertsIfPending();

    // The candidate's subject name matches the child's issuer name: by DER bytes
    // (COMPARE_BYTES) or value by value, letter case aside (COMPARE_VALUES). False for another
    // mode ("Ungueltiger compareMode!") and for a certificate that is not parsed.
    bool isParentCertificate(const X509Certificate& child, const X509Certificate& candidate);

    // The child's signature verifies with the parent's RSA key. The signature value must be the
    // unused-bits octet 0 and exactly as many octets as the modulus; the block must be the full
    // PKCS#1 v1.5 block type 01 with the DigestInfo of the hash the child's signature algorithm
    // names (outer signatureAlgorithm and the body's signature must name the same one).
    // Elliptic-curve parents give false ("Not implemented for ecdsa.!"). These take no lock:
    // they read nothing of the store.
    bool verifySignatureByParent(const X509Certificate& child, const X509Certificate& parent);
    // The same over the body of an attribute certificate with the hash of its signatureAlgorithm;
    // false without a body.
    bool verifySignatureByParent(const X509AttributeCertificate& child, const X509Certificate& parent);
    // The common step: signedBytes signed by the parent's key, with `signatureValue` the BIT
    // STRING content (unused-bits octet included) and `hashEnum` the HashEnum the signed
    // object's signature algorithm names. wrongPadding is handed to RSADigest, which loosens
    // nothing for it.
    bool verifySignatureByParent(const ByteBuffer& signedBytes, ByteBuffer signatureValue, bool wrongPadding,
                                 const X509Certificate& parent, int hashEnum);

    // The certification path search (FindParentCertificates) from `start` over a snapshot of
    // instCerts, cacheCerts and otherCerts, tried in that order. `path` gets the issuers along
    // the shortest valid path, direct issuer first and root last (the start alone for a
    // self-issued start), else along the shortest incomplete one; each entry along it stores
    // the part above it. True when a path to a root was found; otherwise a LoosingDisjunction
    // "Unable to get parent path" is recorded. Reads pending certificate files first, then
    // holds the store's lock for the whole search. Names are compared in the current compare
    // mode: callers set it with a CompareModeScope around the call.
    bool findParentCertificates(RP<ManagerCertEntry> start, ManagerCertEntryList& path);
    // The same, leaving the search tree in `root` and, when asked for, the search's
    // CertStatusInfo::PATH_... status in `pathStatus`. The tree's entries are not counted: read
    // it only while the store still holds them.
    bool findParentCertificates(RP<ManagerCertEntry> start, ManagerCertEntryList& path, CertPathNode& root,
                                int* pathStatus = nullptr);

    // The certificate's direct issuer as the path search finds it (the first element of the
    // path, also of an incomplete one); a stored self-signed certificate is its own parent. The
    // certificate's entry is taken with getOrAddEntry(true, true): false, `parent` untouched,
    // for a certificate that gets no stored entry (not parsed, or self-signed and not stored)
    // and when no issuer is found.
    bool hasParentCertificate(const X509Certificate& cert, RP<ManagerCertEntry>& parent);
    // The same, with the search's CertStatusInfo::PATH_... status in `pathStatus` (PATH_OK
    // when no search ran).
    bool hasParentCertificate(const X509Certificate& cert, RP<ManagerCertEntry>& parent, int& pathStatus);
    // The same for an attribute certificate, whose entry addAttrCert gives. An attribute
    // certificate that is not parsed gives false and is not stored.
    bool hasParentCertificate(const X509AttributeCertificate& attrCert, RP<ManagerCertEntry>& parent);

    // The store's lists; read and change them under a Lock.
    CertificateStore& getStore() { return *store; }

private:
    X509Manager();
    ~X509Manager() override = default;

    // The steps shared by the plain and the registration form of addCert, under the lock.
    void storeInCache(TraceContext* ctx, const X509Certificate& cert, RP<ManagerCertEntry>& entry,
                      bool refuseSelfSigned);
    // The first element of the path the search finds from `entry`.
    bool parentFromSearch(const RP<ManagerCertEntry>& entry, RP<ManagerCertEntry>& parent, int* pathStatus);
    // The index of one of the store's lists; null for another list.
    CertListIndex* indexOf(const ManagerCertEntryList& list);
    // addOtherCert's file name and path of a certificate.
    std::string otherCertPath(const X509Certificate& cert) const;

    // Runs the filling of fillAtFirstUse when one is pending.
    static void runPendingFill();

    static std::atomic<X509Manager*> instance;
    static std::atomic<bool> fillPending;

    int compareMode = COMPARE_BYTES;
    bool loadPending = true;
    bool loading = false;
    RP<CertificateStore> store;
};
