/*
 * Runs PIN verification, signing, deciphering and PIN initialisation for TCOS 3.0 modules, in
 * plain or in secure messaging as the module's secureMode demands. setToMod fills the module from
 * a constant table, and modSign turns its signType into an MSE SET and a PSO command through a
 * second table. The commands sent here go through sendBytesToCard, where sendThroughSm picks the
 * secured or the plain path, and a plain send also clears channelEstablished. On the secured path
 * the order is prepare, establish, select the directory, VERIFY, then the key operation. Select
 * the MF in plain before that sequence is complete and the channel is lost.
 */
#include "cards/families/tcos/CardTCos30ModifyAble.h"

#include "cards/families/common/StatusWordTexts.h"
#include "cards/families/tcos/TCOS30TSmCahnnel.h"
#include "cards/families/tcos/TcosApplications.h"
#include "cards/families/tcos/TcosNullPin.h"
#include "crypto/TavricKey.h"
#include "foundation/threads/CwlThInvocation.h"

namespace {

// DF name of the application that holds the three modules 0x09000023 to 0x09000025.
const BYTE hessenApplication[] = {0xD2, 0x76, 0x00, 0x01, 0x05, 0x00, 0x01};

constexpr TcosDirectory sigG = tcosSigG;
constexpr TcosDirectory netKey = tcosNetKey;
constexpr TcosDirectory hessen{hessenApplication, sizeof hessenApplication};

// The PINs of the rows: reference, lengths (0: the module's default).
struct Tcos30Pin {
    // Goes into P2 of VERIFY and CHANGE REFERENCE DATA.
    BYTE reference;
    int minLength;
    int maxLength;
};

// A zero keeps the limit from initForCard: this PIN gets a minimum of 6 and keeps the family's
// maximum of 16, while hessenPin keeps both, 4 and 16.
constexpr Tcos30Pin sigGPin{0x81, 6, 0};
constexpr Tcos30Pin sigGPuk{0x83, 8, 0};
constexpr Tcos30Pin netKeyPin{0x00, 6, 64};
constexpr Tcos30Pin netKeyPuk{0x01, 6, 0};
constexpr Tcos30Pin hessenPin{0x00, 0, 0};
constexpr Tcos30Pin hessenPuk{0x01, 0, 0};

// One module of the table. A decipherType of -1 leaves couldDecipher and decipherType as
// initForCard set them.
struct Tcos30ModuleRow {
    DWORD cardId;
    TcosDirectory application;
    // File id, high byte first. Modules that share a key differ in this field alone: 0x09000017 to
    // 0x09000019 all use key 80 and 45 31 but name C0 00, 43 31 and 43 32.
    BYTE efSignCert[2];
    BYTE efPublicKey[2];
    BYTE keyId;
    int signType;
    bool couldDecipher;
    // Takes the place of signType when the module deciphers, so its value must have a row in
    // tcos30SignCommands.
    int decipherType;
    Tcos30Pin pin;
    Tcos30Pin resetPin;
    int secureMode;
};

// One row per card id. An id without a row, such as 0x09000014, still gets the defaults of
// initForCard and secureMode 2, and finishModule is told that no row was found. 0x09000013 has no
// row because setToMod refuses it before the lookup.
constexpr Tcos30ModuleRow tcos30Modules[] = {
    {0x09000010, sigG, {0xC0, 0x00}, {0x45, 0x31}, 0x84, 0, false, -1, sigGPin, sigGPuk, 2},
    {0x09000011, sigG, {0x43, 0x31}, {0x45, 0x31}, 0x84, 0, false, -1, sigGPin, sigGPuk, 2},
    {0x09000012, sigG, {0x43, 0x32}, {0x45, 0x31}, 0x84, 0, false, -1, sigGPin, sigGPuk, 2},
    {0x09000017, netKey, {0xC0, 0x00}, {0x45, 0x31}, 0x80, 0, false, 3, netKeyPin, netKeyPuk, 2},
    {0x09000018, netKey, {0x43, 0x31}, {0x45, 0x31}, 0x80, 0, false, 3, netKeyPin, netKeyPuk, 2},
    {0x09000019, netKey, {0x43, 0x32}, {0x45, 0x31}, 0x80, 0, false, 3, netKeyPin, netKeyPuk, 2},
    {0x0900001A, netKey, {0xC5, 0x00}, {0x45, 0x71}, 0x82, 1, true, 3, netKeyPin, netKeyPuk, 2},
    {0x0900001B, netKey, {0x43, 0x71}, {0x45, 0x71}, 0x82, 1, true, 3, netKeyPin, netKeyPuk, 2},
    {0x0900001C, netKey, {0x43, 0x72}, {0x45, 0x71}, 0x82, 1, true, 3, netKeyPin, netKeyPuk, 2},
    {0x0900001D, netKey, {0xC2, 0x00}, {0x45, 0xB1}, 0x81, 1, true, 3, netKeyPin, netKeyPuk, 2},
    {0x0900001E, netKey, {0x43, 0xB1}, {0x45, 0xB1}, 0x81, 1, true, 3, netKeyPin, netKeyPuk, 2},
    {0x0900001F, netKey, {0x43, 0xB2}, {0x45, 0xB1}, 0x81, 1, true, 3, netKeyPin, netKeyPuk, 2},
    {0x09000023, hessen, {0x43, 0x52}, {0x4E, 0x03}, 0x83, 4, true, 4, hessenPin, hessenPuk, 0},
    {0x09000024, hessen, {0x43, 0x53}, {0x4E, 0x04}, 0x84, 4, true, 4, hessenPin, hessenPuk, 0},
    {0x09000025, hessen, {0x43, 0x54}, {0x4E, 0x05}, 0x85, 4, true, 4, hessenPin, hessenPuk, 0},
};

// The card id the table refuses while leaving the record as initForCard left it.
constexpr DWORD refusedAuthenticationModule = 0x09000013;

// Copies the reference unconditionally but a length only when it is above zero, so initForCard
// must have set the default lengths before this runs.
void applyPin(const Tcos30Pin& row, CardModPin& pin)
{
    pin.reference = row.reference;
    if (row.minLength > 0)
        pin.minLength = row.minLength;
    if (row.maxLength > 0)
        pin.maxLength = row.maxLength;
}

// MSE SET of each signType modSign knows (the key number follows 84 01), and the PSO header.
struct Tcos30SignCommand {
    int signType;
    // CLA, INS, P1 and P2; modSign appends Lc and the data objects.
    BYTE mse[4];
    // The value bytes after 84 01 keyId (80 01 algorithm), or none.
    int algorithm;
    BYTE pso[4];
    // True wraps the data in a PKCS#1 type 1 block first; false sends the bytes as the caller gave
    // them.
    bool pads;
};

// Types 1 and 4 sign by PSO DECIPHER: the private-key operation on a block padded as type 1 gives
// a PKCS#1 signature. Type 3 sends the same commands as type 1 without padding, since a cryptogram
// already has its full length. So 0x0900001A signs with type 1 and deciphers with type 3 using one
// key. There is no type 2, and modSign rejects it.
constexpr Tcos30SignCommand tcos30SignCommands[] = {
    {0, {0x00, 0x22, 0x41, 0xB6}, 0x02, {0x00, 0x2A, 0x9E, 0x9A}, false},
    {1, {0x00, 0x22, 0x41, 0xB8}, 0x0A, {0x00, 0x2A, 0x80, 0x86}, true},
    {3, {0x00, 0x22, 0x41, 0xB8}, 0x0A, {0x00, 0x2A, 0x80, 0x86}, false},
    {4, {0x00, 0x22, 0x41, 0xB8}, -1, {0x00, 0x2A, 0x80, 0x86}, true},
};

// PKCS#1 type 1 needs at least eight FF bytes between 00 01 and 00.
constexpr int pkcs1Overhead = 11;
// The largest data field of an extended command.
constexpr int maxExtendedData = 0xFFFF;

constexpr StatusWordText tcos30Texts[] = {
    {0x63, 0x00, 0xFF, "Verifikation der Authentisierungsdaten fehlgeschlagen"},
    {0x63, 0xC0, 0xF0, "Fehler bei kryptographischer Operation, Fehlbedienungszaehler dekrementiert"},
    {0x64, 0x00, 0xFF, "Inkonsistenzen in Daten von Systemfiles"},
    {0x65, 0x81, 0xFF, "EEPROM-Fehler, ein oder mehrere Zellen defekt"},
    {0x66, 0x00, 0xFF, "Zufallszahl kann nicht erzeugt werden"},
    {0x67, 0x00, 0xFF, "Falsche Laenge, Parameter Lc oder Le fehlerhaft (oder Kein Hashwert)"},
    {0x68, 0x00, 0xFF, "Command Chaining wurde abgebrochen"},
    {0x68, 0x84, 0xFF, "Command Chaining wird fuer das Kommando nicht unterstuetzt"},
    {0x69, 0x81, 0xFF,
     "Datenstruktur des Files inkompatibel zum Kommando / Algorithmus-Identifier fuer referenzierten Schluessel "
     "nicht zugelassen"},
    {0x69, 0x82, 0xFF,
     "Sicherheitsstatus nicht erfullt fuer Kommando / Zugriff des Kommando auf File/Passwort/Schluessel"},
    {0x69, 0x83, 0xFF, "Passwort/Authentisierungsschluessel ist gesperrt"},
    {0x69, 0x84, 0xFF, "Das referenzierte File/Passwort ist gesperrt oder deaktiviert"},
    {0x69, 0x85, 0xFF, "Bedingung fuer den Gebrauch des Kommandos nicht (Verifikation/ICV/Passworts) erfuellt"},
    {0x69, 0x86, 0xFF, "Es ist kein aktuelles File selektiertPassworts"},
    {0x69, 0x87, 0xFF, "Erforderliches Secure Messaging Datenobjekt fePasswortshlt"},
    {0x69, 0x88, 0xFF,
     "Verifikation fehlgeschlagen/Datenobjekt im Secure Messaging Format fehlerhaft/Verifikation der "
     "Zertifikatssignatur fehlgeschlagen"},
    {0x69, 0xF0, 0xFF, "Das Kommando ist nicht zugelassen (Passwort/Schluessel)"},
    {0x6A, 0x80, 0xFF, "Falsche / Unkorrekte / Unzulaessige Parameter im Datenfeld"},
    {0x6A, 0x81, 0xFF, "Algorithmus-Identifier fuer referenzierten Schluessel nicht unterstuetzt"},
    {0x6A, 0x82, 0xFF, "SFI/FID referenziertes File nicht gefunden"},
    {0x6A, 0x83, 0xFF, "Record nicht gefunden"},
    {0x6A, 0x84, 0xFF, "Nicht mehr genugend Speicherplatz vorhanden"},
    {0x6A, 0x85, 0xFF, "Lc inkonsistent zur TLV-Struktur im Datenfeld"},
    {0x6A, 0x86, 0xFF, "Falsche Parameter P1/P2"},
    {0x6A, 0x87, 0xFF, "Falsche Laenge der Daten"},
    {0x6A, 0x88, 0xFF, "Notwendige Referenzdaten(Schluessel) nicht gefunden / Passwort Fehlbedienungszaehler abgelaufen"},
    {0x6A, 0x89, 0xFF, "Verzeichnis / File / SFI mit der angegebenen ID existiert bereits"},
    {0x6A, 0x8A, 0xFF, "Applikationsname existiert bereits"},
    {0x6B, 0x00, 0xFF, "Der angegebene Offset liegt auserhalb des File"},
};

// Sets a flag for as long as the guard lives.
class FlagScope {
public:
    // The guard does not remember the earlier value: its end clears the flag even if it was set
    // before, so an inner guard would switch off secure messaging for the rest of an outer one.
    explicit FlagScope(BYTE& flag) : flag(flag) { flag = true; }
    ~FlagScope() { flag = false; }
    // A copy would clear the flag at its own end while the first guard is still in scope.
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    // Refers to the card's member, so the guard must not outlive the card.
    BYTE& flag;
};

} // namespace

CardTCos30ModifyAble::CardTCos30ModifyAble(HWSlotHandler* slotHandler) : CardTCos2030ModifyAble(slotHandler)
{
    // SELECT with P2 04 asks for the file control parameters, in which tag 80 carries the file
    // size. The tag and the two P2 values below therefore belong together.
    fileSizeTagValue = 0x80;
    selectFileWithInfoP2Value = 0x04;
    selectDirectoryWithInfoP2Value = 0x04;
}

// Defaulted here and not in the header, because unique_ptr needs the complete TCOS30TSmCahnnel to
// delete it and the header only declares that class.
CardTCos30ModifyAble::~CardTCos30ModifyAble() = default;

// The channel gets a pointer back to this card. As the card owns it, the channel is destroyed with
// the card and is not replaced before that.
TCOS30TSmCahnnel& CardTCos30ModifyAble::ensureChannel()
{
    if (!channel)
        channel = std::make_unique<TCOS30TSmCahnnel>(slotHandler, this);
    return *channel;
}

bool CardTCos30ModifyAble::isChannelActive() const
{
    // All three conditions count: a plain command clears channelEstablished without touching the
    // session, so the session alone can still report itself active after the channel has ended.
    return channelEstablished && channel && channel->session.isSmActive();
}

// --- Card initialisation and the trusted channel ---

bool CardTCos30ModifyAble::initCard()
{
    CwlThInvocation inv("CardTCos30ModifyAble::initCard");
    if (isInitialised())
        return true;
    // Set before any card traffic: selectMaster begins with initCard, so an MF selection during
    // initialWork would otherwise start the initialisation again.
    setInitialised(true);
    TCOS30TSmCahnnel& trusted = ensureChannel();
    trusted.session.initialWork();
    trusted.session.smOn = true;
    return true;
}

bool CardTCos30ModifyAble::prepareTrustedChannel()
{
    if (mod.secureMode == 0)
        return true;
    CwlThInvocation inv("CardTCos30ModifyAble::prepareTrustedChannel");
    if (ensureChannel().session.prepareChannel(&inv))
        return true;
    // The channel object stays, so a later attempt continues with the same session.
    channelEstablished = false;
    return false;
}

bool CardTCos30ModifyAble::establishTrustedChannel()
{
    if (mod.secureMode == 0)
        return true;
    CwlThInvocation inv("CardTCos30ModifyAble::establishTrustedChannel");
    const bool established = ensureChannel().session.establish(&inv);
    // Assigned after establish has returned, because any plain command sent through
    // sendBytesToCard on the way would have cleared it again.
    channelEstablished = established;
    return established;
}

void CardTCos30ModifyAble::closeTrustedChannel()
{
    if (mod.secureMode == 0)
        return;
    TCOS30TSmCahnnel& trusted = ensureChannel();
    // Sends nothing to the card and keeps the channel object; both flags go, so isChannelActive is
    // false from here on.
    channelEstablished = false;
    trusted.session.clearSmActive();
}

// --- The send paths ---

bool CardTCos30ModifyAble::sendBytesToCard(const ByteBuffer& command, ByteBuffer& response)
{
    // With the flag set but no channel the send fails instead of falling back to plain, so a
    // command meant to be secured does not leave unwrapped.
    if (sendThroughSm) {
        CwlThInvocation inv("CardTCos30ModifyAble::sendBytesToCardSm");
        if (!channel)
            return false;
        return channel->session.transmit(&inv, command, response);
    }
    // Cleared before the send, so even a plain command that fails ends the channel.
    channelEstablished = false;
    return sendBytesToCardHw(command, response);
}

bool CardTCos30ModifyAble::sendBytesToCardHw(const ByteBuffer& command, ByteBuffer& response)
{
    // Bypasses both sendThroughSm and channelEstablished: a command sent this way is never wrapped
    // here and does not end an established channel.
    return CardFamilyBase::sendBytesToCard(command, response);
}

// --- PIN verification ---

bool CardTCos30ModifyAble::verifyPin(const SecretUniString& pin)
{
    CwlThInvocation inv("CardTCos30ModifyAble::verify");
    // A module that takes its PIN only inside the secured channel never sees it in plain.
    if (!pinMaySendPlain(&inv))
        return false;
    return sendPlainVerify(&inv, mod.pin, pin);
}

bool CardTCos30ModifyAble::pinMaySendPlain(CwlInvocation* scope)
{
    // In mode 2 an active channel is not enough: with sendThroughSm clear the VERIFY would still
    // go out in plain, so both are required. Modes 0 and 1 pass here, and for mode 1 it is
    // verifySm that puts the VERIFY into the channel.
    if (mod.secureMode != 2 || (sendThroughSm && isChannelActive()))
        return true;
    traceMessage(scope, "PIN refused in plain: the module needs the secured channel (terminal key store)");
    log(LG_CARD_FAILED, false);
    return false;
}

bool CardTCos30ModifyAble::verifySm(const SecretUniString& pin)
{
    CwlThInvocation inv("CardTCos30ModifyAble::verifySm");
    // Drops any earlier channel, so each verification in mode 1 or 2 runs on newly agreed session
    // keys.
    channelEstablished = false;
    // A channel that cannot be built fails before any PIN is sent: a card failure, not a PIN
    // error.
    if (mod.secureMode > 0 && !(prepareTrustedChannel() && establishTrustedChannel()))
        return reportFailure(false);
    // The way of secureMode 0: the flag was cleared above and nothing has set it since. The
    // directory must be selected first, because verifyPin works in whatever directory is current.
    // A module of mode 2 that got here would be refused by verifyPin.
    if (!isChannelActive())
        return reportFailure(selectSigDirectory()) && verifyPin(pin);
    bool done = false;
    {
        // The inner block ends the guard before the result is examined. On success the channel
        // stays established but sendThroughSm is clear, so the next step must set it again, or its
        // first command goes out in plain and ends the channel.
        FlagScope secured(sendThroughSm);
        done = selectSigDirectory() && verifyPin(pin);
    }
    if (!done) {
        closeTrustedChannel();
        return reportFailure(false);
    }
    return true;
}

bool CardTCos30ModifyAble::selectPinDirectory()
{
    if (isChannelActive())
        sendThroughSm = true;
    return selectSigDirectory();
}

// --- Signature and decipher ---

bool CardTCos30ModifyAble::runAfterSecuredPin(const std::function<bool()>& operation)
{
    // Expects a successful verifySm directly before it; signSm and decipherSm ensure this with a
    // short-circuit &&. In mode 1 the operation runs without the flag, so its first command ends
    // the channel.
    bool done = false;
    if (mod.secureMode == 2) {
        FlagScope secured(sendThroughSm);
        done = operation();
    } else {
        done = operation();
    }
    if (!done)
        closeTrustedChannel();
    return done;
}

bool CardTCos30ModifyAble::signSm(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature)
{
    CwlThInvocation inv("CardTCos30ModifyAble::sign");
    // No further MF selection is needed on this way, since sign with a PIN does its own.
    if (mod.secureMode == 0)
        return sign(pin, data, signature);
    const bool done = verifySm(pin) && runAfterSecuredPin([&] { return modSign(mod, data, signature); });
    // The flag guards have ended by now, so this SELECT goes out in plain and ends the channel. It
    // also runs after a failed PIN, which leaves the card in the MF either way.
    selectMaster();
    return done;
}

bool CardTCos30ModifyAble::decipherSm(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain)
{
    CwlThInvocation inv("CardTCos30ModifyAble::decipherSm");
    // Checked before the PIN is used, so a module that cannot decipher costs no VERIFY and no try.
    if (!checkCouldDecipher(&inv))
        return false;
    if (mod.secureMode == 0)
        return decipher(pin, data, plain);
    // Unlike signSm this goes through signWithoutPin, which sets and clears sendThroughSm itself
    // and selects the MF. In mode 1 it selects the signature directory again in plain before the
    // key operation.
    const bool done = verifySm(pin) && runAfterSecuredPin([&] { return decipher(data, plain, true); });
    selectMaster();
    return done;
}

bool CardTCos30ModifyAble::signWithoutPin(const SignMod& module, const ByteBuffer& data, ByteBuffer& result,
                                          bool selectMasterAfter)
{
    // Shared by sign and decipher without a PIN; the PIN must already have been presented if the
    // key requires it. In mode 2 with an active channel the directory is not selected again, as
    // verifySm or selectPinDirectory has done that inside the channel.
    bool done = false;
    if (isChannelActive() && mod.secureMode == 2) {
        sendThroughSm = true;
        done = modSign(module, data, result);
        if (!done)
            closeTrustedChannel();
    } else {
        if (!isSigDirectoryPath() && !selectSigDirectory()) {
            // This early return must clear the flag too, or a value left by selectPinDirectory
            // would outlast the operation.
            sendThroughSm = false;
            return reportFailure(false);
        }
        done = modSign(module, data, result);
    }
    // Must come before selectMaster, so that the MF is selected in plain. Without
    // selectMasterAfter nothing is sent here, and a channel in mode 2 stays usable for another
    // signature.
    sendThroughSm = false;
    if (selectMasterAfter)
        selectMaster();
    return done;
}

bool CardTCos30ModifyAble::sign(const ByteBuffer& data, ByteBuffer& signature, bool selectMasterAfter)
{
    CwlThInvocation inv("CardTCos30ModifyAble::sign");
    traceMessage(&inv, "sign ()");
    return signWithoutPin(mod, data, signature, selectMasterAfter);
}

bool CardTCos30ModifyAble::sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature)
{
    CwlThInvocation inv("CardTCos30ModifyAble::sign");
    // Refuses a mode 2 module before the directory is selected; verifyPin repeats the check when
    // the lambda runs.
    if (!pinMaySendPlain(&inv))
        return false;
    return modSignWithPin([&] { return verifyPin(pin); }, mod, data, signature);
}

bool CardTCos30ModifyAble::decipher(const ByteBuffer& data, ByteBuffer& plain, bool selectMasterAfter)
{
    CwlThInvocation inv("CardTCos30ModifyAble::decipher");
    traceMessage(&inv, "decipher ()");
    if (!checkCouldDecipher(&inv))
        return false;
    return signWithoutPin(decipherModule(), data, plain, selectMasterAfter);
}

bool CardTCos30ModifyAble::decipher(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain)
{
    CwlThInvocation inv("CardTCos30ModifyAble::decipher");
    if (!checkCouldDecipher(&inv) || !pinMaySendPlain(&inv))
        return false;
    return modSignWithPin([&] { return verifyPin(pin); }, decipherModule(), data, plain);
}

bool CardTCos30ModifyAble::modSign(const SignMod& module, const ByteBuffer& data, ByteBuffer& result)
{
    CwlThInvocation inv("CardTCos30ModifyAble::modSign");
    traceMessage(&inv, "modSign ()");
    // The result is empty after each early failure below. The caller must not pass one buffer as
    // both data and result, because this would empty the data before it is read.
    result.clear();
    const Tcos30SignCommand* command = nullptr;
    for (const Tcos30SignCommand& row : tcos30SignCommands)
        if (row.signType == module.signType)
            command = &row;
    if (command == nullptr) {
        traceMessage(&inv, "mod->signType unsupported");
        return modSignFailed(&inv);
    }

    ByteVec field;
    if (command->pads) {
        // The block is as long as the module's modulus; a PKCS#1 block needs room for its
        // padding, or the data would go out unpadded.
        const int block = module.publicKeyModulus.isEmpty() ? defaultBlockLength : module.publicKeyModulus.size();
        // Eleven bytes go to the padding, so a 256-byte block takes at most 245 bytes of data and
        // a 128-byte block at most 117. Empty data, longer data or a block of another length is
        // rejected before any command is sent.
        ByteBuffer padded(data);
        if (data.isEmpty() || data.size() > block - pkcs1Overhead ||
            !TavricPadding::padBytes(TavricPadding::PKCS1_TYPE1, block, padded) || padded.size() != block) {
            traceMessage(&inv, "data length %i invalid", data.size());
            return modSignFailed(&inv);
        }
        // The padding-indicator byte that precedes the cryptogram in a PSO DECIPHER data field. It
        // makes the field one byte longer than the block: 257 bytes for a block of 256.
        field.append(0x00);
        field.append(padded);
    } else {
        if (data.isEmpty()) {
            traceMessage(&inv, "data length %i invalid", data.size());
            return modSignFailed(&inv);
        }
        // Type 0 computes a signature and takes the bare data; of the types without padding, that
        // leaves type 3 to get the indicator byte.
        if (module.signType != 0)
            field.append(0x00);
        field.append(data);
    }
    // The extended Lc has two bytes; a longer field would be cut to its low 16 bits.
    if (field.size() > maxExtendedData) {
        traceMessage(&inv, "data length %i invalid", data.size());
        return modSignFailed(&inv);
    }

    traceMessage(&inv, "---- MSE");
    ByteVec mse(command->mse, 4);
    // Lc counts 84 01 keyId as 3 bytes and 80 01 algorithm as 3 more. Module 0x09000010 signs with
    // 00 22 41 B6 06 84 01 84 80 01 02, module 0x09000023 with 00 22 41 B8 03 84 01 83.
    mse.append(static_cast<BYTE>(command->algorithm >= 0 ? 6 : 3));
    mse.append(0x84);
    mse.append(0x01);
    mse.append(module.keyId);
    if (command->algorithm >= 0) {
        mse.append(0x80);
        mse.append(0x01);
        mse.append(static_cast<BYTE>(command->algorithm));
    }

    traceMessage(&inv, "---- PSO");
    ByteVec pso(command->pso, 4);
    // One byte of Lc reaches 255. A field of 257 bytes gets the extended Lc 00 01 01 and the
    // two-byte Le 00 00; a field of 129 bytes gets Lc 81 and Le 00. Lc and Le must both use the
    // same form.
    if (field.size() > 255) {
        pso.append(0x00);
        pso.append(static_cast<BYTE>(field.size() >> 8));
        pso.append(static_cast<BYTE>(field.size() & 0xFF));
        pso.append(field);
        pso.append(0x00);
        pso.append(0x00);
    } else {
        pso.append(static_cast<BYTE>(field.size()));
        pso.append(field);
        pso.append(0x00);
    }
    // The MSE SET has to precede the PSO, since it selects the key that the PSO uses.
    return sendModSignCommands(&inv, {mse, pso}, result);
}

// --- PIN initialisation ---

bool CardTCos30ModifyAble::initPin(const SecretUniString&, const SecretUniString& newPin)
{
    // The first argument is ignored: modInitPin puts the null PIN in the place of the old one.
    return modInitPin(mod.pin, newPin);
}

bool CardTCos30ModifyAble::modInitPin(const CardModPin& pin, const SecretUniString& newPin)
{
    CwlThInvocation inv("CardTCos30ModifyAble::modInitPin");
    if (!selectSigDirectory())
        return false;
    // Checks against the module's own limits; the copy made further down no longer carries them.
    if (!pinLengthWithin(newPin, pin)) {
        traceMessage(&inv, "Incorrect Pin length.");
        return reportFailure(false);
    }
    // The last byte is a placeholder for Lc, filled in once both PINs are in the command.
    const BYTE head[] = {0x00, 0x24, 0x00, pin.reference, 0x00};
    SecretByteVec apdu(head, 5);
    apdu.append(TcosNullPin::value());
    // Working copy that makes insertVerifyPin append exactly the characters of the new PIN: ASCII,
    // no padding, and a maximum equal to its length. The caller's pin stays unchanged.
    CardModPin characters = pin;
    characters.format = asciiPINFormat;
    characters.needsPadding = false;
    characters.minLength = 0;
    characters.maxLength = newPin.length();
    if (!characters.insertVerifyPin(newPin, apdu.size(), apdu) || apdu.size() - 5 > 255)
        return reportFailure(false);
    // Counts the null PIN and the new PIN without the five header bytes; the check above keeps it
    // within one byte.
    apdu[4] = static_cast<BYTE>(apdu.size() - 5);

    tracePinCommand(&inv, apdu);
    ByteBuffer response;
    if (!sendBytesToCard(apdu, response))
        return reportFailure(false);
    traceResponse(&inv, response);
    if (response.size() < 2) {
        traceMessage(&inv, "invalid card response size %i", response.size());
        return reportFailure(false);
    }
    // The status word is the last two bytes, whatever comes before it.
    const BYTE sw1 = response[response.size() - 2];
    const BYTE sw2 = response[response.size() - 1];
    if (sw1 == 0x90 && sw2 == 0x00) {
        log(LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, false);
        return true;
    }
    // The mask ignores the retry count: 63 C2 and 63 C0 both count as a wrong PIN, and so does 69
    // 83.
    if ((sw1 == 0x63 && (sw2 & 0xF0) == 0xC0) || (sw1 == 0x69 && sw2 == 0x83))
        log(LG_CARD_PIN_WRONG, false);
    else
        log(LG_CARD_FAILED, false);
    return false;
}

// --- Public keys ---

bool CardTCos30ModifyAble::readPublicRsaKey(const CardFileId& fileId, ByteBuffer& modulus, ByteBuffer& exponent)
{
    CwlThInvocation inv("CardTCos30ModifyAble::readPublicRsaKey");
    // Prefix length 0: the records hold the bare numbers, so nothing but leading zeros is removed.
    return readKeyRecords(&inv, fileId, 0, modulus, exponent);
}

// --- Module table and texts ---

bool CardTCos30ModifyAble::setToMod(SignMod* module, const CardTypeEntry& type)
{
    if (module == nullptr)
        return false;
    module->initForCard(type.cardId, pinMinLength, pinMaxLength);
    // Set before the refusal and the lookup, so 0x09000013 and ids without a row also end up with
    // secureMode 2; a row then sets its own value.
    module->secureMode = 2;
    if (type.cardId == refusedAuthenticationModule)
        return false;
    const Tcos30ModuleRow* row = moduleRow(tcos30Modules, type.cardId);
    if (row != nullptr) {
        module->signDfName = row->application.buffer();
        module->efSignCert[0] = row->efSignCert[0];
        module->efSignCert[1] = row->efSignCert[1];
        module->efPublicKey[0] = row->efPublicKey[0];
        module->efPublicKey[1] = row->efPublicKey[1];
        module->keyId = row->keyId;
        module->signType = row->signType;
        // The SigG rows carry -1 and keep both fields from initForCard. The NetKey rows 0x09000017
        // to 0x09000019 set type 3 but couldDecipher false.
        if (row->decipherType >= 0) {
            module->couldDecipher = row->couldDecipher;
            module->decipherType = row->decipherType;
        }
        // Has to follow initForCard, whose lengths remain wherever the row holds 0.
        applyPin(row->pin, module->pin);
        applyPin(row->resetPin, module->resetPin);
        module->secureMode = row->secureMode;
    }
    return finishModule(*module, type.cardId, row != nullptr);
}

bool CardTCos30ModifyAble::getSwText(const ByteBuffer& response, UniString& text)
{
    if (response.size() < 2) {
        text = "response.size () < 2";
        return false;
    }
    const char* german = statusWordText(tcos30Texts, sizeof tcos30Texts / sizeof tcos30Texts[0],
                                        response[response.size() - 2], response[response.size() - 1]);
    if (german == nullptr) {
        // A status word neither table knows leaves no text behind.
        text = "";
        // True needs both a successful lookup and a text, so a caller never gets true with an
        // empty string.
        return Iso7816404E::getSwText(response, text) && !text.isEmpty();
    }
    text = german;
    return true;
}
