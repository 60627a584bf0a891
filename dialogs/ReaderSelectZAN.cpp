#include "dialogs/ReaderSelectZAN.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "foundation/core/ContextCpp.h"
#include "gui/DlgFont.h"
#include "gui/MUIFixedValues.h"
#include "platform/DriverNotes.h"
#include "platform/Refusals.h"

#include <algorithm>

namespace {

// Room a list cell leaves beside its text, in layout units.
constexpr double TYPE_CELL_PADDING = 1.2;

std::wstring withoutLeadingAmpersand(std::wstring text)
{
    if (!text.empty() && text.front() == L'&')
        text.erase(0, 1);
    return text;
}

// The readers table. The list view reports a new selected row; this table also reports the
// selection disappearing, so that the page hears of every change of the selected row. A
// change from one row to another passes through a moment without a selected row, so the
// check runs once the notifications of the change are through.
class ReaderTable : public ListControlMSplit {
public:
    using ListControlMSplit::ListControlMSplit;
    static constexpr UINT WM_CHECK_CLEARED = WM_APP + 0x74;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_CHECK_CLEARED) {
            checkPosted = false;
            if (listCtrl.m_hWnd && reportedRow != -1 && listCtrl.GetNextItem(-1, LVNI_SELECTED) == -1) {
                reportedRow = -1;
                lastSelectedRow = -1;
                if (selectionHandler)
                    selectionHandler->handle(this);
            }
            return 0;
        }
        const LRESULT result = ListControlMSplit::WindowProc(message, wParam, lParam);
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (message == WM_NOTIFY && header && header->code == LVN_ITEMCHANGED && listCtrl.m_hWnd) {
            const int row = listCtrl.GetNextItem(-1, LVNI_SELECTED);
            if (row != -1) {
                reportedRow = row;
            } else if (reportedRow != -1 && !checkPosted) {
                checkPosted = true;
                ::PostMessageW(m_hWnd, WM_CHECK_CLEARED, 0, 0);
            }
        }
        return result;
    }

private:
    int reportedRow = -1;
    bool checkPosted = false;
};

}  // namespace

void ReaderSelectZAN::ReaderSelectListener::handle(DlgItem* sender)
{
    if (owner)
        owner->handleItem(sender);
}

ReaderSelectZAN::ReaderSelectZAN(const std::string& name) : name(name) {}

ReaderSelectZAN::~ReaderSelectZAN()
{
    for (const RP<ReaderSelectListener>& listener : listeners)
        listener->detach();
}

void ReaderSelectZAN::onReaderSelected(int) {}
void ReaderSelectZAN::onActivateReader() {}
void ReaderSelectZAN::onDeactivateReader() {}
void ReaderSelectZAN::onAddReader() {}
void ReaderSelectZAN::onRemoveReader() {}
void ReaderSelectZAN::onSearchReaders() {}
void ReaderSelectZAN::onRetryReader() {}

bool ReaderSelectZAN::driverHeld(const HWSlotParam& reader)
{
    return reader.kind == HWSlotParam::CT_API && !reader.path.isEmpty() &&
           platform::DriverNotes::process().held(reader.path.getAnsiString());
}

std::vector<std::wstring> ReaderSelectZAN::rowTexts(const HWSlotParam& reader, bool trying)
{
    int typeKey = DLG_READER_UNKNOWN;
    if (reader.kind == HWSlotParam::PC_SC)
        typeKey = DLG_READER_PCSC;
    else if (reader.kind == HWSlotParam::CT_API)
        typeKey = DLG_READER_CTAPI;
    else if (reader.kind == HWSlotParam::PKCS11)
        typeKey = DLG_READER_PKCS11;
    return {getDlgMsg(typeKey), getDlgMsg(modeKey(reader, trying)), reader.path.wstr(),
            std::to_wstring(static_cast<int>(reader.port))};
}

int ReaderSelectZAN::modeKey(const HWSlotParam& reader, bool trying)
{
    if (!reader.active)
        return DLG_INACTIV;
    // A driver tried again shows what its call gave once the call has run.
    if (trying && reader.kind == HWSlotParam::CT_API)
        return DLG_READER_RETRY_PENDING;
    const std::string path = reader.path.getAnsiString();
    // A driver inside its first call is being tried until the call returns, whether or not its
    // library is loaded yet (the loader notes it loaded before CT_init runs).
    if (reader.kind == HWSlotParam::CT_API && !path.empty() && platform::DriverNotes::process().inFirstCall(path))
        return DLG_READER_RETRY_PENDING;
    // An active reader whose library was not loaded (gone, or refused) is not at work.
    const bool library = reader.kind == HWSlotParam::CT_API || reader.kind == HWSlotParam::PKCS11;
    if ((library && platform::isLibraryRefused(path)) || driverHeld(reader))
        return DLG_READER_NOT_LOADED;
    // While a driver's first call keeps the card service busy, the run has not come to the
    // libraries it has not loaded yet: they wait for it.
    if (library && !platform::isLibraryLoaded(path) && !platform::DriverNotes::process().firstCallsRunning().empty())
        return DLG_READER_NOT_LOADED_YET;
    return DLG_ACTIV;
}

DlgItem* ReaderSelectZAN::buildPage(double width, double height, double marginLeft, double marginTop,
                                    double marginRight, double marginBottom, const UniString& title)
{
    if (window)
        return window.get();
    CTX_SCOPE("ReaderSelectZAN::buildPage");
    auto newListener = [this]() {
        listeners.emplace_back(new ReaderSelectListener(this));
        return listeners.back();
    };

    window = new MfcGuiWindow;
    window->setNoEraseBackground(false);
    window->setScrollable(false);
    window->setScrollFlag(true);
    window->setMinSize(width, height);
    window->setMaxSize(width, height);
    window->setForwardToParent(true);

    outerColumn = new ItemColAS;
    outerColumn->margins = DlgMargins{marginLeft, marginTop, marginRight, marginBottom};
    mainGroup = new GroupBoxAS(title.wstr(), nullptr, DlgSize{width, height});
    mainGroup->margins = DlgMargins{0.5, 0.5, 0.5, 0.5};

    const double innerWidth = width - (0.5 + 0.5 + GroupBoxAS::horizontalFrame() + marginLeft + marginRight);
    const double innerHeight = height - (0.5 + 0.5 + GroupBoxAS::verticalFrame() + marginTop + marginBottom);
    const DlgSize buttonSize = MUIFixedValues::getSingleton()->getButtonSize();

    innerColumn = new ItemColAS;
    innerColumn->add(new SpaceItemXYHoldSize(innerWidth, 0));

    readerTable = new ReaderTable(UniString(name.c_str()).wstr() + L"ReaderList", innerWidth, 1);
    readerTable->addExStyle(WS_EX_CLIENTEDGE);
    // The type column is 5.0 wide, or wider when a kind's name needs more in the dialog font
    // (the file column gives up the difference).
    double typeWidth = 5.0;
    for (int key : {DLG_READER_PCSC, DLG_READER_CTAPI, DLG_READER_PKCS11, DLG_READER_UNKNOWN})
        typeWidth = std::max(typeWidth, calcTextSize(UniString(getDlgMsg(key)), false, nullptr).width + TYPE_CELL_PADDING);
    readerTable->addColumn(getDlgMsg(DLG_READER_SPLIT_TYPE), typeWidth, true);
    // The mode column likewise: 6.0, or what its longest text needs.
    double modeWidth = 6.0;
    for (int key : {DLG_ACTIV, DLG_INACTIV, DLG_READER_NOT_LOADED, DLG_READER_RETRY_PENDING, DLG_READER_NOT_LOADED_YET})
        modeWidth = std::max(modeWidth, calcTextSize(UniString(getDlgMsg(key)), false, nullptr).width + TYPE_CELL_PADDING);
    readerTable->addColumn(getDlgMsg(DLG_READER_SPLIT_AKTIVE), modeWidth, true);
    readerTable->addColumn(getDlgMsg(DLG_READER_SPLIT_FILE),
                           innerWidth >= 15 ? innerWidth - 15.5 - (typeWidth - 5.0) - (modeWidth - 6.0) : 5.0, true);
    readerTable->addColumn(getDlgMsg(DLG_READER_SPLIT_PORT), 4.0, true);
    readerTable->selectionHandler = newListener();
    innerColumn->add(readerTable.get());

    radioGroup = new RadioButtonGroup;
    radioGroup->handler = newListener();
    const bool firstActive = !readers.isEmpty() && readers.at(0)->active;
    const bool firstInactive = !readers.isEmpty() && !readers.at(0)->active;
    // Beside the mode, the way back for a held driver: a button as wide as the others, or as
    // its text needs.
    const std::wstring retryText = withoutLeadingAmpersand(getDlgMsg(DLG_BUTTON_TRY_AGAIN));
    const DlgSize retrySize{std::max(buttonSize.width, calcTextSize(UniString(retryText), false, nullptr).width + 2.0),
                            buttonSize.height};
    const double radioWidth = std::max(0.0, (innerWidth - retrySize.width) / 2);
    activeRadio = new RadioButton(radioGroup.get(), getDlgMsg(DLG_ACTIV), DlgSize{radioWidth, 1.8}, firstActive);
    inactiveRadio = new RadioButton(radioGroup.get(), getDlgMsg(DLG_INACTIV), DlgSize{radioWidth, 1.8}, firstInactive);
    // An unselected radio button starts disabled in the framework; both take clicks here.
    activeRadio->setEnabled(true);
    inactiveRadio->setEnabled(true);
    retryButton = new Button(retryText, retrySize);
    retryButton->clickHandler = newListener();
    RP<ItemRowAS> radioRow(new ItemRowAS);
    radioRow->margins.top = 0.5;
    radioRow->add(activeRadio.get());
    radioRow->add(inactiveRadio.get());
    radioRow->add(retryButton.get());
    innerColumn->add(radioRow.get());

    addButton = new Button(withoutLeadingAmpersand(getDlgMsg(DLG_BUTTON_ADD)), buttonSize);
    deleteButton = new Button(withoutLeadingAmpersand(getDlgMsg(DLG_BUTTON_DELETE)), buttonSize);
    scanButton = new Button(withoutLeadingAmpersand(getDlgMsg(DLG_CARDPROPERTIES_SCANBUTTON)), buttonSize);
    for (Button* button : {addButton.get(), deleteButton.get(), scanButton.get()})
        button->clickHandler = newListener();
    RP<ItemRowAS> buttonRow(new ItemRowAS);
    buttonRow->margins.top = 0.5;
    buttonRow->add(addButton.get());
    buttonRow->add(new SpaceItemXYHoldSize(0.5, 0));
    buttonRow->add(deleteButton.get());
    buttonRow->add(new SpaceItemXYHoldSize(innerWidth - 3 * buttonSize.width - 0.5, 0));
    buttonRow->add(scanButton.get());
    innerColumn->add(buttonRow.get());

    mainGroup->setItem(innerColumn.get());
    outerColumn->add(mainGroup.get());
    window->setItem(outerColumn.get());

    mainGroup->setSize(DlgSize{width - marginLeft - marginRight, height - marginTop - marginBottom});
    const double othersHeight = innerColumn->getSize().height - readerTable->getSize().height;
    readerTable->setSize(DlgSize{innerWidth, innerHeight - othersHeight});
    showRows();
    enableRetry();
    return window.get();
}

void ReaderSelectZAN::setReaders(const ObjList<HWSlotParam>& list)
{
    CTX_SCOPE("ReaderSelectZAN::setReaders");
    readers = list;
    showRows();
}

void ReaderSelectZAN::setTrying(const std::set<std::string>& paths)
{
    if (paths == trying)
        return;
    trying = paths;
    showRows();
}

void ReaderSelectZAN::showRows()
{
    if (!readerTable)
        return;
    std::vector<std::vector<std::wstring>> rows;
    for (const HWSlotParam* reader : readers)
        rows.push_back(rowTexts(*reader, trying.count(reader->path.getAnsiString()) != 0));
    readerTable->setRows(rows);
    enableRetry();
}

void ReaderSelectZAN::enableRetry()
{
    if (!retryButton || !readerTable)
        return;
    const int row = readerTable->getSelectedIndex();
    retryButton->setEnabled(row >= 0 && row < readers.count() && driverHeld(*readers.at(row)));
}

int ReaderSelectZAN::getSelectedIndex()
{
    return readerTable ? readerTable->getSelectedIndex() : -1;
}

void ReaderSelectZAN::handleItem(DlgItem* sender)
{
    if (!sender)
        return;
    if (sender == activeRadio.get()) {
        onActivateReader();
    } else if (sender == inactiveRadio.get()) {
        onDeactivateReader();
    } else if (sender == addButton.get()) {
        onAddReader();
    } else if (sender == deleteButton.get()) {
        onRemoveReader();
    } else if (sender == scanButton.get()) {
        onSearchReaders();
    } else if (sender == retryButton.get()) {
        onRetryReader();
    } else if (sender == readerTable.get()) {
        const int row = readerTable->getSelectedIndex();
        if (radioGroup && row >= 0 && row < readers.count()) {
            const bool active = readers.at(row)->active;
            activeRadio->setChecked(active);
            inactiveRadio->setChecked(!active);
            radioGroup->select(active ? activeRadio.get() : inactiveRadio.get());
        }
        enableRetry();
        onReaderSelected(row);
    }
}
