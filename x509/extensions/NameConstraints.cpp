#include "x509/extensions/NameConstraints.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Identifier.h"
#include "asn1/BaseException.h"
#include "x509/cert/CertParser.h"

void GeneralSubtree::init(const ASN1Object& node)
{
    CTX_SCOPE("GeneralSubtree::init");
    minimum.assign(1, '0');
    maximum.clear();
    base.names.clear();
    base.available = false;
    ranged.clear();
    available = false;
    // The part is the tagged list of subtrees, each
    // SEQUENCE { base GeneralName, minimum [0] INTEGER DEFAULT 0, maximum [1] INTEGER OPTIONAL }.
    if (!node.isConstructed() || node.childCount() < 1)
        throw BaseException("");
    for (int i = 0; i < node.childCount(); ++i) {
        const ASN1Object& subtree = *node[i];
        if (!isConstructedSequence(subtree) || subtree.childCount() < 1)
            throw BaseException("");
        GeneralName name;
        name.init(*subtree[0]);
        // A base that does not decode in its form would read as the empty name of it; a base whose
        // form is a guess (GeneralName::formUnknown) may stand for a subtree of another form.
        if (name.unreadable || name.formUnknown)
            throw BaseException("");
        base.names.push_back(name);
        bool outsideProfile = false;
        for (int j = 1; j < subtree.childCount(); ++j) {
            const ASN1Object& element = *subtree[j];
            if (isContextPrimitive(element, 0)) {
                std::string value;
                if (decodeContentAs(INTEGER_DESCR, element, value))
                    minimum = value;
                outsideProfile = outsideProfile || value != "0";
            } else if (isContextPrimitive(element, 1)) {
                decodeContentAs(INTEGER_DESCR, element, maximum);
                outsideProfile = true;
            } else if (idTagClass(element.identifierOctets) != 0 || !isUniversal(element, INTEGER_DESCR))
                throw BaseException("");
            // A universal INTEGER: skipped.
        }
        ranged.push_back(outsideProfile);
    }
    base.available = true;
    available = true;
}

bool NameConstraints::init(const ASN1Object& entry)
{
    if (!extInit(entry, "NameConstraints", "2 5 29 30"))
        return false;
    return setExtnValue(extnValue);
}

bool NameConstraints::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("NameConstraints::setExtnValue");
    ASN1Object node;
    // SEQUENCE { permittedSubtrees [0] OPTIONAL, excludedSubtrees [1] OPTIONAL } in DER: a
    // value that reads otherwise has no meaning, and taking it as fewer subtrees than it
    // names would let names through.
    if (!parseDerValue(ctx, value, node, {asn1tag::SEQUENCE}, "NameConstraints:\r\n%s"))
        throw BaseException("");
    Fields fields(node);
    if (const ASN1Object* permitted = fields.optional(asn1tag::contextConstructed(0)))
        permittedSubtrees.init(*permitted);
    if (const ASN1Object* excluded = fields.optional(asn1tag::contextConstructed(1)))
        excludedSubtrees.init(*excluded);
    fields.finish();
    available = true;
    return true;
}
