/*
 * Names and traces the hash algorithms of a signature key, using the algorithm number as index
 * into a fixed name table, whose order must therefore match those numbers.
 */
#include "cardservice/HashAlgList.h"

#include "foundation/threads/CwlThInvocation.h"

#include <iterator>

namespace {

constexpr const char* algorithmNames[] = {"SHA1", "SHA224", "SHA256", "SHA384", "SHA512", "MD5", "MD2", "RIPEMD160"};

} // namespace

const char* HashAlgList::algorithmName(int algorithm)
{
    if (algorithm < 0 || algorithm >= static_cast<int>(std::size(algorithmNames)))
        return nullptr;
    return algorithmNames[algorithm];
}

// Every value other than WORK reads as a size restriction.
const char* HashAlgList::restrictionText(int restriction)
{
    return restriction == WORK ? "WORK" : "SIZE RESTRICTION";
}

void HashAlgList::clear()
{
    valid = false;
    entries.clear();
}

void HashAlgList::trace(CwlInvocation* scope) const
{
    // The flag decides, not the entry count: entries added while valid is false are not listed,
    // and a valid empty list traces nothing.
    if (!valid) {
        traceMessage(scope, "invalid hashAlg list");
        return;
    }
    for (const Entry& entry : entries) {
        const char* name = algorithmName(entry.algorithm);
        if (name == nullptr)
            traceMessage(scope, "invalid alg %i", entry.algorithm);
        else
            traceMessage(scope, "%s: %s", name, restrictionText(entry.restriction));
    }
}
