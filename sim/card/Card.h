// One simulated card in a slot: presence, power, the ATR, and the exchange of APDUs through
// the transport rules of its protocol (61 xx and GET RESPONSE under T=0, no data without Le
// under T=1), the secure-messaging layer, the personality and the ISO core. Keeps the command
// log and applies armed faults. Every public operation is safe to call from any thread.
#pragma once

#include "sim/card/Apdu.h"
#include "sim/card/CardImage.h"
#include "sim/card/CommandLog.h"
#include "sim/card/Fault.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

class CardSession;
class Personality;
class SecureMessaging;

class Card {
public:
    enum class Result {
        Ok,
        NoCard,      // no card in the slot (never loaded, removed)
        NotPowered,  // the card is in but not powered
        Removed,     // a fault pulled the card on this command
    };

    Card();
    ~Card();
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    // Puts a card with this image into the slot, unpowered, with the personality the image
    // names (or the one given). The log and the faults stay.
    bool load(const CardImage& image, std::string& error);
    bool load(const CardImage& image, std::unique_ptr<Personality> personality, std::string& error);
    // The slot is empty afterwards.
    void unload();
    bool hasImage() const;
    // The image with every change commands made (records appended, PINs changed, tries).
    CardImage image() const;

    // Removing the card powers it off and ends its security state; inserting brings the same
    // card back, unpowered.
    void insert();
    void remove();
    bool present() const;

    // Cold reset (power on) and warm reset: the ATR; false without a card.
    bool powerOn(Bytes& atr);
    bool reset(Bytes& atr);
    void powerOff();
    bool powered() const;
    Bytes atr() const;        // empty without a card
    Protocol protocol() const;

    Result transmit(const Bytes& command, Bytes& answer);

    std::vector<LogEntry> log() const;
    void clearLog();
    void setLogging(bool on);

    void addFault(const Fault& fault);
    bool addFault(const std::string& spec, std::string& error);
    void clearFaults();

    void setSecureMessaging(std::shared_ptr<SecureMessaging> layer);
    // Runs `work` on the card's session under the card's lock (set-up steps in tests, such as
    // marking a PIN verified); false without a card.
    bool withSession(const std::function<void(CardSession&)>& work);

private:
    struct ArmedFault {
        Fault fault;
        std::size_t seen = 0;
        int used = 0;
    };

    void startSession();
    // Power-off, reset or removal: nothing waits, the security state and SM session end.
    void endSession(bool poweredAfter);
    const Fault* pickFault(const Bytes& command);
    Bytes exchange(const Bytes& command, LogEntry& entry);
    Bytes deliver(const Apdu& wire, const Response& response);
    Bytes serveGetResponse(const Apdu& wire);

    mutable std::mutex lock_;
    std::unique_ptr<CardImage> image_;
    std::unique_ptr<Personality> personality_;
    std::unique_ptr<CardSession> session_;
    std::shared_ptr<SecureMessaging> pendingSm_;
    bool present_ = false;
    bool powered_ = false;
    Bytes waiting_;  // response data that GET RESPONSE serves
    std::vector<LogEntry> log_;
    bool logging_ = true;
    std::vector<ArmedFault> faults_;
};

}  // namespace sim
