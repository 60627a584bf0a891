/*
 * Parses the data once at construction; each search then scans the top-level nodes in order.
 */
#include "cards/families/common/TopLevelTlv.h"

TopLevelTlv::TopLevelTlv(const ByteBuffer& data)
{
    parsed.setData(data);
    parsed.parseSequence();
}

bool TopLevelTlv::find(BYTE tag, int length, ByteBuffer& value) const
{
    for (const TlvNode& node : parsed.children) {
        if (node.tag != tag || !node.singleByteTag || (length >= 0 && node.valueLength != static_cast<std::uint32_t>(length)))
            continue;
        // A matching node whose value cannot be fetched is passed over and the search goes on.
        if (parsed.getValueBytes(node, value))
            return true;
    }
    return false;
}
