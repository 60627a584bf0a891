/*
 * Builds a one-reader card setup in a fixed order: the simulated card is loaded and inserted, the
 * fake PC/SC library opened, the handler created on that library's path, and then a reader and its
 * slot are added. The first step that fails leaves its text in failure, which makes ready() false.
 * Later calls act either on the simulated card or on the fake library's reader, and the card's
 * command log is what tests compare. The destructor takes everything down in reverse and leaves
 * the process-wide card empty for the next bench.
 */
#include "CardServiceBench.h"

#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"
#include "support/Bytes.h"

namespace {

constexpr int simSlot = 0;
// The part-10 feature tags of the direct PIN entries.
constexpr unsigned char verifyPinDirect = 6;
constexpr unsigned char modifyPinDirect = 7;

} // namespace

CardServiceBench::CardServiceBench(const sim::CardImage& image, const FamilyRegistry* families, Reader kind)
{
    sim::Card* card = sim::processCard(simSlot);
    if (!card->load(image, failure)) {
        failure = "image: " + failure;
    } else {
        card->clearFaults();
        card->insert();
    }
    fakePcsc = std::make_unique<FakePcscLibrary>();
    if (failure.empty() && !fakePcsc->isOpen())
        failure = "fake PC/SC library: " + fakePcsc->error();
    // Built even after a failure, so handler() and slots() always have an object to return.
    seHandler = std::make_unique<SignEnvironmentHandler>(fakePcsc->path(), families);
    if (!failure.empty())
        return;
    if (kind == Reader::pcsc) {
        reader = fakePcsc->addReader(readerName, simSlot);
        HWSlotParam entry(HWSlotParam::PC_SC, UniString(), 0);
        if (!slots().addSlotPCSC(entry) || !slots().getHwSlotId(0, id))
            failure = "the PC/SC reader has no slot";
    } else {
        ctApi = std::make_unique<CtApiTestLibrary>();
        if (!ctApi->isOpen()) {
            failure = "CT-API test library: " + ctApi->error();
            return;
        }
        HWSlotParam entry(HWSlotParam::CT_API, CtApiTestLibrary::fullPath().c_str(), ctApiPort);
        if (!slots().addSlotCTApi(entry, id))
            failure = "the CT-API reader has no slot";
    }
    // Commands sent during the setup are dropped, so a test's log starts empty.
    card->clearLog();
}

CardServiceBench::~CardServiceBench()
{
    // Reset here because members would otherwise be destroyed after this body, when the card is
    // already unloaded. The handler goes first, as it uses the libraries.
    seHandler.reset();
    ctApi.reset();
    fakePcsc.reset();
    if (sim::Card* card = sim::processCard(simSlot)) {
        card->clearFaults();
        card->unload();
        card->clearLog();
    }
}

sim::Card& CardServiceBench::simCard()
{
    return *sim::processCard(simSlot);
}

void CardServiceBench::addPcscKeypad()
{
    fakePcsc->addFeature(reader, verifyPinDirect, verifyDirectCode);
    fakePcsc->addFeature(reader, modifyPinDirect, modifyDirectCode);
}

void CardServiceBench::queuePcscVerifyAnswer(const std::string& hex)
{
    const ByteBuffer answer = fromHex(hex);
    fakePcsc->addControlAnswer(reader, verifyDirectCode, answer.data(), static_cast<unsigned long>(answer.size()), 0);
}

void CardServiceBench::queuePcscModifyAnswer(const std::string& hex, unsigned long rv)
{
    const ByteBuffer answer = fromHex(hex);
    fakePcsc->addControlAnswer(reader, modifyDirectCode, answer.data(), static_cast<unsigned long>(answer.size()), rv);
}

Commands CardServiceBench::commands() const
{
    return sim::commandTexts(sim::processCard(simSlot)->log());
}

void CardServiceBench::clearLog()
{
    sim::processCard(simSlot)->clearLog();
}

// Works on the fake library's reader, unlike pullCard and insertCard, which move the simulated
// card itself.
void CardServiceBench::reinsertCard()
{
    fakePcsc->removeCard(reader);
    fakePcsc->insertCard(reader);
}

void CardServiceBench::pullCard()
{
    sim::processCard(simSlot)->remove();
}

void CardServiceBench::insertCard()
{
    sim::processCard(simSlot)->insert();
}
