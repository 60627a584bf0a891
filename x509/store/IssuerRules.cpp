#include "x509/store/IssuerRules.h"

#include "foundation/core/UniString.h"
#include "x509/cert/CertVersion.h"
#include "x509/cert/X509Certificate.h"
#include "x509/store/CertStatusInfo.h"
#include "x509/store/ProofCache.h"
#include "x509/store/X509Manager.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr const char* COMMON_NAME = "2 5 4 3";
constexpr const char* KEY_USAGE_OID = "2 5 29 15";
constexpr const char* BASIC_CONSTRAINTS_OID = "2 5 29 19";

// Why the certificate may not issue certificates; nullptr when it may.
const char* notCaReason(const X509Certificate& cert, bool isRoot)
{
    const Extensions& extensions = cert.tbs.extensions;
    if (extensions.keyUsage && extensions.keyUsage->available && !extensions.keyUsage->keyCertSign)
        return "KeyUsage without keyCertSign";
    const bool hasConstraints = extensions.basicConstraints && extensions.basicConstraints->available;
    if (hasConstraints && !extensions.basicConstraints->cA)
        return "BasicConstraints cA FALSE";
    for (const UnknownExtension& unknown : extensions.unknownExtensions) {
        if (unknown.oid.oid == KEY_USAGE_OID)
            return "KeyUsage not decodable";
        if (unknown.oid.oid == BASIC_CONSTRAINTS_OID)
            return "BasicConstraints not decodable";
    }
    // Version 1 and 2 certificates predate the extension; a root is trusted as it stands.
    if (!hasConstraints && !isRoot && isVersion3(cert.tbs.versionNumbers))
        return "no BasicConstraints cA TRUE";
    return nullptr;
}

// The extensions of RFC 5280 that steer policy processing, which the proof does not do: known
// to the program by identifier whether or not their value decoded, so never unknown.
bool isPolicyExtension(const std::string& oid)
{
    return oid == "2 5 29 32" || oid == "2 5 29 33" || oid == "2 5 29 36" || oid == "2 5 29 54";
}

// --- name constraints -------------------------------------------------------------------------

constexpr const char* EMAIL_ADDRESS = "1 2 840 113549 1 9 1";

std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A host name against a DNS-style base: a base with a leading dot takes the hosts below it, one
// without takes itself and the hosts below it (labels added on the left).
bool hostInSubtree(const std::string& host, const std::string& base, bool bareBaseTakesSubdomains)
{
    const std::string h = lowerCase(host);
    const std::string b = lowerCase(base);
    if (b.empty())
        return true;
    if (b[0] == '.')
        return endsWith(h, b);
    return h == b || (bareBaseTakesSubdomains && endsWith(h, "." + b));
}

// RFC 822 names: a base with '@' is one mailbox, a base without it a host ("example.com") or,
// with a leading dot, the hosts of a domain.
bool mailInSubtree(const std::string& mail, const std::string& base)
{
    const std::size_t at = mail.rfind('@');
    if (at == std::string::npos)
        return false;
    const std::size_t baseAt = base.rfind('@');
    if (baseAt != std::string::npos)
        return mail.compare(0, at, base, 0, baseAt) == 0 && lowerCase(mail.substr(at + 1)) == lowerCase(base.substr(baseAt + 1));
    return hostInSubtree(mail.substr(at + 1), base, false);
}

// The host of a URI with an authority ("scheme://user@host:port/..."); empty without one.
std::string uriHost(const std::string& uri)
{
    const std::size_t colon = uri.find(':');
    if (colon == std::string::npos || uri.compare(colon + 1, 2, "//") != 0)
        return "";
    std::string authority = uri.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);
    if (!authority.empty() && authority[0] == '[')
        return authority.substr(0, authority.find(']') == std::string::npos ? authority.size() : authority.find(']') + 1);
    return authority.substr(0, authority.find(':'));
}

bool uriInSubtree(const std::string& uri, const std::string& base)
{
    const std::string host = uriHost(uri);
    return !host.empty() && hostInSubtree(host, base, false);
}

// The octets of a text of hex pairs ("C0 A8 00 01 "); blanks are skipped.
std::vector<std::uint8_t> hexOctets(const std::string& text)
{
    std::vector<std::uint8_t> out;
    int high = -1;
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            continue;
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    return out;
}

// An address against address and mask of the same family (4 + 4 or 16 + 16 octets).
bool addressInSubtree(const std::string& address, const std::string& base)
{
    const std::vector<std::uint8_t> a = hexOctets(address);
    const std::vector<std::uint8_t> b = hexOctets(base);
    if (a.empty() || b.size() != 2 * a.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if ((a[i] & b[a.size() + i]) != (b[i] & b[a.size() + i]))
            return false;
    return true;
}

// The base's RDN sequence begins the name's, RDN by RDN in the compare mode.
bool directoryInSubtree(int compareMode, const ASN1Object& name, const ASN1Object& base)
{
    if (base.childCount() > name.childCount())
        return false;
    try {
        for (int i = 0; i < base.childCount(); ++i) {
            const ASN1Object& ours = *name[i];
            const ASN1Object& theirs = *base[i];
            const bool same = compareMode == X509Manager::COMPARE_VALUES ? ours.comparePrimitivValues(theirs)
                                                                         : ours.compareBytes(theirs);
            if (!same)
                return false;
        }
    } catch (...) {
        return false;
    }
    return true;
}

// "2.5.4.6=DE, 2.5.4.3=Name" of a name, for the trace.
std::string directoryText(const Name& name)
{
    std::string text;
    for (const AttributTypeAndValue& attribute : name.attributes) {
        if (!text.empty())
            text += ", ";
        std::string dotted = attribute.type.oid;
        for (char& c : dotted)
            if (c == ' ')
                c = '.';
        text += dotted + "=";
        if (!attribute.values.empty())
            text += wstring2string(valueDisplayText(attribute.values.front()));
    }
    return text;
}

// The forms a name constraint may name, the ones read and the ones only noticed.
enum Form { FORM_DIRECTORY, FORM_MAIL, FORM_DNS, FORM_URI, FORM_ADDRESS, FORM_OTHER_NAME, FORM_X400, FORM_EDI,
            FORM_REGISTERED_ID, FORM_COUNT };
constexpr const char* formNames[FORM_COUNT] = {"directoryName", "rfc822Name", "dNSName", "uniformResourceIdentifier",
                                               "iPAddress", "otherName", "x400Address", "ediPartyName",
                                               "registeredID"};

// The names of a certificate that name constraints bind.
struct BoundNames {
    std::vector<const Name*> directories;
    std::vector<std::string> texts[FORM_COUNT];
    bool present[FORM_COUNT] = {};
};

BoundNames boundNamesOf(const X509Certificate& cert)
{
    BoundNames names;
    if (cert.tbs.subject.node.childCount() > 0) {
        names.directories.push_back(&cert.tbs.subject);
        names.present[FORM_DIRECTORY] = true;
    }
    for (const AttributTypeAndValue& attribute : cert.tbs.subject.attributes) {
        if (attribute.type.oid != EMAIL_ADDRESS)
            continue;
        for (const std::string& valueText : attribute.values) {
            // A mail address is ASCII; other characters stand as '?', in no subtree.
            std::string mail;
            for (const wchar_t c : valueDisplayText(valueText))
                mail += c > 0 && c < 0x80 ? static_cast<char>(c) : '?';
            names.texts[FORM_MAIL].push_back(mail);
            names.present[FORM_MAIL] = true;
        }
    }
    const Extensions& extensions = cert.tbs.extensions;
    if (extensions.subjectAltName && extensions.subjectAltName->available && !extensions.subjectAltName->attributes.empty())
        names.present[FORM_OTHER_NAME] = true;
    if (extensions.subjectAltNameSIGI && extensions.subjectAltNameSIGI->available) {
        for (const GeneralName& name : extensions.subjectAltNameSIGI->names.names) {
            if (name.hasDirectoryName) {
                names.directories.push_back(&name.directoryName);
                names.present[FORM_DIRECTORY] = true;
            }
            const std::pair<bool, const std::string*> read[] = {{name.hasRfc822Name, &name.rfc822Name},
                                                               {name.hasDNSName, &name.dNSName},
                                                               {name.hasUniformResourceIdentifier, &name.uniformResourceIdentifier},
                                                               {name.hasIPAddress, &name.iPAddress}};
            for (int form = FORM_MAIL; form <= FORM_ADDRESS; ++form) {
                const auto& [has, text] = read[form - FORM_MAIL];
                if (has) {
                    names.texts[form].push_back(*text);
                    names.present[form] = true;
                }
            }
            names.present[FORM_OTHER_NAME] = names.present[FORM_OTHER_NAME] || name.hasOtherName;
            names.present[FORM_X400] = names.present[FORM_X400] || name.hasX400Address;
            names.present[FORM_EDI] = names.present[FORM_EDI] || name.hasEdiPartyName;
            names.present[FORM_REGISTERED_ID] = names.present[FORM_REGISTERED_ID] || name.hasRegisteredID;
        }
    }
    return names;
}

// Whether the subtree's base is of the form.
bool baseHasForm(const GeneralName& base, int form)
{
    switch (form) {
    case FORM_DIRECTORY: return base.hasDirectoryName;
    case FORM_MAIL: return base.hasRfc822Name;
    case FORM_DNS: return base.hasDNSName;
    case FORM_URI: return base.hasUniformResourceIdentifier;
    case FORM_ADDRESS: return base.hasIPAddress;
    case FORM_OTHER_NAME: return base.hasOtherName;
    case FORM_X400: return base.hasX400Address;
    case FORM_EDI: return base.hasEdiPartyName;
    case FORM_REGISTERED_ID: return base.hasRegisteredID;
    default: return false;
    }
}

bool textInSubtree(int form, const std::string& name, const GeneralName& base)
{
    switch (form) {
    case FORM_MAIL: return mailInSubtree(name, base.rfc822Name);
    case FORM_DNS: return hostInSubtree(name, base.dNSName, true);
    case FORM_URI: return uriInSubtree(name, base.uniformResourceIdentifier);
    case FORM_ADDRESS: return addressInSubtree(name, base.iPAddress);
    default: return false;
    }
}

const std::vector<GeneralName>& basesOf(const GeneralSubtree& part)
{
    static const std::vector<GeneralName> none;
    return part.available ? part.base.names : none;
}

// Why the first name of the certificate that breaks the constraints does; empty when none does.
// `shown` gets that name.
std::string brokenConstraint(int compareMode, const NameConstraints& constraints, const BoundNames& names,
                             std::string& shown, const char*& form)
{
    const std::vector<GeneralName>& permitted = basesOf(constraints.permittedSubtrees);
    const std::vector<GeneralName>& excluded = basesOf(constraints.excludedSubtrees);
    for (int f = 0; f < FORM_COUNT; ++f) {
        if (!names.present[f])
            continue;
        form = formNames[f];
        bool anyPermitted = false;
        bool anyExcluded = false;
        for (const GeneralName& base : permitted)
            anyPermitted = anyPermitted || baseHasForm(base, f);
        for (const GeneralName& base : excluded)
            anyExcluded = anyExcluded || baseHasForm(base, f);
        if (!anyPermitted && !anyExcluded)
            continue;
        if (f > FORM_ADDRESS) {
            shown = "";
            return "a form whose constraints are not checked";
        }
        // Each name of the form: in one permitted subtree of the form (when there are any), in
        // no excluded one.
        const auto inSubtree = [&](std::size_t i, const GeneralName& base) {
            return f == FORM_DIRECTORY ? directoryInSubtree(compareMode, names.directories[i]->node, base.directoryName.node)
                                       : textInSubtree(f, names.texts[f][i], base);
        };
        const std::size_t count = f == FORM_DIRECTORY ? names.directories.size() : names.texts[f].size();
        for (std::size_t i = 0; i < count; ++i) {
            bool inPermitted = !anyPermitted;
            for (const GeneralName& base : permitted)
                inPermitted = inPermitted || (baseHasForm(base, f) && inSubtree(i, base));
            bool inExcluded = false;
            for (const GeneralName& base : excluded)
                inExcluded = inExcluded || (baseHasForm(base, f) && inSubtree(i, base));
            if (inPermitted && !inExcluded)
                continue;
            shown = f == FORM_DIRECTORY ? directoryText(*names.directories[i]) : names.texts[f][i];
            return inPermitted ? "inside an excluded subtree" : "outside the permitted subtrees";
        }
    }
    return "";
}

} // namespace

bool IssuerRules::isSelfIssued(X509Manager& manager, const X509Certificate& cert)
{
    return cert.parsed && manager.isParentCertificate(cert, cert);
}

bool IssuerRules::isSelfSigned(X509Manager& manager, const X509Certificate& cert)
{
    return isSelfIssued(manager, cert) && manager.verifySignatureByParent(cert, cert);
}

bool IssuerRules::isSelfSigned(X509Manager& manager, const ManagerCertEntry& entry)
{
    if (!isSelfIssued(manager, entry.cert))
        return false;
    if (ctxIsNameTraced(ctxCurrentScope(), "X509Manager::verifySignatureByParent"))
        return manager.verifySignatureByParent(entry.cert, entry.cert);
    // What the check reads, the certificate's body, signature and key, does not change.
    const X509Manager::Lock lock;
    ProofCache& cache = entry.getProofCache();
    if (cache.ownSignature < 0)
        cache.ownSignature = manager.verifySignatureByParent(entry.cert, entry.cert) ? 1 : 0;
    return cache.ownSignature == 1;
}

long IssuerRules::pathLength(const X509Certificate& cert)
{
    const auto& constraints = cert.tbs.extensions.basicConstraints;
    if (!constraints || !constraints->available || !constraints->cA)
        return -1;
    const std::string& text = constraints->pathLenConstraint;
    if (text.empty())
        return -1;
    // A decimal text; beyond nine digits no path comes near it.
    if (text.size() > 9)
        return -1;
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

int IssuerRules::refusal(TraceContext* ctx, const X509Certificate& candidate, bool isRoot, int below)
{
    if (const char* reason = notCaReason(candidate, isRoot)) {
        ctxPrintf(ctx, "issuer %s/serial=%s is no CA (%s)", candidate.getSubjectLabel(COMMON_NAME).c_str(),
                  candidate.getSerialNumber(false, false).c_str(), reason);
        return CertStatusInfo::PATH_ISSUER_NOT_CA;
    }
    // As in RFC 5280 the limit binds the CAs of the path, not the root it starts from.
    const long limit = isRoot ? -1 : pathLength(candidate);
    if (limit >= 0 && below > limit) {
        ctxPrintf(ctx, "pathLenConstraint %ld of %s/serial=%s exceeded: %d CA certificates below it",
                  limit, candidate.getSubjectLabel(COMMON_NAME).c_str(),
                  candidate.getSerialNumber(false, false).c_str(), below);
        return CertStatusInfo::PATH_LENGTH_EXCEEDED;
    }
    // A root is trusted as it stands: its extensions bind nothing.
    return isRoot ? CertStatusInfo::PATH_OK : extensionRefusal(ctx, candidate);
}

int IssuerRules::extensionRefusal(TraceContext* ctx, const X509Certificate& cert)
{
    for (const UnknownExtension& unknown : cert.tbs.extensions.unknownExtensions) {
        if (!unknown.critical || isPolicyExtension(unknown.oid.oid))
            continue;
        ctxPrintf(ctx, "%s/serial=%s carries the critical extension %s, which is not decoded",
                  cert.getSubjectLabel(COMMON_NAME).c_str(), cert.getSerialNumber(false, false).c_str(),
                  unknown.oid.oid.c_str());
        return CertStatusInfo::PATH_UNKNOWN_CRITICAL;
    }
    return CertStatusInfo::PATH_OK;
}

int IssuerRules::nameRefusal(TraceContext* ctx, X509Manager& manager, const X509Certificate& ca,
                             const X509Certificate& subject)
{
    const NameConstraints* constraints = ca.tbs.extensions.nameConstraints.get();
    if (constraints == nullptr || !constraints->available)
        return CertStatusInfo::PATH_OK;
    std::string shown;
    const char* form = "";
    const std::string why = brokenConstraint(manager.getCompareMode(), *constraints, boundNamesOf(subject), shown, form);
    if (why.empty())
        return CertStatusInfo::PATH_OK;
    ctxPrintf(ctx, "name constraints of %s/serial=%s: %s/serial=%s has the %s \"%s\" %s",
              ca.getSubjectLabel(COMMON_NAME).c_str(), ca.getSerialNumber(false, false).c_str(),
              subject.getSubjectLabel(COMMON_NAME).c_str(), subject.getSerialNumber(false, false).c_str(), form,
              shown.c_str(), why.c_str());
    return CertStatusInfo::PATH_NAME_CONSTRAINTS;
}
