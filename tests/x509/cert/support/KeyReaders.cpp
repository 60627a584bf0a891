/*
 * Offers the same bytes to several independent readers: first as the text of a validity limit,
 * then, if they parse as ASN.1, as a validity period, an EC key and an RSA key. Input that a
 * reader refuses is no failure; what counts is that accepted data agrees with itself. Unlike a
 * check that stops at the first fault, each reader runs in its own guard and the failures are
 * collected in one string.
 */
#include "support/KeyReaders.h"

#include "asn1/ASN1Object.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/text/Time.h"
#include "x509/cert/SubjectPublicKeyInfo.h"
#include "x509/cert/Validity.h"
#include "x509/store/TimeItem.h"

#include <exception>
#include <functional>

namespace {

// An exception replaces whatever the reader had noted, and later readers still run. Each failure
// is added as "name: text; ".
void run(const char* what, const std::function<void(std::string&)>& reader, std::string& failures)
{
    std::string failure;
    try {
        reader(failure);
    } catch (const std::exception& e) {
        failure = std::string("exception ") + e.what();
    } catch (...) {
        failure = "unknown exception";
    }
    if (!failure.empty())
        failures += std::string(what) + ": " + failure + "; ";
}

// Tries an empty time and both limits themselves. Position 0 means inside the period and is
// allowed only when both limits are readable.
void checkLimits(const Validity& validity, std::string& failure)
{
    validity.getRemainingHours();
    for (const std::string& time : {std::string(), validity.notBefore, validity.notAfter}) {
        const int position = certStatusProofcompareTimes(time, validity.notBefore, validity.notAfter);
        if (position < -1 || position > 1)
            failure = "position " + std::to_string(position);
        if (position == 0 && !(isValidityTimeText(validity.notBefore) && isValidityTimeText(validity.notAfter)))
            failure = "inside a period with an unreadable limit";
    }
}

} // namespace

std::string exerciseKeyReaders(const ByteBuffer& der)
{
    CTX_SCOPE("exerciseKeyReaders");
    std::string failures;

    // Built with an explicit length, so zero bytes within the input stay part of the text.
    const std::string text(reinterpret_cast<const char*>(der.data()), static_cast<std::size_t>(der.size()));
    run("limit text", [&](std::string& failure) {
        const bool wellFormed = isValidityTimeText(text);
        Time time;
        if (readValidityTime(ctx, text, time) != wellFormed)
            failure = "readValidityTime disagrees with isValidityTimeText";
        // Limits belong to their period: a well-formed time compared with itself as start and end
        // gives 0, an unreadable one -1.
        if (certStatusProofcompareTimes(text, text, text) != (wellFormed ? 0 : -1))
            failure = "a time against its own period";
    }, failures);

    ASN1Object node;
    if (!node.parse(der))
        return failures;

    run("Validity::parse", [&](std::string& failure) {
        Validity validity;
        if (validity.parse(ctx, node))
            checkLimits(validity, failure);
    }, failures);

    run("ECDSAPublicKey::initializeBy", [&](std::string& failure) {
        ECDSAPublicKey key;
        if (!key.initializeBy(node))
            return;
        if (key.getCurveName().isEmpty() || key.keySize < 0 || key.publicKeyInfo.isEmpty())
            failure = "key read without curve, size or octets";
        SubjectPublicKeyInfo info;
        if (info.setEC(AlgorithmIdentifier(), key) != info.getKeySize())
            failure = "key size differs in the key record";
    }, failures);

    run("RSAPublicKey::init", [&](std::string& failure) {
        // The shape is tested before the children are used, as init receives bare content bytes
        // without tag or length.
        if (!node.isSequence() || node.childCount() != 2 || !node[0]->isInteger() || !node[1]->isInteger())
            return;
        RSAPublicKey key;
        key.init(node[0]->contentBytes(), node[1]->contentBytes(), RSAPublicKey::RSA_ENCRYPTION);
        SubjectPublicKeyInfo info;
        info.setRSA(AlgorithmIdentifier(), key);
        // The size text counts whole bytes: 2048 bits must read "256", and 1023 bits "127",
        // because the division drops the remainder.
        if (std::to_string(info.getKeySize() / 8) != key.keySizeText)
            failure = "size text " + key.keySizeText + " against " + std::to_string(info.getKeySize()) + " bits";
    }, failures);
    return failures;
}
