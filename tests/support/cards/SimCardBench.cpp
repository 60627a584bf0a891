/*
 * Builds a chain from a simulated card through the fake PC/SC library and a slot handler to an
 * IsoTestCard. The first failed step leaves its reason in failure, and the remaining setup steps
 * are then skipped. The library, handler and card object are created even so, which keeps their
 * accessors usable after a failure. The simulated card is not owned here but looked up by slot
 * number, so the destructor has to empty it. The free functions supply an image, its PIN records
 * and expected command texts.
 */
#include "support/cards/SimCardBench.h"

#include "sim/card/Card.h"
#include "sim/card/ImageBuilder.h"
#include "sim/card/SimCardApi.h"
#include "sim/fakepcsc/FakePcscLibrary.h"
#include "readers/handler/HWSlotHandler.h"

#include <cstdio>
#include <vector>

SimCardBench::SimCardBench(const sim::CardImage& image, int simSlot) : simSlot(simSlot)
{
    sim::Card* card = sim::processCard(simSlot);
    if (card == nullptr) {
        failure = "no simulator slot " + std::to_string(simSlot);
    } else if (!card->load(image, failure)) {
        // The prefix keeps failure non-empty even if load left no text, so ready() reports false.
        failure = "image: " + failure;
    } else {
        // Faults left in the slot by earlier use go before the card is inserted, so they cannot
        // disturb the connect below.
        card->clearFaults();
        card->insert();
    }
    fake = std::make_unique<FakePcscLibrary>();
    if (failure.empty() && !fake->isOpen())
        failure = "fake PC/SC library: " + fake->error();
    // The reader has to exist before addSlotPCSC runs, because the slot at index 0 is then taken
    // as the bench's own.
    if (failure.empty())
        fake->addReader(readerName, simSlot);
    slotHandler = std::make_unique<HWSlotHandler>(fake->path());
    HWSlotParam pcscEntry(HWSlotParam::PC_SC, UniString(), 0);
    if (failure.empty() && (!slotHandler->addSlotPCSC(pcscEntry) || !slotHandler->getHwSlotId(0, id)))
        failure = "the reader has no slot";
    if (failure.empty() && !slotHandler->cardConnect(id))
        failure = "the card does not connect";
    // Drops whatever the connect logged, so commands() starts with the test's own first command.
    if (failure.empty())
        card->clearLog();
    cardObject = std::make_unique<IsoTestCard>(slotHandler.get(), id);
    // An empty failure implies that card is not null, so the order of this test guards the
    // dereference. After a failed setup the card object gets T=1.
    const bool t0 = failure.empty() && card->protocol() == sim::Protocol::T0;
    cardObject->setProtocol(t0 ? Iso7816404E::PROTOCOLL_T0 : Iso7816404E::PROTOCOLL_T1);
}

SimCardBench::~SimCardBench()
{
    // Users go before what they use: the card object holds a plain pointer to the handler, and the
    // handler was opened on the fake library's path.
    cardObject.reset();
    slotHandler.reset();
    fake.reset();
    if (sim::Card* card = sim::processCard(simSlot)) {
        card->clearFaults();
        card->unload();
        card->clearLog();
    }
}

sim::Card& SimCardBench::simCard()
{
    return *sim::processCard(simSlot);
}

std::vector<std::string> SimCardBench::commands() const
{
    return sim::commandTexts(sim::processCard(simSlot)->log());
}

std::vector<std::string> SimCardBench::answers() const
{
    std::vector<std::string> texts;
    for (const sim::LogEntry& entry : sim::processCard(simSlot)->log())
        texts.push_back(sim::toHex(entry.answer));
    return texts;
}

void SimCardBench::clearLog()
{
    sim::processCard(simSlot)->clearLog();
}

bool SimCardBench::addFault(const std::string& spec)
{
    std::string error;
    return sim::processCard(simSlot)->addFault(spec, error);
}

void SimCardBench::clearFaults()
{
    sim::processCard(simSlot)->clearFaults();
}

sim::CardImage isoTestImage(sim::Protocol protocol)
{
    sim::Bytes content(300);
    // The cast keeps the low byte, so the pattern restarts at 256: byte 255 is FF, byte 256 is 00
    // and the last one, 299, is 2B.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<std::uint8_t>(i);
    // 82 announces two length bytes, and 01 2C is 300, the size of content. The two sizes must
    // change together. The first object thus takes 304 bytes, and the second starts at offset 304.
    sim::Bytes der = sim::hex("30 82 01 2C");
    der.insert(der.end(), content.begin(), content.end());
    const sim::Bytes second = sim::hex("30 03 02 01 05");
    der.insert(der.end(), second.begin(), second.end());
    return sim::ImageBuilder("generic")
        .protocol(protocol)
        .df("3F00/DF01", sim::hex("D2 76 00 00 66 01"))
        .ef("3F00/DF01/5015", content)
        .ef("3F00/DF01/C000", der)
        .records("3F00/DF01/5016", {sim::Bytes(16, 1), sim::Bytes(16, 2)}, sim::FileKind::LinearFixed, 16)
        .pin("3F00/DF01", 0x81, sim::hex("31 33 35 37 39 31"))
        .pinLengths(6, 8)
        .puk(0x82)
        .pin("3F00/DF01", 0x82, sim::hex("32 34 36 38 30 32 34 36"))
        .build();
}

CardModPin isoTestPin()
{
    CardModPin pin;
    pin.reference = 0x81;
    pin.minLength = 6;
    pin.maxLength = 8;
    return pin;
}

CardModResetPin isoTestPuk(int resetMode)
{
    CardModResetPin puk;
    puk.reference = 0x82;
    puk.minLength = 8;
    puk.maxLength = 8;
    puk.resetMode = resetMode;
    return puk;
}

std::vector<std::string> readPieces(int n, int offset)
{
    std::vector<std::string> pieces;
    // With pieces of 120, n = 300 from offset 0 gives reads at 0, 120 and 240, the last of 60
    // bytes: 00 B0 00 F0 3C. For n = 0 the list stays empty.
    for (int pos = offset; pos < offset + n; pos += Iso7816404E::readBinaryPiece) {
        const int left = offset + n - pos;
        const int piece = left < Iso7816404E::readBinaryPiece ? left : Iso7816404E::readBinaryPiece;
        char text[32];
        // The offset is split into high and low byte, so position 360 is written as 01 68.
        std::snprintf(text, sizeof text, "00 B0 %02X %02X %02X", pos >> 8, pos & 0xFF, piece);
        pieces.push_back(text);
    }
    return pieces;
}
