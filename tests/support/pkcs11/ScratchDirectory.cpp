/*
 * Makes a uniquely named directory with mkdtemp and deletes the tree again in the destructor. An
 * empty dir marks a failed creation.
 */
#include "support/pkcs11/ScratchDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

ScratchDirectory::ScratchDirectory()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/palvorin-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable buffer ending in NUL.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) != nullptr)
        dir = buffer.data();
}

ScratchDirectory::~ScratchDirectory()
{
    if (!dir.empty()) {
        // With an error_code, a failed removal does not throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
}

std::string ScratchDirectory::file(const std::string& name) const
{
    return dir + "/" + name;
}

std::string ScratchDirectory::copyIn(const std::string& source, const std::string& name) const
{
    std::error_code error;
    const std::string target = file(name);
    // A second copy under the same name replaces the first.
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, error);
    return error ? std::string() : target;
}
