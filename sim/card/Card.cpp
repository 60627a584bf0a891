/*
 * Runs one simulated slot: transmit picks a fault, exchange unwraps, dispatches and wraps the
 * command, and deliver fits the answer to the protocol, leaving what does not fit in waiting_ for
 * serveGetResponse. The session refers to the image and personality objects, so it is made after
 * them and dropped before them. Public methods take lock_, directly or through one another; it is
 * not recursive, and the private helpers expect it held.
 */
#include "sim/card/Card.h"

#include "sim/card/CardSession.h"
#include "sim/card/IsoCore.h"
#include "sim/card/Personality.h"
#include "sim/card/SecureMessaging.h"

#include <algorithm>

namespace sim {

namespace {

// In 61 xx and 6C xx the byte 00 stands for 256 or more: 44 gives 2C, 300 gives 00.
std::uint8_t lengthByte(std::size_t n) { return static_cast<std::uint8_t>(n >= 256 ? 0 : n); }

// Only normal (90) and warning (62, 63) statuses let deliver set data aside for GET RESPONSE.
bool carriesData(const Response& r)
{
    const std::uint8_t sw1 = r.sw1();
    return sw1 == 0x90 || sw1 == 0x62 || sw1 == 0x63;
}

}  // namespace

Card::Card() = default;
Card::~Card() = default;

bool Card::load(const CardImage& image, std::string& error)
{
    std::unique_ptr<Personality> personality = PersonalityRegistry::create(image.personality, image);
    if (!personality) {
        error = "unknown personality \"" + image.personality + "\"";
        return false;
    }
    return load(image, std::move(personality), error);
}

bool Card::load(const CardImage& image, std::unique_ptr<Personality> personality, std::string& error)
{
    if (!personality) {
        error = "no personality";
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // The old session refers to the old image and personality, so it goes first; the new one is
    // made only once both are in place.
    session_.reset();
    image_ = std::make_unique<CardImage>(image);
    personality_ = std::move(personality);
    startSession();
    present_ = true;
    powered_ = false;
    waiting_.clear();
    return true;
}

void Card::startSession()
{
    const Protocol protocol = image_->protocol.value_or(personality_->defaultProtocol());
    const std::uint8_t sizeTag = image_->fileSizeTag.value_or(personality_->fileSizeTag());
    session_ = std::make_unique<CardSession>(*image_, *personality_, protocol, sizeTag);
    // A layer set earlier, even before a card was loaded, carries over to each new session.
    if (pendingSm_)
        session_->setSecureMessaging(pendingSm_);
}

// The session object survives power cycles, so selection, verified PINs and chosen keys have to be
// cleared here; changes in the image, such as used-up PIN tries, stay.
void Card::endSession(bool poweredAfter)
{
    powered_ = poweredAfter;
    waiting_.clear();
    if (session_) {
        session_->clearSecurityState();
        if (session_->secureMessaging())
            session_->secureMessaging()->endSession();
    }
}

void Card::unload()
{
    std::lock_guard<std::mutex> guard(lock_);
    session_.reset();
    personality_.reset();
    image_.reset();
    present_ = false;
    powered_ = false;
    waiting_.clear();
}

bool Card::hasImage() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return image_ != nullptr;
}

CardImage Card::image() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return image_ ? *image_ : CardImage{};
}

void Card::insert()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (image_)
        present_ = true;
}

void Card::remove()
{
    std::lock_guard<std::mutex> guard(lock_);
    present_ = false;
    endSession(false);
}

bool Card::present() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return present_;
}

bool Card::powerOn(Bytes& atr)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!image_ || !present_)
        return false;
    // Clearing comes before onReset, so whatever the personality sets up in the session there is
    // kept.
    endSession(true);
    personality_->onReset(*session_);
    atr = image_->atr.empty() ? personality_->atr(session_->protocol()) : image_->atr;
    return true;
}

bool Card::reset(Bytes& atr) { return powerOn(atr); }

void Card::powerOff()
{
    std::lock_guard<std::mutex> guard(lock_);
    endSession(false);
}

bool Card::powered() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return powered_;
}

Bytes Card::atr() const
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!image_)
        return {};
    return image_->atr.empty() ? personality_->atr(session_->protocol()) : image_->atr;
}

Protocol Card::protocol() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return session_ ? session_->protocol() : Protocol::T1;
}

// Faults are tried in the order they were armed; the first one due wins, and those behind it do
// not count the command. With nth 3 and times 2 a fault passes two matching commands, fires on the
// third and fourth, then is skipped; times 0 never runs out. The pointer leads into faults_, so it
// needs the lock.
const Fault* Card::pickFault(const Bytes& command)
{
    for (ArmedFault& armed : faults_) {
        const Fault& f = armed.fault;
        if (f.times != 0 && armed.used >= f.times)
            continue;
        if (!f.matches(command))
            continue;
        ++armed.seen;
        if (f.nth && armed.seen < *f.nth)
            continue;
        ++armed.used;
        return &armed.fault;
    }
    return nullptr;
}

Card::Result Card::transmit(const Bytes& command, Bytes& answer)
{
    std::lock_guard<std::mutex> guard(lock_);
    answer.clear();
    if (!image_ || !present_)
        return Result::NoCard;
    if (!powered_)
        return Result::NotPowered;
    LogEntry entry;
    entry.command = command;
    // Reached only with a present, powered card, so calls turned away above neither use up a fault
    // nor enter the log.
    const Fault* fault = pickFault(command);
    const auto pull = [&] {
        present_ = false;
        endSession(false);
        entry.faulted = true;
        entry.removed = true;
        if (logging_)
            log_.push_back(std::move(entry));
        return Result::Removed;
    };
    if (fault && fault->kind == Fault::Kind::Remove)
        return pull();
    const Bytes real = exchange(command, entry);
    // Carried out (the image holds its effect), then the card leaves before it answers.
    if (fault && fault->kind == Fault::Kind::RemoveAfter)
        return pull();
    // A fault here alters only what the client sees; the card has already processed the command.
    answer = fault ? fault->apply(real) : real;
    entry.answer = answer;
    entry.faulted = fault != nullptr;
    if (logging_)
        log_.push_back(std::move(entry));
    return Result::Ok;
}

Bytes Card::exchange(const Bytes& command, LogEntry& entry)
{
    Apdu wire;
    std::string reason;
    if (!Apdu::parse(command, wire, reason)) {
        waiting_.clear();
        return Response(sw::wrongLength).encode();
    }
    // Served ahead of the messaging layer: the waiting bytes belong to an answer already wrapped,
    // so its counter must not move. Only classes 00 to 03 count, and with nothing waiting the
    // command is dispatched like any other.
    if (wire.ins == 0xC0 && (wire.cla & 0xFC) == 0 && !waiting_.empty())
        return serveGetResponse(wire);
    waiting_.clear();

    // Held by its own pointer, so the layer that unwrapped the command also wraps the answer, even
    // if the command replaces the session's layer.
    const std::shared_ptr<SecureMessaging> sm = session_->secureMessaging();
    Bytes plain = command;
    Response response;
    bool dispatched = true;
    if (sm) {
        Response early;
        if (!sm->unwrapCommand(*session_, command, plain, early)) {
            response = early;
            dispatched = false;
        } else if (plain != command) {
            entry.plainCommand = plain;
        }
    }
    if (dispatched) {
        Apdu apdu;
        if (!Apdu::parse(plain, apdu, reason)) {
            response = Response(sw::wrongLength);
        } else {
            std::optional<Response> own = personality_->handle(*session_, apdu);
            response = own ? std::move(*own) : iso::process(*session_, apdu);
        }
        if (sm) {
            if (!entry.plainCommand.empty())
                entry.plainAnswer = response.encode();
            response = sm->wrapResponse(*session_, command, plain, response);
        }
    }
    // The outer command decides here, since its case and Le are what the terminal sent.
    return deliver(wire, response);
}

// The transport rules of the protocol for an answer to the command as it arrived.
Bytes Card::deliver(const Apdu& wire, const Response& response)
{
    if (response.data.empty())
        return response.encode();
    const bool t0 = session_->protocol() == Protocol::T0;
    const int isoCase = wire.isoCase();
    if (t0) {
        // T=0 carries response data only in case 2; otherwise 61 xx announces it.
        if (isoCase != 2 && carriesData(response)) {
            // 300 bytes give 61 00; GET RESPONSE for 256 then returns 256 bytes and 61 2C, and one
            // for the last 44 ends with 90 00.
            waiting_ = response.data;
            return {0x61, lengthByte(waiting_.size())};
        }
        // Nothing is kept, as the terminal repeats the command with the length given: 20 bytes
        // against Le 16 give 6C 14.
        if (isoCase == 2 && response.data.size() > wire.ne)
            return {0x6C, lengthByte(response.data.size())};
        return response.encode();
    }
    if (!wire.hasLe)  // no data expected: none sent, unless the card sends it anyway
        return response.dataWithoutLe ? response.encode() : Response(response.sw).encode();
    // 300 bytes against Ne 256 send 256 with 61 2C, and 44 wait.
    if (response.data.size() > wire.ne && carriesData(response)) {
        Bytes out(response.data.begin(), response.data.begin() + static_cast<std::ptrdiff_t>(wire.ne));
        waiting_.assign(response.data.begin() + static_cast<std::ptrdiff_t>(wire.ne), response.data.end());
        out.push_back(0x61);
        out.push_back(lengthByte(waiting_.size()));
        return out;
    }
    return response.encode();
}

Bytes Card::serveGetResponse(const Apdu& wire)
{
    if (wire.p1 != 0 || wire.p2 != 0 || !wire.data.empty())
        return Response(sw::wrongP1P2).encode();
    const std::size_t ne = wire.hasLe ? wire.ne : 256;
    const bool t0 = session_->protocol() == Protocol::T0;
    // T=0 wants the exact length, and the data stays for the repeat: 20 bytes waiting and 256
    // asked give 6C 14. T=1 sends what there is.
    if (ne > waiting_.size() && t0 && !(ne == 256 && waiting_.size() >= 256))
        return {0x6C, lengthByte(waiting_.size())};
    const std::size_t n = std::min(ne, waiting_.size());
    Bytes out(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n));
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n));
    if (waiting_.empty()) {
        out.push_back(0x90);
        out.push_back(0x00);
    } else {
        out.push_back(0x61);
        out.push_back(lengthByte(waiting_.size()));
    }
    return out;
}

std::vector<LogEntry> Card::log() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return log_;
}

void Card::clearLog()
{
    std::lock_guard<std::mutex> guard(lock_);
    log_.clear();
}

void Card::setLogging(bool on)
{
    std::lock_guard<std::mutex> guard(lock_);
    logging_ = on;
}

void Card::addFault(const Fault& fault)
{
    std::lock_guard<std::mutex> guard(lock_);
    faults_.push_back({fault, 0, 0});
}

bool Card::addFault(const std::string& spec, std::string& error)
{
    Fault fault;
    if (!Fault::parse(spec, fault, error))
        return false;
    // This overload takes the lock itself, so it must not be held here.
    addFault(fault);
    return true;
}

void Card::clearFaults()
{
    std::lock_guard<std::mutex> guard(lock_);
    faults_.clear();
}

void Card::setSecureMessaging(std::shared_ptr<SecureMessaging> layer)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Kept beside the session's pointer for cards loaded later; null takes the layer away.
    pendingSm_ = layer;
    if (session_)
        session_->setSecureMessaging(std::move(layer));
}

// Calling the card's public methods from `work` would deadlock, and the session reference must not
// be kept past the next load or unload.
bool Card::withSession(const std::function<void(CardSession&)>& work)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!session_)
        return false;
    work(*session_);
    return true;
}

}  // namespace sim
