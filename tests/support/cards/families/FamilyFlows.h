// Recorded family flows: the card sessions that the hostile-card sweep, the card-answer fuzz
// target and its seeds share. Each card family adds its flows in a source file of its own in
// tests/support/cards/families/<family>/ with FAMILY_FLOW; nothing else changes (the support
// library is linked whole, so every registration runs).
//
//     FAMILY_FLOW(orgaT1, {"orga-t1", "orga", [] { return orgaTestImage(OrgaCardKind::standard); },
//                          [](FamilySeries& series) { … further steps … }});
//
// A flow runs as one FamilySeries on a simulated card behind a slot handler (SimCardBench):
//   - recognition through the family's probe (FamilyRecognition, steps 1 to 5);
//   - on the concrete card object of the first recognised card type (FamilyRegistry::createCard):
//     readUID, getFbz, readPublicRsaKey, readSignCert and modSign of a SHA-1 DigestInfo;
//   - the flow's own steps (PIN flows, other card types).
// Whatever the card answers, every operation must end with a result that makes sense: the
// series notes each answer it cannot accept (a success with nothing in it, a card id without a
// class) in `violations`.
#pragma once

#include "cards/families/common/FamilyRegistry.h"
#include "sim/card/CardImage.h"
#include "support/cards/families/FamilyRecognition.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class HWSlotHandler;

class FamilySeries {
public:
    FamilySeries(const FamilyRegistry& registry, HWSlotHandler* handler, int slotId);
    ~FamilySeries();

    // Recognition through the probe of the slot's family.
    const Recognition& recognise();
    const Recognition& recognition() const { return found; }
    // The concrete card object of the recognised card type with this index, created on first
    // use; null when there is none.
    AllCards* card(std::size_t index);
    // The same for the first recognised card type with this card id.
    AllCards* cardWithId(DWORD cardId);
    // readUID, getFbz, readPublicRsaKey, readSignCert and modSign on that card.
    void runCommon(std::size_t index);
    // Whether readSignCert may answer true with an empty certificate (FamilyFlow).
    void allowEmptyCertificate(bool allowed) { emptyCertificateAllowed = allowed; }
    // A card object of an entry that recognition does not list (a family whose probe lists
    // nothing), on the series' slot and owned by it; null when no class serves the entry. A
    // created card type (FamilyRegistry::createCard) needs the module its scan found.
    AllCards* cardOf(const CardTypeEntry& entry, const SignMod* scanned = nullptr);
    // The operations of runCommon on any card object of the series (nothing for null).
    void runCommonOn(AllCards* target);

    // Each readSignCert of runCommonOn: its result, the certificate and the file id of the
    // card's module's certificate file (efSignCert).
    struct CertificateRead {
        bool success = false;
        ByteBuffer certificate;
        std::uint16_t file = 0;
    };
    const std::vector<CertificateRead>& certificateReads() const { return certificates; }

    // A result that makes no sense, with what the series was doing.
    void violation(const std::string& what);
    const std::vector<std::string>& violations() const { return noted; }

private:
    const FamilyRegistry& registry;
    HWSlotHandler* handler;
    int slotId;
    FamilyRecognition recogniser;
    Recognition found;
    std::map<std::size_t, std::unique_ptr<AllCards>> cards;
    std::vector<std::unique_ptr<AllCards>> unlisted;
    std::vector<std::string> noted;
    std::vector<CertificateRead> certificates;
    bool emptyCertificateAllowed = false;
};

struct FamilyFlow {
    // Unique; also the name of the flow's fuzz seed.
    std::string name;
    // The family's short name: the seeds go to tests/fuzz/cards_families_<family>/corpus.
    std::string family;
    std::function<sim::CardImage()> image;
    // After recognition and the common operations on card type 0 (null: none).
    std::function<void(FamilySeries&)> steps;
    // The family's readSignCert answers true also when it finds no certificate (its callers
    // look at the certificate's length), so an empty certificate is no violation.
    bool certificateMayBeEmpty = false;
    // The family's probe lists nothing for the card (its steps build the card object
    // themselves): the good card's run is then not expected to recognise a card type.
    bool listsNoCardTypes = false;
};

// Registers a flow (at static initialisation); a second flow of the same name is refused.
bool registerFamilyFlow(FamilyFlow flow);
// Every registered flow, in name order.
std::vector<const FamilyFlow*> familyFlows();
const FamilyFlow* findFamilyFlow(const std::string& name);

// Runs a flow on the card of the slot: recognise, runCommon(0) when a type was recognised, the
// flow's steps.
void runFamilyFlow(const FamilyFlow& flow, FamilySeries& series);

// The input of the card-answer fuzz target: the flow's name, a line feed, then the card's
// answers, each a 2-byte big-endian length and that many bytes.
std::vector<unsigned char> encodeFamilyAnswers(const std::string& flowName, const std::vector<std::vector<unsigned char>>& answers);
// False when the input has no line feed; a last answer cut short keeps what is there.
bool decodeFamilyAnswers(const unsigned char* data, std::size_t size, std::string& flowName,
                         std::vector<std::vector<unsigned char>>& answers);

#define FAMILY_FLOW(id, ...) [[maybe_unused]] static const bool familyFlowRegistered_##id = registerFamilyFlow(FamilyFlow __VA_ARGS__)
