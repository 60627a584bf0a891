/*
 * Carries a signature through three commands that must come in order: the template chooses key and
 * hash code, the next command stores a hash of that code's length, and the last one puts the
 * prefix in front of it and lets the core sign. The chosen code and the stored hash are kept
 * between commands; requests it does not recognise return nothing.
 */
#include "sim/card/personalities/HashThenSign.h"

#include "sim/card/CardSession.h"
#include "sim/card/IsoCore.h"

namespace sim {

HashThenSign::HashThenSign(std::vector<Hash> hashes) : hashes_(std::move(hashes)) {}

std::optional<Response> HashThenSign::handle(CardSession& session, const Apdu& command)
{
    if ((command.cla & 0xFC) != 0)
        return std::nullopt;
    if (command.ins == 0x22 && command.p1p2() == 0x81B6)
        return signatureTemplate(session, command);
    if (command.ins == 0x2A && command.p1p2() == 0x9081)
        return takeHash(command);
    if (command.ins == 0x2A && command.p1p2() == 0x9E9A)
        return signHash(session, command);
    if (command.ins == 0x88 && command.p1p2() == 0x1000) {
        Apdu changed = command;
        changed.p1 = 0x00;
        return iso::internalAuthenticate(session, changed);
    }
    return std::nullopt;
}

void HashThenSign::forget()
{
    hash_ = nullptr;
    hashValue_.clear();
}

// The result points into hashes_ and hash_ keeps it, so the list must not change while a code is
// chosen.
const HashThenSign::Hash* HashThenSign::hashOfCode(std::uint8_t code) const
{
    for (const Hash& hash : hashes_)
        if (hash.code == code)
            return &hash;
    return nullptr;
}

// The key is the core's; the hash code is kept for the signature.
Response HashThenSign::signatureTemplate(CardSession& session, const Apdu& command)
{
    // Forgetting first means a refused template leaves neither an earlier code nor its hash
    // usable.
    forget();
    Bytes code;
    if (!iso::simpleTlvValue(command.data, 0x80, code) || code.size() != 1 || hashOfCode(code[0]) == nullptr)
        return Response(sw::wrongData);
    // The code is kept only once the core has accepted the same command.
    Response answer = session.iso(command);
    if (answer.sw == sw::ok)
        hash_ = hashOfCode(code[0]);
    return answer;
}

Response HashThenSign::takeHash(const Apdu& command)
{
    if (hash_ == nullptr)
        return Response(sw::conditionsNotSatisfied);
    if (command.data.size() != hash_->length)
        return Response(sw::wrongLength);
    hashValue_ = command.data;
    return Response(sw::ok);
}

Response HashThenSign::signHash(CardSession& session, const Apdu& command)
{
    if (!command.data.empty())
        return Response(sw::wrongLength);
    if (hash_ == nullptr || hashValue_.empty())
        return Response(sw::conditionsNotSatisfied);
    Apdu digestInfo = command;
    digestInfo.data = concat({hex(hash_->prefix), hashValue_});
    // Cleared before the core runs, so a failed signature uses up the hash too; hash_ stays, and a
    // new hash can follow without another template.
    hashValue_.clear();
    return iso::performSecurityOperation(session, digestInfo);
}

}  // namespace sim
