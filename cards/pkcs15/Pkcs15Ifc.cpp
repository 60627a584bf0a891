/*
 * Joins the private keys, certificates and PINs of a reader into triples, and flattens the
 * complete ones into records for signing. query fetches the three sets through the reader and
 * matches them by identifier; getSignData then walks the triples and appends one record for each
 * that has all three parts. Called before query, getSignData finds no triples and returns true
 * without a record. dump writes the results to the card trace.
 */
#include "cards/pkcs15/Pkcs15Ifc.h"

#include "cards/pkcs15/ObjectValue.h"
#include "cards/pkcs15/Pkcs15Asn1.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/core/UniString.h"
#include "foundation/threads/CwlThInvocation.h"

Pkcs15Ifc::~Pkcs15Ifc() = default;

namespace {

using namespace Pkcs15;

std::string labelText(const CommonObjectAttributes& attributes)
{
    return attributes.label ? attributes.label->text.getAnsiString() : std::string();
}

bool sameIdentifier(const RP<Identifier>& keyAuthId, const Identifier& pinAuthId)
{
    // The null test guards the comparison. A key without an authentication identifier matches no
    // PIN here; query treats that case separately.
    return keyAuthId && *keyAuthId == pinAuthId;
}

// A hex dump of the bytes as one card-trace message (lines ended by CR LF).
void traceHexDump(CwlInvocation* scope, const ByteBuffer& bytes, bool withText)
{
    UniString dump;
    dump.setHexDump(bytes.data(), bytes.size(), withText);
    // The dump is passed as an argument, not as the format, because its text column may contain
    // percent signs.
    traceMessage(scope, "%s", dump.c_str());
}

// "<name>:" and the hex dump of the bytes, or "<name>: absent".
template <class T>
void traceBytesOrAbsent(CwlInvocation* scope, const char* name, const char* present, const RP<T>& value,
                        const ByteBuffer& bytes)
{
    if (!value) {
        traceMessage(scope, "%s: absent", name);
        return;
    }
    traceMessage(scope, "%s%s", name, present);
    traceHexDump(scope, bytes, false);
}

// Writes one record field by field. It does not test the scope itself; dump has done so before
// calling it.
void dumpSignData(CwlInvocation* scope, const Pkcs15Ifc::SignData& data)
{
    traceMessage(scope, "keyId:");
    traceHexDump(scope, data.keyId, true);
    traceMessage(scope, "keyLabel: %s", data.keyLabel.c_str());
    // The bytes argument is evaluated before the call, so an empty reference must be caught here
    // as well as in the helper.
    traceBytesOrAbsent(scope, "keyReference", ":", data.keyReference,
                       data.keyReference ? data.keyReference->bytes : ByteBuffer());
    if (data.keyUsage)
        data.keyUsage->dump(scope);
    else
        traceMessage(scope, "keyUsage: absent");
    traceMessage(scope, "keyModulusLength: %i", data.keyModulusLength);
    traceBytesOrAbsent(scope, "signCert", ": present", data.signCert,
                       data.signCert ? data.signCert->bytes : ByteBuffer());
    traceBytesOrAbsent(scope, "keyPath", ": present", data.keyPath,
                       data.keyPath ? data.keyPath->bytes : ByteBuffer());
    traceMessage(scope, "pinLabel: %s", data.pinLabel.c_str());
    traceMessage(scope, "pinType(%s)", data.pinType.c_str());
    if (data.pinFlags)
        data.pinFlags->dump(scope);
    else
        traceMessage(scope, "pinFlags: absent");
    traceBytesOrAbsent(scope, "pinReference", ":", data.pinReference,
                       data.pinReference ? data.pinReference->bytes : ByteBuffer());
    traceMessage(scope, "pinMinLength: %i", data.pinMinLength);
    if (data.pinMaxLength)
        traceMessage(scope, "pinMaxLength: %i", data.pinMaxLength->value);
    else
        traceMessage(scope, "pinMaxLength: absent");
    traceMessage(scope, "pinStoredLength: %i", data.pinStoredLength);
}

}  // namespace

bool Pkcs15Ifc::SignTripel::query(bool singlePinRule)
{
    CTX_SCOPE("Pkcs15Ifc::SignTripel::query");
    RP<PrivateKeySet> keys;
    RP<CertificateSet> certs;
    RP<AuthObjectSet> pins;
    // The first set that cannot be read ends the query, before any triple has been added.
    if (!reader->enumPrivateKeys(keys) || !reader->enumCertificates(certs) || !reader->enumAuthObjects(pins))
        return false;
    // Reading can succeed and still leave a set empty. These tests record an error for that case
    // and keep the loops below from using a null set.
    if (!certs) {
        ctxError(ctx, "no certs");
        return false;
    }
    if (!pins) {
        ctxError(ctx, "no authObjs");
        return false;
    }
    if (!keys) {
        ctxError(ctx, "no privateKeys");
        return false;
    }

    for (const auto& key : keys->objects)
        triples.push_back({key, nullptr, nullptr});

    for (const auto& cert : certs->objects) {
        for (Tripel& tripel : triples) {
            // The search stops at the first key with this identifier. With keys 01, 01, 02 and a
            // certificate 01, only the first triple gets it, and the second remains without. A
            // later certificate with the same identifier replaces the earlier one in that triple.
            if (tripel.key && tripel.key->classAttributes.iD == cert->classAttributes.iD) {
                tripel.cert = cert;
                break;
            }
        }
    }

    // Counts the PINs of the whole application, not those still unassigned. With two PINs the
    // single-PIN rule has no effect, and a key without an authentication identifier gets none.
    const bool onePin = pins->objects.size() == 1;
    for (const auto& pin : pins->objects) {
        const Identifier& authId = pin->classAttributes.authId;
        ctxPrintf(ctx, "Comparing with pin:");
        traceHexDump(ctx, authId.bytes);
        for (Tripel& tripel : triples) {
            if (!tripel.key)
                continue;
            const RP<Identifier>& keyAuthId = tripel.key->commonObjectAttributes.authId;
            // The fallback applies only to a key that names no authentication identifier. One that
            // names a different identifier is not given the PIN, even if it is the only one.
            if (sameIdentifier(keyAuthId, authId) || (!keyAuthId && singlePinRule && onePin)) {
                tripel.pin = pin;
                break;
            }
        }
    }
    return true;
}

bool Pkcs15Ifc::SignTripel::getSignData()
{
    CTX_SCOPE("Pkcs15Ifc::SignTripel::getSignData");
    for (const Tripel& tripel : triples) {
        if (!tripel.key) {
            ctxPrintf(ctx, "incomplete tripel (missing key)");
            continue;
        }
        if (!tripel.cert) {
            ctxPrintf(ctx, "incomplete tripel (missing cert)");
            continue;
        }
        if (!tripel.pin) {
            ctxPrintf(ctx, "incomplete tripel (missing pin)");
            continue;
        }
        const PrivateRSAKeyObject& key = *tripel.key;
        const PinAttributes& pin = tripel.pin->typeAttributes;

        // Created anew for each triple, so an optional field that is absent cannot keep the value
        // of the previous key.
        SignData data;
        data.keyLabel = labelText(key.commonObjectAttributes);
        data.keyId = key.classAttributes.iD.bytes;
        data.keyReference = key.classAttributes.keyReference;
        data.keyUsage = key.classAttributes.usage;
        data.keyPath = key.typeAttributes.path;
        data.keyModulusLength = key.typeAttributes.modulusLength;
        RP<ReferencedValue<Certificate>> reference;
        // The record needs the path of the certificate, so its value has to be a reference that
        // yields one. The return comes before push_back, so no partly filled record is stored.
        if (!tripel.cert->typeAttributes.value.getReference(ctx, reference) || !reference->getPath(ctx, data.signCert))
            return false;
        data.pinLabel = labelText(tripel.pin->commonObjectAttributes);
        data.pinType = pin.pinType.name();
        data.pinFlags = pin.pinFlags;
        data.pinReference = pin.pinReference;
        data.pinMinLength = pin.minLength;
        data.pinMaxLength = pin.maxLength;
        data.pinStoredLength = pin.storedLength;
        // The source objects stay attached, so a user of the record can still reach attributes
        // that were not copied out.
        data.cert = tripel.cert;
        data.pin = tripel.pin;
        data.key = tripel.key;
        signData.push_back(data);
    }
    return true;
}

void Pkcs15Ifc::SignTripel::dump(CwlInvocation* scope) const
{
    if (scope == nullptr || !scope->isActive())
        return;
    traceMessage(scope, "triples: %i   signData: %i", static_cast<int>(triples.size()),
                 static_cast<int>(signData.size()));
    for (std::size_t i = 0; i < signData.size(); ++i) {
        // The index is padded to two digits, so the first record is headed "signData 00".
        traceMessage(scope, "signData %2.2i ------------------------", static_cast<int>(i));
        dumpSignData(scope, signData[i]);
        traceMessage(scope, "signData    ------------------------");
    }
}
