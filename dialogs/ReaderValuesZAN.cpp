/*
 * Takes clicks and typed text from the reader dialog's controls and turns them into one
 * HWSlotParam record. Each control reports to a shared listener, handleItem maps the sender to a
 * setter, and the setter stores the value and calls the virtual valuesChanged, where the dialog
 * class decides whether OK is enabled. The record, not the controls, is what validation, canOk and
 * getValues read, so a value counts once its setter has stored it. buildPage must run before the
 * controls exist, and show creates the OK button after it, which is why both classes check for
 * null pointers.
 */
#include "dialogs/ReaderValuesZAN.h"

#include "dialogs/SettingsItems.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "catalogs/RefusalTexts.h"
#include "catalogs/RelativeLibraryText.h"
#include "foundation/core/ContextCpp.h"
#include "gui/DlgFileSave.h"
#include "gui/DlgFont.h"
#include "gui/DlgMessageBox.h"
#include "gui/MUIFixedValues.h"
#include "gui/MfcUIManageIcons.h"
#include "platform/DynLib.h"
#include "platform/Locations.h"
#include "platform/Refusals.h"
#include "platform/TextConv.h"
#include "readers/ctapi/HwSlotCTApi.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <cwctype>

namespace {

// Counted in wchar_t units, and a text of exactly this length is still accepted.
constexpr size_t MAX_VALUE_LENGTH = 4095;

// The size comparison comes first because text.size() - end.size() is unsigned and would wrap for
// a text shorter than the ending.
bool endsWith(const std::wstring& text, const std::wstring& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The text read as sscanf "%i" reads it (decimal, octal after "0", hexadecimal after "0x");
// false when no number starts the text. Values beyond the int range are cut to it.
bool readPortNumber(const std::wstring& text, int& number)
{
    const wchar_t* start = text.c_str();
    wchar_t* end = nullptr;
    // Base 0 lets the prefix choose the number system: "12" gives 12, "010" gives 8 and "0x10"
    // gives 16. Reading stops at the first character that does not fit, so "12ab" gives 12.
    const long value = std::wcstol(start, &end, 0);
    // wcstol leaves end at the start when it converted nothing, as for an empty text or "abc".
    // This is what tells such a text from a typed 0.
    if (end == start)
        return false;
    // long may be wider than int. Clamping before the cast keeps a large number at the limit
    // instead of cutting off its upper bits.
    number = static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
    return true;
}

// Why a CT-API library was refused, in the catalog's words, and in the trace's where the test
// gives no reason of its own.
struct LibraryProblem {
    HwSlotCTApi::LibraryTest test;
    // The catalog function that turns key into text. Null marks the relative path, whose text
    // canOk builds from the path itself, so key is not used there.
    std::wstring (*text)(int);
    int key;
};
// canOk searches this table by test result. A result without a row here would show the general
// sentence with no reason below it, so a new LibraryTest value needs a row.
const LibraryProblem LIBRARY_PROBLEMS[] = {
    {HwSlotCTApi::LibraryTest::notFound, getCardIfcMsg, CARDIFC_PIFC_ERROR_DLL_NOT_FOUND},
    {HwSlotCTApi::LibraryTest::tooManyLinks, getDlgMsg, DLG_LIBRARY_TOO_MANY_LINKS},
    {HwSlotCTApi::LibraryTest::linkLoop, getDlgMsg, DLG_LIBRARY_LINK_LOOP},
    {HwSlotCTApi::LibraryTest::pathTooLong, getDlgMsg, DLG_LIBRARY_PATH_TOO_LONG},
    {HwSlotCTApi::LibraryTest::notReadable, getDlgMsg, DLG_EXECUTE_ERROR_ACCESSDENIED},
    {HwSlotCTApi::LibraryTest::notLoadable, getCardIfcMsg, CARDIFC_PIFC_ERROR_DLL_INIT_FAILED},
    {HwSlotCTApi::LibraryTest::noCtApi, getDlgMsg, DLG_CTAPI_NO_FUNCTIONS},
    {HwSlotCTApi::LibraryTest::notTrusted, getDlgMsg, DLG_CTAPI_NOT_TRUSTED},
    {HwSlotCTApi::LibraryTest::relativePath, nullptr, 0},
};

}  // namespace

bool isStorableReaderConfigValue(const std::wstring& text)
{
    return text.size() <= MAX_VALUE_LENGTH && text.find_first_of(L"\"\r\n") == std::wstring::npos;
}

namespace {

// Whether the path's ending names a library: compared in lower case, longer than three characters
// and ending in ".so" or in ".so." followed by digits and dots.
bool endsLikeALibrary(const std::wstring& path)
{
    // Works on a copy, because the path itself must keep its case for the file system.
    std::wstring lower = path;
    for (wchar_t& c : lower)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    // A bare ".so" has three characters and no name before the ending, so it is refused here.
    if (lower.size() <= 3)
        return false;
    if (endsWith(lower, L".so"))
        return true;
    // The last ".so." counts. In "libx.so.1.2" it is found at 4, and the check below starts at 8
    // with "1.2". "libx.so." has nothing after it and is refused, and "libx.so.1a" fails at the
    // letter.
    const size_t at = lower.rfind(L".so.");
    if (at == std::wstring::npos || at + 4 == lower.size())
        return false;
    return lower.find_first_not_of(L"0123456789.", at + 4) == std::wstring::npos;
}

// A library's path longer than the system takes: OK tells why, rather than staying off.
bool libraryPathBeyondTheLimit(const std::wstring& path)
{
    // The limit is tested on the UTF-8 form, where a character such as "ä" takes two bytes, so the
    // length in characters does not decide.
    return endsLikeALibrary(path) && !platform::pathWithinSystemLimits(platform::wideToUtf8(path));
}

}  // namespace

bool isReaderLibraryPath(const std::wstring& path)
{
    // Both conditions are needed: "a\"b.so" ends like a library but could not be written as a
    // quoted value.
    return isStorableReaderConfigValue(path) && endsLikeALibrary(path);
}

void ReaderValuesZAN::ReaderValuesListener::handle(DlgItem* sender)
{
    // owner is null after detach, so an event arriving once the values object is gone is dropped.
    if (owner)
        owner->handleItem(sender);
}

ReaderValuesZAN::ReaderValuesZAN()
{
    // The same starting values are set for kind, path and port in buildPage. The active flag is
    // set here alone, and a change made before buildPage shows in the mode buttons.
    values.kind = HWSlotParam::CT_API;
    values.port = 1;
    values.active = true;
}

ReaderValuesZAN::~ReaderValuesZAN()
{
    // The listener is reference counted and the items hold it too, so it can outlive this object.
    // Detaching clears its raw pointer back to here.
    if (listener)
        listener->detach();
}

UniString ReaderValuesZAN::libraryFilter()
{
    // Caption and patterns alternate, separated by "|", with several patterns for one caption
    // separated by ";". The second pattern covers versioned names such as "libx.so.1".
    return UniString(L"CT-API (*.so;*.so.*)|*.so;*.so.*|" + getDlgMsg(DLL_ALL_FILE_FILTER));
}

void ReaderValuesZAN::setType(int kind)
{
    // The range test relies on PC_SC being the lowest kind and PKCS11 the highest. An unchanged
    // kind ends here, so a radio button that reports the kind already stored starts no second
    // round.
    if (kind < HWSlotParam::PC_SC || kind > HWSlotParam::PKCS11 || kind == values.kind)
        return;
    // Stored before updateControls, which derives the state of all controls from it.
    values.kind = kind;
    updateControls();
    valuesChanged();
}

void ReaderValuesZAN::setActive(bool active)
{
    if (active == values.active)
        return;
    values.active = active;
    valuesChanged();
}

void ReaderValuesZAN::browseLibrary()
{
    CTX_SCOPE("ReaderValuesZAN::browseLibrary");
    DlgFileSave dialog;
    dialog.initForOpen();
    UniString chosen;
    // Setting the field's text, rather than calling setPath, keeps field and record in step: the
    // path is stored when the field reports its change to handleItem. A cancelled dialog changes
    // nothing.
    if (dialog.doModal(libraryFilter(), chosen, UniString()) && pathEdit)
        pathEdit->setText(chosen.wstr());
}

void ReaderValuesZAN::setPath(const UniString& path)
{
    if (path.wstr() == values.path.wstr())
        return;
    values.path = path;
    valuesChanged();
}

void ReaderValuesZAN::setPort(int port)
{
    // Narrowed before the comparison, so the stored form decides whether something changed. 65537
    // becomes 1 and counts as no change when the port is 1; -1 becomes 65535.
    const WORD stored = static_cast<WORD>(port);
    if (stored == values.port)
        return;
    values.port = stored;
    valuesChanged();
}

void ReaderValuesZAN::valuesChanged() {}

void ReaderValuesZAN::getValues(HWSlotParam& out) const
{
    // Copies these four fields one by one; the other contents of out stay as the caller set them.
    out.kind = values.kind;
    out.path = values.path;
    out.port = values.port;
    out.active = values.active;
}

DlgItem* ReaderValuesZAN::buildPage(double width, double marginLeft, double marginTop, double marginRight,
                                    double marginBottom, const DlgSize& buttonSize, bool offerPkcs11In)
{
    // A second call returns the existing window and ignores its arguments, the PKCS#11 choice
    // included.
    if (window)
        return window.get();
    CTX_SCOPE("ReaderValuesZAN::buildPage");
    offerPkcs11 = offerPkcs11In;
    values.kind = HWSlotParam::CT_API;
    values.path = UniString();
    values.port = 1;
    // Created before the first item, because the radio groups below take it as their handler at
    // once.
    listener = new ReaderValuesListener(this);

    window = new MfcGuiWindow;
    window->setScrollable(false);
    window->setForwardToParent(true);
    column = new ItemColAS;
    column->margins = DlgMargins{marginLeft, marginTop, marginRight, marginBottom};

    // The width left inside a group box, after the outer margins, the box's own 0.5 on each side
    // and its frame. For the call in show this is 30 - (0.5 + 0.5 + frame + 0.5 + 0.5), so 28 less
    // the frame.
    const double innerWidth = width - (0.5 + 0.5 + GroupBoxAS::horizontalFrame() + marginLeft + marginRight);
    auto makeGroup = [&](int titleKey) {
        RP<GroupBoxAS> group(new GroupBoxAS(getDlgMsg(titleKey), nullptr, DlgSize{10, 10}));
        group->margins = DlgMargins{0.5, 0.5, 0.5, 0.5};
        return group;
    };
    typeGroup = makeGroup(DLG_READERV_TYPE);
    paramGroup = makeGroup(DLG_READERV_PARAMETER);
    modeGroup = makeGroup(DLG_READERV_MODE);

    // Type: PC/SC, CT-API and, when offered, PKCS#11; CT-API selected. An unselected radio
    // button starts disabled in the framework; all of them take clicks here.
    kindRadios = new RadioButtonGroup;
    kindRadios->handler = listener;
    // A third of the width even when two buttons are shown, so their places do not depend on
    // whether PKCS#11 is offered.
    const DlgSize kindSize{innerWidth / 3, 1.8};
    pcscRadio = new RadioButton(kindRadios.get(), getDlgMsg(DLG_READER_PCSC), kindSize, false);
    ctapiRadio = new RadioButton(kindRadios.get(), getDlgMsg(DLG_READER_CTAPI), kindSize, true);
    RP<ItemRowAS> kindRow(new ItemRowAS);
    kindRow->add(pcscRadio.get());
    kindRow->add(ctapiRadio.get());
    // Without the offer pkcs11Radio stays null, which handleItem checks before comparing.
    if (offerPkcs11) {
        pkcs11Radio = new RadioButton(kindRadios.get(), getDlgMsg(DLG_READER_PKCS11), kindSize, false);
        kindRow->add(pkcs11Radio.get());
    }
    for (RadioButton* radio : kindRadios->getMembers())
        radio->setEnabled(true);
    RP<ItemColAS> typeColumn(new ItemColAS);
    // A spacer without height that holds the column at the full inner width, so the three group
    // boxes come out equally wide however short their contents are.
    typeColumn->add(new SpaceItemXYHoldSize(innerWidth, 0));
    typeColumn->add(kindRow.get());
    typeGroup->setItem(typeColumn.get());

    // Parameters: the library file and the port, with the browse button.
    const UniString pathCaption = getDlgMsg(DLG_READERV_PATH);
    const UniString portCaption = getDlgMsg(DLG_READERV_PORT);
    // The wider caption sets the width of both labels, plus a gap of 0.5, so that the two fields
    // start at the same place in any language.
    const double labelWidth = std::max(calcTextSize(pathCaption, false, nullptr).width,
                                       calcTextSize(portCaption, false, nullptr).width) +
                              0.5;
    fileLabel = new Label(pathCaption.wstr(), DlgSize{labelWidth, 1.0});
    portLabel = new Label(portCaption.wstr(), DlgSize{labelWidth, 1.0});
    pathEdit = makeSingleLineEdit(L"", innerWidth - labelWidth, buttonSize.height);
    portEdit = makeSingleLineEdit(L"1", 4.0, buttonSize.height);
    browseButton = new Button(getDlgMsg(DLG_BUTTON_SEARCH), buttonSize);
    RP<ItemRowAS> pathRow(new ItemRowAS);
    pathRow->add(fileLabel.get());
    pathRow->add(pathEdit.get());
    RP<ItemRowAS> portRow(new ItemRowAS);
    portRow->add(portLabel.get());
    portRow->add(portEdit.get());
    // Fills what label, port field (4 wide) and button leave free, which puts the button's right
    // edge at the inner width, under the end of the path field.
    portRow->add(new SpaceItemXYHoldSize(innerWidth - (labelWidth + 4 + buttonSize.width), 0));
    portRow->add(browseButton.get());
    RP<ItemColAS> paramColumn(new ItemColAS);
    paramColumn->add(new SpaceItemXYHoldSize(innerWidth, 0));
    paramColumn->add(pathRow.get());
    paramColumn->add(new SpaceItemXYHoldSize(0, 0.5));
    paramColumn->add(portRow.get());
    paramGroup->setItem(paramColumn.get());

    // Mode: active or not; "aktiv" selected.
    modeRadios = new RadioButtonGroup;
    modeRadios->handler = listener;
    activeRadio = new RadioButton(modeRadios.get(), getDlgMsg(DLG_ACTIV), DlgSize{innerWidth / 2, 1.8}, true);
    inactiveRadio = new RadioButton(modeRadios.get(), getDlgMsg(DLG_INACTIV), DlgSize{innerWidth / 2, 1.8}, false);
    activeRadio->setEnabled(true);
    inactiveRadio->setEnabled(true);
    RP<ItemRowAS> modeRow(new ItemRowAS);
    modeRow->add(activeRadio.get());
    modeRow->add(inactiveRadio.get());
    RP<ItemColAS> modeColumn(new ItemColAS);
    modeColumn->add(new SpaceItemXYHoldSize(innerWidth, 0));
    modeColumn->add(modeRow.get());
    modeGroup->setItem(modeColumn.get());

    column->add(typeGroup.get());
    column->add(new SpaceItemXYHoldSize(0, 1.0));
    column->add(paramGroup.get());
    column->add(new SpaceItemXYHoldSize(0, 1.0));
    column->add(modeGroup.get());
    window->setItem(column.get());
    const DlgSize size = column->getSize();
    // Equal minimum and maximum fix the page at the size its contents need.
    window->setMinSize(size.width, size.height);
    window->setMaxSize(size.width, size.height);

    // Connected after the edits received their starting texts, so building the page reports no
    // change.
    browseButton->clickHandler = listener;
    pathEdit->changeHandler = listener;
    portEdit->changeHandler = listener;

    // Button and path field start in matching states. updateControls compares the button's state
    // alone and then switches both, so they must not disagree here.
    browseButton->setEnabled(false);
    pathEdit->setReadOnly(true);
    portEdit->setReadOnly(true);
    updateControls();
    return window.get();
}

void ReaderValuesZAN::updateControls()
{
    if (!window)
        return;
    // An out-of-range kind in the record falls back to PC/SC, the kind that needs neither path nor
    // port.
    if (values.kind < HWSlotParam::PC_SC || values.kind > HWSlotParam::PKCS11)
        values.kind = HWSlotParam::PC_SC;
    bool pathOn = false;
    bool portOn = false;
    RadioButton* kindRadio = nullptr;
    if (values.kind == HWSlotParam::PC_SC) {
        kindRadio = pcscRadio.get();
    } else if (values.kind == HWSlotParam::CT_API) {
        kindRadio = ctapiRadio.get();
        pathOn = portOn = true;
    } else if (offerPkcs11) {
        // Reached for PKCS#11 when it is offered: the module's path is needed, the port is not.
        kindRadio = pkcs11Radio.get();
        pathOn = true;
    }
    // Selects when the selection differs, so a click that already moved it causes no further
    // selection.
    if (kindRadios->getCurrent() != kindRadio)
        kindRadios->select(kindRadio);
    if (browseButton->isEnabled() != pathOn) {
        browseButton->setEnabled(pathOn);
        pathEdit->setReadOnly(!pathOn);
    }
    portEdit->setReadOnly(!portOn);
    RadioButton* modeRadio = values.active ? activeRadio.get() : inactiveRadio.get();
    if (modeRadios->getCurrent() != modeRadio)
        modeRadios->select(modeRadio);
}

void ReaderValuesZAN::handleItem(DlgItem* sender)
{
    if (!sender)
        return;
    if (sender == pcscRadio.get()) {
        setType(HWSlotParam::PC_SC);
    } else if (sender == ctapiRadio.get()) {
        setType(HWSlotParam::CT_API);
    } else if (pkcs11Radio && sender == pkcs11Radio.get()) {
        if (offerPkcs11)
            setType(HWSlotParam::PKCS11);
    } else if (sender == activeRadio.get()) {
        setActive(true);
    } else if (sender == inactiveRadio.get()) {
        setActive(false);
    } else if (sender == browseButton.get()) {
        browseLibrary();
    } else if (sender == pathEdit.get()) {
        setPath(UniString(pathEdit->getText()));
    } else if (sender == portEdit.get()) {
        int port = 0;
        // A text with no leading number leaves the last port in place: after "12" is typed and the
        // field emptied, the record still holds 12.
        if (readPortNumber(portEdit->getText(), port))
            setPort(port);
    }
}

DlgReaderValuesI::~DlgReaderValuesI() = default;

void DlgReaderValuesI::valuesChanged()
{
    // The button does not exist until show has built the page; show calls this again once it does.
    if (!okButton)
        return;
    // PC/SC needs no library, so whatever was typed in the path field earlier does not hold OK
    // back.
    bool valid = values.kind == HWSlotParam::PC_SC;
    if (values.kind == HWSlotParam::CT_API || values.kind == HWSlotParam::PKCS11)
        valid = isReaderLibraryPath(values.path.wstr()) || libraryPathBeyondTheLimit(values.path.wstr());
    if (okButton->isEnabled() != valid)
        okButton->setEnabled(valid);
}

bool DlgReaderValuesI::canOk()
{
    CTX_SCOPE("DlgReaderValuesI::canOk");
    if (values.kind == HWSlotParam::CT_API) {
        const std::string path = values.path.getAnsiString();
        HwSlotCTApi::LibraryOutcome outcome;
        // The test runs on OK rather than on every keystroke, because it works on the actual file.
        // It fills outcome with the place and reason of a refusal.
        const HwSlotCTApi::LibraryTest test = HwSlotCTApi::testLibrary(path, &outcome);
        if (test != HwSlotCTApi::LibraryTest::usable) {
            // The record of why, as the load made it: the file (or the name), the folder or
            // link on its way that was refused.
            const platform::Refusal refusal{outcome.file.empty() ? path : outcome.file, outcome.folder, outcome.reason,
                                            platform::RefusedContent::readerLibrary, path, {}};
            // The message is built in order: the general sentence, an empty line, the reason from
            // the table, and for notTrusted the details from the refusal record.
            std::wstring text = getMsgText(CTT_DLL_IS_NO_CT_API);
            for (const LibraryProblem& problem : LIBRARY_PROBLEMS)
                if (problem.test == test)
                    // A relative path ("~/x.so" with the full path to type instead).
                    text += L"\n\n" + (problem.text ? problem.text(problem.key) : relativeLibraryPathText(path));
            // Another user could change it: which file or folder, and what to change.
            if (test == HwSlotCTApi::LibraryTest::notTrusted)
                text += L"\n" + refusalReasonText(refusal);
            // The path and the reason as every refusal is traced: neither can break the line.
            ctxPrintf(ctx, "library %s", platform::refusalTraceLine(refusal).c_str());
            DlgWarnBox box;
            // Set before warn shows the box, since the commands belong to the same message.
            if (test == HwSlotCTApi::LibraryTest::notTrusted)
                box.wholeLines = refusalCommands({refusal});
            box.warn(UniString(text));
            // The field's window handle is checked first, as focus and selection can go to an
            // existing window only. Selecting from 0 to -1 marks the whole text, so typing
            // replaces the refused path.
            if (pathEdit && pathEdit->getCWnd()->m_hWnd) {
                ::SetFocus(pathEdit->getCWnd()->m_hWnd);
                pathEdit->getCWnd()->SendMessage(EM_SETSEL, 0, -1);
            }
            return false;
        }
    }
    // A module's path the system does not take (a CT-API library's the test above told).
    if (values.kind == HWSlotParam::PKCS11 && libraryPathBeyondTheLimit(values.path.wstr())) {
        const std::string path = values.path.getAnsiString();
        ctxPrintf(ctx, "library %s", platform::refusalTraceLine(path, "a path longer than the system takes").c_str());
        DlgWarnBox box;
        box.warn(UniString(platform::utf8ToWide(platform::shownPath(path)) + L"\n" + getDlgMsg(DLG_PATH_BEYOND_SYSTEM_LIMIT)));
        if (pathEdit && pathEdit->getCWnd()->m_hWnd)
            ::SetFocus(pathEdit->getCWnd()->m_hWnd);
        return false;
    }
    // PC/SC and paths that passed the checks above reach the base class, which has the last word.
    return Dialog::canOk();
}

bool DlgReaderValuesI::show(bool offerPkcs11In)
{
    CTX_SCOPE("DlgReaderValuesI::show");
    const DlgSize buttonSize = MUIFixedValues::getSingleton()->getButtonSize();
    setScrollable(true);
    // The areas keep their own heights (the middle one would otherwise stretch the buttons' row).
    setAreaFlags(false, false, false, false);
    setTitle(getDlgMsg(DLG_READERV_TITLE));
    setIcon(MfcUIManageIcons::getSingleton()->getDialogIcon());
    // The width 30 is used again for the spacer in the button row below; both must change
    // together.
    setMiddle(buildPage(30.0, 0.5, 1.0, 0.5, 0, buttonSize, offerPkcs11In));

    buttonRow = new ItemRowAS;
    buttonRow->margins = DlgMargins{0.5, 1.0, 0, 0.5};
    okButton = new OkButton(getDlgMsg(DLG_BUTTON_OK), buttonSize);
    cancelButton = new CancelButton(getDlgMsg(DLG_BUTTON_CANCEL), buttonSize);
    // Pushes the buttons to the right. With buttons 5 wide the spacer is 18.5, and the row adds up
    // to 0.5 + 18.5 + 5 + 0.5 + 5 = 29.5, leaving 0.5 free at the right edge.
    buttonRow->add(new SpaceItemXYHoldSize(30 - (2 * buttonSize.width + 1.5), 0));
    buttonRow->add(okButton.get());
    buttonRow->add(new SpaceItemXYHoldSize(0.5, 0));
    buttonRow->add(cancelButton.get());
    setBottom(buttonRow.get());
    // The opening values are judged as every later change: no library yet, so OK waits for one.
    valuesChanged();
    return DoModalLeavingParent();
}

bool showReaderValuesDialog(HWSlotParam& result, bool offerPkcs11)
{
    DlgReaderValuesI dialog;
    const bool ok = dialog.show(offerPkcs11);
    // Reads the dialog's record and not its fields, so it does not matter that the modal loop has
    // ended.
    dialog.getValues(result);
    return ok;
}
