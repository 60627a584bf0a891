// Peers nobody here wrote, through the real pcscd and vpcd:
// - OpenSC beside the simulator's PKCS#15 cards: OpenSC's CardOS driver binds the simulated
//   CardOS 4.3 cards, pkcs15-tool lists every object the project's PKCS#15 reader lists (same
//   identifier, label, path, usage and reference), and the certificates it reads are
//   byte-identical with the project's; with the signature PIN, pkcs15-crypt and OpenSC's PKCS#11
//   module sign with the card's signature key, and openssl verifies the signatures against the
//   card's certificate;
// - OpenSC's PKCS#11 module loaded by the project's PKCS#11 layer over the same cards: the
//   certificate and key pairs it offers are those of the project's PKCS#15 view;
// - vsmartcard's vicc (an ISO 7816 card the project knows nothing of) before the project's PC/SC
//   layer: the same ATR as opensc-tool reads, and the card refused within a second.
#include "support/InteropTools.h"
#include "PcscdBridgeTest.h"

#include "cards/families/pkcs11/CardPKCS11.h"
#include "cards/families/pkcs11/CardPkcs11TestMod.h"
#include "cardservice/CardTestLogic.h"
#include "cardservice/MainGuiOutput.h"
#include "cardservice/SPkcs15FileReader.h"
#include "catalogs/ManageLanguage.h"
#include "cards/pkcs15/Pkcs15Ifc.h"
#include "foundation/core/ContextCpp.h"
#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/EnvOverride.h"
#include "support/P11Bench.h"
#include "ReaderWait.h"
#include "readers/HwSlotInterface.h"
#include "readers/pcsc/ScBaseDll.h"
#include "support/RunProgram.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"
#include "support/cards/families/PcscdRecognition.h"
#include "support/cards/families/cardos/CardosTestCard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ProjectObject {
    std::string label;
    std::string id;        // hex: the identifier (keys, certificates) or the authentication id (PINs)
    std::string path;      // hex: the key's or PIN's path, the certificate's file
    std::string usage;     // keys: the usage names, sorted, separated by ","
    int reference = -1;    // keys and PINs
    std::string authId;    // keys
    std::string certificate;  // certificates: the file's DER value, hex
};

struct ProjectView {
    std::string tokenLabel;
    std::vector<ProjectObject> certificates, keys, pins;
};

std::string labelOf(const Pkcs15::CommonObjectAttributes& common)
{
    return common.label ? common.label->text.getAnsiString() : std::string();
}

int referenceValue(const ByteBuffer& bytes)
{
    int value = 0;
    for (int i = 0; i < bytes.size(); ++i)
        value = (value << 8) | bytes[i];
    return value;
}

std::string sortedNames(std::string text, char separator)
{
    std::vector<std::string> names;
    std::stringstream in(text);
    std::string name;
    while (std::getline(in, name, separator)) {
        name.erase(0, name.find_first_not_of(' '));
        if (!name.empty())
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : ",") + n;
    return out;
}

// The DER value at the start of a file's content (a file may be larger than its value).
ByteBuffer derPrefix(const ByteBuffer& content)
{
    if (content.size() < 2)
        return content;
    int length = content[1];
    int header = 2;
    if ((length & 0x80) != 0) {
        const int count = length & 0x7F;
        length = 0;
        for (int i = 0; i < count && 2 + i < content.size(); ++i)
            length = (length << 8) | content[2 + i];
        header += count;
    }
    return header + length <= content.size() ? ByteBuffer(content.data(), header + length) : content;
}

// The project's view of the card in `reader`: recognised through pcscd like the card service
// does, then read by the PKCS#15 reader over the family's card object.
bool readProjectView(const std::string& reader, ProjectView& view, std::string& why)
{
    TraceContextGuard guard("readProjectView");
    TraceContext* ctx = guard.context();
    CardTraceRecorder trace;
    PcscdRecognition run(reader);
    if (run.slotId < 0 || run.found.familyCode != 0x07000000) {
        why = "not a CardOS card\n" + trace.allText();
        return false;
    }
    // The KZV card lists no card type of its own: its authentication card reads the files.
    const CardTypeEntry entry = run.found.types.empty() ? CardTypeEntry{0x0700004B, 0, 0} : run.found.types[0].entry;
    const std::unique_ptr<AllCards> card = run.registry.createCard(&run.handler, run.slotId, entry);
    if (card == nullptr || !card->initCard()) {
        why = "no card object\n" + trace.allText();
        return false;
    }
    SPkcs15FileReader files(card.get(), false);
    RP<Pkcs15Ifc> pkcs15 = createPkcs15Ifc(&files);
    RP<Pkcs15::TokenInfo> tokenInfo;
    RP<Pkcs15::CertificateSet> certificates;
    RP<Pkcs15::PrivateKeySet> keys;
    RP<Pkcs15::AuthObjectSet> pins;
    if (!pkcs15->readTokenInfo(tokenInfo) || !pkcs15->enumCertificates(certificates) ||
        !pkcs15->enumPrivateKeys(keys) || !pkcs15->enumAuthObjects(pins)) {
        why = "the PKCS#15 reader failed\n" + trace.allText();
        return false;
    }
    view.tokenLabel = tokenInfo->label.getAnsiString();
    for (const auto& object : certificates->objects) {
        ProjectObject o;
        o.label = labelOf(object->commonObjectAttributes);
        o.id = toHex(object->classAttributes.iD.bytes);
        RP<Pkcs15::ReferencedValue<Pkcs15::Certificate>> reference;
        RP<Pkcs15::Path> path;
        ByteBuffer content;
        if (!object->typeAttributes.value.getReference(ctx, reference) || !reference->getPath(ctx, path) ||
            !files.readFromRoot(path->bytes, content)) {
            why = "certificate " + o.label + " unreadable\n" + trace.allText();
            return false;
        }
        o.path = toHex(path->bytes);
        o.certificate = toHex(derPrefix(content));
        view.certificates.push_back(o);
    }
    for (const auto& object : keys->objects) {
        const Pkcs15::CommonKeyAttributes& common = object->classAttributes;
        ProjectObject o;
        o.label = labelOf(object->commonObjectAttributes);
        o.id = toHex(common.iD.bytes);
        o.path = object->typeAttributes.path ? toHex(object->typeAttributes.path->bytes) : "";
        o.usage = sortedNames(common.usage->toText(), '|');
        o.reference = common.keyReference ? referenceValue(common.keyReference->bytes) : -1;
        o.authId = object->commonObjectAttributes.authId ? toHex(object->commonObjectAttributes.authId->bytes) : "";
        view.keys.push_back(o);
    }
    for (const auto& object : pins->objects) {
        const Pkcs15::PinAttributes& attributes = object->typeAttributes;
        ProjectObject o;
        o.label = labelOf(object->commonObjectAttributes);
        o.id = toHex(object->classAttributes.authId.bytes);
        o.path = attributes.path ? toHex(attributes.path->bytes) : "";
        o.reference = referenceValue(attributes.pinReference->bytes);
        view.pins.push_back(o);
    }
    run.handler.cardDisconnect(run.slotId);
    return true;
}

// "130 (0x82)" -> 130; -1 for anything else.
int dumpNumber(const std::string& text)
{
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return -1;
    return std::stoi(text);
}

// "[0x204], sign, nonRepudiation" -> "nonRepudiation,sign".
std::string dumpUsage(const std::string& text)
{
    const auto close = text.find("],");
    return close == std::string::npos ? std::string() : sortedNames(text.substr(close + 2), ',');
}

const DumpObject* findObject(const std::vector<DumpObject>& objects, const std::string& kind, const std::string& label)
{
    for (const DumpObject& object : objects)
        if (object.kind == kind && object.label == label)
            return &object;
    return nullptr;
}

class OpenScOverPcscd : public PcscdBridgeTest, public ::testing::WithParamInterface<CardosProfile> {
protected:
    bool loadCard() override
    {
        std::string error;
        return sim::processCard(simSlot)->load(cardosTestImage(GetParam()), error);
    }

    RunResult opensc(std::vector<std::string> argv)
    {
        argv.insert(argv.begin() + 1, {"--reader", reader});
        return runProgram(argv);
    }
};

TEST_P(OpenScOverPcscd, CardOsDriverBindsAndPkcs15ToolAgreesObjectByObject)
{
    REQUIRE_TOOL("pkcs15-tool");
    REQUIRE_TOOL("opensc-tool");

    ProjectView project;
    std::string why;
    ASSERT_TRUE(readProjectView(reader, project, why)) << why;
    ASSERT_FALSE(project.certificates.empty());

    // The CardOS driver binds the card (it asks the operating-system version first).
    const RunResult name = opensc({"opensc-tool", "--name"});
    ASSERT_EQ(name.exitCode, 0) << name.output;
    EXPECT_NE(name.output.find("CardOS"), std::string::npos) << name.output;

    const RunResult dump = opensc({"pkcs15-tool", "--dump"});
    ASSERT_EQ(dump.exitCode, 0) << dump.output;
    EXPECT_EQ(dumpCardLabel(dump.output), project.tokenLabel) << dump.output;
    const std::vector<DumpObject> objects = parsePkcs15Dump(dump.output);

    for (const ProjectObject& pin : project.pins) {
        const DumpObject* seen = findObject(objects, "PIN", pin.label);
        ASSERT_NE(seen, nullptr) << pin.label << "\n" << dump.output;
        EXPECT_EQ(seen->field("ID"), pin.id) << pin.label;
        EXPECT_EQ(dumpNumber(seen->field("Reference")), pin.reference) << pin.label;
        EXPECT_EQ(seen->field("Path"), pin.path) << pin.label;
    }
    for (const ProjectObject& key : project.keys) {
        const DumpObject* seen = findObject(objects, "Private RSA Key", key.label);
        ASSERT_NE(seen, nullptr) << key.label << "\n" << dump.output;
        EXPECT_EQ(seen->field("ID"), key.id) << key.label;
        EXPECT_EQ(seen->field("Auth ID"), key.authId) << key.label;
        EXPECT_EQ(seen->field("Path"), key.path) << key.label;
        EXPECT_EQ(dumpUsage(seen->field("Usage")), key.usage) << key.label;
        EXPECT_EQ(dumpNumber(seen->field("Key ref")), key.reference) << key.label;
    }
    const RunResult list = opensc({"pkcs15-tool", "--list-certificates"});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    const std::vector<DumpObject> listed = parsePkcs15Dump(list.output);
    for (const ProjectObject& cert : project.certificates) {
        for (const auto* view : {&objects, &listed}) {
            const DumpObject* seen = findObject(*view, "X.509 Certificate", cert.label);
            ASSERT_NE(seen, nullptr) << cert.label << "\n" << dump.output << list.output;
            EXPECT_EQ(seen->field("ID"), cert.id) << cert.label;
            EXPECT_EQ(seen->field("Path"), cert.path) << cert.label;
        }
        const RunResult read = opensc({"pkcs15-tool", "--read-certificate", cert.id});
        ASSERT_EQ(read.exitCode, 0) << read.output;
        EXPECT_EQ(plainHex(pemToDer(read.output)), cert.certificate) << cert.label;
    }
    EXPECT_EQ(std::count_if(objects.begin(), objects.end(), [](const DumpObject& o) { return o.kind == "PIN"; }),
              static_cast<long>(project.pins.size()));
    EXPECT_EQ(std::count_if(objects.begin(), objects.end(),
                            [](const DumpObject& o) { return o.kind == "Private RSA Key"; }),
              static_cast<long>(project.keys.size()));
}

// The slots of OpenSC's PKCS#11 module on the reader that hold a token, from pkcs11-tool's list:
// "Slot 0 (0x0): Palvorin VPCD 00 00 00 00" followed by "  token label        : …".
std::vector<unsigned long> openScSlots(const std::string& listing, const std::string& reader)
{
    std::vector<unsigned long> slots;
    std::istringstream lines(listing);
    std::string line;
    long current = -1;
    while (std::getline(lines, line)) {
        if (line.rfind("Slot ", 0) == 0) {
            const auto open = line.find("(0x");
            current = open != std::string::npos && line.find(reader) != std::string::npos
                          ? std::stol(line.substr(open + 3), nullptr, 16)
                          : -1;
        } else if (current >= 0 && line.find("token label") != std::string::npos) {
            slots.push_back(static_cast<unsigned long>(current));
            current = -1;
        }
    }
    return slots;
}

// OpenSC's PKCS#11 module where the package puts it, or "".
std::string openScModule()
{
    for (const char* candidate : {"/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so", "/usr/lib/aarch64-linux-gnu/opensc-pkcs11.so",
                                  "/usr/lib64/opensc-pkcs11.so", "/usr/lib/opensc-pkcs11.so"})
        if (toolAvailable(candidate))
            return candidate;
    return {};
}

class OpenScPkcs11OverPcscd : public OpenScOverPcscd {
protected:
    ScratchDir scratch;
};

TEST_P(OpenScPkcs11OverPcscd, ModuleOffersThePkcs15KeyAndCertificatePairs)
{
    const std::string module = openScModule();
    REQUIRE_TOOL(module.empty() ? std::string("opensc-pkcs11.so") : module);
    REQUIRE_TOOL("pkcs11-tool");
    // OpenSC's module offers one slot per PIN, four per card unless configured otherwise, and
    // with more PINs than slots it offers no object at all: the PKIBw card holds five.
    writeText(scratch / "opensc.conf",
              "app default {\n framework pkcs15 {\n }\n}\napp opensc-pkcs11 {\n pkcs11 {\n  slots_per_card = 8;\n }\n}\n");
    EnvOverride conf("OPENSC_CONF", scratch / "opensc.conf");

    ProjectView project;
    std::string why;
    ASSERT_TRUE(readProjectView(reader, project, why)) << why;
    // A key pairs with the certificate of its identifier.
    std::set<std::string> expected;
    for (const ProjectObject& key : project.keys)
        for (const ProjectObject& cert : project.certificates)
            if (cert.id == key.id)
                expected.insert(key.id + " " + cert.certificate);
    ASSERT_FALSE(expected.empty());

    const RunResult listing = runProgram({"pkcs11-tool", "--module", module, "--list-slots"});
    ASSERT_EQ(listing.exitCode, 0) << listing.output;
    const std::vector<unsigned long> slots = openScSlots(listing.output, reader);
    ASSERT_FALSE(slots.empty()) << listing.output;

    std::set<std::string> offered;
    CardTraceRecorder trace;
    for (unsigned long slot : slots) {
        P11Bench bench;
        ASSERT_TRUE(bench.open(module, slot, true)) << bench.error() << "\n" << listing.output;
        auto probe = bench.bare<CardPkcs11TestMod>();
        CardTypeList types;
        probe->getCardTypes(types);
        for (const CardTypeEntry& type : types) {
            auto card = bench.card<CardPKCS11>(type);
            ASSERT_TRUE(card->initCard()) << trace.allText();
            ByteBuffer certificate;
            ASSERT_TRUE(card->readSignCert(certificate)) << trace.allText();
            offered.insert(toHex(card->getKeyId()) + " " + toHex(certificate));
        }
    }
    EXPECT_EQ(offered, expected) << listing.output;
}

// OpenSC signs with the signature key of the simulated card: pkcs15-crypt with the right PIN
// (the PIN directory names the signature PIN's directory and length, so OpenSC's VERIFY finds it
// as the card keeps it), and pkcs11-tool through OpenSC's PKCS#11 module; openssl verifies both
// signatures against the card's certificate. A wrong PIN gives no signature.
class OpenScSignsOverPcscd : public OpenScOverPcscd {
protected:
    ScratchDir work;

    // The signature PIN of the profile's image.
    static std::string signaturePin()
    {
        return GetParam() == CardosProfile::tkarvo20 ? cardosSignaturePin6 : cardosSignaturePin8;
    }
};

TEST_P(OpenScSignsOverPcscd, SignatureWithTheSignaturePinVerifiesAgainstTheCardsCertificate)
{
    REQUIRE_TOOL("pkcs15-tool");
    REQUIRE_TOOL("pkcs15-crypt");
    REQUIRE_TOOL("openssl");

    const RunResult dump = opensc({"pkcs15-tool", "--dump"});
    ASSERT_EQ(dump.exitCode, 0) << dump.output;
    const std::vector<DumpObject> objects = parsePkcs15Dump(dump.output);
    const DumpObject* key = findObject(objects, "Private RSA Key", "ds");
    ASSERT_NE(key, nullptr) << dump.output;
    const std::string id = key->field("ID");
    const DumpObject* pin = findObject(objects, "PIN", "PIN ds");
    ASSERT_NE(pin, nullptr) << dump.output;
    EXPECT_EQ(pin->field("Path"), GetParam() == CardosProfile::trustCenter ? "3f001003"
                                  : GetParam() == CardosProfile::pkiBw     ? "3f002fff"
                                                                           : "3f001f00");

    const RunResult certificate = opensc({"pkcs15-tool", "--read-certificate", id});
    ASSERT_EQ(certificate.exitCode, 0) << certificate.output;
    writeText(work / "cert.pem", certificate.output);
    RunResult r = runProgram({"openssl", "x509", "-in", work / "cert.pem", "-pubkey", "-noout", "-out", work / "pub.pem"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    writeText(work / "data.txt", "Palvorin signs through OpenSC\n");
    r = runProgram({"openssl", "dgst", "-sha256", "-binary", "-out", work / "hash.bin", work / "data.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.output;

    // A wrong PIN: no signature (one try of three spent, the right PIN gives them back).
    const std::string wrong = std::string(signaturePin().size(), '9');
    r = opensc({"pkcs15-crypt", "--sign", "--key", id, "--pin", wrong, "--sha-256", "--pkcs1", "--input",
                work / "hash.bin", "--output", work / "wrong.bin"});
    EXPECT_NE(r.exitCode, 0) << r.output;

    r = opensc({"pkcs15-crypt", "--sign", "--key", id, "--pin", signaturePin(), "--sha-256", "--pkcs1", "--input",
                work / "hash.bin", "--output", work / "pkcs15.sig"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = runProgram({"openssl", "dgst", "-sha256", "-verify", work / "pub.pem", "-signature", work / "pkcs15.sig",
                    work / "data.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Verified OK"), std::string::npos) << r.output;

    // The same through OpenSC's PKCS#11 module: the token of the signature PIN.
    const std::string module = openScModule();
    REQUIRE_TOOL(module.empty() ? std::string("opensc-pkcs11.so") : module);
    REQUIRE_TOOL("pkcs11-tool");
    writeText(work / "opensc.conf",
              "app default {\n framework pkcs15 {\n }\n}\napp opensc-pkcs11 {\n pkcs11 {\n  slots_per_card = 8;\n }\n}\n");
    EnvOverride conf("OPENSC_CONF", work / "opensc.conf");
    const RunResult listing = runProgram({"pkcs11-tool", "--module", module, "--list-slots"});
    ASSERT_EQ(listing.exitCode, 0) << listing.output;
    // The module offers one token per PIN, named "<card label> (PIN <label>)".
    std::string slot;
    std::istringstream lines(listing.output);
    for (std::string line, current; std::getline(lines, line);) {
        if (line.rfind("Slot ", 0) == 0 && line.find(reader) != std::string::npos)
            current = line.substr(5, line.find(' ', 5) - 5);
        else if (line.rfind("Slot ", 0) == 0)
            current.clear();
        else if (!current.empty() && line.find("token label") != std::string::npos && line.find("(PIN ds)") != std::string::npos)
            slot = current;
    }
    ASSERT_FALSE(slot.empty()) << listing.output;
    r = runProgram({"pkcs11-tool", "--module", module, "--slot", slot, "--login", "--pin", signaturePin(), "--sign",
                    "--mechanism", "SHA256-RSA-PKCS", "--id", id, "--input-file", work / "data.txt", "--output-file",
                    work / "pkcs11.sig"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = runProgram({"openssl", "dgst", "-sha256", "-verify", work / "pub.pem", "-signature", work / "pkcs11.sig",
                    work / "data.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Verified OK"), std::string::npos) << r.output;
}

std::string profileName(const ::testing::TestParamInfo<CardosProfile>& info)
{
    static const char* const names[] = {"tkarvo20", "multicard20", "card22", "card24", "kzv11", "trustCenter", "pkiBw"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Cardos, OpenScOverPcscd,
                         ::testing::Values(CardosProfile::tkarvo20, CardosProfile::multicard20, CardosProfile::card22,
                                           CardosProfile::card24, CardosProfile::kzv11, CardosProfile::trustCenter,
                                           CardosProfile::pkiBw),
                         profileName);

INSTANTIATE_TEST_SUITE_P(Cardos, OpenScPkcs11OverPcscd,
                         ::testing::Values(CardosProfile::tkarvo20, CardosProfile::pkiBw), profileName);

INSTANTIATE_TEST_SUITE_P(Cardos, OpenScSignsOverPcscd,
                         ::testing::Values(CardosProfile::tkarvo20, CardosProfile::card24, CardosProfile::trustCenter,
                                           CardosProfile::pkiBw),
                         profileName);

// --- vicc -------------------------------------------------------------------------------------

// vsmartcard's vicc serves its ISO 7816 card on the fixture's reader "… 00 00" instead of the
// simulator.
class ViccThroughPcscd : public PcscdBridgeTest {
protected:
    void SetUp() override
    {
        const std::string unavailable = stateFile("unavailable");
        if (!unavailable.empty())
            GTEST_SKIP() << "pcscd fixture unavailable: " << unavailable;
        reader = stateFile("reader-bridge");
        port = stateFile("port");
        ASSERT_FALSE(reader.empty()) << "no fixture state in PALVORIN_PCSCD_STATE";
        ASSERT_TRUE(waitForCard(reader, false, std::chrono::seconds(10))) << reader << " still holds a card";
    }
    void TearDown() override
    {
        vicc.stop();
        waitForCard(reader, false, std::chrono::seconds(10));
    }

    // Starts vicc on the fixture's port. Debian's python3-virtualsmartcard installs its package
    // below site-packages/virtualsmartcard, outside Python's search path, and its crypto helpers
    // fall back to Python 2's module sha when PyCrypto is missing (Debian's pycryptodome is
    // "Cryptodome"): the path is added and a three-line stand-in for sha is put beside it.
    bool startVicc()
    {
        writeText(scratch / "sha.py", "import hashlib\nnew = hashlib.sha1\ndigest_size = 20\n");
        std::string pythonPath = scratch.path();
        const std::string debianPackage = "/usr/lib/python3/site-packages/virtualsmartcard";
        if (std::filesystem::exists(debianPackage + "/virtualsmartcard"))
            pythonPath = debianPackage + ":" + pythonPath;
        return vicc.start({"vicc", "--type", "iso7816", "--hostname", "127.0.0.1", "--port", port},
                          {"PYTHONPATH=" + pythonPath}, scratch / "vicc.log");
    }

    std::string port;
    ScratchDir scratch;
    BackgroundProgram vicc;
};

// The card test's protocol lines, from any thread.
class RecordedProtocol : public MainGuiOutputIfc {
public:
    void addProtokollText(const char* text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (lines.empty())
            lines.emplace_back();
        lines.back() += text;
    }
    void addProtokollLine(const char* text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.emplace_back(text);
    }
    void clearProtokoll() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.clear();
    }
    void addTextDrawLines(const char*) override {}

    std::vector<std::string> copy()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }

private:
    std::mutex mutex;
    std::vector<std::string> lines;
};

// "Using reader with a card: …\n3b:8a:…" -> "3B 8A …".
std::string opensctoolAtr(const std::string& output)
{
    std::istringstream lines(output);
    std::string line, atr;
    while (std::getline(lines, line))
        if (line.size() > 2 && line[2] == ':' && line.find(' ') == std::string::npos)
            atr = line;
    std::string out;
    for (char c : atr)
        out += c == ':' ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

TEST_F(ViccThroughPcscd, AForeignIso7816CardShowsItsAtrAndIsRefusedWithinASecond)
{
    REQUIRE_TOOL("vicc");
    REQUIRE_TOOL("opensc-tool");
    ASSERT_TRUE(startVicc());
    ASSERT_TRUE(waitForCard(reader, true, std::chrono::seconds(10))) << readText(scratch / "vicc.log");

    const RunResult atr = runProgram({"opensc-tool", "--reader", reader, "--atr"});
    ASSERT_EQ(atr.exitCode, 0) << atr.output;
    const std::string peerAtr = opensctoolAtr(atr.output);
    ASSERT_FALSE(peerAtr.empty()) << atr.output;

    CardTraceRecorder trace;
    const auto start = std::chrono::steady_clock::now();
    PcscdRecognition run(reader);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_GE(run.slotId, 0) << trace.allText();
    EXPECT_FALSE(run.recognised);
    EXPECT_TRUE(run.found.types.empty());
    EXPECT_LT(elapsed, std::chrono::seconds(1));
    EXPECT_TRUE(trace.hasCode("CERR_I_CARD_UNKNOWN")) << trace.allText();

    int index = -1;
    HwSlotInterface* slot = nullptr;
    ByteBuffer projectAtr;
    ASSERT_TRUE(run.handler.getHwSlotNum(run.slotId, index) && run.handler.getSlot(index, slot));
    ASSERT_TRUE(slot->isCardPresent(projectAtr));
    EXPECT_EQ(hexText(projectAtr), peerAtr);
    run.handler.cardDisconnect(run.slotId);
}

TEST_F(ViccThroughPcscd, TheCardTestNamesTheForeignCardUnsupportedAndEndsItsProtocol)
{
    REQUIRE_TOOL("vicc");
    ASSERT_TRUE(startVicc());
    ASSERT_TRUE(waitForCard(reader, true, std::chrono::seconds(10))) << readText(scratch / "vicc.log");

    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    RecordedProtocol protocol;
    MainGuiOutputIfc* previous = setMainGuiOutput(&protocol);
    std::string unknown, failed, passed;
    {
        CardTestLogic logic(ScBaseDll::defaultLibraryName);
        ObjList<HWSlotParam> configured;
        configured.add(new HWSlotParam(HWSlotParam::PC_SC, UniString(), 0));
        logic.setReaderList(configured);
        logic.runCardTest();
        unknown = UniString(getMsgText(ECWL_CARD_UNKNOWN)).getAnsiString();
        failed = logic.keyText("CWL_FINISH_TEST_FAIL");
        passed = logic.keyText("CWL_FINISH_TEST_SUCCESS");
    }
    setMainGuiOutput(previous);

    const std::vector<std::string> lines = protocol.copy();
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    // The reader's card section (its last mention, up to the next reader's) says the card is not
    // supported.
    const auto last = std::find(lines.rbegin(), lines.rend(), reader);
    ASSERT_NE(last, lines.rend()) << all;
    const auto at = last.base() - 1;
    const auto next = std::find(at + 1, lines.end(), stateFile("reader-vicc"));
    EXPECT_NE(std::find(at, next, unknown), next) << unknown << "\n" << all;
    // The protocol ends with the run's result.
    const auto end = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& line) { return !line.empty(); });
    ASSERT_NE(end, lines.rend());
    EXPECT_TRUE(*end == failed || *end == passed) << all;
}

}  // namespace
