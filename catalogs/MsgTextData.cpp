#include "catalogs/MsgTextData.h"

#include "foundation/text/Time.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/store/Compress.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/store/MemInpStore.h"
#include "platform/Resources.h"

#include <algorithm>
#include <utility>
#include <cstdint>

void exchange(InpStore& store, CatalogSection& section)
{
    CTX_SCOPE("exchange");
    std::uint32_t count = store.readU32();
    if (store.hasError())
        count = 0;
    ctxPrintf(ctx, "%d", static_cast<int>(count));
    section.clear();
    // One block for the section at once (a count beyond the data only reserves address space).
    section.reserve(std::min<std::uint32_t>(count, 1u << 20));
    // The units are read in blocks, and taken while the store can supply them: a count larger
    // than the data that follows it never allocates more than the data holds, and after a short
    // read the section ends with the last whole unit there was.
    std::uint8_t block[8192];
    std::uint32_t left = count;
    while (left > 0) {
        const unsigned units = std::min<std::uint32_t>(left, sizeof block / 2);
        const unsigned got = store.read(block, units * 2);
        const bool whole = !store.hasError();
        const unsigned bytes = whole ? units * 2 : got;
        const std::size_t at = section.size();
        section.resize(at + bytes / 2);
        std::uint16_t* out = section.data() + at;
        for (unsigned i = 0; i + 1 < bytes; i += 2)
            *out++ = static_cast<std::uint16_t>(block[i] | block[i + 1] << 8);
        if (!whole)
            break;
        left -= units;
    }
}

void MsgTextData::exchange(InpStore& store)
{
    for (CatalogSection& section : sections)
        ::exchange(store, section);
}

void MsgTextData::readFromRes(int id)
{
    CTX_SCOPE("MsgTextData::readFromRes");
    ctxPrintf(ctx, "languageID=%i", id);

    // The program's resource table is its only resource module.
    const HMODULE module = nullptr;
    const HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id & 0xFFFF), "LANGUAGE");
    if (!resource) {
        ctxPrintf(ctx, "ERROR: FindResource failed");
        return;
    }
    const HGLOBAL loaded = LoadResource(module, resource);
    if (!loaded) {
        ctxPrintf(ctx, "ERROR: LoadResource failed");
        return;
    }
    const BYTE* bytes = static_cast<const BYTE*>(LockResource(loaded));
    const DWORD size = SizeofResource(module, resource);
    if (size == 0 || !bytes) {
        ctxPrintf(ctx, "ERROR: Resource ist leer");
        return;
    }
    ctxPrintf(ctx, "len(SizeofResource)=%i", static_cast<int>(size));

    ByteBuffer buffer(bytes, static_cast<int>(size));
    PerformanceTimer timer;
    const bool inflated = Compress::decodeZlib(buffer);
    ctxPrintf(ctx, "decodeZlib : %u", timer.elapsedMs());
    if (!inflated) {
        // Data that did not inflate is not read as sections: the maps keep what they hold.
        ctxPrintf(ctx, "ERROR: decodeZlib failed");
        return;
    }

    {
        MemInpStore store(std::move(buffer));
        timer.start();
        exchange(store);
        ctxPrintf(ctx, "exchange : %u", timer.elapsedMs());
    }
    buffer.clear();

    timer.start();
    initCertMsgMap(sections[0]);
    initDlgMsgMap2(sections[1]);
    initOidNameMap(sections[2]);
    initCardIfcMsgMap(sections[3]);
    initTestMsgMap(sections[4]);
    initMailMsgMap(sections[5]);
    initLngMsgMap(sections[6]);
    ctxPrintf(ctx, "TIME init : %u", timer.elapsedMs());
}
