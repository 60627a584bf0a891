// Runs the extension parser on one DER value as an extensions list, then copies, assigns and
// clears the container. Shared by the mutation sweep and the fuzz target of the parser.
#pragma once

#include "foundation/core/ByteBuffer.h"

#include <string>
#include <vector>

class Extensions;

// Empty when no exception left the parser and the container kept its rules (every slot object
// available, at most one reading per alternative name, one dump line per unrecognised entry,
// an entry that is no Extension listed as critical and unread, every entry of the list taken or
// listed, copies alike, showing the same display lines); otherwise what went wrong. Loads the
// German catalog on first use.
std::string exerciseExtensions(const ByteBuffer& der);

// Takes `value` as the content octets of an extension value and runs the setExtnValue of the
// standard decoders on it: the key identifiers, the private-key usage period, the policy
// mappings, the name constraints, the subject directory attributes, the CRL distribution
// points, the extended key usage, the policy constraints and the authority information access;
// then copies each object. Empty when every decoder either decoded the value (true and
// `available`) or threw BaseException or OtherNameError (not `available`), left the lists it
// empties on failure empty, kept its paired lists of equal length and copied alike; otherwise
// what went wrong.
std::string exerciseStandardDecoders(const ByteBuffer& value);

// Takes `value` as the content octets of an extension value and runs the setExtnValue of every
// one of the 27 extension classes on it, each on a new object as the attribute twins do. Empty
// when every object is available exactly when its reading returned true (a reading may throw a
// standard exception instead; the standard decoders of exerciseStandardDecoders only
// BaseException or OtherNameError, under the rules of their lists), and its copy shows the same
// display lines as the object; otherwise what went wrong.
std::string exerciseExtensionValues(const ByteBuffer& value);

// The display lines of every object of the container whose class has them, in slot order.
std::vector<std::wstring> extensionDisplayLines(const Extensions& extensions);
