/*
 * Supplies the default behaviour that personalities inherit and a process-wide, mutex-guarded
 * table from names to the factories that build them. Registrar objects fill the table during
 * static initialisation; create() later looks a name up and runs its factory on the card image.
 * The default handle() declines the command, which leaves it to the ISO core.
 */
#include "sim/card/Personality.h"

#include "sim/card/CardSession.h"
#include "sim/card/IsoCore.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace sim {

Bytes Personality::atr(Protocol protocol) const
{
    static const Bytes historical{'P', 'A', 'L', 'V', 'O', 'R', 'I', 'N'};
    Bytes out{0x3B};
    if (protocol == Protocol::T0) {
        // T0: no interface bytes, T=0 by default, no TCK.
        out.push_back(static_cast<std::uint8_t>(historical.size()));
        out.insert(out.end(), historical.begin(), historical.end());
        return out;
    }
    // T0 with TD1 only; TD1 offers T=1 alone; TCK over T0 … the last historical byte.
    out.push_back(static_cast<std::uint8_t>(0x80 | historical.size()));
    out.push_back(0x01);
    out.insert(out.end(), historical.begin(), historical.end());
    // TCK makes the XOR of T0 through TCK zero, so the loop skips TS at index 0. Here T0 is 88 and
    // TCK comes out as 98.
    std::uint8_t tck = 0;
    for (std::size_t i = 1; i < out.size(); ++i)
        tck ^= out[i];
    out.push_back(tck);
    return out;
}

Bytes Personality::fci(const CardSession& session, const FileNode& file) const
{
    return iso::standardFci(file, session.fileSizeTag());
}

Response Personality::pinStatus(const CardSession&, const PinObject& pin, bool verified) const
{
    if (verified)
        return Response(sw::ok);
    if (pin.tries <= 0)
        return Response(sw::blocked);
    // The count has to fit the low nibble: 3 tries give 63C3, while 16 without the cap would give
    // 63D0.
    return Response(static_cast<std::uint16_t>(0x63C0 | std::min(pin.tries, 15)));
}

std::optional<Response> Personality::handle(CardSession&, const Apdu&) { return std::nullopt; }

namespace {

struct Registry {
    std::mutex lock;
    std::map<std::string, PersonalityRegistry::Factory> factories;
};

Registry& registry()
{
    // Built on the first call, so registrars in other source files can use it before this file's
    // own statics are set up.
    static Registry r;
    return r;
}

// The generic ISO 7816-4 card: the core as it is.
class GenericPersonality : public Personality {
public:
    explicit GenericPersonality(const CardImage&) {}
};

}  // namespace

void PersonalityRegistry::add(const std::string& name, Factory factory)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // A name added again replaces the earlier factory.
    r.factories[name] = std::move(factory);
}

std::unique_ptr<Personality> PersonalityRegistry::create(const std::string& name, const CardImage& image)
{
    Factory factory;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.factories.find(name);
        if (it == r.factories.end())
            return nullptr;
        // Copied so that the factory runs after the lock is released and may call the registry
        // itself.
        factory = it->second;
    }
    return factory(image);
}

std::vector<std::string> PersonalityRegistry::names()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    std::vector<std::string> out;
    for (const auto& entry : r.factories)
        out.push_back(entry.first);
    return out;
}

SIM_REGISTER_PERSONALITY(generic, "generic", GenericPersonality);

}  // namespace sim
