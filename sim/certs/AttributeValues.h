// Sample values of the attribute types that attribute certificates carry, one well-formed value
// per type in the layout the program reads, for fixtures and tests. Each returns one encoded
// value (an element of the attribute's SET of values).
#pragma once

#include "sim/certs/Der.h"

#include <string_view>

namespace simcerts::attr {

// Attribute type OIDs.
inline constexpr const char* kProcuration = "1.3.36.8.3.2";
inline constexpr const char* kAdmission = "1.3.36.8.3.3";
inline constexpr const char* kAdditionalInformation = "1.3.36.8.3.15";
inline constexpr const char* kRestriction = "1.3.36.8.3.8";
inline constexpr const char* kDeclarationOfMajority = "1.3.36.8.3.5";
inline constexpr const char* kServiceAuthInfo = "1.3.6.1.5.5.7.10.1";
inline constexpr const char* kAccessIdentity = "1.3.6.1.5.5.7.10.2";
inline constexpr const char* kChargingIdentity = "1.3.6.1.5.5.7.10.3";
inline constexpr const char* kGroup = "1.3.6.1.5.5.7.10.4";
inline constexpr const char* kRole = "2.5.24.72";
inline constexpr const char* kClearance = "2.5.1.5.55";

// ProcurationSyntax: [1] country, [2] typeOfSubstitution, [3] signingFor (a directory name).
Bytes procuration(std::string_view country, std::string_view typeOfSubstitution, const Bytes& thirdPersonName);
// AdmissionSyntax: one Admissions with a naming authority and one ProfessionInfo of the given
// profession item and registration number.
Bytes admission(std::string_view professionItem, std::string_view registrationNumber);
// DirectoryString (UTF8String).
Bytes additionalInformation(std::string_view text);
Bytes restriction(std::string_view text);
// DeclarationOfMajority [0] IMPLICIT INTEGER notYoungerThan.
Bytes declarationOfMajority(int notYoungerThan);
// SvceAuthInfo ::= SEQUENCE { service GeneralName (URI), ident GeneralName (rfc822),
// authInfo OCTET STRING }; AccessIdentity has the same form.
Bytes serviceAuthInfo(std::string_view serviceUri, std::string_view identMail, const Bytes& authInfo);
// IetfAttrSyntax ::= SEQUENCE { [0] policyAuthority (one URI), SEQUENCE { UTF8String,
// OBJECT IDENTIFIER, OCTET STRING } }; ChargingIdentity and Group have this form.
Bytes ietfAttrSyntax(std::string_view authorityUri, std::string_view text, std::string_view oid, const Bytes& octets);
// RoleSyntax ::= SEQUENCE { [0] roleAuthority (one URI), [1] roleName (URI) }.
Bytes role(std::string_view authorityUri, std::string_view roleNameUri);
// Clearance ::= SEQUENCE { policyId OID, [1] { ClassList BIT STRING }, [2] { SecurityCategory
// SEQUENCE { type OID, value UTF8String } } }.
Bytes clearance(std::string_view policyOid, int classListBit, std::string_view categoryOid,
                std::string_view categoryValue);

} // namespace simcerts::attr
