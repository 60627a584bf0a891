// PalvorinMfcGui: the operations of the readers page on the configured reader list (activate,
// deactivate, add, remove, search) and the start-up default. Each ends by showing the list on
// the page, handing it to the card service and writing the reader configuration file; each
// runs as a GUI operation (the timer does nothing meanwhile), after the card-work stop. The
// reader search runs in the worker of a progress dialog (progress action 4). A list that could
// not be written stays in use until the program ends but is gone at the next start, so the
// failure is traced and shown ("Die Datei konnte nicht gespeichert werden."; a refused
// configuration is told in the box of refusals instead). Beside a card
// service that is still busy (a run given up on keeps it) the search is not run and a changed
// list is handed over once the service is free; the holder is told either way.
#include "app/PalvorinMfcGui.h"
#include "cardservice/CardTestLogicAccessIfc.h"
#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "dialogs/ReaderValuesZAN.h"
#include "foundation/core/ContextCpp.h"
#include "gui/DlgMessageBox.h"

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

void PalvorinMfcGui::tellReaderServiceBusy(int dialogText)
{
    CTX_SCOPE("PalvorinMfcGui::tellReaderServiceBusy");
    ctxPrintf(ctx, "card service still busy (a run given up on): reader operation %d told", dialogText);
    if (closeComing())
        return;
    DlgWarnBox box;
    box.warn(UniString(getDlgMsg(dialogText)));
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
        tellReaderServiceBusy(DLG_READERS_LIST_PENDING);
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
    configuredReaders.removeAt(index);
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
    int found = -1;
    if (findReaderParam(found, entry.kind, entry.path, entry.port, configuredReaders))
        return;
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
    if (stopCardWorkForGuiOperation())
        runProgressAction(ACTION_SEARCH_READERS, UniString(getProgramName()), true);
    if (!searchServed) {
        tellReaderServiceBusy(DLG_READERS_SEARCH_BUSY);
        guiOperationInProgress = false;
        return;
    }
    for (const HWSlotParam* reader : foundReaders) {
        int index = -1;
        if (findReaderParam(index, reader->kind, reader->path, reader->port, configuredReaders)) {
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
