/*
 * Feeds arbitrary bytes to the extension parser and the value decoders and reports the first
 * broken rule as text, with an empty string when all rules held. One path parses a list into a
 * container, checks it, then copies, assigns and clears it. The other wraps the bytes in an OCTET
 * STRING node and passes that to each decoder through the exerciseDecoder template. Both paths
 * load the message catalog first and turn an escaping exception into a failure text. Copies are
 * judged by their display lines too, which both paths gather with linesOf.
 */
#include "x509/extensions/support/ExtensionsExercise.h"

#include "asn1/ASN1Object.h"
#include "asn1/BaseException.h"
#include "asn1/ASN1ObjectFactory.h"
#include "catalogs/ManageLanguage.h"
#include "x509/cert/OtherName.h"
#include "x509/extensions/Extensions.h"

#include <cstddef>
#include <exception>
#include <memory>
#include <tuple>
#include <typeinfo>
#include <vector>

namespace {

// Holds for accepted and refused lists alike, since a refused one leaves nothing for these loops
// to object to.
std::string checkRules(const Extensions& extensions)
{
    for (int i = 0; i < Extensions::SLOT_COUNT; ++i)
        if (extensions.slot(i) && !extensions.slot(i)->available)
            return "slot " + std::to_string(i) + " holds an object that is not available";
    // The member without the SIGI suffix is the German view and its SIGI partner holds the general
    // names. The third element is the slot number of the view, used only in the messages.
    for (const auto& [view, names, which] : {std::tuple{extensions.subjectAltName.get(), extensions.subjectAltNameSIGI.get(), "2"},
                                             std::tuple{extensions.issuerAltName.get(), extensions.issuerAltNameSIGI.get(), "6"}}) {
        if (view == nullptr)
            continue;
        // The German view never stands alone, and views exactly the otherNames of the general
        // names: well-formed ones of its type, each one attribute as the general names read it.
        if (names == nullptr)
            return std::string("slot ") + which + " holds the German view without the general names";
        // Must come before the loop below, which indexes the general names with the positions of
        // the view.
        if (view->attributes.size() != names->names.names.size())
            return std::string("slot ") + which + " views another number of names than the general names hold";
        for (std::size_t i = 0; i < view->attributes.size(); ++i) {
            const GeneralName& name = names->names.names[i];
            // The flags and the kind are tested first, so type and values are compared only for a
            // name that was read as a German otherName.
            if (!name.hasOtherName || name.formUnknown || name.unreadable || name.otherName.kind != OtherName::GERMAN_NAME ||
                name.otherName.attribute.type.oid != view->attributes[i].type.oid ||
                name.otherName.attribute.values != view->attributes[i].values)
                return std::string("slot ") + which + " views a name the general names read otherwise";
        }
    }
    for (const UnknownExtension& unknown : extensions.unknownExtensions) {
        if (unknown.lines.size() != 1)
            return "unrecognised entry without its one dump line";
        // An entry that is no Extension, or whose identifier cannot be read, is one nobody can
        // read: critical, its value unread.
        if (unknown.identifierUnread && !unknown.entryUnread)
            return "an entry of an unread identifier read as an Extension";
        // Holds in one direction only: an entry that was read as an Extension may be critical or
        // have an unread value as well.
        if (unknown.entryUnread && !(unknown.critical && unknown.valueUnread))
            return "an entry that is no Extension not counted as critical and unread";
    }
    return "";
}

// Every entry of the list is taken by one slot or listed: none is dropped. The German views of
// the alternative names (slots 2 and 6) take no entry of their own.
std::string checkEveryEntryKept(const Extensions& extensions, const ASN1Object& list)
{
    std::size_t taken = 0;
    // A slot counts once however many entries name it, so a repeated extension passes only if the
    // further entry is listed as unrecognised.
    for (int i = 0; i < Extensions::SLOT_COUNT; ++i)
        if (extensions.slot(i) && i != 2 && i != 6)
            ++taken;
    // For example, a list of a key usage, a subject alternative name with a German view and one
    // unknown entry gives taken = 2, as slot 2 is skipped, plus 1 listed, which equals the 3
    // children.
    if (taken + extensions.unknownExtensions.size() != static_cast<std::size_t>(list.childCount()))
        return "an entry of the list was neither taken nor listed";
    return "";
}

// Compares structure only: which slots are filled, with which class, and how many unrecognised
// entries there are. Callers compare the contents through the display lines where they need that.
std::string checkCopy(const Extensions& copy, const Extensions& source)
{
    for (int i = 0; i < Extensions::SLOT_COUNT; ++i) {
        const Extension* a = copy.slot(i);
        const Extension* b = source.slot(i);
        // Both slots must be empty or both filled. Filled ones must hold two distinct objects of
        // the same class, so a copy that shares the pointer of its source fails. The test of a
        // before a == b lets two empty slots pass.
        if ((a == nullptr) != (b == nullptr) || (a && (a == b || typeid(*a) != typeid(*b))))
            return "copy differs in slot " + std::to_string(i);
    }
    if (copy.unknownExtensions.size() != source.unknownExtensions.size())
        return "copy differs in the unrecognised entries";
    return "";
}

} // namespace

namespace {

void loadCatalog()
{
    // A function-local static runs its initialiser once per process, so calling this for every
    // input costs nothing after the first.
    static const bool catalogLoaded = [] {
        ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
        return true;
    }();
    (void)catalogLoaded;
}

} // namespace

std::string exerciseExtensions(const ByteBuffer& der)
{
    loadCatalog();

    try {
        ASN1Object list;
        // The result is ignored on purpose of the check: even a node whose parsing failed goes on
        // to the extension parser, which has to cope with it.
        list.parse(der);
        Extensions extensions;
        const bool sequence = extensions.parse(nullptr, list);
        // False means the list was refused as a whole, and then the container must be as empty as
        // it was before the call.
        if (!sequence) {
            for (int i = 0; i < Extensions::SLOT_COUNT; ++i)
                if (extensions.slot(i))
                    return "a refused list filled slot " + std::to_string(i);
            if (!extensions.unknownExtensions.empty())
                return "a refused list added unrecognised entries";
        }
        // The rules are checked for a refused list too, but the entry count only for an accepted
        // one, because a refused list may have children that nothing took.
        std::string failure = checkRules(extensions);
        if (failure.empty() && sequence)
            failure = checkEveryEntryKept(extensions, list);
        if (!failure.empty())
            return failure;

        Extensions copy(extensions);
        failure = checkCopy(copy, extensions);
        if (!failure.empty())
            return failure;
        if (extensionDisplayLines(copy) != extensionDisplayLines(extensions))
            return "copy shows other display lines";
        // Filled from the same list before the assignment, so that operator= has to replace old
        // contents. If it appended instead, two unrecognised entries would become four and
        // checkCopy would report it.
        Extensions assigned;
        assigned.parse(nullptr, list);  // a second parse into a container that holds the list already
        assigned = copy;
        failure = checkCopy(assigned, copy);
        if (!failure.empty())
            return failure;
        // clear() has to leave the number of unrecognised entries alone. The untouched source
        // container supplies the number to compare with.
        copy.clear();
        if (copy.unknownExtensions.size() != extensions.unknownExtensions.size())
            return "clear changed the unrecognised entries";
    } catch (const std::exception& e) {
        return std::string("exception left the parser: ") + e.what();
    } catch (...) {
        return "exception left the parser";
    }
    return "";
}

namespace {

// The rules of one decoder's outcome beyond `available`: "" when kept.
template <class T>
std::string listRules(const T&, bool)
{
    // Fallback for classes without list rules; a matching non-template overload wins over it. A
    // new overload must be declared before exerciseDecoder, or the call there will not find it.
    return "";
}
std::string listRules(const PolicyMappings& m, bool threw)
{
    if (m.issuerDomainPolicies.size() != m.subjectDomainPolicies.size())
        return "policy lists of different lengths";
    // The lengths are already known to be equal here, so looking at one list covers both. The
    // length rule applies after a success as well, the emptiness rule only after a throw.
    return threw && !m.issuerDomainPolicies.empty() ? "policy lists not emptied" : "";
}
std::string listRules(const PolicyConstraints& c, bool threw)
{
    if (c.requireExplicitPolicy.size() != c.inhibitPolicyMapping.size())
        return "constraint lists of different lengths";
    return threw && !c.requireExplicitPolicy.empty() ? "constraint lists not emptied" : "";
}
// Only a throw obliges the list to be empty; a reading that returned false may leave entries
// behind. The two overloads below work the same way.
std::string listRules(const SubjectDirectoryAttributes& a, bool threw)
{
    return threw && !a.attributes.empty() ? "attributes not emptied" : "";
}
std::string listRules(const CRLDistributionPoints& p, bool threw)
{
    return threw && !p.distributionPoints.empty() ? "distribution points not emptied" : "";
}
std::string listRules(const AuthorityInfoAccess& a, bool threw)
{
    return threw && !a.accessDescriptions.empty() ? "access descriptions not emptied" : "";
}

const std::wstring AGAINST_THE_FLAG = L"getText answered against the available flag";

// The object's display lines; AGAINST_THE_FLAG alone when getText's answer is not `available`.
template <class T>
std::vector<std::wstring> linesOf(const T& object)
{
    std::vector<std::wstring> lines;
    // Chosen at compile time: a class without a matching getText yields no lines and is not an
    // error.
    if constexpr (requires(const T& t, bool& ok, std::vector<std::wstring>& l) { t.getText(ok, l); }) {
        // Starts as false, so a getText that forgets to set it for an available object is caught
        // by the comparison below.
        bool ok = false;
        object.getText(ok, lines);
        if (ok != object.available)
            lines.assign(1, AGAINST_THE_FLAG);
    }
    return lines;
}

// A standard decoder (`strict`) may throw BaseException or OtherNameError only; the other value
// readers any standard exception.
template <class T>
std::string exerciseDecoder(const char* name, const ASN1Object& value, bool strict = true)
{
    T object;
    bool threw = false;
    bool result = false;
    try {
        result = object.setExtnValue(value);
    } catch (const BaseException&) {
        threw = true;
    } catch (const OtherNameError&) {
        threw = true;
    } catch (const std::exception&) {
        // The rethrow leaves this function and ends in onValue, which reports it as an exception
        // that left a decoder.
        if (strict)
            throw;
        threw = true;
    }
    std::string failure;
    // Runs after a throw too, so getText is also tried on an object whose reading was broken off.
    const std::vector<std::wstring> lines = linesOf(object);
    // After a throw the object must not be available; otherwise the returned value and the flag
    // must agree. Returning true with available false fails, and so does returning false with
    // available true.
    if (threw ? object.available : result != object.available)
        failure = "outcome and available differ";
    else if (lines.size() == 1 && lines[0] == AGAINST_THE_FLAG)
        failure = "getText answered against the available flag";
    else
        failure = listRules(object, threw);
    if (failure.empty()) {
        // The copy must keep the list rules under the same threw value, so a copy of a failed
        // object has to have empty lists as well.
        const T copy(object);
        if (copy.available != object.available || !listRules(copy, threw).empty())
            failure = "copy differs";
        else if (linesOf(copy) != lines)
            failure = "copy shows other display lines";
    }
    return failure.empty() ? failure : std::string(name) + ": " + failure;
}

} // namespace

namespace {

// Runs the decoders on `value` wrapped as an OCTET STRING node, as the extension frame hands it
// over: the first failure they report, or what escaped them.
template <class Decoders>
std::string onValue(const ByteBuffer& value, Decoders decoders)
{
    loadCatalog();
    try {
        ASN1Object node;
        ASN1ObjectFactory().createOctetString(&node, nullptr, value);
        // The callback returns a complete vector, so every decoder has run before the first text
        // is examined. An exception from a later decoder therefore hides a failure text of an
        // earlier one.
        for (const std::string& failure : decoders(node))
            if (!failure.empty())
                return failure;
    } catch (const std::exception& e) {
        return std::string("exception left a decoder: ") + e.what();
    } catch (...) {
        return "exception left a decoder";
    }
    return "";
}

} // namespace

std::string exerciseStandardDecoders(const ByteBuffer& value)
{
    // A braced list is evaluated from left to right, so the decoders run, and their failures are
    // reported, in the order written.
    return onValue(value, [](const ASN1Object& node) {
        return std::vector<std::string>{
            exerciseDecoder<SubjectKeyIdentifier>("SubjectKeyIdentifier", node),
            exerciseDecoder<AuthorityKeyIdentifier>("AuthorityKeyIdentifier", node),
            exerciseDecoder<PrivateKeyUsagePeriod>("PrivateKeyUsagePeriod", node),
            exerciseDecoder<PolicyMappings>("PolicyMappings", node),
            exerciseDecoder<NameConstraints>("NameConstraints", node),
            exerciseDecoder<SubjectDirectoryAttributes>("SubjectDirectoryAttributes", node),
            exerciseDecoder<CRLDistributionPoints>("CRLDistributionPoints", node),
            exerciseDecoder<ExtKeyUsage>("ExtKeyUsage", node),
            exerciseDecoder<PolicyConstraints>("PolicyConstraints", node),
            exerciseDecoder<AuthorityInfoAccess>("AuthorityInfoAccess", node)};
    });
}

std::string exerciseExtensionValues(const ByteBuffer& value)
{
    // The raw bytes are captured as well because exerciseStandardDecoders wraps them into a node
    // of its own. Entries passing false may throw any standard exception; the others keep the
    // strict rule. Four strict entries, the ten standard decoders and thirteen lenient ones make
    // up the 27 classes.
    return onValue(value, [&value](const ASN1Object& node) {
        return std::vector<std::string>{
            exerciseDecoder<KeyUsage>("KeyUsage", node),
            exerciseDecoder<BasicConstraints>("BasicConstraints", node),
            exerciseDecoder<SubjectAltName>("SubjectAltName", node),
            exerciseDecoder<SubjectAltNameSIGI>("SubjectAltNameSIGI", node),
            exerciseStandardDecoders(value),
            exerciseDecoder<CertificatePolicies>("CertificatePolicies", node, false),
            exerciseDecoder<QCStatement>("QCStatement", node, false),
            exerciseDecoder<MonetaryLimit>("MonetaryLimit", node, false),
            exerciseDecoder<LiabilityLimitationFlag>("LiabilityLimitationFlag", node, false),
            exerciseDecoder<ValidityModel>("ValidityModel", node, false),
            exerciseDecoder<DateOfCertGen>("DateOfCertGen", node, false),
            exerciseDecoder<ICCSN>("ICCSN", node, false),
            exerciseDecoder<PKReference>("PKReference", node, false),
            exerciseDecoder<Restriction>("Restriction", node, false),
            exerciseDecoder<AdditionalInformation>("AdditionalInformation", node, false),
            exerciseDecoder<Procuration>("Procuration", node, false),
            exerciseDecoder<DeclarationOfMajority>("DeclarationOfMajority", node, false),
            exerciseDecoder<Admission>("Admission", node, false)};
    });
}

namespace {

// Takes the concrete class of the slot, because linesOf decides from the static type whether there
// is a getText. An empty slot adds nothing.
template <class T>
void appendLines(const std::unique_ptr<T>& slot, std::vector<std::wstring>& lines)
{
    if (slot) {
        const std::vector<std::wstring> own = linesOf(*slot);
        lines.insert(lines.end(), own.begin(), own.end());
    }
}

} // namespace

// Each member is named by hand to keep its concrete type. The call order is the slot order:
// subjectAltName comes third for slot 2 and issuerAltName seventh for slot 6. An extension left
// out here would have its lines missed by the copy comparison in exerciseExtensions.
std::vector<std::wstring> extensionDisplayLines(const Extensions& e)
{
    std::vector<std::wstring> lines;
    appendLines(e.keyUsage, lines);
    appendLines(e.extKeyUsage, lines);
    appendLines(e.subjectAltName, lines);
    appendLines(e.subjectAltNameSIGI, lines);
    appendLines(e.basicConstraints, lines);
    appendLines(e.certificatePolicies, lines);
    appendLines(e.issuerAltName, lines);
    appendLines(e.issuerAltNameSIGI, lines);
    appendLines(e.authorityKeyIdentifier, lines);
    appendLines(e.subjectKeyIdentifier, lines);
    appendLines(e.cRLDistributionPoints, lines);
    appendLines(e.policyMappings, lines);
    appendLines(e.policyConstraints, lines);
    appendLines(e.subjectDirectoryAttributes, lines);
    appendLines(e.nameConstraints, lines);
    appendLines(e.privateKeyUsagePeriod, lines);
    appendLines(e.authorityInfoAccess, lines);
    appendLines(e.liabilityLimitationFlag, lines);
    appendLines(e.dateOfCertGen, lines);
    appendLines(e.procuration, lines);
    appendLines(e.admission, lines);
    appendLines(e.monetaryLimit, lines);
    appendLines(e.declarationOfMajority, lines);
    appendLines(e.iCCSN, lines);
    appendLines(e.pKReference, lines);
    appendLines(e.restriction, lines);
    appendLines(e.qcStatement, lines);
    appendLines(e.validityModel, lines);
    appendLines(e.additionalInformation, lines);
    return lines;
}
