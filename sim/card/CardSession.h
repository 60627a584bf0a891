// The state of a powered card that the ISO core and the personalities work on: the image
// (which commands change), the current directory and file, the verified PINs, the selected
// keys of the security environment and the secure-messaging layer.
#pragma once

#include "sim/card/Apdu.h"
#include "sim/card/CardImage.h"

#include <memory>
#include <optional>
#include <set>

namespace sim {

class Personality;
class SecureMessaging;

class CardSession {
public:
    CardSession(CardImage& image, Personality& personality, Protocol protocol, std::uint8_t fileSizeTag);

    CardImage& image() { return image_; }
    const CardImage& image() const { return image_; }
    Personality& personality() { return personality_; }
    const Personality& personality() const { return personality_; }
    Protocol protocol() const { return protocol_; }
    std::uint8_t fileSizeTag() const { return fileSizeTag_; }

    // Hands a command to the ISO core (a personality calls this for what it leaves as is).
    Response iso(const Apdu& command);

    // Current directory (always a DF) and current EF (none after selecting a DF).
    const Path& currentDf() const { return currentDf_; }
    const std::optional<Path>& currentEf() const { return currentEf_; }
    void selectDf(const Path& df);
    void selectEf(const Path& ef);
    FileNode* currentDfNode() { return image_.find(currentDf_); }
    FileNode* currentEfNode() { return currentEf_ ? image_.find(*currentEf_) : nullptr; }

    // The PIN with this reference in `df` or the nearest directory above it; null when none.
    PinObject* findPin(std::uint8_t reference, const Path& df);
    PinObject* findPin(std::uint8_t reference) { return findPin(reference, currentDf_); }
    bool isVerified(const PinObject& pin) const;
    void setVerified(const PinObject& pin, bool verified);
    // Checks a PIN against presented bytes (in its block format when it has one), counting
    // the try. 90 00, 63 Cx, 63 C0 on the last wrong try, or 69 83 when blocked.
    std::uint16_t checkPin(PinObject& pin, const Bytes& presented);
    // The value inside presented bytes: the block padding removed for a block-format PIN.
    // False for bytes that do not fit the format.
    bool pinValue(const PinObject& pin, const Bytes& presented, Bytes& value) const;
    // Whether an access condition holds for a file in directory `df`.
    bool allowed(const Access& access, const Path& df);

    // Keys: the one in `df` or above with this reference; the ones MSE SET chose.
    KeyObject* findKey(const Bytes& reference, const Path& df);
    enum class Template { Signature, Confidentiality, Authentication };
    void setSelectedKey(Template t, KeyObject* key);
    KeyObject* selectedKey(Template t) const;

    // Secure messaging: set by a personality, kept over power cycles, told about their end.
    void setSecureMessaging(std::shared_ptr<SecureMessaging> layer) { sm_ = std::move(layer); }
    const std::shared_ptr<SecureMessaging>& secureMessaging() const { return sm_; }

    // Back to the state after power-on: MF selected, no PIN verified, no key chosen.
    void clearSecurityState();

private:
    CardImage& image_;
    Personality& personality_;
    Protocol protocol_;
    std::uint8_t fileSizeTag_;
    Path currentDf_{0x3F00};
    std::optional<Path> currentEf_;
    std::set<const PinObject*> verified_;
    KeyObject* selected_[3] = {nullptr, nullptr, nullptr};
    std::shared_ptr<SecureMessaging> sm_;
};

}  // namespace sim
