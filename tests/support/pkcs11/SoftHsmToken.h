// SoftHSM2 tokens for tests, each in a temporary directory of its own.
//
// The object writes a SoftHSM2 configuration into a fresh temporary directory, points
// SOFTHSM2_CONF at it for its lifetime and removes the directory again at the end: nothing is
// left outside it. Tokens and their objects are made through Cryptoki calls (C_InitToken,
// C_InitPIN, C_CreateObject, C_GenerateKeyPair); each operation initialises the module,
// works and finalizes it again, so the code under test finds the module uninitialised.
//
//     PALVORIN_REQUIRE_SOFTHSM();                // fails with CI=true, else skips, when missing
//     SoftHsmToken hsm;
//     ASSERT_TRUE(hsm.initToken("Test Token", "12345678", "123456")) << hsm.error();
//     ASSERT_TRUE(hsm.generateRsaKeyPair("Test Token", "123456", "sign key", {0x01})) << hsm.error();
//     controll.addSlot(SoftHsmToken::modulePath(), false, false);
//
// The module library stays loaded for the rest of the process once a helper used it: the
// module's state then survives the loads and unloads of the code under test, so that a test can
// tell whether that code finalized it (a module left initialised refuses the helper's next
// C_Initialize).
#pragma once

#include "readers/pkcs11/Cryptoki.h"
#include "support/EnvOverride.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class SoftHsmToken {
public:
    // The module as the package installs it (found when the build was configured); empty when
    // it was not found.
    static std::string modulePath();
    // True when the module file is there; otherwise `why` says what is missing.
    static bool available(std::string& why);
    // True when the tests run in CI (CI=true): a missing SoftHSM2 is a failure there.
    static bool requiredByCi();

    // The temporary directory, its configuration (slots.removable as given) and SOFTHSM2_CONF.
    explicit SoftHsmToken(bool removableSlots = false);
    ~SoftHsmToken();
    SoftHsmToken(const SoftHsmToken&) = delete;
    SoftHsmToken& operator=(const SoftHsmToken&) = delete;

    // What the last failing operation met.
    const std::string& error() const { return failure; }
    const std::string& directory() const { return scratch.path(); }

    // Initialises the token of the first slot without one (label, SO PIN) and its user PIN.
    bool initToken(const std::string& label, const std::string& soPin, const std::string& userPin);
    // The slot id of the token with this label.
    bool findSlot(const std::string& label, CK_SLOT_ID& slot);
    // Creates a token object on the token with this label, logged in as the user.
    bool createObject(const std::string& label, const std::string& userPin, std::vector<CK_ATTRIBUTE> attributes);
    // Generates an RSA key pair (public exponent 65537) on the token with this label, with
    // CKA_LABEL keyLabel and CKA_ID id on both keys: the public key may verify and encrypt, the
    // private key (private, sensitive) may sign and decrypt.
    bool generateRsaKeyPair(const std::string& label, const std::string& userPin, const std::string& keyLabel,
                            const std::vector<CK_BYTE>& id, CK_ULONG modulusBits = 1024);

private:
    class Cryptoki;

    bool fail(const std::string& what, CK_RV rv);
    // Opens a read/write session on the token with this label and logs the user in.
    bool openUserSession(Cryptoki& module, const std::string& label, const std::string& userPin,
                         CK_SESSION_HANDLE& session);

    ScratchDir scratch;
    std::unique_ptr<EnvOverride> conf;
    std::string failure;
};

// In a test body: fails (CI=true) or skips the test when SoftHSM2 is not installed.
#define PALVORIN_REQUIRE_SOFTHSM()                                           \
    do {                                                                     \
        std::string palvorinWhy_;                                            \
        if (!SoftHsmToken::available(palvorinWhy_)) {                        \
            if (SoftHsmToken::requiredByCi())                                \
                FAIL() << palvorinWhy_;                                      \
            GTEST_SKIP() << palvorinWhy_;                                    \
        }                                                                    \
    } while (0)
