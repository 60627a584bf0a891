/*
 * Keeps the entries in a std::map ordered by gmsCompareIds, so that function alone decides when
 * two ids mean the same entry. Adding and replacing are kept apart: neither does the other's work,
 * and each reports by its result whether the id was in the expected state. A counter runs beside
 * the map and moves only when an entry really comes or goes.
 */
#include "foundation/store/GlobalMemoryStorage.h"

#include "foundation/core/ContextCpp.h"

#include <cstring>

GlobalMemoryStorageIfc::~GlobalMemoryStorageIfc() = default;

int gmsCompareIds(const ByteBuffer& a, const ByteBuffer& b)
{
    // Length decides before content, so the id FF sorts before 00 00.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    if (a.size() == 0)
        return 0;
    return std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.size()));
}

GlobalMemoryStorage::~GlobalMemoryStorage() = default;

bool GlobalMemoryStorage::hasObject(const ByteBuffer& id)
{
    return entries.find(id) != entries.end();
}

bool GlobalMemoryStorage::addObject(const ByteBuffer& id, const ByteBuffer& value)
{
    CTX_SCOPE("GlobalMemoryStorage::addObject");
    if (entries.find(id) != entries.end()) {
        ctxPrintf(ctx, "object already exist");
        return false;
    }
    ctxPrintf(ctx, "adding object id :");
    ctxHexDump(ctx, id.data(), id.size());
    entries.emplace(ByteBuffer(id), ByteBuffer(value));
    // Reached only after the insertion; removeObject does the reverse after its erase.
    ++entryCount;
    return true;
}

bool GlobalMemoryStorage::setObject(const ByteBuffer& id, const ByteBuffer& value)
{
    auto it = entries.find(id);
    if (it == entries.end())
        return false;
    it->second = value;
    return true;
}

bool GlobalMemoryStorage::getObject(const ByteBuffer& id, ByteBuffer& value)
{
    auto it = entries.find(id);
    if (it == entries.end())
        return false;
    value = it->second;
    return true;
}

bool GlobalMemoryStorage::removeObject(const ByteBuffer& id)
{
    auto it = entries.find(id);
    if (it == entries.end())
        return false;
    entries.erase(it);
    --entryCount;
    return true;
}
