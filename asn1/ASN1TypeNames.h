// The type-name texts of identifier octets without building strings: for the readers inside
// the ASN.1 layer that test kinds on every node (isOfType, derDecodeById).
#pragma once

#include "asn1/ASN1Bytes.h"

// idGetTypeName's text as a pointer to a constant.
const char* idTypeNameText(ASN1Bytes identifierOctets);
