// The PIN page: its rules as one table without windows (modes, what is needed, texts), then the
// real items in a host window (typing, the execute button, the PIN-pad box, the separated
// initialisation panel), bad input, the trace, and the page's pictures.
#include "views/CertSelectChangePinZAN.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "gui/DlgItem.h"
#include "platform/gui/GuiTest.h"
#include "platform/gui/TextMeasure.h"

#include "support/EnvOverride.h"
#include "support/Host.h"
#include "support/ScratchDir.h"
#include "support/TraceCapture.h"
#include "support/WindowChecks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gt = platform::gui::test;

namespace {

// A signer whose PIN can be changed: initialised, 3 tries, PUK, no PIN pad.
CardSignerKeyInfo changeKey()
{
    // Tests start from this record and vary single fields. pinInitialised is not set here and
    // keeps its default, which the texts below show as "ist bereits initialisiert".
    CardSignerKeyInfo key;
    key.noPinRequired = false;
    key.pinNumber = 0x81;
    // The bounds are inclusive and apply to the old and the new PIN alike: 6, 7 and 8 characters
    // are accepted, 5 and 9 are not.
    key.minPinLength = 6;
    key.maxPinLength = 8;
    // The counter decides what is offered: a positive value gives the change, 0 means blocked and
    // leads to unblocking, and -1 stands for an unknown number and lets the user choose between
    // both.
    key.retryCounter = 3;
    key.canResetPin = true;
    key.resetSetsNewPin = true;
    // Elements 1 and 2 carry the lengths of the PUK, as the same elements of transportPinValues do
    // for the transport PIN. Equal values demand one fixed length, here 8 characters.
    key.pukValues[1] = key.pukValues[2] = 8;
    key.pinName = UniString(L"Signatur-PIN");
    return key;
}

PinPageInput inputFor(const CardSignerKeyInfo& key)
{
    PinPageInput in;
    in.hasSelection = true;
    // Stores the address, so the key must outlive the input. Tests use this: they change the key
    // and call decidePinPage again with the same input, which then sees the new values.
    in.key = &key;
    in.allowReset = true;
    in.showModeCombo = true;
    in.pinPadChecked = true;
    in.pinPadRowShown = true;
    return in;
}

// Typed lengths: first value, then a new PIN with its (equal) confirmation.
PinPageInput typed(PinPageInput in, int first, int next)
{
    // The input is taken by value, so the caller's record keeps its lengths and can be reused for
    // another case.
    in.firstLength = first;
    in.newLength = in.confirmLength = next;
    // The rules receive lengths and this flag, never the typed characters. Equal lengths alone do
    // not count as a match.
    in.confirmMatches = true;
    return in;
}

// Brings a text into the narrow form of the expected literals; dlg() converts catalog texts the
// same way, so both sides of a comparison agree.
std::string text(const UniString& value)
{
    return value.getAnsiString();
}

std::string dlg(int key)
{
    return UniString(getDlgMsg(key)).getAnsiString();
}

// The decision contains finished texts, so the German catalog has to be loaded before the first
// call; once for the suite is enough. No window is needed, because decidePinPage works on its
// argument alone.
class PinPageRules : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
};

TEST_F(PinPageRules, WithoutSelectionNothingIsOffered)
{
    CardSignerKeyInfo key = changeKey();
    // The key could use the keypad and the lengths passed below are valid, so the missing
    // selection is the one reason why nothing is offered.
    key.changeOnPinPad = true;
    PinPageInput in = inputFor(key);
    in.hasSelection = false;
    const PinPageDecision d = decidePinPage(typed(in, 6, 6));
    EXPECT_EQ(text(d.infoText), "\nKeine Karte verfügbar.\n\n\n");
    EXPECT_FALSE(d.firstValueNeeded);
    EXPECT_FALSE(d.newPinNeeded);
    EXPECT_FALSE(d.pinPadPossible);
    EXPECT_FALSE(d.pinPadChecked);  // the box was offered before: it is unchecked now
    EXPECT_FALSE(d.executeEnabled);
    EXPECT_FALSE(d.inputComplete);

    // A record the card service has not filled needs no PIN: nothing either.
    CardSignerKeyInfo unfilled;
    EXPECT_FALSE(decidePinPage(typed(inputFor(unfilled), 6, 6)).executeEnabled);
}

TEST_F(PinPageRules, ModesFollowTriesPukAndInitialisation)
{
    // The fields up to comboVisible are input, the rest is the expected decision. comboIndex 0 is
    // the change and 1 the unblocking; comboVisible says whether the mode row was already on
    // display when the decision is made.
    struct Case {
        const char* name;
        int retryCounter;
        bool pinInitialised;
        bool hasTransportPin;
        bool initNeedsCurrentPin;
        bool resetSetsNewPin;
        int comboIndex;
        bool comboVisible;
        // expected
        bool reset;
        bool modeRow;
        bool firstNeeded;
        bool newNeeded;
        const char* firstLabel;
        const char* execute;
    };
    // The choice in the mode row counts when the tries are unknown and the row was visible. With
    // -1 tries and index 1, a visible row gives the unblocking, while a row not yet shown gives
    // the change and is switched on. With two tries index 1 is ignored. A PIN not yet initialised
    // outranks both and gives the initialisation.
    const Case cases[] = {
        {"blocked PIN: unblock only", 0, true, false, false, true, 0, false, true, false, true, true, "Signature PUK:",
         "PIN entsperren"},
        {"blocked, PUK sets no PIN", 0, true, false, false, false, 0, false, true, false, true, false,
         "Signature PUK:", "PIN entsperren"},
        {"unknown tries: mode row, change chosen", -1, true, false, false, true, 0, true, false, true, true, true,
         "alte Signatur-PIN:", "PIN ändern"},
        {"unknown tries: unblock chosen", -1, true, false, false, true, 1, true, true, true, true, true,
         "Signature PUK:", "PIN entsperren"},
        {"unknown tries, row not yet shown", -1, true, false, false, true, 1, false, false, true, true, true,
         "alte Signatur-PIN:", "PIN ändern"},
        {"two tries: change only", 2, true, false, false, true, 1, true, false, false, true, true,
         "alte Signatur-PIN:", "PIN ändern"},
        {"not initialised, transport PIN", -1, false, true, true, true, 0, false, false, false, true, true,
         "Transport-PIN:", "PIN initialisieren"},
        {"not initialised, nothing to show", -1, false, false, false, true, 0, false, false, false, false, true,
         "alte Signatur-PIN:", "PIN initialisieren"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CardSignerKeyInfo key = changeKey();
        // The label of the first row is built from this name in reset mode, so it has to be set
        // for the expected "Signature PUK:".
        key.pukName = UniString(L"Signature PUK");
        key.retryCounter = c.retryCounter;
        key.pinInitialised = c.pinInitialised;
        key.hasTransportPin = c.hasTransportPin;
        key.initNeedsCurrentPin = c.initNeedsCurrentPin;
        key.resetSetsNewPin = c.resetSetsNewPin;
        key.transportPinValues[1] = key.transportPinValues[2] = 5;
        key.changeOnPinPad = key.initOnPinPad = true;  // the pad is never offered in reset mode
        // The input points at the key, which is complete by now; each case gets a fresh pair of
        // both.
        PinPageInput in = inputFor(key);
        in.pinPadChecked = false;
        in.comboIndex = c.comboIndex;
        in.comboVisible = c.comboVisible;
        const PinPageDecision d = decidePinPage(in);
        EXPECT_EQ(d.reset, c.reset);
        EXPECT_EQ(d.modeRowVisible, c.modeRow);
        EXPECT_EQ(d.firstValueNeeded, c.firstNeeded);
        EXPECT_EQ(d.newPinNeeded, c.newNeeded);
        // The label is filled even when the first value is not needed: the last case expects "alte
        // Signatur-PIN:" together with firstNeeded false.
        EXPECT_EQ(text(d.firstLabel), c.firstLabel);
        EXPECT_EQ(text(d.executeText), c.execute);
        // The key allows the keypad for change and initialisation alike, so the reset mode alone
        // decides here.
        EXPECT_EQ(d.pinPadPossible, !c.reset);
        if (c.retryCounter == 0) {
            EXPECT_TRUE(text(d.infoText).ends_with(" (ist gesperrt)")) << text(d.infoText);
        }
    }
}

// A PUK the card said is used up: a blocked PIN is offered nothing (no unblocking, no change, no
// keypad, whatever is typed) and the info says why; with unknown tries the mode row, whose other
// choice is the unblocking, stays hidden and the change is offered.
TEST_F(PinPageRules, AUsedUpPukOffersNoUnblocking)
{
    CardSignerKeyInfo key = changeKey();
    key.pukName = UniString(L"Signature PUK");
    key.changeOnPinPad = true;
    key.pukUsedUp = true;
    key.retryCounter = 0;
    PinPageInput in = inputFor(key);
    // The mode row asks for the unblocking, which shows that the used-up PUK outranks the user's
    // choice.
    in.comboIndex = 1;
    in.comboVisible = true;
    // The lengths 8 and 6 would complete an unblocking with this key, so the refusal does not come
    // from the input.
    PinPageDecision d = decidePinPage(typed(in, 8, 6));
    EXPECT_FALSE(d.reset);
    EXPECT_FALSE(d.modeRowVisible);
    EXPECT_FALSE(d.firstValueNeeded);
    EXPECT_FALSE(d.newPinNeeded);
    EXPECT_FALSE(d.pinPadPossible);
    EXPECT_FALSE(d.inputComplete);
    EXPECT_FALSE(d.executeEnabled);
    EXPECT_NE(text(d.executeText), "PIN entsperren");
    // Both notes are appended, the blocked PIN first and the reason why it stays blocked after it.
    EXPECT_TRUE(text(d.infoText).ends_with(" (ist gesperrt) (kann nicht mehr entsperrt werden)")) << text(d.infoText);

    // The input still points at this key and still has index 1 in a visible row. The change is
    // offered all the same, now with an old PIN of 6 characters.
    key.retryCounter = -1;
    d = decidePinPage(typed(in, 6, 6));
    EXPECT_FALSE(d.reset);
    EXPECT_FALSE(d.modeRowVisible);
    EXPECT_EQ(text(d.firstLabel), "alte Signatur-PIN:");
    EXPECT_EQ(text(d.executeText), "PIN ändern");
    EXPECT_TRUE(d.executeEnabled);
}

TEST_F(PinPageRules, TextsNameThePinAndItsLengths)
{
    CardSignerKeyInfo key = changeKey();
    PinPageDecision d = decidePinPage(inputFor(key));
    // The hint names the two bounds, although a PIN of 7 characters lies between them and is
    // accepted too.
    EXPECT_EQ(text(d.hintText), "Die neue Signatur-PIN muss aus 6 bzw. 8 Zeichen bestehen.");
    // With equal bounds the hint names a single length.
    key.maxPinLength = 6;
    d = decidePinPage(inputFor(key));
    EXPECT_EQ(text(d.hintText), "Die neue Signatur-PIN muss aus 6 Zeichen bestehen.");

    // A nameless global PIN: numbered in the information, plain "PIN" in the rows.
    CardSignerKeyInfo plain = changeKey();
    // Without a name the information falls back to the number and the scope of the PIN, while the
    // rows use the bare word.
    plain.pinName = UniString();
    plain.pinNumber = 3;
    plain.pinGlobal = true;
    d = decidePinPage(inputFor(plain));
    EXPECT_EQ(text(d.infoText), dlg(DLG_PINCHANGE_PRIVATEKEYPROTECTED) + "PIN #3  global / basic   (ist bereits initialisiert)");
    EXPECT_EQ(text(d.firstLabel), "alte PIN:");
    EXPECT_EQ(text(d.newLabel), "neue PIN:");
    EXPECT_EQ(text(d.confirmLabel), "neue PIN bestätigen:");
    EXPECT_EQ(text(d.pinPadCheckText), "PIN-Änderung über Tastatur des Lesegerätes");

    // The transport PIN's own hint and the initialisation's box.
    CardSignerKeyInfo fresh = changeKey();
    fresh.pinInitialised = false;
    // Initialisation that needs the current PIN asks for two values, so the hint has two lines:
    // the transport PIN with its fixed length of 5 first, then the new PIN.
    fresh.hasTransportPin = fresh.initNeedsCurrentPin = true;
    fresh.transportPinValues[1] = fresh.transportPinValues[2] = 5;
    d = decidePinPage(inputFor(fresh));
    EXPECT_EQ(text(d.hintText), "Die Transport-PIN muss aus 5 Zeichen bestehen.\r\n"
                                "Die neue Signatur-PIN muss aus 6 bzw. 8 Zeichen bestehen.");
    EXPECT_EQ(text(d.pinPadCheckText), "Initialisierung über Tastatur des Lesegerätes");
    EXPECT_TRUE(text(d.infoText).ends_with(" (ist noch nicht initialisiert)"));
}

TEST_F(PinPageRules, InputIsCompleteOnlyWithinTheRules)
{
    const CardSignerKeyInfo key = changeKey();
    const PinPageInput base = inputFor(key);
    // The length of the confirmation and its match are separate inputs, so a confirmation of the
    // right length can still be a wrong one.
    struct Case {
        const char* name;
        int first;
        int next;
        int confirm;
        bool matches;
        bool printable;
        bool complete;
    };
    // The first case sits on the bounds 6 and 8 of the key and is complete; the lengths 5 and 9
    // lie one outside them. In the second case all lengths are right and the missing match alone
    // blocks it.
    const Case cases[] = {
        {"all within", 6, 8, 8, true, true, true},
        {"confirmation differs in one character", 6, 8, 8, false, true, false},
        {"confirmation shorter", 6, 8, 7, false, true, false},
        {"new PIN too short", 6, 5, 5, true, true, false},
        {"new PIN too long (an over-long paste)", 6, 9, 9, true, true, false},
        {"old PIN too short", 5, 8, 8, true, true, false},
        {"a control character", 6, 8, 8, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PinPageInput in = base;
        // With the keypad out of play the execute button follows the typed input, so one column
        // serves both checks.
        in.pinPadChecked = false;
        in.firstLength = c.first;
        in.newLength = c.next;
        in.confirmLength = c.confirm;
        in.confirmMatches = c.matches;
        in.printable = c.printable;
        const PinPageDecision d = decidePinPage(in);
        EXPECT_EQ(d.inputComplete, c.complete);
        EXPECT_EQ(d.executeEnabled, c.complete);
    }
}

TEST_F(PinPageRules, PinPadChoice)
{
    CardSignerKeyInfo key = changeKey();
    key.changeOnPinPad = true;
    PinPageInput in = inputFor(key);
    PinPageDecision d = decidePinPage(in);
    EXPECT_TRUE(d.usePinPad);
    EXPECT_TRUE(d.executeEnabled);  // with every edit empty
    // The two flags are independent: using the keypad enables the button although nothing typed is
    // complete.
    EXPECT_FALSE(d.inputComplete);

    // The pad becomes impossible: the box is unchecked and stays so when it is possible again.
    key.changeOnPinPad = false;
    d = decidePinPage(in);
    EXPECT_FALSE(d.pinPadChecked);
    EXPECT_FALSE(d.usePinPad);
    key.changeOnPinPad = true;
    // Feeds the decision back as the next input, the way the box keeps its state between two
    // decisions. This is why a box once unchecked does not check itself again.
    in.pinPadChecked = d.pinPadChecked;
    in.pinPadRowShown = false;
    d = decidePinPage(in);
    EXPECT_FALSE(d.pinPadChecked);
    EXPECT_FALSE(d.usePinPad);
    // Says what the key allows, whatever the state of the box or its row.
    EXPECT_TRUE(d.pinPadPossible);
}

// The owner of the page in the tests: records the execute button and the panel's modes.
class RecordingPage : public CertSelectChangePinZAN, public CSCPZANSeperatedPinInitIfc {
public:
    void onPinAction() override { ++actions; }
    // The answer is the public flag, so a test must set it before it selects a key. The two text
    // parameters are left as they are.
    bool canSeperatedPinInit(const CardSignerKeyInfo&, UniString&, UniString&) override { return separated; }
    // Records the mode of each panel button in the order of the clicks.
    void runSeperatedPinInit(const CardSignerKeyInfo&, int mode) override { modes.push_back(mode); }
    int actions = 0;
    bool separated = false;
    std::vector<int> modes;
};

// Gives null for a missing item and for one whose window does not exist, so callers need no check
// of their own.
HWND windowOf(DlgItem* item)
{
    return item && item->getCWnd() ? item->getCWnd()->m_hWnd : nullptr;
}

// A missing window and an empty one both give an empty text; a test that must tell them apart has
// to look at windowOf.
std::wstring windowText(DlgItem* item)
{
    HWND window = windowOf(item);
    if (!window)
        return L"";
    // Zeroed and one character larger than the limit passed below, so the text is terminated in
    // any case. Longer texts are cut at 511 characters.
    wchar_t buffer[512] = {};
    ::GetWindowTextW(window, buffer, 511);
    return buffer;
}

// Reads the style of the real window, so the check covers what the user meets and not just the
// state of the item.
bool readOnly(Edit* edit)
{
    return (::GetWindowLongW(windowOf(edit), GWL_STYLE) & ES_READONLY) != 0;
}

// Passes the length explicitly, so the copy does not depend on a terminator behind the characters.
std::string valueText(const SecretUniString& value)
{
    return UniString(std::wstring(value.w_str(), static_cast<size_t>(value.length()))).getAnsiString();
}

class PinPageWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
    // The dialog scale is shared between tests; resetting it before and after keeps one test's
    // measurements out of the next.
    void SetUp() override { resetDlgScale(); }
    void TearDown() override
    {
        // Closes the window first and then lets pending events run, before the scale is reset.
        host.DestroyWindow();
        gt::processEvents();
        resetDlgScale();
    }
    // The main window's page: its width, no margins, every flag on.
    void build(RecordingPage& page, int pageMode = 1)
    {
        ASSERT_TRUE(host.open());
        // The page mode is set before the page is built, and with it which buttons the
        // initialisation panel works with.
        page.setPageMode(pageMode);
        DlgItem* item = page.buildPage(37, 0, 0, 0, 0, UniString(getDlgMsg(DLG_PINCHANGE_GRPTITLE)), true, true, true);
        // The page answers the panel's questions itself. It has to be registered before a
        // selection is made, because that is when the panel or the form is chosen.
        page.setSeperatedPinInitIfc(&page);
        host.root = item;
        item->setId(1000);
        ASSERT_TRUE(item->create(&host));
        // The page fills its host as a property page does.
        const DlgSize size = item->getSize();
        item->setPos(DlgPos{0, 0});
        item->setSize(size);
        item->resize(dlgScale(), true);
        // Dialog units times the scale give pixels. The 20 and 40 pixels on top leave room around
        // the page, so that no part of it is cut off.
        host.SetWindowPos(nullptr, 0, 0, static_cast<int>(size.width * dlgScale()) + 20,
                          static_cast<int>(size.height * dlgScale()) + 40, SWP_NOMOVE | SWP_NOZORDER);
        gt::processEvents();
    }
    // Edit 0 takes the old PIN, the PUK or the transport PIN, edit 1 the new PIN and edit 2 its
    // confirmation. Events are processed afterwards, so the page has reacted when the caller
    // checks it.
    void type(RecordingPage& page, int edit, const std::wstring& value)
    {
        gt::typeText(windowOf(page.getPinEdit(edit)), value);
        gt::processEvents();
    }
    // The order matters: the two overrides below use the path of this folder, so it must be
    // constructed before them. Destruction runs the other way and removes it after them.
    ScratchDir scratch;
    EnvOverride data{"XDG_DATA_HOME", scratch.path()};
    EnvOverride registry{"PALVORIN_REGISTRY_HKLM", scratch / "none.ini"};
    Host host;
};

// Typed values reach the owner through the execute button, which Return in the form presses once
// the input is complete (the form's default button: disabled, it takes no Return).
TEST_F(PinPageWindow, TypedChangeReachesTheOwnerAndIsClearedAfter)
{
    RecordingPage page;
    build(page);
    // Without a selection there is nothing to type for: the edit is read-only and the button
    // disabled until setSelection.
    EXPECT_TRUE(readOnly(page.getPinEdit(0)));
    EXPECT_FALSE(page.getExecuteButton()->isEnabled());

    page.setSelection(changeKey(), true);
    gt::processEvents();
    EXPECT_FALSE(readOnly(page.getPinEdit(0)));
    EXPECT_EQ(windowText(page.getRowLabel(0)), L"alte Signatur-PIN:");
    type(page, 0, L"123456");
    type(page, 1, L"abcdefg");
    type(page, 2, L"abcdefh");  // differs in the last character
    EXPECT_FALSE(page.getExecuteButton()->isEnabled());
    gt::pressKey(windowOf(page.getPinEdit(2)), VK_RETURN);  // the form's default button, disabled
    gt::processEvents();
    EXPECT_EQ(page.actions, 0);
    SecretUniString first;
    SecretUniString next;
    // The values are refused as long as the input is incomplete, here because of the differing
    // confirmation.
    EXPECT_FALSE(page.getChangePinValues(first, next));

    ::SetWindowTextW(windowOf(page.getPinEdit(2)), L"");
    type(page, 2, L"abcdefg");  // letters within the limits count
    EXPECT_TRUE(page.getExecuteButton()->isEnabled());
    EXPECT_TRUE(page.isActionReady());
    gt::pressKey(windowOf(page.getPinEdit(2)), VK_RETURN);  // presses it now, as a click does
    gt::processEvents();
    EXPECT_EQ(page.actions, 1);
    // The values are still there after the action, so the owner can fetch them from its handler or
    // later. They last until clearPinEdits.
    ASSERT_TRUE(page.getChangePinValues(first, next));
    EXPECT_EQ(valueText(first), "123456");
    EXPECT_EQ(valueText(next), "abcdefg");
    SecretUniString puk;
    // The input is complete, but for a change. The getter for the unblocking refuses it, so an old
    // PIN cannot be taken for a PUK.
    EXPECT_FALSE(page.getResetPinValues(puk, next));

    page.clearPinEdits();
    gt::processEvents();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(windowText(page.getPinEdit(i)), L"");
    // Empty edits make the input incomplete again, so a second fetch fails instead of returning
    // empty values.
    EXPECT_FALSE(page.getChangePinValues(first, next));
    EXPECT_EQ(page.getModeCombo()->getCurSel(), 0);
}

TEST_F(PinPageWindow, UnknownTriesOfferTheModeRowAndUnblock)
{
    RecordingPage page;
    build(page);
    CardSignerKeyInfo key = changeKey();
    // Unknown tries bring up the mode row; the keypad set next is possible in the change mode it
    // starts with.
    key.retryCounter = -1;
    key.changeOnPinPad = true;
    page.setSelection(key, true);
    gt::processEvents();
    // The box was unchecked while nothing was selected; checked again, the pad is used. The
    // mode row is shown with "PIN ändern".
    EXPECT_FALSE(page.getPinPadCheck()->isChecked());
    page.setSecurePinPad(true);
    EXPECT_TRUE(page.useSecurePinPad());
    EXPECT_TRUE(page.getExecuteButton()->isEnabled());
    EXPECT_TRUE(page.getModeCombo()->isVisible());
    EXPECT_EQ(page.getModeCombo()->getCurSel(), 0);

    page.getModeCombo()->setCurSel(1);
    // Calls the handler directly in place of a user's choice from the list; the page takes the new
    // mode over here.
    page.handleItem(page.getModeCombo());
    gt::processEvents();
    EXPECT_TRUE(page.isResetMode());
    // The box was checked a moment ago, but unblocking takes typed values, so the keypad is off
    // and the box is disabled.
    EXPECT_FALSE(page.useSecurePinPad());
    EXPECT_FALSE(page.getPinPadCheck()->isEnabled());
    EXPECT_EQ(windowText(page.getExecuteButton()), L"PIN entsperren");
    guitest::expectAllTextsFit(host.m_hWnd);  // both entries of the mode box among them
    // In this mode edit 0 holds the PUK with its 8 characters; the new PIN of 7 lies within 6 to
    // 8.
    type(page, 0, L"87654321");
    type(page, 1, L"1234567");
    type(page, 2, L"1234567");
    SecretUniString puk;
    SecretUniString next;
    ASSERT_TRUE(page.getResetPinValues(puk, next));
    EXPECT_EQ(valueText(puk), "87654321");
    EXPECT_EQ(valueText(next), "1234567");
    guitest::saveScreenshot(host.m_hWnd, "views", "pin_page_unblock");
}

TEST_F(PinPageWindow, PinPadBoxKeepsTypedValues)
{
    RecordingPage page;
    build(page);
    CardSignerKeyInfo key = changeKey();
    key.changeOnPinPad = true;
    page.setSelection(key, true);
    gt::processEvents();
    EXPECT_TRUE(page.getPinPadCheck()->isEnabled());
    // With the box checked the edits become read-only and the button is enabled although they are
    // empty, since the PINs come from the reader's keypad.
    gt::clickButton(windowOf(page.getPinPadCheck()));
    gt::processEvents();
    EXPECT_TRUE(page.useSecurePinPad());
    EXPECT_TRUE(page.getExecuteButton()->isEnabled());
    EXPECT_TRUE(readOnly(page.getPinEdit(1)));

    gt::clickButton(windowOf(page.getPinPadCheck()));
    gt::processEvents();
    EXPECT_FALSE(page.useSecurePinPad());
    // Back on typed input the button follows the edits again, and these are still empty.
    EXPECT_FALSE(page.getExecuteButton()->isEnabled());
    type(page, 0, L"123456");
    type(page, 1, L"6543210");
    type(page, 2, L"6543210");
    EXPECT_TRUE(page.isInputComplete());
    // Switching to the keypad and back must leave the texts in the edits, or the user would have
    // to type them again.
    page.setSecurePinPad(true);
    page.setSecurePinPad(false);
    EXPECT_TRUE(page.isInputComplete());  // the typed values survived
}

TEST_F(PinPageWindow, SeparatedInitialisationPanelReplacesTheForm)
{
    // Mode 1 works with two panel buttons, which report 1 and 2; mode 0 uses the first button
    // alone, which reports 0.
    for (int pageMode : {1, 0}) {
        SCOPED_TRACE(pageMode);
        RecordingPage page;
        build(page, pageMode);
        // Must be set before setSelection, since the page asks its owner about the panel for the
        // selected key.
        page.separated = true;
        CardSignerKeyInfo key = changeKey();
        key.pinInitialised = false;
        page.setSelection(key, true);
        gt::processEvents();
        EXPECT_TRUE(page.isSeparatedPinInitMode());
        EXPECT_TRUE(gt::isShownByQt(windowOf(page.getSepInitWindow())));
        EXPECT_FALSE(gt::isShownByQt(windowOf(page.getFormWindow())));
        gt::clickButton(windowOf(page.getSepInitButton(0)));
        if (pageMode == 1)
            gt::clickButton(windowOf(page.getSepInitButton(1)));
        gt::processEvents();
        EXPECT_EQ(page.modes, pageMode == 1 ? (std::vector<int>{1, 2}) : (std::vector<int>{0}));
        if (pageMode == 1)
            guitest::saveScreenshot(host.m_hWnd, "views", "pin_page_panel");

        // With the answer withdrawn, clearing the selection brings the form back in place of the
        // panel.
        page.separated = false;
        page.clearSelection();
        gt::processEvents();
        EXPECT_TRUE(gt::isShownByQt(windowOf(page.getFormWindow())));
        // Closes the window while its page still exists; build() opens the host again in the next
        // round.
        host.DestroyWindow();
        gt::processEvents();
    }
}

TEST_F(PinPageWindow, BadInputKeepsTheButtonDisabledAndNothingIsTraced)
{
    // Starts before the page is built, so the trace covers its whole life including the typing.
    TraceCapture trace(scratch / "trace.txt");
    RecordingPage page;
    build(page);
    page.setSelection(changeKey(), true);
    gt::processEvents();
    type(page, 0, L"918273");
    type(page, 1, L"4455667");
    type(page, 2, L"4455667");
    // Shows that the input is valid at this point, so the disabled button further down is due to
    // the pasted texts.
    EXPECT_TRUE(page.getExecuteButton()->isEnabled());
    // A paste beyond the maximum, then one holding a control character.
    ::SetWindowTextW(windowOf(page.getPinEdit(1)), std::wstring(5000, L'7').c_str());
    ::SetWindowTextW(windowOf(page.getPinEdit(2)), std::wstring(5000, L'7').c_str());
    gt::processEvents();
    // Both edits hold the same 5000 digits, so the confirmation matches and the length above 8
    // alone blocks the button.
    EXPECT_FALSE(page.getExecuteButton()->isEnabled());
    ::SetWindowTextW(windowOf(page.getPinEdit(1)), L"44\t5566");
    ::SetWindowTextW(windowOf(page.getPinEdit(2)), L"44\t5566");
    gt::processEvents();
    // The text has 7 characters and matches its confirmation, so length and match are fine and the
    // tab alone blocks it.
    EXPECT_FALSE(page.getExecuteButton()->isEnabled());
    const std::string traced = trace.text();
    // An empty trace would pass the search below without proving anything.
    EXPECT_FALSE(traced.empty());
    // "5566" is part of the typed new PIN and of the pasted text, so a value traced in pieces is
    // found as well.
    for (const char* value : {"918273", "4455667", "5566"})
        EXPECT_EQ(traced.find(value), std::string::npos) << value;
}

// The page in its states, with the fonts a user sees, in German and in English.
class PinPagePictures : public PinPageWindow {
protected:
    void SetUp() override
    {
        // The text measurement is replaced first and the scale reset after it, so that the scale
        // is worked out anew with the real fonts.
        real = std::make_unique<platform::gui::ScopedTextMeasure>(nullptr);
        resetDlgScale();
    }
    void TearDown() override
    {
        // The windows go first, then the measurement they were laid out with, and the scale is
        // reset last for the tests that follow.
        PinPageWindow::TearDown();
        real.reset();
        resetDlgScale();
    }
    // The argument is appended to the picture's name, so the two languages do not overwrite each
    // other: "pin_page_change" and "pin_page_change_en".
    void shoot(const std::string& language)
    {
        struct State {
            const char* name;
            CardSignerKeyInfo key;
            bool separated;
        };
        CardSignerKeyInfo change = changeKey();
        CardSignerKeyInfo blocked = changeKey();
        blocked.retryCounter = 0;
        // Copied after the counter was set to 0, so this key is blocked and has no usable PUK.
        CardSignerKeyInfo usedUp = blocked;
        usedUp.pukUsedUp = true;
        // Serves two pictures: the form with the transport PIN, and the panel. They differ just in
        // the owner's answer.
        CardSignerKeyInfo init = changeKey();
        init.pinInitialised = false;
        init.hasTransportPin = init.initNeedsCurrentPin = true;
        init.initOnPinPad = true;
        init.transportPinValues[1] = init.transportPinValues[2] = 5;
        for (const State& state : {State{"change", change, false}, State{"unblock", blocked, false},
                                   State{"puk_used_up", usedUp, false}, State{"init", init, false},
                                   State{"panel", init, true}}) {
            SCOPED_TRACE(state.name);
            RecordingPage page;
            build(page);
            // Set before the selection, which chooses between form and panel.
            page.separated = state.separated;
            page.setSelection(state.key, true);
            gt::processEvents();
            guitest::expectAllTextsFit(host.m_hWnd);
            guitest::saveScreenshot(host.m_hWnd, "views", "pin_page_" + std::string(state.name) + language);
            host.DestroyWindow();
            gt::processEvents();
        }
    }
    // Held by pointer because its life begins in SetUp and must end in the middle of TearDown,
    // between closing the windows and resetting the scale.
    std::unique_ptr<platform::gui::ScopedTextMeasure> real;
};

TEST_F(PinPagePictures, GermanAndEnglish)
{
    shoot("");
    // Stays in force to the end of the test, so the German pictures have to be taken before it.
    guitest::EnglishCatalog english;
    resetDlgScale();
    shoot("_en");
}

} // namespace

// The keypad box changed through the accessible action (a screen reader's "toggle") switches
// the page between the reader's keypad and the typed PINs as a click does; the typed values
// are then the ones the change takes.
TEST_F(PinPageWindow, PinPadBoxToggledByAssistiveTechnologySwitchesTheRoad)
{
    RecordingPage page;
    build(page);
    CardSignerKeyInfo key = changeKey();
    key.changeOnPinPad = true;
    page.setSelection(key, true);
    gt::processEvents();
    const HWND box = windowOf(page.getPinPadCheck());
    // The action is named, not clicked, so it reaches the box without mouse or key messages. The
    // page must still learn of the change.
    ASSERT_TRUE(gt::accessibleAction(box, L"Toggle"));
    EXPECT_TRUE(page.useSecurePinPad());
    // What a screen reader is told must agree with the state the page works with, in both
    // directions.
    EXPECT_TRUE(gt::accessibleInfo(box).checked);
    EXPECT_TRUE(readOnly(page.getPinEdit(1)));
    EXPECT_TRUE(page.getExecuteButton()->isEnabled());

    ASSERT_TRUE(gt::accessibleAction(box, L"Toggle"));
    EXPECT_FALSE(page.useSecurePinPad());
    EXPECT_FALSE(gt::accessibleInfo(box).checked);
    EXPECT_FALSE(readOnly(page.getPinEdit(1)));
    // Proves that the enabled button above came from the keypad: the edits are empty, so typed
    // input is still missing.
    EXPECT_FALSE(page.getExecuteButton()->isEnabled());
    type(page, 0, L"123456");
    type(page, 1, L"6543210");
    type(page, 2, L"6543210");
    EXPECT_TRUE(page.getExecuteButton()->isEnabled());
    SecretUniString first;
    SecretUniString next;
    // Completes the round: after the keypad was switched off, the change takes the typed values.
    ASSERT_TRUE(page.getChangePinValues(first, next));
    EXPECT_EQ(valueText(first), "123456");
    EXPECT_EQ(valueText(next), "6543210");
}
