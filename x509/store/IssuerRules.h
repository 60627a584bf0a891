// The rules a certification path keeps beyond matching names and verifying signatures, shared
// by the path search and the status proof:
//   - a path ends at a root only when the root signs itself (names equal and its own key
//     verifies its signature); a self-issued certificate under a new key is a link;
//   - an issuer of certificates is a CA: it declares nothing against it (KeyUsage without
//     keyCertSign, BasicConstraints cA FALSE, either extension not decodable) and, in a
//     version 3 certificate that is no root, it carries BasicConstraints cA TRUE;
//   - a CA's pathLenConstraint limits the non-self-issued CA certificates below it (the end
//     certificate not counted); as in RFC 5280 a root's own limit is not applied;
//   - a certificate of the path other than the root carries no critical extension that the
//     program does not decode (an UnknownExtension marked critical), nor an extension entry
//     that is no Extension (readExtensionFrame: four elements, a flag without a value, no
//     identifier in DER), which counts as critical whatever it holds; the policy extensions
//     (certificatePolicies, policyMappings, policyConstraints, inhibitAnyPolicy) are known
//     to it although the proof does no policy processing, and so count as unknown only when
//     their value cannot be read;
//   - a CA's name constraints (RFC 5280) bind the names of every certificate below it (a
//     self-issued CA certificate below it excepted, the end certificate always bound): its
//     subject DN and the directoryName, rfc822Name, dNSName, uniformResourceIdentifier and
//     iPAddress forms of its subjectAltName (the general names, the one reading of it), and
//     as rfc822Names the emailAddress attributes of its subject DN and of each German profile's
//     name in its subjectAltName, mixed with other forms or not, and its SmtpUTF8Mailboxes (the
//     addresses the mail line may show). An SmtpUTF8Mailbox is compared as RFC 9598 says: its
//     domain in A-labels (ICU's IDNA, PreparedName.h) against a host or domain base, the whole
//     mailbox against a mailbox base, so that its local part meets no host-only base; a domain
//     IDNA refuses is one the subtrees cannot be applied to. Directory names lie in a
//     subtree when the subtree's RDN sequence is a
//     prefix of theirs, attribute values compared as RFC 5280 section 7.1 compares them
//     (PreparedName.h, RFC 4518: case, insignificant spaces, NFKC forms and the string type do
//     not count), whatever the store's compare mode. The certificate is refused
//       - when it has a name of a form a subtree names that the program does not read
//         (otherName, x400Address, ediPartyName, registeredID);
//       - when not all its names can be read: a subjectAltName that did not decode (not whole
//         or not in DER, a second one), an extension whose identifier is no DER OID (it may be
//         a subjectAltName), a general name whose form is a guess (GeneralName::formUnknown:
//         an otherName under a type-id that is no DER OID, or of the German profile's type or
//         SmtpUTF8Mailbox in another shape than theirs, among others), a
//         general name of it that did not decode in its form (GeneralName::unreadable), a
//         directory name that cannot be prepared (a value in a form DER does not allow or
//         that RFC 4518 preparation refuses); and, where a subtree of the form applies, a
//         URI without a host, a mail address without '@', an address of other than 4 or 16
//         octets;
//       - when a subtree of a form it has names of carries a minimum other than 0 or a
//         maximum, or is an iPAddress base of other than 8 or 32 octets;
//       - when its names (subject DN attributes and subjectAltName entries) times the
//         subtrees exceed 2^20, before any comparison, as OpenSSL does;
//       - below a CA whose NameConstraints extension is there but did not decode as DER
//         (NameConstraints::setExtnValue), is there twice, or may be there under an identifier
//         that is no DER OID, critical or not.
//     An empty dNSName base holds every host name; an empty rfc822Name or URI base holds none
//     (their bases name a host or a domain). A root's own constraints are not applied, as its
//     pathLenConstraint is not.
//
//     const int refusal = IssuerRules::refusal(ctx, *manager, candidate, candidateIsRoot, below);
//     if (refusal != CertStatusInfo::PATH_OK) ...   // traced with the candidate's name
#pragma once

#include "foundation/core/ContextCpp.h"

class ManagerCertEntry;
class X509Certificate;
class X509Manager;

class IssuerRules {
public:
    // Issuer name matches subject name in the manager's compare mode.
    static bool isSelfIssued(X509Manager& manager, const X509Certificate& cert);
    // Self-issued, and its own key verifies its signature.
    static bool isSelfSigned(X509Manager& manager, const X509Certificate& cert);
    // The same for a store entry's certificate, the signature check made once per entry (its
    // ProofCache keeps it; made anew while the check's trace is on, to write it).
    static bool isSelfSigned(X509Manager& manager, const ManagerCertEntry& entry);
    // The pathLenConstraint of a CA's BasicConstraints; -1 without one.
    static long pathLength(const X509Certificate& cert);
    // Whether `candidate` may issue a certificate that has `below` non-self-issued CA
    // certificates under it on the path (itself included, the path's end certificate not):
    // CertStatusInfo::PATH_OK, PATH_ISSUER_NOT_CA, PATH_LENGTH_EXCEEDED or (extensionRefusal)
    // PATH_UNKNOWN_CRITICAL. A refusal is traced into `ctx` with the candidate's name and
    // serial. `isRoot`: the candidate signs itself (it then needs no BasicConstraints, and
    // neither its pathLenConstraint nor its unknown critical extensions count).
    static int refusal(TraceContext* ctx, const X509Certificate& candidate, bool isRoot, int below);
    // PATH_UNKNOWN_CRITICAL, traced with the certificate's name and the extension's OID, when
    // the certificate carries a critical extension the program does not decode, other than a
    // policy extension whose value reads, or an entry that is no Extension; else PATH_OK.
    static int extensionRefusal(TraceContext* ctx, const X509Certificate& cert);
    // Whether the CA's name constraints bind the certificates below it: it carries a decoded
    // NameConstraints, one that did not decode, or an extension whose identifier is no DER OID.
    static bool constrainsNames(const X509Certificate& ca);
    // PATH_NAME_CONSTRAINTS when `subject` breaks the name constraints of `ca` by the rules
    // above (traced with both certificates' names and the name or the subtree); else PATH_OK,
    // also when `ca` has no NameConstraints.
    static int nameRefusal(TraceContext* ctx, const X509Certificate& ca, const X509Certificate& subject);
    // The same for two store entries, the match made once per pair (the subject entry's
    // ProofCache keeps the verdict and its trace line, which is traced again each time).
    static int nameRefusal(TraceContext* ctx, const ManagerCertEntry& ca, const ManagerCertEntry& subject);
};
