#include "x509/extensions/Extensions.h"

#include "asn1/ASN1DecoderInterface.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/UniString.h"
#include "x509/cert/CertParser.h"
#include "x509/cert/Name.h"

#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace {

// The 29 slots in slot order.
constexpr auto SLOT_MEMBERS = std::make_tuple(
    &Extensions::keyUsage, &Extensions::extKeyUsage, &Extensions::subjectAltName, &Extensions::subjectAltNameSIGI,
    &Extensions::basicConstraints, &Extensions::certificatePolicies, &Extensions::issuerAltName,
    &Extensions::issuerAltNameSIGI, &Extensions::authorityKeyIdentifier, &Extensions::subjectKeyIdentifier,
    &Extensions::cRLDistributionPoints, &Extensions::policyMappings, &Extensions::policyConstraints,
    &Extensions::subjectDirectoryAttributes, &Extensions::nameConstraints, &Extensions::privateKeyUsagePeriod,
    &Extensions::authorityInfoAccess, &Extensions::liabilityLimitationFlag, &Extensions::dateOfCertGen,
    &Extensions::procuration, &Extensions::admission, &Extensions::monetaryLimit, &Extensions::declarationOfMajority,
    &Extensions::iCCSN, &Extensions::pKReference, &Extensions::restriction, &Extensions::qcStatement,
    &Extensions::validityModel, &Extensions::additionalInformation);

static_assert(std::tuple_size_v<decltype(SLOT_MEMBERS)> == Extensions::SLOT_COUNT);

// Calls f with the member pointer of every slot, in slot order.
template <class F>
void forEachSlot(F&& f)
{
    std::apply([&f](auto... member) { (f(member), ...); }, SLOT_MEMBERS);
}

template <class Slot>
using SlotClass = typename std::remove_reference_t<Slot>::element_type;

// What parse keeps for one entry.
struct EntryState {
    TraceContext* ctx;
    bool traced;
    bool consumed;
};

struct DispatchRow {
    std::string_view oid;  // compared by length first: most rows differ there
    const char* label;  // the trace text of a recognised entry; null for the alternative names
    void (*run)(Extensions& target, const ASN1Object& entry, const DispatchRow& row, EntryState& state);
};

// One row on an entry whose identifier text is the row's. The object is created only for a
// matching entry: one created for another entry would be deleted unused by the end of the row.
template <auto Member>
void runRow(Extensions& target, const ASN1Object& entry, const DispatchRow& row, EntryState& state)
{
    auto& slot = target.*Member;
    using T = SlotClass<decltype(slot)>;
    constexpr bool alternativeName = std::is_same_v<T, SubjectAltName> || std::is_same_v<T, SubjectAltNameSIGI>;
    // Whatever the decoding throws (BaseException, OtherNameError, a standard exception) ends
    // the row and drops the object; the entry may still be taken by a later row or listed.
    // The German reading is a view over the entry the general-names reading took, never a
    // reading instead of it: without that one (it failed, or its slot holds an earlier entry)
    // there is no view, and the entry stays unknown.
    if constexpr (std::is_same_v<T, SubjectAltName>) {
        if (!state.consumed)
            return;
    }
    try {
        if (!slot)
            slot = std::make_unique<T>();
        if (!slot->available) {
            if constexpr (alternativeName) {
                // Untraced, the German reading ends without throwing for the other forms (the
                // same outcome as its exception: the object is dropped).
                if constexpr (std::is_same_v<T, SubjectAltName>) {
                    if (state.traced)
                        slot->init(entry, std::string(row.oid));
                    else
                        slot->initIfGerman(entry, std::string(row.oid));
                } else {
                    slot->init(entry, std::string(row.oid));
                    state.consumed = slot->available;
                }
            } else {
                // A value the class does not decode is listed as unknown, never taken as an
                // absent or empty extension.
                slot->init(entry);
                state.consumed = slot->available;
                if (state.traced)
                    ctxPrintf(state.ctx, "parse %s %s", row.label, wstring2string(slot->extnID.name).c_str());
            }
        }
    } catch (...) {
        slot.reset();
    }
    if (slot && !slot->available)
        slot.reset();
}

// Tested in this order for every entry; a row never stops the later ones.
const DispatchRow DISPATCH[] = {
    {"2 5 29 15", "keyUsage", &runRow<&Extensions::keyUsage>},
    {"2 5 29 37", "extKeyUsage", &runRow<&Extensions::extKeyUsage>},
    {"2 5 29 19", "basicConstraints", &runRow<&Extensions::basicConstraints>},
    {"2 5 29 32", "certificatePolicies", &runRow<&Extensions::certificatePolicies>},
    {"2 5 29 14", "subjectKeyIdentifier", &runRow<&Extensions::subjectKeyIdentifier>},
    {"2 5 29 33", "policyMappings", &runRow<&Extensions::policyMappings>},
    {"2 5 29 36", "policyConstraints", &runRow<&Extensions::policyConstraints>},
    {"2 5 29 9", "subjectDirectoryAttributes", &runRow<&Extensions::subjectDirectoryAttributes>},
    {"2 5 29 31", "cRLDistributionPoints", &runRow<&Extensions::cRLDistributionPoints>},
    {"2 5 29 35", "authorityKeyIdentifier", &runRow<&Extensions::authorityKeyIdentifier>},
    {"2 5 29 30", "nameConstraints", &runRow<&Extensions::nameConstraints>},
    {"2 5 29 16", "privateKeyUsagePeriod", &runRow<&Extensions::privateKeyUsagePeriod>},
    {"1 3 6 1 5 5 7 1 1", "authorityInfoAccess", &runRow<&Extensions::authorityInfoAccess>},
    {"0 2 262 1 10 12", "liabilityLimitationFlag", &runRow<&Extensions::liabilityLimitationFlag>},
    {"0 2 262 1 10 12 0", "liabilityLimitationFlag", &runRow<&Extensions::liabilityLimitationFlag>},
    {"1 3 36 8 3 1", "dateOfCertGen", &runRow<&Extensions::dateOfCertGen>},
    {"1 3 36 8 3 2", "procuration", &runRow<&Extensions::procuration>},
    {"1 3 36 8 3 11", "admission", &runRow<&Extensions::admission>},
    {"1 3 36 8 3 3", "admission", &runRow<&Extensions::admission>},
    {"1 3 36 8 3 4", "monetaryLimit", &runRow<&Extensions::monetaryLimit>},
    {"1 3 36 8 3 5", "declarationOfMajority", &runRow<&Extensions::declarationOfMajority>},
    {"1 3 36 8 3 6", "iCCSN", &runRow<&Extensions::iCCSN>},
    {"1 3 36 8 3 7", "pKReference", &runRow<&Extensions::pKReference>},
    {"1 3 36 8 3 8", "restriction", &runRow<&Extensions::restriction>},
    {"1 3 6 1 5 5 7 1 3", "qcStatement", &runRow<&Extensions::qcStatement>},
    {"1 3 6 1 4 1 8301 3 5", "validityModel", &runRow<&Extensions::validityModel>},
    {"1 3 36 8 3 15", "additionalInformation", &runRow<&Extensions::additionalInformation>},
    // The general names first: the German reading only views what they read.
    {"2 5 29 17", nullptr, &runRow<&Extensions::subjectAltNameSIGI>},
    {"2 5 29 17", nullptr, &runRow<&Extensions::subjectAltName>},
    {"2 5 29 18", nullptr, &runRow<&Extensions::issuerAltNameSIGI>},
    {"2 5 29 18", nullptr, &runRow<&Extensions::issuerAltName>},
};

// The decoded text of the entry's identifier; false when it does not decode.
bool identifierText(const ExtensionFrame& frame, std::string& out)
{
    try {
        return decodedText(*frame.identifier, out);
    } catch (...) {
        return false;
    }
}

// Lists an entry that no row took. An entry that is no Extension (`frame` null) is listed as one
// that cannot be read and is critical, with its identifier where its first element is one in
// DER: an entry nobody can read may be any extension, and a certification path stops at it.
void listUnknown(Extensions& target, const EntryState& state, int index, const ASN1Object& entry,
                 const ExtensionFrame* frame, bool valueUnread)
{
    UnknownExtension record;
    record.entryUnread = frame == nullptr;
    record.valueUnread = valueUnread || record.entryUnread;
    record.critical = record.entryUnread;
    record.identifierUnread = true;
    try {
        const ASN1Object* identifier =
            frame != nullptr ? frame->identifier : (entry.childCount() > 0 ? entry[0u] : nullptr);
        if (identifier != nullptr && isDerObjectIdentifierNode(*identifier)) {
            record.oid.parse(state.ctx, *identifier, OidNameMap);
            record.identifierUnread = false;
        }
        // A flag that does not read as FALSE counts as critical.
        if (frame != nullptr && frame->flag != nullptr)
            record.critical = isMarkedCritical(*frame->flag);
        // The dump of the value element, or of the whole entry that has none.
        std::ostringstream dump;
        (frame != nullptr ? *frame->value : entry).traverseFull(dump, {});
        record.lines.push_back(dump.str());
        if (frame != nullptr)
            record.value.parse(frame->value->contentView());
    } catch (...) {
        // Whatever failed, the entry is listed: as one that cannot be read at all.
        record = UnknownExtension();
        record.identifierUnread = record.valueUnread = record.entryUnread = record.critical = true;
        record.lines.emplace_back();
    }
    if (state.traced) {
        ctxPrintf(state.ctx, "Parse unbekannte Extension [%i] %s", index, record.oid.oid.c_str());
        ctxPrintf(state.ctx, "                           %s", record.lines.front().c_str());
        ctxPrintf(state.ctx, "%s", record.entryUnread ? "keine Extension: nicht lesbar, kritisch" : "parsed");
    }
    target.unknownExtensions.push_back(std::move(record));
}

} // namespace

Extensions::Extensions() = default;

Extensions::Extensions(const Extensions& other) : Extensions()
{
    *this = other;
}

Extensions& Extensions::operator=(const Extensions& other)
{
    if (this == &other)
        return *this;
    forEachSlot([this, &other](auto member) {
        auto& mine = this->*member;
        const auto& theirs = other.*member;
        mine.reset();
        if (theirs)
            mine = std::make_unique<SlotClass<decltype(mine)>>(*theirs);
    });
    unknownExtensions = other.unknownExtensions;
    return *this;
}

Extensions::~Extensions()
{
    clear();
}

void Extensions::clear()
{
    forEachSlot([this](auto member) { (this->*member).reset(); });
}

const Extension* Extensions::slot(int index) const
{
    const Extension* found = nullptr;
    int i = 0;
    forEachSlot([this, index, &i, &found](auto member) {
        if (i++ == index)
            found = (this->*member).get();
    });
    return found;
}

bool Extensions::parse(TraceContext* caller, const ASN1Object& list)
{
    CTX_LIGHT_SCOPE(caller, "Extensions::parse");
    const bool traced = ctxIsTraced(ctx);
    if (!isUniversal(list, SEQUENCE_OF_DESCR)) {
        if (traced)
            ctxPrintf(ctx, "Extensions Object keine SEQUENCE.");
        return false;
    }
    for (int i = 0; i < list.childCount(); ++i) {
        const ASN1Object& entry = *list[i];
        if (traced)
            ctxPrintf(ctx, "try parse %i", i);
        EntryState state{ctx, traced, false};
        ExtensionFrame frame;
        const bool framed = readExtensionFrame(entry, frame) == FrameFault::NONE;
        // A value that holds more than one value is read by no class, whatever its identifier,
        // since a reader that takes the first value passes over the rest (RFC 5280: extnValue is
        // the DER encoding of one value).
        const bool notWhole = framed && octetsFollowValue(frame.value->contentView());
        std::string oid;
        bool read = false;
        if (framed && !notWhole && identifierText(frame, oid))
            for (const DispatchRow& row : DISPATCH)
                if (std::string_view(oid) == row.oid) {
                    read = true;
                    row.run(*this, entry, row, state);
                }
        if (!state.consumed)
            listUnknown(*this, state, i, entry, framed ? &frame : nullptr, read || notWhole);
    }
    if (traced)
        ctxPrintf(ctx, "fertig");
    return true;
}
