// A card personality: the behaviour of one card operating system on top of the ISO core. It
// sees every command first and answers it or leaves it to the core; it chooses the ATR, the
// protocol, the FCI layout with its file-size tag and how PIN state is reported. A family adds
// one as a source file in sim/card/personalities/ that registers itself with
// SIM_REGISTER_PERSONALITY; images name it by that name.
#pragma once

#include "sim/card/Apdu.h"
#include "sim/card/CardImage.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class CardSession;

class Personality {
public:
    virtual ~Personality() = default;

    // The ATR for a protocol when the image gives none. The default is a generic ATR with
    // the historical bytes "PALVORIN" offering only that protocol.
    virtual Bytes atr(Protocol protocol) const;
    // The protocol when the image gives none.
    virtual Protocol defaultProtocol() const { return Protocol::T1; }
    // The tag of the file size in an EF's FCI when the image gives none.
    virtual std::uint8_t fileSizeTag() const { return 0x81; }
    // The FCI a SELECT with P2 00 or 04 returns. The default: 62 L { size tag, 82 file
    // descriptor, 83 file id, 84 DF name for DFs, the file's fciExtra }.
    virtual Bytes fci(const CardSession& session, const FileNode& file) const;
    // The answer to VERIFY without data. The default: 90 00 when verified, 69 83 when
    // blocked, else 63 Cx with the remaining tries.
    virtual Response pinStatus(const CardSession& session, const PinObject& pin, bool verified) const;
    // Every command first: an answer, or nothing to leave the command to the ISO core
    // (session.iso() runs the core from here, to change its answer).
    virtual std::optional<Response> handle(CardSession& session, const Apdu& command);
    // After a cold or warm reset, once the security state is cleared.
    virtual void onReset(CardSession&) {}
};

// Personalities by name. The core registers "generic"; every file in sim/card/personalities/
// registers its own when the simulator library is loaded.
class PersonalityRegistry {
public:
    using Factory = std::function<std::unique_ptr<Personality>(const CardImage&)>;
    static void add(const std::string& name, Factory factory);
    static std::unique_ptr<Personality> create(const std::string& name, const CardImage& image);
    static std::vector<std::string> names();
};

namespace detail {
struct PersonalityRegistrar {
    PersonalityRegistrar(const char* name, PersonalityRegistry::Factory factory)
    {
        PersonalityRegistry::add(name, std::move(factory));
    }
};
}  // namespace detail

// SIM_REGISTER_PERSONALITY(tcos30, "tcos30", Tcos30Personality) at namespace scope of the
// personality's own source file; the class takes `const CardImage&` in its constructor.
#define SIM_REGISTER_PERSONALITY(id, name, Class)                                               \
    static const ::sim::detail::PersonalityRegistrar simPersonalityRegistrar_##id(             \
        name, [](const ::sim::CardImage& image) -> std::unique_ptr<::sim::Personality> {       \
            return std::make_unique<Class>(image);                                             \
        })

}  // namespace sim
