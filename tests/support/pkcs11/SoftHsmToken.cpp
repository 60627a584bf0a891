/*
 * Prepares SoftHSM2 tokens for tests through the module's own Cryptoki interface. The constructor
 * writes a configuration with a token folder of its own and points SOFTHSM2_CONF at it. Each
 * operation then makes a Cryptoki object, which initialises the module, looks up the slot by the
 * token's label, does its work and finalizes the module on return. Between operations the tokens
 * live on in their files, while sessions, logins and object handles do not. An operation that
 * fails returns false and leaves the reason in failure.
 */
#include "support/pkcs11/SoftHsmToken.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace {

// The module's library, loaded once and never unloaded (see the header).
void* softHsmLibrary(std::string& why)
{
    static void* handle = nullptr;
    static std::string reason;
    // Tells "not tried yet" from "tried and failed": a failed load is not repeated, and later
    // callers get the stored reason.
    static bool tried = false;
    if (!tried) {
        tried = true;
        // RTLD_LOCAL keeps the module's C_ functions from resolving symbols of libraries loaded
        // later.
        handle = ::dlopen(SoftHsmToken::modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* text = ::dlerror();
            reason = text != nullptr ? text : "cannot load SoftHSM2";
        }
    }
    why = reason;
    return handle;
}

std::string hex(CK_RV rv)
{
    char text[32];
    // For example, CKR_PIN_INCORRECT becomes "0xA0".
    std::snprintf(text, sizeof text, "0x%lX", static_cast<unsigned long>(rv));
    return text;
}

// A label as the 32 blank-padded bytes Cryptoki wants.
std::vector<CK_UTF8CHAR> paddedLabel(const std::string& label)
{
    std::vector<CK_UTF8CHAR> out(32, ' ');
    // A shorter label keeps its trailing blanks and a longer one is cut at 32 bytes: "Card" is
    // followed by 28 blanks and no NUL. initToken and slotOf both pad this way, so their labels
    // compare equal.
    std::memcpy(out.data(), label.data(), std::min<std::size_t>(label.size(), out.size()));
    return out;
}

CK_UTF8CHAR_PTR pinBytes(const std::string& pin)
{
    // Cryptoki takes PINs through non-const pointers. The result points into the string, so the
    // string must outlive the call; the length is passed separately.
    return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data()));
}

} // namespace

// The module, initialised for one operation and finalized when the object goes.
class SoftHsmToken::Cryptoki {
public:
    // Ends in one of two states: functions set and the module initialised, or functions null and
    // the reason in failure.
    Cryptoki()
    {
        void* library = softHsmLibrary(failure);
        if (library == nullptr)
            return;
        auto getList = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(library, "C_GetFunctionList"));
        // A missing export gets an error code of its own, so that it is reported by the same
        // branch as a failing call.
        CK_RV rv = getList != nullptr ? getList(&functions) : CKR_FUNCTION_FAILED;
        if (rv != CKR_OK || functions == nullptr) {
            failure = "C_GetFunctionList failed: " + hex(rv);
            functions = nullptr;
            return;
        }
        // A module that is already initialised in this process counts as a failure too, so two of
        // these objects cannot be in use at once. SoftHSM2 reads its configuration here, which is
        // why SOFTHSM2_CONF has to be set before.
        rv = functions->C_Initialize(nullptr);
        if (rv != CKR_OK) {
            failure = "C_Initialize failed: " + hex(rv);
            // Cleared so that the destructor does not finalize a module this object did not
            // initialise.
            functions = nullptr;
        }
    }
    ~Cryptoki()
    {
        if (functions != nullptr)
            functions->C_Finalize(nullptr);
    }
    Cryptoki(const Cryptoki&) = delete;
    Cryptoki& operator=(const Cryptoki&) = delete;

    // Must be checked for null before slotOf is called, which uses it unchecked.
    CK_FUNCTION_LIST* functions = nullptr;
    std::string failure;

    // The slot whose token carries this label, or (label empty) the first slot without a token.
    bool slotOf(const std::string& label, CK_SLOT_ID& slot, std::string& why)
    {
        CK_ULONG count = 0;
        // The usual two calls: the first, without a buffer, gives the count, the second fills the
        // list. CK_FALSE asks for slots without a token as well.
        CK_RV rv = functions->C_GetSlotList(CK_FALSE, nullptr, &count);
        std::vector<CK_SLOT_ID> slots(count);
        if (rv == CKR_OK)
            rv = functions->C_GetSlotList(CK_FALSE, slots.data(), &count);
        if (rv != CKR_OK) {
            why = "C_GetSlotList failed: " + hex(rv);
            return false;
        }
        const std::vector<CK_UTF8CHAR> wanted = paddedLabel(label);
        for (CK_ULONG i = 0; i < count; ++i) {
            CK_TOKEN_INFO info;
            if (functions->C_GetTokenInfo(slots[i], &info) != CKR_OK)
                continue;
            const bool initialised = (info.flags & CKF_TOKEN_INITIALIZED) != 0;
            // An empty label looks for a token not yet initialised, as initToken needs; otherwise
            // the token must be initialised and all 32 label bytes must agree.
            if (label.empty() ? !initialised
                              : initialised && std::memcmp(info.label, wanted.data(), wanted.size()) == 0) {
                slot = slots[i];
                return true;
            }
        }
        why = label.empty() ? "no free SoftHSM2 slot" : "no token labelled \"" + label + "\"";
        return false;
    }
};

std::string SoftHsmToken::modulePath()
{
    return PALVORIN_SOFTHSM2_MODULE;
}

bool SoftHsmToken::available(std::string& why)
{
    const std::string path = modulePath();
    struct stat info;
    // Looks just for the file; whether it can be loaded shows when the first operation runs.
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        why = "SoftHSM2 is not installed (Debian package softhsm2)";
        return false;
    }
    return true;
}

bool SoftHsmToken::requiredByCi()
{
    const char* ci = std::getenv("CI");
    // Only the exact value "true" counts, not "1" or "TRUE".
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

SoftHsmToken::SoftHsmToken(bool removableSlots)
{
    const std::string tokens = scratch / "tokens";
    ::mkdir(tokens.c_str(), 0700);
    const std::string confPath = scratch / "softhsm2.conf";
    std::ofstream out(confPath);
    out << "directories.tokendir = " << tokens << "/\n"
        << "objectstore.backend = file\n"
        << "log.level = ERROR\n"
        << "slots.removable = " << (removableSlots ? "true" : "false") << "\n";
    // Closed before the variable is set, so that the configuration is complete on disk when the
    // module reads it.
    out.close();
    conf = std::make_unique<EnvOverride>("SOFTHSM2_CONF", confPath);
}

SoftHsmToken::~SoftHsmToken() = default;

bool SoftHsmToken::fail(const std::string& what, CK_RV rv)
{
    // The result is false in every case, so callers can report and return in one expression, as in
    // "rv == CKR_OK || fail(...)".
    failure = what + " failed: " + hex(rv);
    return false;
}

bool SoftHsmToken::initToken(const std::string& label, const std::string& soPin, const std::string& userPin)
{
    Cryptoki module;
    if (module.functions == nullptr) {
        failure = module.failure;
        return false;
    }
    CK_FUNCTION_LIST* f = module.functions;
    CK_SLOT_ID slot = 0;
    if (!module.slotOf("", slot, failure))
        return false;
    std::vector<CK_UTF8CHAR> padded = paddedLabel(label);
    // This sets the label and the SO PIN; the token has no user PIN until C_InitPIN below.
    CK_RV rv = f->C_InitToken(slot, pinBytes(soPin), soPin.size(), padded.data());
    if (rv != CKR_OK)
        return fail("C_InitToken", rv);
    CK_SESSION_HANDLE session = 0;
    rv = f->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
    if (rv != CKR_OK)
        return fail("C_OpenSession", rv);
    // C_InitPIN needs a read/write session with the SO logged in, and is skipped when the login
    // fails.
    rv = f->C_Login(session, CKU_SO, pinBytes(soPin), soPin.size());
    if (rv == CKR_OK)
        rv = f->C_InitPIN(session, pinBytes(userPin), userPin.size());
    // The results of the clean-up calls are dropped, so rv still tells how the login or C_InitPIN
    // went.
    f->C_Logout(session);
    f->C_CloseSession(session);
    return rv == CKR_OK || fail("C_Login (SO) / C_InitPIN", rv);
}

bool SoftHsmToken::findSlot(const std::string& label, CK_SLOT_ID& slot)
{
    // Looked up afresh by label, since SoftHSM2 can give a token another slot number once it has
    // been initialised. The module is finalized again before the caller gets the slot.
    Cryptoki module;
    if (module.functions == nullptr) {
        failure = module.failure;
        return false;
    }
    return module.slotOf(label, slot, failure);
}

// The caller owns the Cryptoki object, because finalizing the module would end the session. On
// true the caller has to log out and close the session; on false none is left open.
bool SoftHsmToken::openUserSession(Cryptoki& module, const std::string& label, const std::string& userPin,
                                   CK_SESSION_HANDLE& session)
{
    if (module.functions == nullptr) {
        failure = module.failure;
        return false;
    }
    CK_SLOT_ID slot = 0;
    if (!module.slotOf(label, slot, failure))
        return false;
    CK_RV rv = module.functions->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
    if (rv != CKR_OK)
        return fail("C_OpenSession", rv);
    rv = module.functions->C_Login(session, CKU_USER, pinBytes(userPin), userPin.size());
    if (rv != CKR_OK) {
        module.functions->C_CloseSession(session);
        return fail("C_Login", rv);
    }
    return true;
}

bool SoftHsmToken::createObject(const std::string& label, const std::string& userPin,
                                std::vector<CK_ATTRIBUTE> attributes)
{
    Cryptoki module;
    CK_SESSION_HANDLE session = 0;
    if (!openUserSession(module, label, userPin, session))
        return false;
    CK_OBJECT_HANDLE object = 0;
    // The attributes hold pointers to the caller's values, which must stay valid until this
    // returns. They need CKA_TOKEN set to true for the object to outlast the session, as Cryptoki
    // otherwise makes a session object.
    const CK_RV rv = module.functions->C_CreateObject(session, attributes.data(), attributes.size(), &object);
    module.functions->C_Logout(session);
    module.functions->C_CloseSession(session);
    return rv == CKR_OK || fail("C_CreateObject", rv);
}

bool SoftHsmToken::generateRsaKeyPair(const std::string& label, const std::string& userPin,
                                      const std::string& keyLabel, const std::vector<CK_BYTE>& id,
                                      CK_ULONG modulusBits)
{
    Cryptoki module;
    CK_SESSION_HANDLE session = 0;
    if (!openUserSession(module, label, userPin, session))
        return false;
    CK_BBOOL yes = CK_TRUE;
    // The public exponent 65537 (0x010001), highest byte first as Cryptoki expects big integers.
    CK_BYTE exponent[] = {0x01, 0x00, 0x01};
    // CK_ATTRIBUTE takes non-const pointers, hence the copies. The templates point at these
    // locals, so they must live until the key pair is generated.
    std::vector<CK_BYTE> keyId = id;
    std::string text = keyLabel;
    // CKA_TOKEN in both templates stores the keys in the token, so they survive the end of the
    // session. Both halves carry the same label and ID, by which a key and its partner can be
    // found.
    CK_ATTRIBUTE publicTemplate[] = {
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_VERIFY, &yes, sizeof yes},
        {CKA_ENCRYPT, &yes, sizeof yes},
        {CKA_MODULUS_BITS, &modulusBits, sizeof modulusBits},
        {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent},
        {CKA_LABEL, text.data(), text.size()},
        {CKA_ID, keyId.data(), keyId.size()},
    };
    // CKA_PRIVATE hides the key until the user logs in, and CKA_SENSITIVE keeps its secret values
    // from being read in plain.
    CK_ATTRIBUTE privateTemplate[] = {
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_PRIVATE, &yes, sizeof yes},
        {CKA_SENSITIVE, &yes, sizeof yes},
        {CKA_SIGN, &yes, sizeof yes},
        {CKA_DECRYPT, &yes, sizeof yes},
        {CKA_LABEL, text.data(), text.size()},
        {CKA_ID, keyId.data(), keyId.size()},
    };
    CK_MECHANISM mechanism = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    // Needed for the call but not handed out, as the handles lose their meaning when the module is
    // finalized.
    CK_OBJECT_HANDLE publicKey = 0;
    CK_OBJECT_HANDLE privateKey = 0;
    const CK_RV rv = module.functions->C_GenerateKeyPair(
        session, &mechanism, publicTemplate, sizeof publicTemplate / sizeof publicTemplate[0], privateTemplate,
        sizeof privateTemplate / sizeof privateTemplate[0], &publicKey, &privateKey);
    module.functions->C_Logout(session);
    module.functions->C_CloseSession(session);
    return rv == CKR_OK || fail("C_GenerateKeyPair", rv);
}
