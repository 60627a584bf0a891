// Pkcs15::PKCS15Object: one object of a PKCS#15 directory file,
//
//     PKCS15Object ::= SEQUENCE { commonObjectAttributes CommonObjectAttributes,
//         classAttributes ClassAttributes, subClassAttributes [0] SubClassAttributes OPTIONAL,
//         typeAttributes [1] TypeAttributes }
//
// and the three kinds the reader supports: X.509 certificates, private RSA keys and PINs.
// The subclass attributes are skipped; the type attributes parser gets their SEQUENCE and the
// [1] element around it.
#pragma once

#include "cards/pkcs15/AuthenticationAttributes.h"
#include "cards/pkcs15/CertificateAttributes.h"
#include "cards/pkcs15/CommonObjectAttributes.h"
#include "cards/pkcs15/KeyAttributes.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/RP.h"

class ASN1Object;

namespace Pkcs15 {

// Attributes a kind of object does not have.
struct NullType {};

template <class ClassAttributes, class SubClassAttributes, class TypeAttributes>
class PKCS15Object : public RPData {
public:
    // The record must be constructed ("Constructed ASN1-object expected"); its first two
    // elements are the common and the class attributes, a later [1] the type attributes.
    bool parse(TraceContext* caller, const ASN1Object& record);

    CommonObjectAttributes commonObjectAttributes;
    ClassAttributes classAttributes;
    SubClassAttributes subClassAttributes{};
    TypeAttributes typeAttributes;
};

template <class TypeAttributes>
class CertificateObject : public PKCS15Object<CommonCertificateAttributes, NullType, TypeAttributes> {};

template <class TypeAttributes>
class PrivateKeyObject
    : public PKCS15Object<CommonKeyAttributes, RP<CommonPrivateKeyAttributes>, TypeAttributes> {};

template <class TypeAttributes>
class AuthenticationObject
    : public PKCS15Object<CommonAuthenticationObjectAttributes, NullType, TypeAttributes> {};

extern template class PKCS15Object<CommonCertificateAttributes, NullType, X509CertificateAttributes>;
extern template class PKCS15Object<CommonKeyAttributes, RP<CommonPrivateKeyAttributes>, PrivateRSAKeyAttributes>;
extern template class PKCS15Object<CommonAuthenticationObjectAttributes, NullType, PinAttributes>;

}  // namespace Pkcs15
