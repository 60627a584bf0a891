// The reader properties dialog: asks for the settings of one new reader interface (kind,
// library file, port, active). ReaderValuesZAN builds the items and keeps the values in an
// HWSlotParam; DlgReaderValuesI is the modal dialog around it, whose OK button stays disabled
// while the values are incomplete or could not be stored in the reader configuration file.
// OK tests a CT-API library before the dialog ends: one that is not usable is refused with a
// warning that says why, and the dialog stays with what was typed. GUI thread only.
#pragma once

#include "foundation/core/RP.h"
#include "foundation/core/UniString.h"
#include "gui/Button.h"
#include "gui/Dialog.h"
#include "gui/Edit.h"
#include "gui/GroupBoxAS.h"
#include "gui/ItemLine.h"
#include "gui/Label.h"
#include "gui/MfcGuiWindow.h"
#include "readers/HWSlotParam.h"

#include <string>

// Whether a text can stand as a quoted value of the reader configuration file: no double
// quote, no line break, at most 4095 characters.
bool isStorableReaderConfigValue(const std::wstring& text);
// Whether a path names a CT-API or PKCS#11 library: compared in lower case, longer than three
// characters and ending in ".so" or in ".so." followed by digits and dots; and storable.
bool isReaderLibraryPath(const std::wstring& path);

class ReaderValuesZAN {
public:
    class ReaderValuesListener : public DlgHandler {
    public:
        explicit ReaderValuesListener(ReaderValuesZAN* owner) : owner(owner) {}
        void handle(DlgItem* sender) override;
        void detach() { owner = nullptr; }

    private:
        ReaderValuesZAN* owner;
    };

    // Kind 2 (CT-API), an empty path, port 1, active; no items yet.
    ReaderValuesZAN();
    ~ReaderValuesZAN();
    ReaderValuesZAN(const ReaderValuesZAN&) = delete;
    ReaderValuesZAN& operator=(const ReaderValuesZAN&) = delete;

    // Kinds 1 to 3 only; a change updates the controls and then calls valuesChanged.
    virtual void setType(int kind);
    virtual void setActive(bool active);
    // The open-file dialog for a library; the chosen path goes through the path field.
    virtual void browseLibrary();
    virtual void setPath(const UniString& path);
    // Stored as a 16-bit value.
    virtual void setPort(int port);
    // Called after every change of a value; empty here.
    virtual void valuesChanged();

    // Builds the content window once (sizes in layout units) and returns it.
    DlgItem* buildPage(double width, double marginLeft, double marginTop, double marginRight, double marginBottom,
                       const DlgSize& buttonSize, bool offerPkcs11);
    void getValues(HWSlotParam& out) const;
    void handleItem(DlgItem* sender);

    // The filter of the library dialog.
    static UniString libraryFilter();

    RadioButton* getPcscRadio() const { return pcscRadio.get(); }
    RadioButton* getCtapiRadio() const { return ctapiRadio.get(); }
    RadioButton* getPkcs11Radio() const { return pkcs11Radio.get(); }
    RadioButton* getActiveRadio() const { return activeRadio.get(); }
    RadioButton* getInactiveRadio() const { return inactiveRadio.get(); }
    Button* getBrowseButton() const { return browseButton.get(); }
    Edit* getPathEdit() const { return pathEdit.get(); }
    Edit* getPortEdit() const { return portEdit.get(); }

protected:
    // Enables what the kind needs and selects the kind's and the mode's radio buttons.
    void updateControls();

    RP<GroupBoxAS> typeGroup;
    RP<GroupBoxAS> paramGroup;
    RP<GroupBoxAS> modeGroup;
    RP<MfcGuiWindow> window;
    RP<ItemColAS> column;
    RP<RadioButton> activeRadio;
    RP<RadioButton> inactiveRadio;
    RP<RadioButton> pcscRadio;
    RP<RadioButton> ctapiRadio;
    RP<RadioButton> pkcs11Radio;
    RP<RadioButtonGroup> kindRadios;
    RP<RadioButtonGroup> modeRadios;
    RP<Button> browseButton;
    RP<Edit> pathEdit;
    RP<Edit> portEdit;
    RP<Label> fileLabel;
    RP<Label> portLabel;
    HWSlotParam values;
    bool offerPkcs11 = false;

private:
    RP<ReaderValuesListener> listener;
};

// Dialog is already a DialogInterface, so that base is not repeated.
class DlgReaderValuesI : public Dialog, public ReaderValuesZAN {
public:
    DlgReaderValuesI() = default;
    ~DlgReaderValuesI() override;

    // Builds and runs the dialog modally; true when it ended with OK. OK follows the values
    // from the start: disabled while "Datei" is still empty.
    bool show(bool offerPkcs11);
    // OK is enabled exactly while the values are valid: kind 1, or kind 2 or 3 with a library
    // path (isReaderLibraryPath), or with one longer than the system takes, for OK to tell why.
    // The fields report every text change, so the values are current when the dialog closes.
    void valuesChanged() override;
    // OK with a CT-API library that does not load, cannot be read, lacks a CT-API function,
    // that another user could change, itself or a folder on its way, or that is named by a
    // relative path (HwSlotCTApi::testLibrary, which then loads nothing of it; a bare name is
    // looked for in the system loader's folders): the warning "Die CT-API Schnittelle konnte nicht hinzugefügt
    // werden." with the reason below it (for "~/…", that "~" is not replaced and the full path
    // to type); the dialog stays, the focus in the path field. Traced as every refusal is
    // (platform::refusalTraceLine).
    bool canOk() override;

    OkButton* getOkButton() const { return okButton.get(); }
    CancelButton* getCancelButton() const { return cancelButton.get(); }

private:
    RP<ItemRowAS> buttonRow;
    RP<OkButton> okButton;
    RP<CancelButton> cancelButton;
};

// Shows the dialog for a new reader interface and copies its values into result, also after
// Cancel; true when it ended with OK. The values result holds on entry are not shown.
bool showReaderValuesDialog(HWSlotParam& result, bool offerPkcs11);
