// Runs the certificate parser on one input and every reader of the parsed certificate.
// Shared by the mutation sweep and the fuzz target of the certificate parser.
#pragma once

#include "foundation/core/ByteBuffer.h"

#include <string>

// Empty when the parse returned without an exception and kept its promises; otherwise what
// went wrong. The promises: `parsed` equals the result; a parse of the same bytes through
// X509Certificate::init gives the same result; a parsed certificate's `encoded` lies inside the
// input, parses again to the same certificate, and its copy is the same certificate; its
// readers (labels, e-mail, sign time, digest, issuer-and-serial nodes) and classification tests
// return, and its two fingerprint texts have 59 characters.
std::string exerciseCertificateParser(const ByteBuffer& input);
