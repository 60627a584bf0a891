// libFuzzer target for the card service over a card's PKCS#15 data. The input is a card image
// (tests/support/pkcs15/CardImage.h: files by their paths), put on a simulated CardOS card
// behind the fake PC/SC library, whose family probe (the test family's) finds no card type of
// its own: recognition reads the card's PKCS#15 application and builds modules from its sign
// triples. Every environment it offers is then opened as a session, its certificate read (with
// the key and hash algorithms taken from it), its retry counter asked and a file read by path,
// with the card trace active. Any input must end normally: no crash, fatal stop or sanitizer
// report.
#include "cardservice/SignEnvironmentHandler.h"
#include "foundation/threads/CwlProtokoll.h"
#include "foundation/threads/CwlThInvocation.h"
#include "support/CardServiceBench.h"
#include "support/Pkcs15CardOs.h"
#include "support/TestCardFamily.h"
#include "support/pkcs15/CardImage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Enough for every seed; more files only repeat the same work.
constexpr std::size_t maxFiles = 16;
constexpr int maxSessions = 8;

const FamilyRegistry& testFamily()
{
    static const FamilyRegistry* const families = [] {
        auto* registry = new FamilyRegistry;
        registerTestFamily(*registry, {});
        return registry;
    }();
    return *families;
}

void useEnvironments(SignEnvironmentHandler& handler)
{
    ObjList<SignEnvironmentInfo> infos;
    handler.getVirtualSEInfos(infos);
    for (int i = 0; i < infos.count() && i < maxSessions; ++i) {
        SESession session;
        if (!handler.openSession(infos.at(i)->seId, session))
            continue;
        ByteBuffer certificate;
        handler.readSignCert(session, certificate);
        handler.readSignCert(session, certificate);
        int tries = 0;
        handler.getFbz(session, tries);
        const BYTE trusted[] = {0x3F, 0x00, 0x50, 0x15, 0x44, 0x02};
        ByteBuffer file;
        handler.readIssuerCert(session, ByteBuffer(trusted, sizeof trusted), file);
        handler.closeSession(session);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<CardImageFile> files = CardImage::decode(data, size);
    if (files.size() > maxFiles)
        files.resize(maxFiles);
    CardServiceBench bench(cardOsImage(files, true), &testFamily());
    if (!bench.ready())
        return 0;

    ByteBuffer traceText;
    CwlProtokollMem listener(&traceText, true, true);
    listener.setSizeLimit(1 << 16);
    cwlThreadListeners()->add(&listener);
    {
        CwlThInvocation scope("CardServiceFuzz::run");
        bench.handler().proofSEs(bench.slotId());
        useEnvironments(bench.handler());
        bench.handler().proofSessions();
    }
    cwlThreadListeners()->remove(&listener);
    return 0;
}
