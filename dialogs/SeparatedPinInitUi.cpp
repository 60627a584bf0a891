/*
 * Passes the card service's calls on to the step object and to the dialogs built around it. Calls
 * about the steps themselves run directly on the caller's thread; calls that open a window are
 * wrapped in a lambda for the GUI thread, which may capture by reference because the caller waits
 * for it. bindStep comes before the other calls of a new initialisation, since it decides which
 * step object they reach. The keypad run hands that same object to the progress dialog and reads
 * the result from it afterwards.
 */
#include "dialogs/SeparatedPinInitUi.h"

#include "catalogs/ManageLanguage.h"
#include "dialogs/ChangePinDlg.h"
#include "dialogs/SEInitChangePinProgress.h"
#include "dialogs/SEInitChangePinProgressDlg.h"
#include "gui/DlgMessageBox.h"
#include "platform/gui/GuiThreadCall.h"

namespace {

// OUT_CHARACTER_PRECIS of the font mapper.
constexpr BYTE outCharacterPrecision = 2;

// Texts carrying the object-view mark-up ("$f(bold)ACHTUNG!$f") are shown rendered.
bool hasMarkup(const std::wstring& text)
{
    // A match at any position is enough; a text without "$f" is shown as plain text.
    return text.find(L"$f") != std::wstring::npos;
}

void showInfo(const std::wstring& text)
{
    DlgInfoBox box;
    box.formattedText = hasMarkup(text);
    box.showInfo(UniString(text));
}

void showWarning(const std::wstring& text)
{
    DlgWarnBox box;
    box.formattedText = hasMarkup(text);
    box.showWarning(UniString(text));
}

} // namespace

SeparatedPinInitUi::SeparatedPinInitUi() : stepObject(std::make_shared<SEInitChangePinProgress>()) {}

SeparatedPinInitUi::~SeparatedPinInitUi() = default;

// A use count of 1 means that this class alone holds the step object, so an unprepared one is
// simply reused. With a worker still holding it the count is 2 and a new object is made.
// References taken from steps() before this call must be fetched again, as the old object may be
// gone.
void SeparatedPinInitUi::bindStep(SignEnvironmentHandler* handler, SignEnvironment* environment)
{
    // A worker left running over the previous step object keeps that one.
    if (stepObject.use_count() > 1 || stepObject->isPrepared())
        stepObject = std::make_shared<SEInitChangePinProgress>();
    stepObject->setSignEnvironment(handler, environment);
}

bool SeparatedPinInitUi::isInitPinProgress(bool& needed, bool& pinPadPossible)
{
    return stepObject->isInitPinProgress(needed, pinPadPossible);
}

bool SeparatedPinInitUi::prepare(int cardId, bool signatureFirst, bool abortAllowed)
{
    return stepObject->prepare(cardId, signatureFirst, abortAllowed);
}

bool SeparatedPinInitUi::getTransportPin(SecretUniString& pin)
{
    return stepObject->getTransportPin(pin);
}

void SeparatedPinInitUi::resetSteps()
{
    stepObject->resetSteps();
}

void SeparatedPinInitUi::pinName(int kind, CardModPin& pin)
{
    stepObject->getPinName(kind, pin);
}

bool SeparatedPinInitUi::runEntryDialog(const ObjList<SeparatedPinInitRow>& rows, const SecretUniString& expectedFirstValue,
                                        int mode, double width, const char* fontFace, int fontHeight, int fontWeight,
                                        bool& expert, ObjList<SecretUniString>& values)
{
    // The bool travels as 1 or 0 through the call's number result; expert and values are filled in
    // place.
    return platform::gui::callOnGuiThread([&] {
               return entryDialog(rows, expectedFirstValue, mode, width, fontFace, fontHeight, fontWeight, expert,
                                  values)
                          ? 1
                          : 0;
           }) != 0;
}

bool SeparatedPinInitUi::entryDialog(const ObjList<SeparatedPinInitRow>& rows, const SecretUniString& expectedFirstValue,
                                     int mode, double width, const char* fontFace, int fontHeight, int fontWeight,
                                     bool& expert, ObjList<SecretUniString>& values)
{
    // The dialog gets this font by pointer, so it is declared first and thus destroyed after the
    // dialog.
    CFont rowFont;
    rowFont.CreateFont(fontHeight, 0, 0, 0, fontWeight, 0, 0, 0, DEFAULT_CHARSET, outCharacterPrecision, 0, 0, 0,
                       UniString(fontFace != nullptr ? fontFace : "").wstr().c_str());
    ChangePinDlg dialog;
    // Sized once before the loop; edit row i then belongs to input row i.
    dialog.editRows.setSize(rows.count());
    for (int i = 0; i < rows.count(); ++i) {
        const SeparatedPinInitRow& row = *rows.at(i);
        ChvEditItem& item = dialog.editRows[i];
        // A negative code means the row has no header text, and the item keeps its default.
        if (row.topTextCode >= 0)
            item.headerText = UniString(getCardIfcMsg(row.topTextCode));
        item.infoText = row.description;
        item.withConfirmation = !row.enteredOnce;
        // The transport PIN's value stands out in the row font, framed.
        item.emphasiseInfo = row.transportPinRow;
        item.pinInfo = row.pin;
    }
    dialog.expectedFirstValue = expectedFirstValue;
    // Cleared before the dialog opens, so a cancelled dialog leaves no values and expert false.
    values.clear();
    expert = false;
    if (!dialog.show(mode, false, width, &rowFont))
        return false;
    return dialog.getEnteredValues(expert, values);
}

int SeparatedPinInitUi::runKeypadDialog(double width)
{
    // The dialog runs the card steps on its own worker; the step object stays with that worker.
    const std::shared_ptr<SEInitChangePinProgress> steps = stepObject;
    return platform::gui::callOnGuiThread([&] {
        SEInitChangePinProgressDlg dialog;
        // The step object goes in twice: as the logic to run and as the owner that keeps it alive.
        // Whether show ended after a run or a cancel is not evaluated; the caller learns the
        // outcome from the last result.
        dialog.show(width, stepsOf(*steps, steps));
        return steps->getLastResult();
    });
}

void SeparatedPinInitUi::infoBox(int code)
{
    platform::gui::callOnGuiThread([code] {
        showInfo(getCardIfcMsg(code));
        return 0;
    });
}

void SeparatedPinInitUi::warnBox(int code)
{
    platform::gui::callOnGuiThread([code] {
        showWarning(getCardIfcMsg(code));
        return 0;
    });
}

void SeparatedPinInitUi::warnBoxNaming(int code, const UniString& names)
{
    // The message must be a format text with one place for a string, which the names fill before
    // the box looks for mark-up.
    platform::gui::callOnGuiThread([code, &names] {
        showWarning(wformat(getCardIfcMsg(code).c_str(), names.wstr().c_str()));
        return 0;
    });
}

void SeparatedPinInitUi::infoBoxTestText(int code)
{
    // This code is looked up with getMsgText, unlike the codes of infoBox, which go through
    // getCardIfcMsg.
    platform::gui::callOnGuiThread([code] {
        showInfo(getMsgText(code));
        return 0;
    });
}
