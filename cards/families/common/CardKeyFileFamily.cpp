/*
 * Reads the module's public key by handing the family's own file reader to readPublicRsaKeyWith,
 * which selects the directory, calls the reader and logs the outcome.
 */
#include "cards/families/common/CardKeyFileFamily.h"

#include "foundation/threads/CwlThInvocation.h"

CardKeyFileFamily::CardKeyFileFamily(HWSlotHandler* slotHandler) : CardFamilyBase(slotHandler) {}

CardKeyFileFamily::~CardKeyFileFamily() = default;

bool CardKeyFileFamily::readPublicRsaKey(ByteBuffer& modulus, ByteBuffer& exponent)
{
    CwlThInvocation inv("CardKeyFileFamily::readPublicRsaKey");
    return readPublicRsaKeyWith(
        [this](const CardFileId& fileId, ByteBuffer& m, ByteBuffer& e) { return readPublicRsaKey(fileId, m, e); },
        modulus, exponent);
}
