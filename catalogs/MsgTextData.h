// The seven text sections of one catalog, read from its resource and handed to the builders
// of the message maps.
#pragma once

#include "catalogs/CatalogScanner.h"

class InpStore;

// The seven text sections of one catalog, read from its "LANGUAGE" resource. It lives for
// one load only: the builders copy what they keep into the message maps.
class MsgTextData {
public:
    static constexpr int SectionCount = 7;

    // Loads the catalog resource with this id, inflates it, reads its sections and runs the
    // seven builders. Failures are only traced; the message maps then keep what they held.
    void readFromRes(int id);

    // Reads the seven sections in order from the store.
    void exchange(InpStore& store);

    const CatalogSection& section(int n) const { return sections[n]; }

private:
    CatalogSection sections[SectionCount];
};

// Reads one section: a u32 unit count and that many u16 units, both little-endian. After a
// short read the count is 0, and a section ends with the last unit the store could supply.
void exchange(InpStore& store, CatalogSection& section);
