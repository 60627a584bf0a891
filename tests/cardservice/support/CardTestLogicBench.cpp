/*
 * Runs a CardTestLogic against up to two simulated readers and records what it writes to the main
 * window. The constructor installs the recording output before the logic exists, and the
 * destructor restores the previous one after the logic is gone. A reader's index is also its
 * simulator slot and its place in readerNames, while readers maps it to the id the fake library
 * gave it.
 */
#include "CardTestLogicBench.h"

#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"

// Continues the last line, or starts the first one: line "a", text "b", line "c" give "ab" and
// "c".
void RecordingMainGui::addProtokollText(const char* text)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (protocol.empty())
        protocol.emplace_back();
    protocol.back() += text;
}

void RecordingMainGui::addProtokollLine(const char* text)
{
    std::lock_guard<std::mutex> lock(mutex);
    protocol.emplace_back(text);
}

void RecordingMainGui::clearProtokoll()
{
    std::lock_guard<std::mutex> lock(mutex);
    protocol.clear();
    ++clears;
}

void RecordingMainGui::addTextDrawLines(const char*) {}

// Returns a copy made under the lock, so a test can inspect it while another thread goes on
// writing.
Lines RecordingMainGui::lines()
{
    std::lock_guard<std::mutex> lock(mutex);
    return protocol;
}

int RecordingMainGui::clearCount()
{
    std::lock_guard<std::mutex> lock(mutex);
    return clears;
}

CardTestLogicBench::CardTestLogicBench(const FamilyRegistry* families)
{
    previousOutput = setMainGuiOutput(&output);
    fakePcsc = std::make_unique<FakePcscLibrary>();
    if (!fakePcsc->isOpen())
        failure = "fake PC/SC library: " + fakePcsc->error();
    cardLogic = std::make_unique<CardTestLogic>(fakePcsc->path(), families);
    cardLogic->setWaitSliceMs(5);
}

CardTestLogicBench::~CardTestLogicBench()
{
    cardLogic.reset();
    fakePcsc.reset();
    // Cleans both simulator slots, however many readers were added, since the cards outlive this
    // bench.
    for (int slot = 0; slot < 2; ++slot)
        if (sim::Card* card = sim::processCard(slot)) {
            card->clearFaults();
            card->unload();
            card->clearLog();
        }
    setMainGuiOutput(previousOutput);
}

// The next free index becomes the slot. If the image does not load, no reader is added and the
// index stays free.
void CardTestLogicBench::addReader(const sim::CardImage& image)
{
    const int slot = static_cast<int>(readers.size());
    sim::Card* card = sim::processCard(slot);
    std::string why;
    if (!card->load(image, why)) {
        failure = "image: " + why;
        return;
    }
    card->clearFaults();
    card->insert();
    card->clearLog();
    readers.push_back(fakePcsc->addReader(readerNames[slot], slot));
}

void CardTestLogicBench::addEmptyReader()
{
    const int slot = static_cast<int>(readers.size());
    sim::Card* card = sim::processCard(slot);
    card->unload();
    readers.push_back(fakePcsc->addReader(readerNames[slot], slot));
}

void CardTestLogicBench::configurePcsc()
{
    ObjList<HWSlotParam> configured;
    configured.add(new HWSlotParam(HWSlotParam::PC_SC, UniString(), 0));
    cardLogic->setReaderList(configured);
}

std::vector<std::string> CardTestLogicBench::commands(int reader) const
{
    return sim::commandTexts(sim::processCard(reader)->log());
}

void CardTestLogicBench::clearLogs()
{
    for (size_t slot = 0; slot < readers.size(); ++slot)
        sim::processCard(static_cast<int>(slot))->clearLog();
}

void CardTestLogicBench::pullCard(int reader)
{
    sim::processCard(reader)->remove();
}

void CardTestLogicBench::insertCard(int reader)
{
    sim::processCard(reader)->insert();
}

// Card calls take the index, library calls the id, hence the lookup; at() throws for a reader that
// was never added.
void CardTestLogicBench::reinsertCard(int reader)
{
    const int id = readers.at(static_cast<size_t>(reader));
    fakePcsc->removeCard(id);
    fakePcsc->insertCard(id);
}

// The entry stays in readers, so the other readers keep their indexes.
void CardTestLogicBench::unplugReader(int reader)
{
    fakePcsc->removeReader(readers.at(static_cast<size_t>(reader)));
}
