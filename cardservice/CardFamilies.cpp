/*
 * Builds the family registry inside a function-local static, so every call returns the same
 * object.
 */
#include "cardservice/CardFamilies.h"

#include "cards/families/all/AllFamilies.h"

namespace {

struct AllCardFamilies {
    AllCardFamilies() { registerAllFamilies(registry); }
    FamilyRegistry registry;
};

} // namespace

const FamilyRegistry& cardFamilies()
{
    static const AllCardFamilies families;
    return families.registry;
}
