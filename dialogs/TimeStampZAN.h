// TimeStampZAN: the time-stamp page of the online-settings dialog. It keeps whether a
// time-stamp service is used, its server and port, an HTTP tunnel with user and password, an
// SSL tunnel with the maker's built-in client certificate or a user certificate from a PKCS#12
// file with its password, and the hash algorithm of time-stamp requests. The page always
// starts from its defaults; both passwords are held only as SecretUniString.
#pragma once

#include "dialogs/FileOpenZAN.h"
#include "foundation/core/UniString.h"
#include "gui/Button.h"
#include "gui/DlgRaster.h"
#include "gui/Edit.h"
#include "gui/EditP05.h"
#include "gui/GroupBoxAS.h"
#include "gui/SCRCheckRadioGroup.h"

#include <string>

class TimeStampZAN : public DlgHandlerIfc {
public:
    // The hash algorithms offered, in the order of the combo box.
    struct HashAlgorithm {
        int value;
        const char* oid;
    };
    static constexpr int HASH_ALGORITHM_COUNT = 5;
    static const HashAlgorithm hashAlgorithms[HASH_ALGORITHM_COUNT];

    TimeStampZAN();
    TimeStampZAN(const TimeStampZAN&) = delete;
    TimeStampZAN& operator=(const TimeStampZAN&) = delete;

    // Builds the item tree and returns the root grid; a second call returns it again.
    DlgItem* build(double width, bool withGroupBox, double marginLeft, double marginTop, double marginRight,
                   double marginBottom, bool withSslPart, bool offerUseCheckBox, bool withHashSelection);

    // Reads the controls back while they exist, then hands out the values.
    void getValues(bool* use, UniString* server, int* port, bool* httpTunnel, bool* sslTunnel,
                   UniString* certificateFile, SecretUniString* certificatePassword, UniString* httpUser,
                   SecretUniString* httpPassword, bool* userCertificate, int* hashAlgorithm);

    void setHashAlgorithm(int value);
    int getHashAlgorithm();

    void handle(DlgItem* sender) override;
    // Writes the values into the controls and applies the enabling rules.
    void updateStates();

    // The items, for the owner's layout and for tests.
    CheckBox* getUseCheckBox() const;
    CheckBox* getHttpCheckBox() const;
    CheckBox* getSslCheckBox() const;
    RadioButton* getBuiltInCertButton() const { return builtInCertButton.get(); }
    RadioButton* getUserCertButton() const { return userCertButton.get(); }
    EditP05* getServerField() const { return serverField.get(); }
    EditP05* getPortField() const { return portField.get(); }
    EditP05* getPkcs12PasswordField() const { return pkcs12PasswordField.get(); }
    EditP05* getHttpUserField() const { return httpUserField.get(); }
    EditP05* getHttpPasswordField() const { return httpPasswordField.get(); }
    ComboBox* getHashCombo() const { return hashCombo.get(); }
    FileOpenZAN& getFileOpen() { return fileOpen; }
    double getIndentation() const { return indentation; }

private:
    CheckBox* checkBoxOf(const SCRCheckRadioGroup& group, int index) const;
    bool useChecked() const;
    bool httpChecked() const;
    bool sslChecked() const;
    bool userCertChecked() const;
    // Reads a password field into a wiping buffer; the temporary copy is cleared.
    static void readSecret(EditP05* field, SecretUniString& out);
    static void writeSecret(EditP05* field, const SecretUniString& value);
    static void enable(DlgItem* item, bool on);
    void enableTunnelGroup(bool on);

    bool offerUseCheckBox = true;
    bool withHashSelection = false;
    double indentation = 0;

    bool useService = false;
    bool httpTunnel = false;
    bool sslTunnel = false;
    bool userCertificate = false;
    UniString server;
    UniString httpUser;
    SecretUniString pkcs12Password;
    SecretUniString httpPassword;
    int port = 80;
    int hashAlgorithm = 0;

    SCRCheckRadioGroup useGroup;
    SCRCheckRadioGroup tunnelGroup;
    RP<RadioButtonGroup> certGroup;
    RP<RadioButton> builtInCertButton;
    RP<RadioButton> userCertButton;
    RP<GroupBoxAS> groupBox;
    RP<DlgRaster> rootGrid;
    RP<DlgRaster> contentGrid;
    RP<DlgRaster> mainGrid;
    RP<EditP05> serverField;
    RP<EditP05> portField;
    RP<EditP05> pkcs12PasswordField;
    RP<EditP05> httpUserField;
    RP<EditP05> httpPasswordField;
    RP<ComboBox> hashCombo;
    RP<DlgHandler> ownHandler;
    FileOpenZAN fileOpen;
};
