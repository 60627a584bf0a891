/*
 * Cuts the raw value octets at fixed offsets, not at ASN.1 elements, and has each slice decoded as
 * a given type.
 */
#include "x509/extensions/ICCSN.h"

#include "asn1/ASN1DecoderInterface.h"

bool ICCSN::init(const ASN1Object& entry)
{
    if (!extInit(entry, "ICCSN", "1 3 36 8 3 6"))
        return false;
    return setExtnValue(extnValue);
}

bool ICCSN::setExtnValue(const ASN1Object& value)
{
    const ASN1Bytes octets = value.contentView();
    const int size = octets.size();
    const auto part = [&octets](const char* typeName, int from, int to, std::string& out) {
        ByteBuffer slice;
        slice.insert(0, octets.data() + from, to - from);
        ASN1DecoderInterface().derDecode(typeName, slice, out);
    };
    if (size > 1)
        part(IA5STRING_DESCR, 0, 2, prefixText);
    if (size > 4)
        part(IA5STRING_DESCR, 2, 5, middleText);
    // With 6 octets the slice is the one at offset 5; with 5 there is no number.
    if (size > 5)
        part(INTEGER_DESCR, 5, size, serialNumber);
    available = true;
    return true;
}
