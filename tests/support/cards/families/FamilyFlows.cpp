/*
 * Keeps a process-wide table of named card sessions and runs one of them against the card in a
 * slot. A run recognises the card, puts the first recognised type through the common operations
 * and then hands the series to the flow's own steps. The series caches the card objects it creates
 * and collects implausible results as text instead of stopping. The encode and decode functions
 * turn a flow name and a list of card answers into one byte string and back.
 */
#include "support/cards/families/FamilyFlows.h"

#include "cards/model/DefSmardCardWithSignMod.h"
#include "support/cards/families/FamilyTestKeys.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace {

std::mutex& flowLock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::string, FamilyFlow>& flowTable()
{
    // A function-local static is built on first use, so a registration from another source file
    // works during static initialisation, whatever order those files are initialised in.
    static std::map<std::string, FamilyFlow> flows;
    return flows;
}

std::string hexId(DWORD id)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.8X", static_cast<unsigned>(id));
    return text;
}

} // namespace

FamilySeries::FamilySeries(const FamilyRegistry& registry, HWSlotHandler* handler, int slotId)
    : registry(registry), handler(handler), slotId(slotId), recogniser(registry, handler)
{
}

FamilySeries::~FamilySeries() = default;

const Recognition& FamilySeries::recognise()
{
    recogniser.recognise(slotId, found);
    // Recognition may succeed and still be inconsistent, so each accepted type is checked here
    // before a card object is made for it.
    for (const RecognisedType& type : found.types) {
        if (!registry.hasCardClass(type.entry.cardId))
            violation("card id " + hexId(type.entry.cardId) + " has no card class");
        if (!type.mod.useAble)
            violation("card id " + hexId(type.entry.cardId) + " accepted with an unusable module");
    }
    return found;
}

AllCards* FamilySeries::card(std::size_t index)
{
    if (index >= found.types.size())
        return nullptr;
    // Cards are cached by their index in found.types, and recognise() does not empty this cache,
    // so recognition belongs before the first card() call. A null from createCard is cached too.
    auto it = cards.find(index);
    if (it == cards.end())
        it = cards.emplace(index, registry.createCard(handler, slotId, found.types[index].entry)).first;
    return it->second.get();
}

AllCards* FamilySeries::cardWithId(DWORD cardId)
{
    for (std::size_t i = 0; i < found.types.size(); ++i)
        if (found.types[i].entry.cardId == cardId)
            return card(i);
    return nullptr;
}

AllCards* FamilySeries::cardOf(const CardTypeEntry& entry, const SignMod* scanned)
{
    std::unique_ptr<AllCards> created = registry.createCard(handler, slotId, entry, scanned);
    if (created == nullptr)
        return nullptr;
    // Moving the unique_ptr leaves the card object where it is, so pointers returned earlier stay
    // valid when the vector grows.
    unlisted.push_back(std::move(created));
    return unlisted.back().get();
}

void FamilySeries::runCommon(std::size_t index)
{
    runCommonOn(card(index));
}

void FamilySeries::runCommonOn(AllCards* target)
{
    if (target == nullptr)
        return;
    ByteBuffer uid;
    if (target->readUID(uid) && uid.isEmpty())
        violation("readUID: success without a UID");
    // The start value 7 exposes a failure that leaves the output untouched: a failed getFbz has to
    // set -1, so a remaining 7 is noted. On success anything from -1 upwards passes.
    int remaining = 7;
    const bool counted = target->getFbz(remaining);
    // A success with -1 is "not known": the CardOS 4.3 family reads no retry counter.
    if (counted ? remaining < -1 : remaining != -1)
        violation("getFbz: " + std::string(counted ? "success" : "failure") + " with " + std::to_string(remaining));
    ByteBuffer modulus;
    ByteBuffer exponent;
    if (target->readPublicRsaKey(modulus, exponent) && (modulus.isEmpty() || exponent.isEmpty()))
        violation("readPublicRsaKey: success without a key");
    ByteBuffer certificate;
    const bool read = target->readSignCert(certificate);
    if (read && certificate.isEmpty() && !emptyCertificateAllowed)
        violation("readSignCert: success without a certificate");
    SignMod module;
    const bool haveModule = target->getSignMod(module);
    // Recorded for failed reads as well, so there is one entry per non-null target. The file id is
    // joined high byte first: C0 and 00 give 0xC000, and 0 stands for a card without a module.
    certificates.push_back({read, certificate,
                            haveModule ? std::uint16_t(module.efSignCert[0] << 8 | module.efSignCert[1]) : std::uint16_t(0)});
    // Only a card derived from the generic signature class can run modSign, and it needs the
    // module just fetched; other cards skip the signature without a violation.
    auto* signer = dynamic_cast<DefSmardCardWithSignMod*>(target);
    if (signer != nullptr && haveModule) {
        ByteBuffer signature;
        if (signer->modSign(module, familySha1DigestInfo(), signature) && signature.isEmpty())
            violation("modSign: success without a result");
    }
}

void FamilySeries::violation(const std::string& what)
{
    noted.push_back(what);
}

bool registerFamilyFlow(FamilyFlow flow)
{
    std::lock_guard<std::mutex> guard(flowLock());
    // The name is copied out first, so the key does not depend on a flow that is being moved from.
    const std::string name = flow.name;
    // emplace leaves an existing entry alone and reports false, so the first flow of a name stays.
    return flowTable().emplace(name, std::move(flow)).second;
}

std::vector<const FamilyFlow*> familyFlows()
{
    std::lock_guard<std::mutex> guard(flowLock());
    std::vector<const FamilyFlow*> flows;
    // The pointers outlive the lock because map nodes do not move on insertion and nothing here
    // erases a flow.
    for (const auto& entry : flowTable())
        flows.push_back(&entry.second);
    return flows;
}

const FamilyFlow* findFamilyFlow(const std::string& name)
{
    std::lock_guard<std::mutex> guard(flowLock());
    const auto it = flowTable().find(name);
    return it == flowTable().end() ? nullptr : &it->second;
}

void runFamilyFlow(const FamilyFlow& flow, FamilySeries& series)
{
    // This has to be set before runCommon, which consults it when it judges an empty certificate.
    series.allowEmptyCertificate(flow.certificateMayBeEmpty);
    series.recognise();
    if (!series.recognition().types.empty())
        series.runCommon(0);
    // The steps also run when nothing was recognised, so they must cope with card() returning
    // null.
    if (flow.steps)
        flow.steps(series);
}

std::vector<unsigned char> encodeFamilyAnswers(const std::string& flowName,
                                               const std::vector<std::vector<unsigned char>>& answers)
{
    std::vector<unsigned char> out(flowName.begin(), flowName.end());
    out.push_back('\n');
    for (const std::vector<unsigned char>& answer : answers) {
        // The length field has two bytes, so a longer answer is cut to 65535 bytes. An answer of
        // 300 bytes is written as 01 2C followed by its data.
        const std::size_t length = std::min<std::size_t>(answer.size(), 0xFFFF);
        out.push_back(static_cast<unsigned char>(length >> 8));
        out.push_back(static_cast<unsigned char>(length));
        out.insert(out.end(), answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(length));
    }
    return out;
}

bool decodeFamilyAnswers(const unsigned char* data, std::size_t size, std::string& flowName,
                         std::vector<std::vector<unsigned char>>& answers)
{
    const unsigned char* end = data + size;
    const unsigned char* newline = std::find(data, end, '\n');
    // Without a line feed both outputs keep their former contents. The first line feed ends the
    // name, so a flow name must not contain one.
    if (newline == end)
        return false;
    flowName.assign(data, newline);
    answers.clear();
    // At least two bytes are needed for a length, so a single leftover byte is ignored.
    for (const unsigned char* next = newline + 1; end - next >= 2;) {
        std::size_t length = std::size_t(next[0]) << 8 | next[1];
        next += 2;
        // Clamping keeps the read inside the input: a length of 16 with 3 bytes left yields a
        // 3-byte answer and ends the loop.
        length = std::min<std::size_t>(length, std::size_t(end - next));
        answers.emplace_back(next, next + length);
        next += length;
    }
    return true;
}
