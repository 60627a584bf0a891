// Tests on the version-number list of a certificate body: the decoded INTEGERs of its [0]
// version field, or {0} for a body without one. Version 1 is 0, version 3 is 2.
#pragma once

#include <vector>

// True when the list is not empty and its first entry is `value`.
inline bool hasVersion(const std::vector<int>& versionNumbers, int value)
{
    return !versionNumbers.empty() && versionNumbers.front() == value;
}
inline bool isVersion1(const std::vector<int>& versionNumbers) { return hasVersion(versionNumbers, 0); }
inline bool isVersion3(const std::vector<int>& versionNumbers) { return hasVersion(versionNumbers, 2); }
