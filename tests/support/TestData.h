// Data files of the tests, below tests/data/<area>/ in the source tree.
//
//     readText(testDataPath("crypto/openssl-pkcs1-signatures.txt"))
#pragma once

#include <string>

inline std::string testDataPath(const std::string& relative)
{
    return std::string(PALVORIN_TEST_DATA_DIR) + "/" + relative;
}
