// The "starcos3x" and "starcos32" personalities: STARCOS 3.x and STARCOS 3.2 signature cards on
// top of the ISO core.
//
// Image options:
//   variant        mcard (default), mcard100 or card: the card's version data and, for a card,
//                  one signature per PIN verification (a second PSO COMPUTE DIGITAL SIGNATURE
//                  without a new VERIFY answers 69 82)
//   version-data   hex: the answer to GET DATA 00 CA DF 20 instead of the variant's (empty: 6A 88)
//   exact-le       yes: GET DATA DF 20 and READ RECORD answer 6C xx unless Le is exactly the
//                  length of their data
//   transport-pin  hex PIN reference: that PIN still holds its transport value; VERIFY (with or
//                  without data) answers 69 84 until CHANGE REFERENCE DATA replaces it
//
// - ATR: STARCOS 3.x row 27 of the basic-card-type table (T=0 and T=1), STARCOS 3.2 row 28
//   (T=1). In process the image's protocol decides.
// - FCIs give the file size under tag 80.
// - GET DATA 00 CA DF 20: STARCOS 3.x a blob with the variant's 12-byte pattern, STARCOS 3.2 the
//   object DF 20 holding 9F 68 with 01 00 03 04 (MCard), 05 (MCard 100) or 03 (Card).
// - PINs travel in format-2 blocks; the image stores them as the block without its trailing FF
//   bytes and with pinBlock(8, 0xFF), so the core compares and changes them.
// - Command chaining (CLA 10): the pieces are gathered and answered 90 00; the command with
//   CLA 00 and the same INS P1 P2 runs on all the data.
// - MSE SET 41 AA (80 01 10 SHA-1, 20 RIPEMD-160) chooses the hash, PSO HASH 00 2A 90 A0 (90 L
//   hash) takes it, and PSO COMPUTE DIGITAL SIGNATURE without data signs its DigestInfo; with
//   data the core signs the data. MSE SET, MSE RESTORE (F3) and INTERNAL AUTHENTICATE are the
//   core's (tags 80 and 89 are ignored).
// - PSO DECIPHER: STARCOS 3.x takes the padding indicator 81; STARCOS 3.2 takes the cryptogram
//   alone or after an indicator 00 (a cryptogram one byte longer than the key's modulus).
#include "sim/card/CardSession.h"
#include "sim/card/IsoCore.h"
#include "sim/card/Personality.h"

#include <set>

namespace sim {
namespace {

constexpr std::uint8_t hashSha1 = 0x10;
constexpr std::uint8_t hashRipemd160 = 0x20;

class Starcos3Personality : public Personality {
public:
    Starcos3Personality(const CardImage& image, bool starcos32) : starcos32_(starcos32)
    {
        const std::string variant = option(image, "variant");
        if (variant == "mcard100")
            variant_ = 2;
        else if (variant == "card")
            variant_ = 3;
        if (image.options.count("version-data") != 0) {
            if (!parseHex(option(image, "version-data"), versionData_))
                versionData_.clear();
        } else {
            versionData_ = defaultVersionData();
        }
        exactLe_ = option(image, "exact-le") == "yes";
        Bytes reference;
        if (parseHex(option(image, "transport-pin"), reference) && reference.size() == 1)
            transport_.insert(reference[0]);
    }

    Bytes atr(Protocol) const override
    {
        return starcos32_ ? hex("3B 9F 96 81 B1 FE 45 1F 07 00 64 05 1E B2 00 31 B0 73 96 21 DB 05 90 00 5C")
                          : hex("3B BB 18 00 C0 10 31 FE 45 80 67 04 12 B0 03 04 00 10 81 05 2B");
    }

    std::uint8_t fileSizeTag() const override { return 0x80; }

    std::optional<Response> handle(CardSession& session, const Apdu& command) override
    {
        if (command.cla == 0x10)
            return gatherPiece(command);
        if (command.cla != 0x00)
            return std::nullopt;
        Apdu whole = command;
        if (chained_) {
            if (command.ins == chainHead_.ins && command.p1p2() == chainHead_.p1p2())
                whole.data = concat({chainData_, command.data});
            chained_ = false;
            chainData_.clear();
        }
        switch (whole.ins) {
        case 0xCA:
            return whole.p1p2() == 0xDF20 ? versionAnswer(whole) : Response(sw::referenceNotFound);
        case 0xB2:
            return readRecord(session, whole);
        case 0x20:
            return verify(session, whole);
        case 0x24:
            return changeReferenceData(session, whole);
        case 0x22:
            if (whole.p1p2() == 0x41AA)
                return hashTemplate(whole);
            if (whole.p1 == 0xF3)
                hash_.clear();
            return session.iso(whole);
        case 0x2A:
            return performSecurityOperation(session, whole);
        case 0x88:
            return session.iso(whole);
        default:
            return std::nullopt;
        }
    }

    void onReset(CardSession&) override
    {
        hash_.clear();
        chained_ = false;
        chainData_.clear();
        signedSinceVerify_ = false;
    }

private:
    static std::string option(const CardImage& image, const char* name)
    {
        const auto found = image.options.find(name);
        return found == image.options.end() ? std::string() : found->second;
    }

    Bytes defaultVersionData() const
    {
        if (starcos32_) {
            const char* last = variant_ == 2 ? "05" : variant_ == 3 ? "03" : "04";
            return hex(std::string("DF 20 0B 9F 67 01 00 9F 68 04 01 00 03 ") + last);
        }
        const char* pattern = variant_ == 2   ? "04 00 10 14 47 A5 2B 31 D4 A9 0D 86"
                              : variant_ == 3 ? "04 00 10 09 A6 B2 B3 FE 6A 5B BF FF"
                                              : "04 00 10 10 BC 26 E7 E5 D9 3B 00 C7";
        return hex(std::string("DF 20 10 53 33 58 00 ") + pattern);
    }

    Response gatherPiece(const Apdu& command)
    {
        if (chained_ && (command.ins != chainHead_.ins || command.p1p2() != chainHead_.p1p2())) {
            chained_ = false;
            chainData_.clear();
            return Response(sw::conditionsNotSatisfied);
        }
        if (!chained_) {
            chainHead_ = command;
            chained_ = true;
        }
        chainData_ = concat({chainData_, command.data});
        return Response(sw::ok);
    }

    // Data that answers only to its exact length when exact-le is set.
    Response exactAnswer(const Apdu& command, Bytes data) const
    {
        if (exactLe_ && command.ne != data.size())
            return Response(static_cast<std::uint16_t>(0x6C00 | (data.size() & 0xFF)));
        return Response(std::move(data), sw::ok);
    }

    Response versionAnswer(const Apdu& command) const
    {
        if (versionData_.empty())
            return Response(sw::referenceNotFound);
        return exactAnswer(command, versionData_);
    }

    Response readRecord(CardSession& session, const Apdu& command) const
    {
        Response answer = iso::readRecord(session, command);
        if (answer.sw != sw::ok)
            return answer;
        return exactAnswer(command, answer.data);
    }

    Response verify(CardSession& session, const Apdu& command)
    {
        if (transport_.count(command.p2) != 0 && session.findPin(command.p2) != nullptr)
            return Response(sw::referenceNotUsable);
        Response answer = iso::verify(session, command);
        if (!command.data.empty() && answer.sw == sw::ok)
            signedSinceVerify_ = false;
        return answer;
    }

    Response changeReferenceData(CardSession& session, const Apdu& command)
    {
        Response answer = iso::changeReferenceData(session, command);
        if (answer.sw == sw::ok)
            transport_.erase(command.p2);
        return answer;
    }

    Response hashTemplate(const Apdu& command)
    {
        Bytes algorithm;
        if (!iso::simpleTlvValue(command.data, 0x80, algorithm) || algorithm.size() != 1 ||
            (algorithm[0] != hashSha1 && algorithm[0] != hashRipemd160))
            return Response(sw::wrongData);
        hashAlgorithm_ = algorithm[0];
        return Response(sw::ok);
    }

    Response performSecurityOperation(CardSession& session, const Apdu& command)
    {
        switch (command.p1p2()) {
        case 0x90A0: {
            Bytes hash;
            if (!iso::simpleTlvValue(command.data, 0x90, hash) || hash.size() != 20)
                return Response(sw::wrongData);
            hash_ = hash;
            return Response(sw::ok);
        }
        case 0x9E9A:
            return sign(session, command);
        case 0x8086:
            return decipher(session, command);
        default:
            return session.iso(command);
        }
    }

    Response sign(CardSession& session, const Apdu& command)
    {
        if (variant_ == 3 && signedSinceVerify_)
            return Response(sw::securityNotSatisfied);
        Apdu toSign = command;
        if (command.data.empty()) {
            if (hash_.empty())
                return Response(sw::conditionsNotSatisfied);
            const Bytes prefix = hashAlgorithm_ == hashRipemd160 ? hex("30 21 30 09 06 05 2B 24 03 02 01 05 00 04 14")
                                                                 : hex("30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14");
            toSign.data = concat({prefix, hash_});
            hash_.clear();
        }
        Response answer = iso::performSecurityOperation(session, toSign);
        if (answer.sw == sw::ok)
            signedSinceVerify_ = true;
        return answer;
    }

    Response decipher(CardSession& session, const Apdu& command) const
    {
        Apdu changed = command;
        if (!starcos32_) {
            if (command.data.empty() || command.data[0] != 0x81)
                return Response(sw::wrongData);
            changed.data[0] = 0x00;
            return iso::performSecurityOperation(session, changed);
        }
        const KeyObject* key = session.selectedKey(CardSession::Template::Confidentiality);
        if (key != nullptr && command.data.size() == key->key.modulusBytes())
            changed.data = concat({Bytes{0x00}, command.data});
        return iso::performSecurityOperation(session, changed);
    }

    bool starcos32_;
    int variant_ = 1;
    Bytes versionData_;
    bool exactLe_ = false;
    std::set<std::uint8_t> transport_;
    std::uint8_t hashAlgorithm_ = hashSha1;
    Bytes hash_;
    bool chained_ = false;
    Apdu chainHead_;
    Bytes chainData_;
    bool signedSinceVerify_ = false;
};

class Starcos3XPersonality : public Starcos3Personality {
public:
    explicit Starcos3XPersonality(const CardImage& image) : Starcos3Personality(image, false) {}
};

class Starcos32Personality : public Starcos3Personality {
public:
    explicit Starcos32Personality(const CardImage& image) : Starcos3Personality(image, true) {}
};

}  // namespace

SIM_REGISTER_PERSONALITY(starcos3x, "starcos3x", Starcos3XPersonality);
SIM_REGISTER_PERSONALITY(starcos32, "starcos32", Starcos32Personality);

}  // namespace sim
