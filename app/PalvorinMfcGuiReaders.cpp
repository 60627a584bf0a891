// PalvorinMfcGui: the operations of the readers page on the configured reader list (activate,
// deactivate, add, remove, search, try a held driver again) and the start-up default. Each ends by showing the list on
// the page, handing it to the card service and writing the reader configuration file (the list
// of a "try again" is unchanged: not written); each
// runs as a GUI operation (the timer does nothing meanwhile), after the card-work stop. The
// reader search runs in the worker of a progress dialog (progress action 4). A list that could
// not be written stays in use until the program ends but is gone at the next start, so the
// failure is traced and shown ("Die Datei konnte nicht gespeichert werden."; a refused
// configuration is told in the box of refusals instead). Beside a card
// service that is still busy (a run given up on keeps it) the search is not run and a changed
// list is handed over once the service is free; the holder is told either way, and what keeps
// the service busy: a driver still in its first call, by its name, or else the card. An added
// interface that is already there is said and selected on the page, and nothing is added.
#include "app/CardTestWorkerThread.h"
#include "app/PalvorinMfcGui.h"
#include "cardservice/CardTestLogicAccessIfc.h"
#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "dialogs/ReaderValuesZAN.h"
#include "foundation/core/ContextCpp.h"
#include "gui/DlgMessageBox.h"
#include "platform/DriverNotes.h"
#include "platform/Refusals.h"
#include "platform/TextConv.h"

#include <set>
#include <string>
#include <vector>

namespace {

// The entry as the holder finds it on the page: its type and, for a library, the file and the
// port under the table's column titles.
std::wstring describeReader(const HWSlotParam& reader)
{
    const std::vector<std::wstring> row = ReaderSelectZAN::rowTexts(reader);
    if (reader.kind == HWSlotParam::PC_SC)
        return row[0];
    const std::wstring file = platform::utf8ToWide(platform::shownPath(reader.path.getAnsiString()));
    return row[0] + L"\n" + getDlgMsg(DLG_READER_SPLIT_FILE) + L": " + file + L"\n" +
           getDlgMsg(DLG_READER_SPLIT_PORT) + L": " + row[3];
}

}  // namespace

bool PalvorinMfcGui::saveReaderConfig()
{
    CTX_SCOPE("PalvorinMfcGui::saveReaderConfig");
    if (writeReaderConfig(configuredReaders))
        return true;
    ctxError(ctx, "the reader configuration could not be saved");
    // A refusal is told in the box of refusals, with the file and what to change.
    if (readerConfigRefused || readerSaveRefused)
        return false;
    DlgWarnBox box;
    box.warn(UniString(getDlgMsg(API_SAVE_FAILED)));
    return false;
}

bool PalvorinMfcGui::applyReaderList()
{
    const bool serviceFree = stopCardWorkForGuiOperation();
    readerSelect.setReaders(configuredReaders);
    // The card service takes a list only while it is free (it would drop it): beside a run
    // that does not end, the list waits for the first timer tick that finds the service free.
    if (cardService && serviceFree)
        cardService->setReaderList(configuredReaders);
    readerListPending = cardService && !serviceFree;
    const bool written = saveReaderConfig();
    if (readerListPending)
        tellCardServiceBusy(BusyRoad::readerList);
    guiOperationInProgress = false;
    return written;
}

void PalvorinMfcGui::onActivateReader()
{
    OperationScope operation(*this);
    if (guiOperationInProgress)
        return;
    const int index = readerSelect.getSelectedIndex();
    if (index < 0 || index >= configuredReaders.size() || configuredReaders.at(index)->active)
        return;
    configuredReaders.at(index)->active = true;
    applyReaderList();
}

void PalvorinMfcGui::onDeactivateReader()
{
    OperationScope operation(*this);
    if (guiOperationInProgress)
        return;
    const int index = readerSelect.getSelectedIndex();
    if (index < 0 || index >= configuredReaders.size() || !configuredReaders.at(index)->active)
        return;
    configuredReaders.at(index)->active = false;
    applyReaderList();
}

void PalvorinMfcGui::onRemoveReader()
{
    OperationScope operation(*this);
    if (guiOperationInProgress)
        return;
    const int index = readerSelect.getSelectedIndex();
    if (index < 0 || index >= configuredReaders.size())
        return;
    CTX_SCOPE("PalvorinMfcGui::onRemoveReader");
    // A reader whose driver is held goes with its note (the box's remedy), unless another reader
    // still uses that driver: the next start has nothing to hold.
    const HWSlotParam removed = *configuredReaders.at(index);
    const bool held = ReaderSelectZAN::driverHeld(removed);
    configuredReaders.removeAt(index);
    if (held) {
        platform::DriverNotes& notes = platform::DriverNotes::process();
        const std::string name = removed.path.getAnsiString();
        const std::string file = notes.fileOf(name);
        bool stillUsed = false;
        for (const HWSlotParam* reader : configuredReaders)
            if (reader->kind == HWSlotParam::CT_API && ReaderSelectZAN::driverHeld(*reader)) {
                const std::string other = reader->path.getAnsiString();
                stillUsed = stillUsed || other == name || (!file.empty() && notes.fileOf(other) == file);
            }
        if (!stillUsed && notes.release(name))
            ctxPrintf(ctx, "the reader of a held driver deleted: its note goes: %s", platform::shownPath(name).c_str());
    }
    applyReaderList();
}

void PalvorinMfcGui::onAddReader()
{
    OperationScope operation(*this);
    CTX_SCOPE("PalvorinMfcGui::onAddReader");
    if (guiOperationInProgress)
        return;
    HWSlotParam entry;
    if (!showReaderValuesDialog(entry, false))
        return;
    if (mainWindow && mainWindow->m_hWnd)
        mainWindow->UpdateWindow();
    // An interface that is already there (one that can load: a stored entry the start refuses
    // hides nothing) is said and selected; nothing is added.
    int found = -1;
    if (findReaderParam(found, entry.kind, entry.path, entry.port, configuredReaders, readerLibrariesOnDisk())) {
        ctxPrintf(ctx, "already listed as entry %d", found);
        if (ListControlMSplit* table = readerSelect.getTable())
            table->setSelected(found, true);
        if (closeComing())
            return;
        std::wstring text = getDlgMsg(DLG_READER_ALREADY_LISTED);
        if (const size_t at = text.find(L"%s"); at != std::wstring::npos)
            text.replace(at, 2, describeReader(*configuredReaders.at(found)));
        DlgWarnBox box;
        box.warn(UniString(text));
        return;
    }
    // A CT-API library was tested by the dialog's OK (it has the three CT-API functions; no
    // terminal was opened): one that is not usable kept the dialog open with its path.
    configuredReaders.addCopy(entry);
    keepPcscEntryLast(configuredReaders);
    applyReaderList();
}

void PalvorinMfcGui::onSearchReaders()
{
    OperationScope operation(*this);
    if (guiOperationInProgress)
        return;
    // Beside a run that does not end the card service searches nothing: the holder is told,
    // and the list stays as it is.
    searchServed = false;
    if (!driversMayRun())
        return;
    if (stopCardWorkForGuiOperation())
        runProgressAction(ACTION_SEARCH_READERS, UniString(getProgramName()), true);
    if (!searchServed) {
        tellCardServiceBusy(BusyRoad::readerSearch);
        guiOperationInProgress = false;
        return;
    }
    const ReaderLibraryPresent present = readerLibrariesOnDisk();
    for (const HWSlotParam* reader : foundReaders) {
        int index = -1;
        if (findReaderParam(index, reader->kind, reader->path, reader->port, configuredReaders, present)) {
            configuredReaders.at(index)->active = true;
        } else {
            configuredReaders.addCopy(*reader);
            configuredReaders.at(configuredReaders.size() - 1)->active = true;
        }
    }
    keepPcscEntryLast(configuredReaders);
    readerSelect.setReaders(configuredReaders);
    if (cardService)
        cardService->setReaderList(configuredReaders);
    readerListPending = false;
    saveReaderConfig();
    guiOperationInProgress = false;
}

void PalvorinMfcGui::onRetryReader()
{
    OperationScope operation(*this);
    CTX_SCOPE("PalvorinMfcGui::onRetryReader");
    if (guiOperationInProgress || !cardService)
        return;
    const int index = readerSelect.getSelectedIndex();
    if (index < 0 || index >= configuredReaders.size() || !ReaderSelectZAN::driverHeld(*configuredReaders.at(index)))
        return;
    // Before the start's box that says where the notes of drivers' calls are kept, none is called.
    if (!driversMayRun())
        return;
    const std::string name = configuredReaders.at(index)->path.getAnsiString();
    // The driver held since it ended the program is called at once, on this page too: its notes
    // go, and the card worker sets the readers up anew, noting the driver's call as a first one
    // (should it end the program again, the next start holds and tells it again). Beside a card
    // service still busy (a run given up on keeps it) nothing is released nor called: released
    // now, the driver would be called only once the service is free, or by the next start, which
    // says nothing of it.
    if (!stopCardWorkForGuiOperation() || !cardWorkerFree()) {
        ctxPrintf(ctx, "card service still busy: the held driver is not tried again: %s", platform::shownPath(name).c_str());
        tellCardServiceBusy(BusyRoad::readerRetry);
        guiOperationInProgress = false;
        return;
    }
    // The readers of that driver (by any name of its file) are the ones tried.
    std::vector<std::string> heldBefore;
    for (const HWSlotParam* reader : configuredReaders)
        if (ReaderSelectZAN::driverHeld(*reader))
            heldBefore.push_back(reader->path.getAnsiString());
    platform::DriverNotes::process().release(name);
    ctxPrintf(ctx, "driver held since it ended the program tried again: %s", platform::shownPath(name).c_str());
    std::set<std::string> tried;
    for (const std::string& path : heldBefore)
        if (!platform::DriverNotes::process().held(path))
            tried.insert(path);
    cardService->setReaderList(configuredReaders);
    readerListPending = false;
    // A set-up of an earlier "try again" that this one's stop ended early may not have called
    // its driver: this one calls every reader's, so those rows wait for it too.
    if (startReaderSetUp())
        trying.insert(tried.begin(), tried.end());
    else
        ctxPrintf(ctx, "no card worker run for the set-up: the card work calls the driver");
    readerSelect.setReaders(configuredReaders);
    readerSelect.setTrying(trying);
    guiOperationInProgress = false;
}

void PalvorinMfcGui::endTrying()
{
    if (trying.empty() || getCardWorker().isRunning())
        return;
    CTX_SCOPE("PalvorinMfcGui::endTrying");
    ctxPrintf(ctx, "the set-up that called the driver tried again has returned");
    trying.clear();
    readerSelect.setTrying(trying);
}

void PalvorinMfcGui::writeDefaultReaderConfig()
{
    guiOperationInProgress = true;
    configuredReaders.clear();
    configuredReaders.addCopy(HWSlotParam(HWSlotParam::PC_SC, UniString(), 0));
    readerSelect.setReaders(configuredReaders);
    if (cardService)
        cardService->setReaderList(configuredReaders);
    saveReaderConfig();
    guiOperationInProgress = false;
}
