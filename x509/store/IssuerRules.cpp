#include "x509/store/IssuerRules.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/StringValue.h"
#include "foundation/core/UniString.h"
#include "x509/cert/CertParser.h"
#include "x509/cert/CertVersion.h"
#include "x509/cert/X509Certificate.h"
#include "x509/store/CertStatusInfo.h"
#include "x509/store/ManagerCertEntry.h"
#include "x509/store/PreparedName.h"
#include "x509/store/ProofCache.h"
#include "x509/store/X509Manager.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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

// An entry of the extensions of RFC 5280 that steer policy processing, which the proof does
// not do: known to the program, and so no unknown critical extension, while its value reads.
// certificatePolicies, policyMappings and policyConstraints have classes of their own (listed
// here only when they did not decode); inhibitAnyPolicy none, so its value is read here: a
// SkipCerts INTEGER. A critical one that cannot be read is an extension nobody processed.
bool isReadablePolicyExtension(const UnknownExtension& unknown)
{
    const std::string& oid = unknown.oid.oid;
    if (unknown.identifierUnread || unknown.valueUnread)
        return false;
    if (oid == "2 5 29 32" || oid == "2 5 29 33" || oid == "2 5 29 36")
        return true;
    return oid == "2 5 29 54" && isUniversal(unknown.value, INTEGER_DESCR);
}

// --- name constraints -------------------------------------------------------------------------

constexpr const char* SUBJECT_ALT_NAME_OID = "2 5 29 17";
constexpr const char* NAME_CONSTRAINTS_OID = "2 5 29 30";

// Names × subtrees above which a certificate is refused without comparing (as OpenSSL does):
// the comparisons grow with the product, and both lists come from outside.
constexpr std::size_t MAX_COMPARISONS = std::size_t{1} << 20;

std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool endsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A host name against a host or domain base, both in lower case: a base with a leading dot
// takes the hosts below it, one without takes itself and, with `bareBaseTakesSubdomains`, the
// hosts below it (labels added on the left).
bool hostInSubtree(std::string_view host, std::string_view base, bool bareBaseTakesSubdomains)
{
    if (base.empty() || base[0] == '.')
        return !base.empty() && endsWith(host, base);
    if (host.size() == base.size())
        return host == base;
    return bareBaseTakesSubdomains && host.size() > base.size() && host[host.size() - base.size() - 1] == '.' &&
           endsWith(host, base);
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

// The octets of a text of hex pairs ("C0 A8 00 01 "); blanks are skipped.
std::string hexOctets(const std::string& text)
{
    std::string out;
    int high = -1;
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            continue;
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (high < 0) {
            high = digit;
        } else {
            out += static_cast<char>(high * 16 + digit);
            high = -1;
        }
    }
    return out;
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
        // A type that cannot be read by its display name, "(nicht lesbar)".
        if (dotted.empty())
            dotted = wstring2string(attribute.type.name);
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

// One name or subtree base of the forms read, in the form it is compared in: the prepared RDNs
// of a directory name; a DNS name or URI host in lower case; a mailbox as its local part, '@'
// and its domain in lower case, a mail host or domain in lower case; an address (and mask) as
// its octets. `readable` is false for a name the subtrees cannot be applied to (a URI without
// a host, a mail address without '@', an address of other than 4 or 16 octets, a directory
// name that cannot be prepared, a subjectAltName value that did not decode in its form) and
// for a base that cannot be applied (an iPAddress base of other than 8 or 32 octets, a
// directory name that cannot be prepared). Such a name binds only where subtrees of its form
// are: RFC 5280 compares each form with its own subtrees only.
struct Compared {
    // The text of a name of a text form; a directory name's is made when a refusal names it.
    std::string shown;
    const Name* directory = nullptr;
    std::string key;
    std::vector<std::string> rdns;
    // The RDNs numbered for one check (numberRdns): equal RDNs, equal numbers, so that a pair
    // of long names compares numbers, not texts.
    std::vector<std::uint32_t> rdnNumbers;
    bool readable = true;
    // False for a subjectAltName value that did not decode in its form.
    bool decoded = true;
    // A subject attribute whose type cannot be read: it may be an emailAddress.
    bool typeUnread = false;
};

// Numbers the RDNs of the directory names: the same prepared RDN the same number throughout
// `numbers` (whose keys are views of the names' texts, kept while the names are).
void numberRdns(std::vector<Compared>& names, std::unordered_map<std::string_view, std::uint32_t>& numbers)
{
    for (Compared& name : names) {
        name.rdnNumbers.clear();
        name.rdnNumbers.reserve(name.rdns.size());
        for (const std::string& rdn : name.rdns)
            name.rdnNumbers.push_back(numbers.emplace(rdn, static_cast<std::uint32_t>(numbers.size())).first->second);
    }
}

// The name as a refusal shows it.
std::string shownText(const Compared& name)
{
    return name.directory != nullptr ? directoryText(*name.directory) : name.shown;
}

// A mail address or mail base as compared: the local part as written, the domain in lower case.
std::string mailKey(const std::string& text)
{
    const std::size_t at = text.rfind('@');
    return at == std::string::npos ? lowerCase(text) : text.substr(0, at + 1) + lowerCase(text.substr(at + 1));
}

Compared comparedName(int form, const std::string& text)
{
    Compared name;
    name.shown = text;
    switch (form) {
    case FORM_MAIL:
        name.key = mailKey(text);
        name.readable = text.find('@') != std::string::npos;
        break;
    case FORM_DNS:
        name.key = lowerCase(text);
        break;
    case FORM_URI:
        name.key = lowerCase(uriHost(text));
        name.readable = !name.key.empty();
        break;
    case FORM_ADDRESS:
        name.key = hexOctets(text);
        name.readable = name.key.size() == 4 || name.key.size() == 16;
        break;
    default:
        break;
    }
    return name;
}

Compared comparedDirectory(const Name& name)
{
    Compared directory;
    directory.directory = &name;
    directory.readable = prepareName(name.node, directory.rdns);
    return directory;
}

// The text of a general name of the text forms read (mail, DNS, URI, address); null for
// another form or a name not of this form.
const std::string* formText(const GeneralName& name, int form)
{
    switch (form) {
    case FORM_MAIL: return name.hasRfc822Name ? &name.rfc822Name : nullptr;
    case FORM_DNS: return name.hasDNSName ? &name.dNSName : nullptr;
    case FORM_URI: return name.hasUniformResourceIdentifier ? &name.uniformResourceIdentifier : nullptr;
    case FORM_ADDRESS: return name.hasIPAddress ? &name.iPAddress : nullptr;
    default: return nullptr;
    }
}

// The base of a subtree of a form read.
Compared comparedBase(int form, const GeneralName& base)
{
    if (form == FORM_DIRECTORY)
        return comparedDirectory(base.directoryName);
    Compared compared;
    if (const std::string* text = formText(base, form)) {
        compared.shown = *text;
        compared.key = form == FORM_MAIL ? mailKey(*text) : form == FORM_ADDRESS ? hexOctets(*text) : lowerCase(*text);
        compared.readable = form != FORM_ADDRESS || compared.key.size() == 8 || compared.key.size() == 32;
    }
    return compared;
}

// RFC 822 names: a base with '@' is one mailbox (local part exact, domain in any case), a base
// without it one mail host or, with a leading dot, the hosts of a domain. An empty base holds
// no name, for mail as for URIs: their bases name hosts or domains.
bool mailInSubtree(const std::string& mail, const std::string& base)
{
    if (base.find('@') != std::string::npos)
        return mail == base;
    return hostInSubtree(std::string_view(mail).substr(mail.rfind('@') + 1), base, false);
}

// An address against address and mask of the same family (4 + 4 or 16 + 16 octets).
bool addressInSubtree(const std::string& address, const std::string& base)
{
    if (base.size() != 2 * address.size())
        return false;
    for (std::size_t i = 0; i < address.size(); ++i) {
        const auto mask = static_cast<unsigned char>(base[address.size() + i]);
        if ((static_cast<unsigned char>(address[i]) & mask) != (static_cast<unsigned char>(base[i]) & mask))
            return false;
    }
    return true;
}

bool inSubtree(int form, const Compared& name, const Compared& base)
{
    switch (form) {
    case FORM_DIRECTORY:
        // nameInSubtree on the RDNs' numbers.
        return base.rdnNumbers.size() <= name.rdnNumbers.size() &&
               std::equal(base.rdnNumbers.begin(), base.rdnNumbers.end(), name.rdnNumbers.begin());
    case FORM_MAIL: return mailInSubtree(name.key, base.key);
    case FORM_DNS: return base.key.empty() || hostInSubtree(name.key, base.key, true);
    case FORM_URI: return hostInSubtree(name.key, base.key, false);
    case FORM_ADDRESS: return addressInSubtree(name.key, base.key);
    default: return false;
    }
}

// Whether the general name (a name or a subtree's base) is of the form.
bool hasForm(const GeneralName& base, int form)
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

// The names of a certificate that name constraints bind, per form.
struct BoundNames {
    std::vector<Compared> names[FORM_COUNT];
    bool present[FORM_COUNT] = {};
    // The subjectAltName is there but was not read: its names' forms are not known.
    bool unreadAltName = false;
    // An extension whose identifier cannot be read: it may be a subjectAltName.
    bool unreadExtensionId = false;
    // A name of the subjectAltName whose form is a guess (GeneralName::formUnknown).
    bool unknownFormAltName = false;
    // What OpenSSL counts: the attributes of the subject DN and the subjectAltName's names.
    std::size_t count = 0;
};

// The emailAddress attributes of a Name node (the subject DN, the German profile's names) as
// rfc822Names, read as the viewer and the mail line read them (readAttributeValue): a value that
// cannot be read, or whose characters are not ASCII, is a mail name to which no subtree applies.
// An attribute whose type cannot be read (no OBJECT IDENTIFIER in DER: padded, cut, its length in
// more octets than it needs) may be an emailAddress as well: a mail name of unknown reading.
std::vector<Compared> nameMails(const ASN1Object& name)
{
    static constexpr BYTE EMAIL_ADDRESS_OID[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01};
    std::vector<Compared> mails;
    for (int i = 0; i < name.childCount(); ++i) {
        const ASN1Object& rdn = *name[i];
        for (int j = 0; j < rdn.childCount(); ++j) {
            const ASN1Object& attribute = *rdn[j];
            if (attribute.childCount() == 0 || !isDerObjectIdentifierNode(*attribute[0])) {
                Compared unread;
                unread.readable = unread.decoded = false;
                unread.typeUnread = true;
                mails.push_back(std::move(unread));
                continue;
            }
            if (!attribute[0]->contentView().equals(ASN1Bytes(EMAIL_ADDRESS_OID, sizeof EMAIL_ADDRESS_OID)))
                continue;
            std::u32string characters;
            const bool read = isReadableAttribute(attribute, isRelativeName(rdn)) &&
                              readAttributeValue(*attribute[1], characters) == ValueForm::Characters;
            std::string mail;
            bool ascii = read;
            for (const char32_t c : characters) {
                ascii = ascii && c > 0 && c < 0x80;
                mail += static_cast<char>(c & 0x7F);
            }
            Compared compared = comparedName(FORM_MAIL, ascii ? mail : std::string());
            if (!ascii) {
                compared.shown = read ? wstring2string(wideUnitsOf(characters))
                                      : wstring2string(valueDisplayText(unreadableValueText(attribute)));
                compared.readable = false;
            }
            mails.push_back(std::move(compared));
        }
    }
    return mails;
}

// An SmtpUTF8Mailbox (RFC 9598) as a mail name, compared with rfc822Name bases as RFC 9598 says:
// its domain in A-labels (IDNA) against a host or domain base, the whole mailbox, its local part
// exactly as written, against a mailbox base; a local part never meets a base without '@'. A
// domain IDNA refuses is one the subtrees cannot be applied to.
Compared comparedMailbox(const ASN1Object& value)
{
    std::u32string characters;
    readStringValue(value, characters);
    Compared name;
    name.shown = wstring2string(wideUnitsOf(characters));
    const std::size_t at = characters.rfind(U'@');
    std::string domain;
    name.readable = at != std::u32string::npos && mailDomainInALabels(characters.substr(at + 1), domain);
    if (name.readable)
        name.key = wstring2string(wideUnitsOf(characters.substr(0, at + 1))) + domain;
    return name;
}

BoundNames boundNamesOf(const X509Certificate& cert)
{
    BoundNames names;
    const Name& subject = cert.tbs.subject;
    names.count = subject.attributes.size();
    if (subject.node.childCount() > 0 || !subject.node.isConstructed()) {
        names.names[FORM_DIRECTORY].push_back(comparedDirectory(subject));
        names.present[FORM_DIRECTORY] = true;
    }
    const Extensions& extensions = cert.tbs.extensions;
    // The subject's mail names, and below those of the subjectAltName (the German profile's names,
    // SmtpUTF8Mailbox): every address the mail line may show (X509Certificate::getEmailAddress)
    // is one the check binds.
    const auto addMails = [&names](std::vector<Compared> mails) {
        for (Compared& mail : mails) {
            names.names[FORM_MAIL].push_back(std::move(mail));
            names.present[FORM_MAIL] = true;
        }
    };
    addMails(nameMails(subject.node));
    for (const UnknownExtension& unknown : extensions.unknownExtensions) {
        names.unreadAltName = names.unreadAltName || unknown.oid.oid == SUBJECT_ALT_NAME_OID;
        names.unreadExtensionId = names.unreadExtensionId || unknown.identifierUnread;
    }
    // The general names are the one reading of the subjectAltName; the German profile's view
    // beside them reads the same otherNames.
    if (extensions.subjectAltNameSIGI && extensions.subjectAltNameSIGI->available) {
        names.count += extensions.subjectAltNameSIGI->names.names.size();
        for (const GeneralName& name : extensions.subjectAltNameSIGI->names.names) {
            if (name.formUnknown) {
                names.unknownFormAltName = true;
                continue;
            }
            if (name.unreadable) {
                for (int form = 0; form < FORM_COUNT; ++form) {
                    if (!hasForm(name, form))
                        continue;
                    Compared unread;
                    unread.readable = unread.decoded = false;
                    names.names[form].push_back(std::move(unread));
                    names.present[form] = true;
                }
                continue;
            }
            if (name.hasDirectoryName) {
                names.names[FORM_DIRECTORY].push_back(comparedDirectory(name.directoryName));
                names.present[FORM_DIRECTORY] = true;
            }
            for (int form = FORM_MAIL; form <= FORM_ADDRESS; ++form) {
                if (const std::string* text = formText(name, form)) {
                    names.names[form].push_back(comparedName(form, *text));
                    names.present[form] = true;
                }
            }
            // The otherNames read in their own form bind as the mail names they hold.
            if (name.hasOtherName && name.otherName.kind == OtherName::GERMAN_NAME)
                addMails(nameMails(name.otherName.valueNode));
            if (name.hasOtherName && name.otherName.kind == OtherName::SMTP_UTF8_MAILBOX)
                addMails({comparedMailbox(name.otherName.valueNode)});
            names.present[FORM_OTHER_NAME] = names.present[FORM_OTHER_NAME] || name.hasOtherName;
            names.present[FORM_X400] = names.present[FORM_X400] || name.hasX400Address;
            names.present[FORM_EDI] = names.present[FORM_EDI] || name.hasEdiPartyName;
            names.present[FORM_REGISTERED_ID] = names.present[FORM_REGISTERED_ID] || name.hasRegisteredID;
        }
    }
    return names;
}

std::size_t subtreeCount(const GeneralSubtree& part)
{
    return part.available ? part.base.names.size() : 0;
}

// The subtrees of one part whose base is of the form, compared; empty `why` when they can be
// applied, else why not.
std::vector<Compared> basesOf(const GeneralSubtree& part, int form, std::string& why)
{
    std::vector<Compared> bases;
    if (!part.available)
        return bases;
    for (std::size_t i = 0; i < part.base.names.size(); ++i) {
        const GeneralName& base = part.base.names[i];
        if (!hasForm(base, form))
            continue;
        Compared compared = comparedBase(form, base);
        // RFC 5280: the minimum is 0 and the maximum absent for every form.
        if (i < part.ranged.size() && part.ranged[i]) {
            why = std::string("the ") + formNames[form] + " subtree \"" + shownText(compared) + "\" has a minimum or maximum";
            return bases;
        }
        if (!compared.readable) {
            why = std::string("the ") + formNames[form] + " subtree \"" + shownText(compared) + "\" cannot be applied";
            return bases;
        }
        bases.push_back(std::move(compared));
    }
    return bases;
}

// Why the first name of `subject` that breaks the constraints does, as the trace gives it
// after the CA; empty when none does.
std::string brokenConstraint(const NameConstraints& constraints, BoundNames& names, const std::string& subject)
{
    for (int f = 0; f < FORM_COUNT; ++f) {
        if (!names.present[f])
            continue;
        std::string why;
        std::vector<Compared> permitted = basesOf(constraints.permittedSubtrees, f, why);
        std::vector<Compared> excluded = why.empty() ? basesOf(constraints.excludedSubtrees, f, why)
                                                     : std::vector<Compared>();
        if (!why.empty())
            return why;
        if (permitted.empty() && excluded.empty())
            continue;
        std::unordered_map<std::string_view, std::uint32_t> numbers;
        if (f == FORM_DIRECTORY) {
            numberRdns(permitted, numbers);
            numberRdns(excluded, numbers);
            numberRdns(names.names[f], numbers);
        }
        if (f > FORM_ADDRESS)
            return subject + " has the " + formNames[f] + " \"\" a form whose constraints are not checked";
        // Each name of the form: in one permitted subtree of the form (when there are any), in
        // no excluded one; a name that cannot be read is in neither, so subtrees of its form,
        // permitted or excluded, refuse it.
        for (const Compared& name : names.names[f]) {
            const char* broken = nullptr;
            if (!name.readable && f == FORM_DIRECTORY) {
                return subject + " has the directoryName \"" + shownText(name) + "\" which cannot be read";
            } else if (name.typeUnread) {
                return subject + " has a subject attribute whose type cannot be read, an emailAddress or not";
            } else if (!name.decoded) {
                return subject + " has a " + formNames[f] + " that cannot be read";
            } else if (!name.readable) {
                broken = "to which the subtrees cannot be applied";
            } else {
                bool inPermitted = permitted.empty();
                for (std::size_t i = 0; !inPermitted && i < permitted.size(); ++i)
                    inPermitted = inSubtree(f, name, permitted[i]);
                bool inExcluded = false;
                for (std::size_t i = 0; !inExcluded && i < excluded.size(); ++i)
                    inExcluded = inSubtree(f, name, excluded[i]);
                broken = !inPermitted ? "outside the permitted subtrees" : inExcluded ? "inside an excluded subtree" : nullptr;
            }
            if (broken != nullptr)
                return subject + " has the " + formNames[f] + " \"" + shownText(name) + "\" " + broken;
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
    // Decimal digits (the reader leaves a negative or padded limit unread, and the certificate
    // no CA); beyond nine digits no path comes near it.
    if (text.size() > 9)
        return -1;
    long value = 0;
    for (const char c : text) {
        // No other text reaches here; should one, it is the strictest limit, never none.
        if (c < '0' || c > '9')
            return 0;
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
        if (!unknown.critical || isReadablePolicyExtension(unknown))
            continue;
        if (unknown.entryUnread)
            ctxPrintf(ctx, "%s/serial=%s carries an extension entry%s%s that is no Extension, which counts as critical",
                      cert.getSubjectLabel(COMMON_NAME).c_str(), cert.getSerialNumber(false, false).c_str(),
                      unknown.identifierUnread ? " without a readable identifier" : " of ",
                      unknown.oid.oid.c_str());
        else
            ctxPrintf(ctx, "%s/serial=%s carries the critical extension %s, which is not decoded",
                      cert.getSubjectLabel(COMMON_NAME).c_str(), cert.getSerialNumber(false, false).c_str(),
                      unknown.oid.oid.c_str());
        return CertStatusInfo::PATH_UNKNOWN_CRITICAL;
    }
    return CertStatusInfo::PATH_OK;
}

bool IssuerRules::constrainsNames(const X509Certificate& ca)
{
    const NameConstraints* constraints = ca.tbs.extensions.nameConstraints.get();
    if (constraints != nullptr && constraints->available)
        return true;
    // An extension whose identifier cannot be read may be NameConstraints.
    for (const UnknownExtension& unknown : ca.tbs.extensions.unknownExtensions)
        if (unknown.oid.oid == NAME_CONSTRAINTS_OID || unknown.identifierUnread)
            return true;
    return false;
}

namespace {

// The trace line of the refusal of `subject` by the name constraints of `ca`, which has some;
// empty when they let it pass.
std::string nameRefusalLine(const X509Certificate& ca, const X509Certificate& subject)
{
    const std::string subjectText = subject.getSubjectLabel(COMMON_NAME) + "/serial=" + subject.getSerialNumber(false, false);
    std::string why;
    const NameConstraints* constraints = ca.tbs.extensions.nameConstraints.get();
    // Beside the constraints read, a second NameConstraints, or an extension whose identifier
    // cannot be read, may hold others: what binds is then not known.
    bool unread = constraints == nullptr || !constraints->available;
    for (const UnknownExtension& unknown : ca.tbs.extensions.unknownExtensions)
        unread = unread || unknown.oid.oid == NAME_CONSTRAINTS_OID || unknown.identifierUnread;
    if (unread) {
        why = "they cannot be read";
    } else {
        BoundNames names = boundNamesOf(subject);
        const std::size_t subtrees = subtreeCount(constraints->permittedSubtrees) + subtreeCount(constraints->excludedSubtrees);
        if (names.unreadAltName)
            why = subjectText + " has a subjectAltName that cannot be read";
        else if (names.unreadExtensionId)
            why = subjectText + " has an extension whose identifier cannot be read, a subjectAltName or not";
        else if (names.unknownFormAltName)
            why = subjectText + " has a subjectAltName name whose form cannot be read";
        else if (names.count > 0 && subtrees > MAX_COMPARISONS / names.count)
            why = subjectText + " has " + std::to_string(names.count) + " names against " + std::to_string(subtrees) +
                  " subtrees, more than " + std::to_string(MAX_COMPARISONS) + " comparisons";
        else
            why = brokenConstraint(*constraints, names, subjectText);
    }
    if (why.empty())
        return why;
    return "name constraints of " + ca.getSubjectLabel(COMMON_NAME) + "/serial=" + ca.getSerialNumber(false, false) +
           ": " + why;
}

int reportedRefusal(TraceContext* ctx, const std::string& line)
{
    if (line.empty())
        return CertStatusInfo::PATH_OK;
    ctxPrintf(ctx, "%s", line.c_str());
    return CertStatusInfo::PATH_NAME_CONSTRAINTS;
}

} // namespace

int IssuerRules::nameRefusal(TraceContext* ctx, const X509Certificate& ca, const X509Certificate& subject)
{
    if (!constrainsNames(ca))
        return CertStatusInfo::PATH_OK;
    return reportedRefusal(ctx, nameRefusalLine(ca, subject));
}

int IssuerRules::nameRefusal(TraceContext* ctx, const ManagerCertEntry& ca, const ManagerCertEntry& subject)
{
    if (!constrainsNames(ca.cert))
        return CertStatusInfo::PATH_OK;
    const ByteBuffer& caEncoding = ca.cert.encoded;
    if (caEncoding.size() == 0)
        return nameRefusal(ctx, ca.cert, subject.cert);
    // What the match reads, both certificates, does not change.
    const X509Manager::Lock lock;
    ProofCache& cache = subject.getProofCache();
    for (const ProofCache::NameVerdict& verdict : cache.nameVerdicts)
        if (verdict.caEncoding == caEncoding)
            return reportedRefusal(ctx, verdict.line);
    cache.nameVerdicts.push_back({caEncoding, nameRefusalLine(ca.cert, subject.cert)});
    return reportedRefusal(ctx, cache.nameVerdicts.back().line);
}
