// The "tcos2" personality: a TCOS 2 card (SigG, NetKey, Datev, HessenPKI and Post cards) on top
// of the ISO core.
//
// - ATR: row 2 of the basic-card-type table (3B BA 14 00 81 31 86 5D …, T=1); with the image
//   option `atr-row 3` row 3 with other values in its two masked bytes (3B BA 96 00 81 31 86
//   5D 00 64 05 7B 02 03 31 80 90 00 7D).
// - FCIs give the file size under tag 81.
// - The null PIN: a PIN whose value is the null PIN is in its delivery state. VERIFY without
//   data answers 69 85 for it (else 69 83 blocked, 90 00 verified, 63 Cx); VERIFY with data
//   answers 69 85 too. CHANGE REFERENCE DATA with the null PIN as the old value sets the first
//   PIN (the core's). The null PIN is six 00 bytes, or the image option `null-pin HEX`.
// - 80 AA 01 00 / 80 AA 02 00: the file ids of the current directory's DFs / EFs.
// - Keys: PSO COMPUTE DIGITAL SIGNATURE (00 2A 9E 9A) signs with the signature key of the
//   current directory (the first key there with the sign use), without MSE SET. MSE SET
//   00 22 C1 B8 with tag 84 <keyId> chooses a key of that reference with the decipher or
//   authenticate use (in the current directory or above) for the next PSO 00 2A 86 80 (PKCS#1
//   type 1 signature of the data, answered with the byte 00 before it) or PSO DECIPHER
//   00 2A 80 84 (the cryptogram without padding indicator, PKCS#1 type 2). A key whose PIN is
//   not verified answers 69 82.
// - PIN entry under a session key (DES, ECB):
//   - mode 1: 80 52 08 00 08 answers a fresh random 8-byte key;
//   - mode 2: the terminal writes its RSA public key into records 1 and 2 of EF 45 C1 of the
//     current directory (01 L 00 modulus, 02 L 00 exponent; the ISO core's UPDATE RECORD), MSE
//     SET 00 22 21 B8 06 80 01 10 83 01 86 chooses it, and 88 52 08 00 07 BA 02 86 00 96 01 08
//     00 answers 86 41 01 and the 64-byte PKCS#1 type 2 block with a fresh key in its last 8
//     bytes, enciphered under that key;
//   - MSE SET 00 22 31 B8 06 80 01 08 83 01 9F selects the last key handed out, until the next
//     MSE SET or reset;
//   - VERIFY 08 20 00 <ref> 0B 86 09 <ind> <8 bytes> and CHANGE REFERENCE DATA 08 24 00 <ref> 13
//     86 11 <ind> <16 bytes>: the block deciphered, the padding 80 00 … removed under indicator
//     01 (02: none), then checked as VERIFY and CHANGE REFERENCE DATA are (the old part is the
//     PIN's length; in the delivery state the null PIN). A malformed command answers 69 88.
//   This side uses Crypto++'s DES and RSA directly, apart from the program's own code.
//   With the image option `secure-pin-entry on`, plain VERIFY with data answers 69 82, as cards
//   whose PINs are entered under a session key do.
#include "sim/card/CardSession.h"
#include "sim/card/IsoCore.h"
#include "sim/card/Personality.h"
#include "sim/card/personalities/TcosNullPin.h"

#include <crypto++/des.h>
#include <crypto++/integer.h>
#include <crypto++/modes.h>
#include <crypto++/osrng.h>
#include <crypto++/rsa.h>

#include <algorithm>

namespace sim {
namespace {

class Tcos2Personality : public Personality {
public:
    explicit Tcos2Personality(const CardImage& image) : nullPin_(image)
    {
        const auto row = image.options.find("atr-row");
        atrRow3_ = row != image.options.end() && row->second == "3";
        const auto secure = image.options.find("secure-pin-entry");
        securePinEntry_ = secure != image.options.end() && secure->second == "on";
    }

    Bytes atr(Protocol) const override
    {
        if (atrRow3_)
            return hex("3B BA 96 00 81 31 86 5D 00 64 05 7B 02 03 31 80 90 00 7D");
        return hex("3B BA 14 00 81 31 86 5D 00 64 05 14 02 02 31 80 90 00 91");
    }

    std::uint8_t fileSizeTag() const override { return 0x81; }

    Response pinStatus(const CardSession& session, const PinObject& pin, bool verified) const override
    {
        if (std::optional<Response> delivery = nullPin_.pinStatus(pin))
            return *delivery;
        return Personality::pinStatus(session, pin, verified);
    }

    std::optional<Response> handle(CardSession& session, const Apdu& command) override
    {
        if (command.cla == 0x80 && command.ins == 0xAA)
            return listChildren(session, command);
        if (command.cla == 0x80 && command.ins == 0x52)
            return sessionKeyInClear(command);
        if (command.cla == 0x88 && command.ins == 0x52)
            return sessionKeyUnderTerminalKey(session, command);
        if (command.cla == 0x08 && (command.ins == 0x20 || command.ins == 0x24))
            return securedPinCommand(session, command);
        if (command.cla != 0x00)
            return std::nullopt;
        switch (command.ins) {
        case 0x20:
            return verify(session, command);
        case 0x22:
            if (command.p1p2() == 0x21B8 || command.p1p2() == 0x31B8)
                return sessionKeyEnvironment(command);
            activeKey_ = SecretBytes();
            return manageSecurityEnvironment(session, command);
        case 0x2A:
            return performSecurityOperation(session, command);
        default:
            return std::nullopt;
        }
    }

private:
    std::optional<Response> verify(CardSession& session, const Apdu& command) const
    {
        const PinObject* pin = session.findPin(command.p2);
        if (pin == nullptr || command.data.empty())
            return std::nullopt;
        if (securePinEntry_)
            return Response(sw::securityNotSatisfied);
        if (pin->tries <= 0 || !nullPin_.inDeliveryState(*pin))
            return std::nullopt;
        return Response(sw::conditionsNotSatisfied);
    }

    void onReset(CardSession&) override
    {
        issuedKey_ = SecretBytes();
        activeKey_ = SecretBytes();
        terminalKeyChosen_ = false;
    }

    static Bytes randomBytes(std::size_t count, bool nonZero = false)
    {
        CryptoPP::AutoSeededRandomPool random;
        Bytes out(count);
        random.GenerateBlock(out.data(), out.size());
        if (nonZero)
            for (std::uint8_t& byte : out)
                while (byte == 0x00)
                    byte = random.GenerateByte();
        return out;
    }

    // 80 52 08 00 08: the key itself.
    Response sessionKeyInClear(const Apdu& command)
    {
        if (command.p1p2() != 0x0800 || !command.data.empty() || command.ne != 8)
            return Response(sw::wrongP1P2);
        Bytes key = randomBytes(8);
        issuedKey_ = SecretBytes(key);
        return Response(std::move(key), sw::ok);
    }

    // MSE SET 21 B8 (the terminal's key for 88 52) and 31 B8 (the key handed out for the PIN
    // commands).
    Response sessionKeyEnvironment(const Apdu& command)
    {
        activeKey_ = SecretBytes();
        if (command.p1p2() == 0x21B8) {
            terminalKeyChosen_ = command.data == hex("80 01 10 83 01 86");
            return Response(terminalKeyChosen_ ? sw::ok : sw::referenceNotFound);
        }
        if (command.data != hex("80 01 08 83 01 9F"))
            return Response(sw::referenceNotFound);
        if (issuedKey_.empty())
            return Response(sw::conditionsNotSatisfied);
        activeKey_ = issuedKey_;
        return Response(sw::ok);
    }

    // The terminal's public key from EF 45 C1 of the current directory: records 01 L 00 <n> and
    // 02 L 00 <e>.
    static bool terminalKey(CardSession& session, CryptoPP::Integer& modulus, CryptoPP::Integer& exponent)
    {
        const FileNode* dir = session.currentDfNode();
        const FileNode* file = nullptr;
        if (dir != nullptr)
            for (const FileNode& child : dir->children)
                if (child.fid == 0x45C1 && child.isRecordFile())
                    file = &child;
        if (file == nullptr || file->records.size() < 2)
            return false;
        const auto value = [&](std::size_t index, CryptoPP::Integer& out) {
            const Bytes& record = file->records[index];
            if (record.size() < 4 || record[0] != index + 1 || record[1] != record.size() - 2 || record[2] != 0x00)
                return false;
            out = CryptoPP::Integer(record.data() + 3, record.size() - 3);
            return true;
        };
        return value(0, modulus) && value(1, exponent);
    }

    // 88 52: 86 41 01, then a PKCS#1 type 2 block around a fresh key under the terminal's key.
    Response sessionKeyUnderTerminalKey(CardSession& session, const Apdu& command)
    {
        if (command.p1p2() != 0x0800 || command.data != hex("BA 02 86 00 96 01 08"))
            return Response(sw::wrongData);
        CryptoPP::Integer modulus;
        CryptoPP::Integer exponent;
        if (!terminalKeyChosen_ || !terminalKey(session, modulus, exponent))
            return Response(sw::conditionsNotSatisfied);
        if (modulus.ByteCount() != 64 || exponent.IsZero() || modulus.IsEven())
            return Response(sw::wrongData);
        Bytes key = randomBytes(8);
        Bytes block{0x00, 0x02};
        const Bytes padding = randomBytes(64 - 3 - key.size(), true);
        block.insert(block.end(), padding.begin(), padding.end());
        block.push_back(0x00);
        block.insert(block.end(), key.begin(), key.end());
        CryptoPP::RSAFunction rsa;
        rsa.Initialize(modulus, exponent);
        const CryptoPP::Integer enciphered = rsa.ApplyFunction(CryptoPP::Integer(block.data(), block.size()));
        wipe(block);
        issuedKey_ = SecretBytes(key);
        wipe(key);
        Bytes answer{0x86, 0x41, 0x01};
        answer.resize(3 + 64);
        enciphered.Encode(answer.data() + 3, 64);
        return Response(std::move(answer), sw::ok);
    }

    // 08 20 and 08 24: 86 <length> <indicator> <cryptogram>, deciphered with the selected key.
    std::optional<Response> securedPinCommand(CardSession& session, const Apdu& command)
    {
        const bool change = command.ins == 0x24;
        const std::size_t blockLength = change ? 16 : 8;
        const Bytes& data = command.data;
        if (command.p1 != 0x00 || data.size() != 3 + blockLength || data[0] != 0x86 || data[1] != blockLength + 1 ||
            (data[2] != 0x01 && data[2] != 0x02))
            return Response(0x6988);
        if (activeKey_.empty())
            return Response(sw::conditionsNotSatisfied);
        PinObject* pin = session.findPin(command.p2);
        if (pin == nullptr)
            return Response(sw::referenceNotFound);
        Bytes plain(blockLength);
        CryptoPP::ECB_Mode<CryptoPP::DES>::Decryption des(activeKey_.get().data(), activeKey_.size());
        des.ProcessData(plain.data(), data.data() + 3, blockLength);
        // Indicator 01: the value ends at the last 80 before the trailing 00 bytes.
        if (data[2] == 0x01) {
            while (!plain.empty() && plain.back() == 0x00)
                plain.pop_back();
            if (plain.empty() || plain.back() != 0x80) {
                wipe(plain);
                return Response(0x6988);
            }
            plain.pop_back();
        }
        const std::uint16_t status = change ? changeSecured(session, *pin, plain) : verifySecured(session, *pin, plain);
        wipe(plain);
        return Response(status);
    }

    std::uint16_t verifySecured(CardSession& session, PinObject& pin, const Bytes& value) const
    {
        if (pin.tries > 0 && nullPin_.inDeliveryState(pin))
            return sw::conditionsNotSatisfied;
        return session.checkPin(pin, value);
    }

    // Old part (the PIN's length), then the new value.
    static std::uint16_t changeSecured(CardSession& session, PinObject& pin, const Bytes& value)
    {
        if (pin.tries <= 0)
            return sw::blocked;
        const std::size_t cut = pin.value.size();
        if (value.size() <= cut)
            return sw::wrongLength;
        Bytes oldValue(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(cut));
        Bytes newValue(value.begin() + static_cast<std::ptrdiff_t>(cut), value.end());
        std::uint16_t status = session.checkPin(pin, oldValue);
        if (status == sw::ok) {
            if (newValue.size() < pin.minLength || newValue.size() > pin.maxLength) {
                status = sw::wrongData;
            } else {
                pin.value = SecretBytes(newValue);
                pin.tries = pin.maxTries;
            }
        }
        wipe(oldValue);
        wipe(newValue);
        return status;
    }

    static Response listChildren(CardSession& session, const Apdu& command)
    {
        if ((command.p1 != 0x01 && command.p1 != 0x02) || command.p2 != 0x00)
            return Response(sw::wrongP1P2);
        const bool directories = command.p1 == 0x01;
        Bytes ids;
        if (const FileNode* dir = session.currentDfNode())
            for (const FileNode& child : dir->children)
                if (child.isDf() == directories) {
                    ids.push_back(static_cast<std::uint8_t>(child.fid >> 8));
                    ids.push_back(static_cast<std::uint8_t>(child.fid));
                }
        return Response(std::move(ids), sw::ok);
    }

    static bool keyUsable(CardSession& session, const KeyObject& key)
    {
        if (!key.pinReference)
            return true;
        const PinObject* pin = session.findPin(*key.pinReference, key.df);
        return pin != nullptr && session.isVerified(*pin);
    }

    // MSE SET C1 B8: the key of tag 84 for the commands 86 80 and 80 84.
    static std::optional<Response> manageSecurityEnvironment(CardSession& session, const Apdu& command)
    {
        if (command.p1 != 0xC1 || command.p2 != 0xB8)
            return std::nullopt;
        Bytes reference;
        for (std::size_t i = 0; i + 1 < command.data.size();) {
            const std::size_t length = command.data[i + 1];
            if (length >= 0x80 || i + 2 + length > command.data.size())
                return Response(sw::wrongData);
            if (command.data[i] == 0x84)
                reference.assign(command.data.begin() + static_cast<std::ptrdiff_t>(i + 2),
                                 command.data.begin() + static_cast<std::ptrdiff_t>(i + 2 + length));
            i += 2 + length;
        }
        const Path& current = session.currentDf();
        for (std::size_t level = current.size(); level > 0 && !reference.empty(); --level) {
            const Path dir(current.begin(), current.begin() + static_cast<std::ptrdiff_t>(level));
            for (KeyObject& key : session.image().keys)
                if (key.df == dir && key.reference == reference && (key.decipher || key.authenticate)) {
                    session.setSelectedKey(CardSession::Template::Confidentiality, &key);
                    return Response(sw::ok);
                }
        }
        return Response(sw::referenceNotFound);
    }

    static std::optional<Response> performSecurityOperation(CardSession& session, const Apdu& command)
    {
        if (command.p1p2() == 0x9E9A) {
            for (KeyObject& key : session.image().keys)
                if (key.df == session.currentDf() && key.sign) {
                    session.setSelectedKey(CardSession::Template::Signature, &key);
                    return session.iso(command);
                }
            return Response(sw::referenceNotFound);
        }
        const bool authenticate = command.p1p2() == 0x8680;
        if (!authenticate && command.p1p2() != 0x8084)
            return std::nullopt;
        KeyObject* key = session.selectedKey(CardSession::Template::Confidentiality);
        if (key == nullptr || !(authenticate ? key->authenticate : key->decipher))
            return Response(sw::conditionsNotSatisfied);
        if (!keyUsable(session, *key))
            return Response(sw::securityNotSatisfied);
        Bytes result;
        if (command.data.empty() ||
            !(authenticate ? key->key.signPkcs1(command.data, result) : key->key.decryptPkcs1(command.data, result)))
            return Response(sw::wrongData);
        if (authenticate)
            result.insert(result.begin(), 0x00);
        return Response(std::move(result), sw::ok);
    }

    bool atrRow3_ = false;
    TcosNullPin nullPin_;
    bool securePinEntry_ = false;
    // The last session key handed out (80 52, 88 52) and the one MSE SET 31 B8 selected.
    SecretBytes issuedKey_;
    SecretBytes activeKey_;
    bool terminalKeyChosen_ = false;
};

}  // namespace

SIM_REGISTER_PERSONALITY(tcos2, "tcos2", Tcos2Personality);

}  // namespace sim
