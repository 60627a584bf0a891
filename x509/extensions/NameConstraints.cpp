#include "x509/extensions/NameConstraints.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Identifier.h"
#include "asn1/BaseException.h"

void GeneralSubtree::init(const ASN1Object& node)
{
    CTX_SCOPE("GeneralSubtree::init");
    minimum = "0";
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
        if (!subtree.isOfType(SEQUENCE_OF_DESCR) || subtree.childCount() < 1)
            throw BaseException("");
        GeneralName name;
        name.init(*subtree[0]);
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
            } else if (idTagClass(element.identifierOctets) != 0 || !element.isOfType(INTEGER_DESCR))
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
    parseValue(ctx, value, node, "NameConstraints:\r\n%s");
    for (int i = 0; i < node.childCount(); ++i) {
        const ASN1Object& element = *node[i];
        const std::string tag = idTagNumberText(element.identifierOctets);
        if (tag == "00")
            permittedSubtrees.init(element);
        else if (tag == "01")
            excludedSubtrees.init(element);
        else
            throw BaseException("");
    }
    available = true;
    return true;
}
