/*
 * Works out where a certificate's contents are stored and hands out the path if there is one.
 * ObjectValue::parse separates indirect from direct and protected values by the tag, and
 * ReferencedValue::parse then tells path from URL. A caller goes through getReference and then
 * getPath; forms that cannot be followed are refused only there, so their records can still parse.
 */
#include "cards/pkcs15/ObjectValue.h"

#include "asn1/ASN1Object.h"
#include "cards/pkcs15/Pkcs15Asn1.h"
#include "foundation/core/ErrorInfo.h"

namespace Pkcs15 {

template <class T>
bool ReferencedValue<T>::parse(TraceContext* caller, const ASN1Object& node,
                               const ASN1Object& enclosing)
{
    CTX_LIGHT_SCOPE(caller, "ReferencedValue::parse");
    isUrl = false;
    url.clear();
    path = nullptr;
    if (node.isSequence()) {
        path = new Path();
        return path->parse(ctx, node);
    }
    if (node.isOctetString()) {
        path = new Path();
        // The node is then itself a path field, so its parent is walked instead, and an element
        // there beyond the path's own fields fails the parse.
        return path->parse(ctx, enclosing);
    }
    isUrl = true;
    if (node.isTextString())
        node.getAnyString(ctx, url);
    return true;
}

template <class T>
bool ReferencedValue<T>::getPath(TraceContext* caller, RP<Path>& out) const
{
    CTX_LIGHT_SCOPE(caller, "ReferencedValue::getPath");
    if (path) {
        out = path;
        return true;
    }
    ctxError(ctx, "URL variant found but not supported");
    return false;
}

template class ReferencedValue<Certificate>;

bool ObjectValue::parse(TraceContext* caller, const ASN1Object& node, const ASN1Object& enclosing)
{
    CTX_LIGHT_SCOPE(caller, "ObjectValue::parse");
    direct = nullptr;
    indirect = nullptr;
    isProtected = false;
    if (!isContextSpecific(node)) {
        indirect = new ReferencedValue<Certificate>();
        return indirect->parse(ctx, node, enclosing);
    }
    if (tagNumber(node) == 0) {
        // An empty [0] fails with none of the three forms set; getReference would then report
        // "Unexpected problem".
        if (node.childCount() == 0)
            return false;
        direct = new Certificate();
        return true;
    }
    isProtected = true;
    return true;
}

bool ObjectValue::getReference(TraceContext* caller, RP<ReferencedValue<Certificate>>& out) const
{
    CTX_LIGHT_SCOPE(caller, "ObjectValue::getReference");
    if (indirect) {
        out = indirect;
        return true;
    }
    if (isProtected)
        ctxError(ctx, "Protected variants found but not supported");
    else if (direct)
        ctxError(ctx, "No reference. Data are stored direct within pkcs15 tree");
    else
        ctxError(ctx, "Unexpected problem");
    return false;
}

}  // namespace Pkcs15
