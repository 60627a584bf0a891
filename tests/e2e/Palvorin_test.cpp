// The real program `palvorin` (argv[1]) on the fixture's Xvfb display, driven from outside
// through the accessibility bus, against the simulated "T-KARVO card 2.0 2c" in pcscd's vpcd
// reader (the bridge on a thread of this test, so the test reads and changes the card). One
// running program goes through the flows in order; the flows are the cases below, in the
// order they are written (the closing flows at the end start the program anew each time). Over
// the whole run: screenshots under screenshots/e2e/, the PIN search over everything the program
// wrote from the PIN change on, the GUI-latency probe.
#include "support/main/FilterNames.h"
#include "support/main/PrivateHome.h"
#include "support/Atspi.h"
#include "support/E2eEnvironment.h"
#include "support/LatencyProbe.h"
#include "support/LeakScan.h"
#include "support/Screen.h"

#include "sim/card/Card.h"
#include "sim/card/CardSession.h"
#include "sim/card/CommandLog.h"
#include "sim/card/ImageText.h"
#include "sim/card/Personality.h"
#include "sim/certs/CertificateBuilder.h"
#include "sim/certs/ExtensionBuilder.h"
#include "sim/certs/NameBuilder.h"
#include "sim/certs/TestKey.h"
#include "sim/vpcd/VpcdBridge.h"
#include "support/LaunchRecording.h"
#include "support/RunProgram.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"
#include "support/cards/families/cardos/CardosTestCard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string programPath;

// How many commands the card is working on now (a delayed one included).
std::atomic<int> commandsInCard{0};

// The cardos personality with a settable delay before every command, so that a run of the
// card test stays visible long enough to be looked at, or the card hangs; a delay made shorter
// (0: none) holds for the command waiting now too, so a test can let a hung card answer. It
// counts the READ BINARY commands it answered, so a test can act in the middle of a run
// whatever the machine's load.
class DelayedPersonality : public sim::Personality {
public:
    DelayedPersonality(std::unique_ptr<sim::Personality> inner, std::atomic<int>& delayMs, std::atomic<int>& reads)
        : inner_(std::move(inner)), delayMs_(delayMs), reads_(reads)
    {
    }
    sim::Bytes atr(sim::Protocol p) const override { return inner_->atr(p); }
    sim::Protocol defaultProtocol() const override { return inner_->defaultProtocol(); }
    std::uint8_t fileSizeTag() const override { return inner_->fileSizeTag(); }
    sim::Bytes fci(const sim::CardSession& s, const sim::FileNode& f) const override { return inner_->fci(s, f); }
    sim::Response pinStatus(const sim::CardSession& s, const sim::PinObject& pin, bool verified) const override
    {
        return inner_->pinStatus(s, pin, verified);
    }
    std::optional<sim::Response> handle(sim::CardSession& s, const sim::Apdu& c) override
    {
        ++commandsInCard;
        const auto begin = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(delayMs_.load()))
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(delayMs_.load(), 10)));
        if (c.ins == 0xB0)
            ++reads_;
        std::optional<sim::Response> answer = inner_->handle(s, c);
        --commandsInCard;
        return answer;
    }
    void onReset(sim::CardSession& s) override { inner_->onReset(s); }

private:
    std::unique_ptr<sim::Personality> inner_;
    std::atomic<int>& delayMs_;
    std::atomic<int>& reads_;
};

std::string digits(std::mt19937_64& rng, std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>('0' + rng() % 10));
    return s;
}

// A secret of digits whose packed BCD holds a control byte (00..08, 10..19 without tab, line
// feed and return), so that no text file holds that form by chance either.
std::string drawSecret(std::mt19937_64& rng, std::size_t n)
{
    for (;;) {
        std::string s = digits(rng, n);
        for (std::size_t i = 0; i + 1 < n; i += 2) {
            const int b = (s[i] - '0') * 16 + (s[i + 1] - '0');
            if (b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D)
                return s;
        }
    }
}

sim::Bytes ascii(const std::string& s) { return sim::Bytes(s.begin(), s.end()); }

// A qualified-looking signature certificate for the card's signature key (the family's "ds"
// key) and its issuer, a CA certificate of the family's CA key.
struct QualifiedCertificates {
    sim::Bytes ca, ds;
};

QualifiedCertificates qualifiedCertificates()
{
    namespace ext = simcerts::ext;
    const auto dsKey = simcerts::TestKey::rsaFromSeed("cardos-ds", 1024);
    const auto caKey = simcerts::TestKey::rsaFromSeed("cardos-ca", 1024);
    const auto caName = simcerts::NameBuilder().add("C", "DE").add("O", "Palvorin Test").add("CN", "CardOS Test CA").der();
    simcerts::CertificateSpec ca;
    ca.serial = {0x01};
    ca.issuer = ca.subject = caName;
    ca.subjectPublicKeyInfo = caKey.subjectPublicKeyInfo();
    ca.extensions = {ext::basicConstraints(true), ext::keyUsage({5, 6})};
    simcerts::CertificateSpec ds;
    ds.serial = {0x43, 0x5A, 0x17};
    ds.issuer = caName;
    ds.subject = simcerts::NameBuilder().add("C", "DE").add("O", "Palvorin Test").add("CN", "Erika Mustermann").der();
    ds.subjectPublicKeyInfo = dsKey.subjectPublicKeyInfo();
    const std::string mail = "erika.mustermann@example.org";
    simcerts::Bytes rfc822{0x81, static_cast<std::uint8_t>(mail.size())};
    rfc822.insert(rfc822.end(), mail.begin(), mail.end());
    ds.extensions = {ext::keyUsage({1}),
                     ext::basicConstraints(false),
                     ext::certificatePolicies({"1.3.36.8.1.1"}),
                     ext::qcStatements({ext::qcStatement(ext::kQcCompliance), ext::qcStatement(ext::kQcSscd)}),
                     ext::subjectAltName({rfc822}),
                     ext::dateOfCertGen("20250101120000Z")};
    const auto caDer = simcerts::buildCertificate(ca, caKey);
    const auto dsDer = simcerts::buildCertificate(ds, caKey);
    return {sim::Bytes(caDer.begin(), caDer.end()), sim::Bytes(dsDer.begin(), dsDer.end())};
}

std::string fileText(const std::string& path)
{
    return readText(path);
}

std::string joined(const std::vector<std::string>& texts)
{
    std::string out;
    for (const auto& t : texts)
        out += t + "\n";
    return out;
}

struct RunState {
    e2e::Fixtures fx;
    std::unique_ptr<ScratchDir> home;
    std::string runId;
    std::unique_ptr<LaunchRecording> mail;
    std::atomic<int> delayMs{0};
    std::atomic<int> reads{0};
    sim::Card card;
    std::unique_ptr<sim::VpcdBridge> bridge;
    e2e::ChildProgram program;
    std::unique_ptr<e2e::Driver> driver;
    std::optional<e2e::Node> frame;
    std::string pin, newPin, unblockPin, puk, wrongPin;
    e2e::Snapshot before;
    bool snapshotTaken = false;
    std::vector<std::pair<std::string, e2e::LatencyProbe::Result>> latencies;
    std::string dsCommonName, dsIssuerO, dsSerial, dsIssuerCN, dsSha1Row;
    std::string protocol;  // the protocol field's text after the card test
    std::string secondHolderCN;  // the second listed holder certificate: the support mail's test certificate
    bool started = false;
    std::string why;  // why the run could not start
    std::map<std::string, std::string> env;  // the program's environment
    std::string logName = "palvorin.log";    // the output of the program started last
    int starts = 0;
};

RunState* run = nullptr;

// The run's PIN and PUK in the card's PIN objects (signature PIN 81/01, PUK F2/02), every
// counter full.
void takeRunSecrets(sim::CardImage& image)
{
    for (auto& p : image.pins) {
        if (p.reference == 0x81 || p.reference == 0x01)
            p.value = sim::SecretBytes(ascii(run->pin));
        else if (p.reference == 0xF2 || p.reference == 0x02)
            p.value = sim::SecretBytes(ascii(run->puk));
        p.tries = p.maxTries;
    }
}

// A tab of the main window's sheet. The sheet draws its tabs in stacked rows itself (Qt's tab
// bar stays hidden); the bus shows each tab where the sheet draws it, and a click there selects
// its page.
e2e::Query pageTab(const std::string& name)
{
    e2e::Query q = name.empty() ? e2e::byRole("page tab") : e2e::byName("page tab", name);
    q.showingOnly = false;
    return q;
}

// A button, list, field or tab strip as the focus report shows it: role "name".
std::string stop(const std::string& role, const std::string& name)
{
    return role + " \"" + name + "\"";
}

class Palvorin : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    void SetUp() override
    {
        ASSERT_NE(run, nullptr);
        if (!run->started) {
            ASSERT_NE(std::string(std::getenv("CI") ? std::getenv("CI") : ""), "true") << run->why;
            GTEST_SKIP() << run->why;
        }
        ASSERT_TRUE(run->program.running()) << "the program ended\n" << log();
    }

    static std::string log() { return fileText(*run->home / run->logName); }
    static e2e::Driver& driver() { return *run->driver; }

    static void shot(const std::string& name)
    {
        const char* dir = std::getenv("PALVORIN_E2E_SCREENSHOTS");
        std::string why;
        EXPECT_TRUE(e2e::screenshot(run->fx.screen, std::string(dir ? dir : "screenshots/e2e") + "/" + name + ".png",
                                    &why))
            << why;
    }

    // Brings a page of the main window to the front by its tab.
    static bool selectPage(const std::string& tab)
    {
        auto t = driver().waitFor(pageTab(tab), 5s, *run->frame);
        if (!t)
            return false;
        // The tab list carries the current tab's text as its name.
        const e2e::Node list = t->parent();
        if (!e2e::Driver::waitUntil([&] { return t->enabled(); }, 5s) || !driver().click(*t))
            return false;
        return e2e::Driver::waitUntil([&] { return t->selected() || list.name() == tab; }, 5s);
    }

    // The first list view showing on the main window, with a cell holding `text` (waits).
    // The row of the readers page's list whose file column holds `file` (the last such), or -1.
    static int readerRow(const e2e::Node& readers, const std::string& file)
    {
        int row = -1;
        for (int r = 0; r < readers.rows(); ++r)
            if (readers.cell(r, 2) == file)
                row = r;
        return row;
    }

    static std::optional<e2e::Node> listWith(const std::string& text, std::chrono::milliseconds limit = 10s)
    {
        std::optional<e2e::Node> found;
        e2e::Driver::waitUntil([&] {
            for (const e2e::Node& list : driver().findAll(e2e::listView(), *run->frame)) {
                if (!list.showing())
                    continue;
                for (int r = 0; r < list.rows(); ++r)
                    for (int c = 0; c < list.columns(); ++c)
                        if (list.cell(r, c).find(text) != std::string::npos) {
                            found = list;
                            return true;
                        }
            }
            return false;
        }, limit);
        return found;
    }

    static bool shows(const std::string& text, std::chrono::milliseconds limit = 10s)
    {
        return e2e::Driver::waitUntil([&] {
            for (const auto& t : driver().textsBelow(*run->frame))
                if (t.find(text) != std::string::npos)
                    return true;
            return false;
        }, limit);
    }

    // A box or dialog showing `text`: its texts; screenshot `shotName`, then `button` clicked
    // (none: left open). Empty when none showed.
    static std::string answerBox(const std::string& text, const std::string& shotName, const std::string& button = "OK",
                                 std::chrono::milliseconds limit = 10s)
    {
        return answerBoxWith(text, shotName, limit, button.empty() ? std::function<bool(const e2e::Node&)>() :
            [&](const e2e::Node& box) { return driver().clickButton(box, button); });
    }
    // The same answered by a key (Return: its default button; Escape: its cancelling one).
    static std::string answerBoxByKey(const std::string& text, const std::string& shotName,
                                      const std::string& key = "Return", std::chrono::milliseconds limit = 10s)
    {
        return answerBoxWith(text, shotName, limit, [&](const e2e::Node&) { return driver().key(key); });
    }
    static std::string answerBoxWith(const std::string& text, const std::string& shotName,
                                     std::chrono::milliseconds limit, const std::function<bool(const e2e::Node&)>& answer)
    {
        auto box = driver().waitForWindowWithText(text, limit);
        if (!box)
            return {};
        const std::string texts = joined(driver().textsBelow(*box));
        shot(shotName);
        if (answer) {
            EXPECT_TRUE(answer(*box)) << "cannot answer\n" << texts;
            EXPECT_TRUE(e2e::Driver::waitUntil([&] { return !box->showing(); }, 5s)) << texts;
        }
        return texts;
    }

    // Every box or dialog besides the main window that shows within a second is answered with
    // Return, its OK (screenshots "boxes/<n>"); their texts.
    static std::string closeBoxes()
    {
        static int n = 0;
        std::string texts;
        for (int round = 0; round < 5; ++round) {
            std::optional<e2e::Node> box;
            e2e::Driver::waitUntil([&] {
                for (const e2e::Node& w : driver().windows())
                    if (w.get() != run->frame->get() && w.name() != run->frame->name())
                        return (box = w).has_value();
                return false;
            }, 1s);
            if (!box)
                break;
            texts += joined(driver().textsBelow(*box));
            shot("boxes/" + std::to_string(++n));
            if (!driver().key("Return"))
                break;
            e2e::Driver::waitUntil([&] { return !box->showing(); }, 3s);
        }
        return texts;
    }

    // The password fields of the showing page, in tree order.
    static std::vector<e2e::Node> secretFields()
    {
        std::vector<e2e::Node> out;
        for (const e2e::Node& n : driver().findAll(e2e::byRole("password text"), *run->frame))
            if (n.showing())
                out.push_back(n);
        return out;
    }

    // The page's three PIN fields with the first value and the new PIN (twice) typed in; none
    // when they are not there or do not take the keys.
    static std::vector<e2e::Node> typeIntoPinFields(const std::string& first, const std::string& newPin)
    {
        auto fields = secretFields();
        if (fields.size() != 3u || !driver().typeKeys(fields[0], first) || !driver().typeKeys(fields[1], newPin) ||
            !driver().typeKeys(fields[2], newPin))
            return {};
        return fields;
    }

    static std::unique_ptr<e2e::LatencyProbe> startProbe()
    {
        auto probe = std::make_unique<e2e::LatencyProbe>(driver().busName());
        EXPECT_TRUE(probe->start()) << probe->error();
        return probe;
    }

    static void keepLatency(const std::string& phase, e2e::LatencyProbe& probe)
    {
        probe.stop();
        const auto r = probe.result();
        run->latencies.emplace_back(phase, r);
        std::cout << "GUI latency, " << phase << ": " << r.queries << " queries, longest "
                  << r.longest.count() / 1000.0 << " ms, " << r.over.size() << " over 100 ms, " << r.failures
                  << " unanswered\n";
        EXPECT_EQ(r.failures, 0) << phase;
#if defined(__SANITIZE_ADDRESS__)
        // Under AddressSanitizer every allocation of the GUI thread is slowed down several times;
        // the figures are printed above and the bound is held by the build without sanitizers.
        if (r.longest > std::chrono::microseconds(100000))
            std::cout << "GUI latency, " << phase << ": above the 100 ms bound in a sanitizer build\n";
#else
        EXPECT_LE(r.longest, std::chrono::microseconds(100000)) << phase << ": the GUI thread stalled";
#endif
    }

    // Runs the card test (a click on "Diagnose starten") and, once its protocol stands, opens Qt's
    // save dialog with a click on "Diagnose speichern": the dialog, or nothing (with the failures).
    static std::optional<e2e::Driver::FileDialog> openSaveDialogAfterACardTest();

    // Starts the program anew (its output in palvorin-<n>.log) and waits for its main window;
    // empty, or why it failed.
    static std::string launch()
    {
        if (run->program.running())
            return "the program still runs";
        run->frame.reset();
        run->driver.reset();
        run->logName = "palvorin-" + std::to_string(++run->starts) + ".log";
        if (!run->program.start({programPath}, run->env, *run->home / run->logName, run->home->path()))
            return "cannot start " + programPath;
        run->driver = std::make_unique<e2e::Driver>();
        if (!run->driver->attach(run->program.pid()))
            return "the program did not show on the accessibility bus\n" + log();
        run->frame = run->driver->waitFor(e2e::byName("", " Palvorin  |  Version 1.0"), 20s);
        if (!run->frame)
            return "no main window\n" + run->driver->dump();
        return {};
    }

    // Starts the program anew and waits until it lists the card; empty, or why it failed.
    static std::string restart()
    {
        if (const std::string why = launch(); !why.empty())
            return why;
        if (!selectPage("Zertifikat(e) der Karte") || !listWith(run->dsCommonName, 30s))
            return "the card is not listed\n" + run->driver->dump(*run->frame);
        return {};
    }

    // What a screen reader hears of the showing controls below root that take their names from
    // elsewhere (lists, trees, tables, fields, combo boxes, icons), in tree order: role "name",
    // and the description, when there is one, after " | ".
    static std::vector<std::string> heard(const e2e::Node& root)
    {
        static const std::set<std::string> named{"tree", "table", "tree table", "text", "password text",
                                                 "combo box", "image"};
        std::vector<std::string> out;
        std::function<void(const e2e::Node&)> walk = [&](const e2e::Node& node) {
            for (const e2e::Node& c : node.children()) {
                if (!c.showing())
                    continue;
                const std::string role = c.role();
                if (named.count(role)) {
                    const std::string description = c.description();
                    out.push_back(stop(role, c.name()) + (description.empty() ? "" : " | " + description));
                    continue;  // not into a list's cells
                }
                walk(c);
            }
        };
        walk(root);
        return out;
    }
    // The program's window whose title, without a closing blank (the viewer's ends in one),
    // starts with `title` (waits); nothing when none shows.
    static std::optional<e2e::Node> windowTitled(const std::string& title, std::chrono::milliseconds limit = 10s)
    {
        std::optional<e2e::Node> found;
        e2e::Driver::waitUntil([&] {
            for (const e2e::Node& w : driver().windows()) {
                std::string name = w.name();
                name.erase(name.find_last_not_of(' ') + 1);
                if (name.rfind(title, 0) == 0)
                    return (found = w).has_value();
            }
            return false;
        }, limit);
        return found;
    }

    // The program's trace file (the trace configuration names "auto"), and its text from an offset.
    static fs::path traceFile()
    {
        for (const auto& e : fs::recursive_directory_iterator(run->home->path()))
            if (e.path().filename().string().ends_with("_trace.wri"))
                return e.path();
        return {};
    }
    static std::uintmax_t traceSize()
    {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(traceFile(), ec);
        return ec ? 0 : size;
    }
    static std::string traceSince(std::uintmax_t offset)
    {
        std::ifstream in(traceFile(), std::ios::binary);
        if (!in.seekg(static_cast<std::streamoff>(offset)))
            return {};
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // How often the program asked about a card access without progress since the offset of its
    // trace: told by the program's trace as it asks, so that a question that a termination ends
    // before it shows on the screen counts as well.
    static int hungCardQuestionsSince(std::uintmax_t offset)
    {
        const std::string text = traceSince(offset);
        const std::string mark = "card access without progress: asked whether to end it";
        int n = 0;
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + mark.size()))
            ++n;
        return n;
    }

    // Starts a card test and lets the card take `delay` over each command from its fourth on.
    // Right after a start the program may still be reading the card it listed: those reads
    // would count as the test's, and a click while they run may be lost, so that the delay
    // then holds no card test. The click waits for a quiet card and an enabled start button,
    // and the test counts as begun only once its button shows the run.
    static void hangInCardTest(std::chrono::milliseconds delay = 15s)
    {
        ASSERT_TRUE(selectPage("Diagnose / Support"));
        auto start = driver().waitFor(e2e::byName("push button", "Diagnose starten"), 5s, *run->frame);
        ASSERT_TRUE(start);
        ASSERT_TRUE(e2e::Driver::waitUntil([&] { return commandsInCard.load() == 0 && start->enabled(); }, 30s))
            << "the card is not idle";
        run->card.clearLog();
        ASSERT_TRUE(driver().click(*start));
        ASSERT_TRUE(e2e::Driver::waitUntil([&] {
            return run->card.log().size() >= 3 && (start->name() != "Diagnose starten" || !start->enabled());
        }, 20s)) << "no card test";
        run->delayMs = static_cast<int>(delay.count());
        std::this_thread::sleep_for(1s);  // a command waits in the card now
    }

    static void removeCard()
    {
        run->bridge->removeCard();
    }
    static void insertCard()
    {
        run->bridge->insertCard();
        EXPECT_TRUE(run->bridge->waitConnected(10s)) << run->bridge->lastError();
    }
};

// The secrets of the run that a file below the program's HOME holds by chance are drawn anew
// until no file holds any, and the card (out of the reader) takes the new PIN and PUK. Six
// random digits turn up in the trace now and then: it holds thousands of numbers, the serial
// numbers of the built-in certificates among them. Empty, or why it failed.
std::string drawAnewSecretsHeldByFiles(std::mt19937_64& rng, sim::CardImage& image)
{
    const std::vector<std::pair<std::string, std::string*>> secrets{{"PIN", &run->pin},
                                                                    {"new PIN", &run->newPin},
                                                                    {"unblocking PIN", &run->unblockPin},
                                                                    {"PUK", &run->puk},
                                                                    {"wrong PIN", &run->wrongPin}};
    bool drawn = false;
    for (int round = 0; round < 20; ++round) {
        std::vector<std::string> files;
        for (const auto& [path, state] : e2e::snapshot({run->home->path()}))
            files.push_back(path);
        std::vector<std::pair<std::string, std::string>> labelled;
        for (const auto& [label, value] : secrets)
            labelled.emplace_back(label, *value);
        const auto found = e2e::scanFiles(files, labelled);
        if (found.empty()) {
            if (!drawn)
                return {};
            for (auto& p : image.pins) {
                if (p.reference == 0x81 || p.reference == 0x01)
                    p.value = sim::SecretBytes(ascii(run->pin));
                else if (p.reference == 0xF2 || p.reference == 0x02)
                    p.value = sim::SecretBytes(ascii(run->puk));
            }
            std::string error;
            auto personality = std::make_unique<DelayedPersonality>(
                sim::PersonalityRegistry::create(image.personality, image), run->delayMs, run->reads);
            if (!run->card.load(image, std::move(personality), error))
                return "the card image does not load: " + error;
            run->card.remove();
            return {};
        }
        for (const auto& f : found) {
            for (const auto& [label, value] : secrets) {
                if (label != f.secret)
                    continue;
                const auto taken = [&](const std::string& candidate) {
                    return std::any_of(secrets.begin(), secrets.end(),
                                       [&](const auto& other) { return *other.second == candidate; });
                };
                std::string fresh;
                do fresh = drawSecret(rng, 6); while (taken(fresh));
                *value = fresh;
            }
        }
        drawn = true;
    }
    return "the secrets drawn for the run keep turning up in the program's files";
}

void Palvorin::SetUpTestSuite()
{
    run = new RunState;
    run->fx = e2e::fixtures(true);
    if (!run->fx.unavailable.empty()) {
        run->why = run->fx.unavailable;
        return;
    }
    if (programPath.empty()) {
        run->why = "usage: e2e_Palvorin_test PROGRAM";
        return;
    }
    run->home = std::make_unique<ScratchDir>();
    const ScratchDir& home = *run->home;
    for (const char* d : {"config/Palvorin", "data", "cache", "runtime", "tmp"})
        fs::create_directories(home / d);
    chmod((home / "runtime").c_str(), 0700);
    // The trace with every option.
    writeText(home / "config/Palvorin/palvorin.ini", "[Trace]\nFile=auto\nFileMode=a\nOptions=all multiprocess heap\n");
    run->runId = std::to_string(getpid()) + "-" + std::to_string(std::random_device{}());
    run->mail = std::make_unique<LaunchRecording>("xdg-email");

    // The card, with PINs and PUKs of this run.
    std::mt19937_64 rng(std::random_device{}());
    run->pin = drawSecret(rng, 6);
    do run->newPin = drawSecret(rng, 6); while (run->newPin == run->pin);
    do run->unblockPin = drawSecret(rng, 6); while (run->unblockPin == run->pin || run->unblockPin == run->newPin);
    do run->puk = drawSecret(rng, 6); while (run->puk == run->pin);
    do run->wrongPin = drawSecret(rng, 6); while (run->wrongPin == run->newPin || run->wrongPin == run->pin);
    // The card names its CA certificate (EF C7 08) in a trusted-certificates directory, so the
    // program takes it as the signature certificate's issuer.
    sim::CardImage image = cardosTestImage(CardosProfile::tkarvo20, {.trustedIssuer = true});
    takeRunSecrets(image);
    // The qualified-looking signature certificate and its issuer in place of the plain ones.
    const QualifiedCertificates qualified = qualifiedCertificates();
    if (auto* f = image.find({0x3F00, 0x5015, 0x4304, 0x43F1}))
        f->content = qualified.ds;
    if (auto* f = image.find({0x3F00, 0x5015, 0x4304, 0xC708}))
        f->content = qualified.ca;
    std::string error;
    auto personality = std::make_unique<DelayedPersonality>(sim::PersonalityRegistry::create(image.personality, image),
                                                            run->delayMs, run->reads);
    if (!run->card.load(image, std::move(personality), error)) {
        run->why = "the card image does not load: " + error;
        return;
    }
    run->card.remove();  // the first flow runs without a card
    run->bridge = std::make_unique<sim::VpcdBridge>(run->card, "127.0.0.1",
                                                    static_cast<std::uint16_t>(std::stoi(run->fx.pcscdPort)));
    run->bridge->start();

    // The signature certificate as OpenSSL reads it.
    writeText(home / "ds.der", std::string(qualified.ds.begin(), qualified.ds.end()));
    const RunResult subject = runProgram({"openssl", "x509", "-inform", "DER", "-in", home / "ds.der", "-noout",
                                          "-subject", "-issuer", "-serial", "-nameopt", "sep_multiline,utf8"});
    std::istringstream lines(subject.output);
    bool inIssuer = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("issuer=", 0) == 0)
            inIssuer = true;
        else if (line.rfind("subject=", 0) == 0)
            inIssuer = false;
        const auto at = line.find_first_not_of(' ');
        const std::string field = at == std::string::npos ? "" : line.substr(at);
        if (!inIssuer && field.rfind("CN=", 0) == 0)
            run->dsCommonName = field.substr(3);
        if (inIssuer && field.rfind("O=", 0) == 0)
            run->dsIssuerO = field.substr(2);
        if (inIssuer && field.rfind("CN=", 0) == 0)
            run->dsIssuerCN = field.substr(3);
        if (line.rfind("serial=", 0) == 0)
            run->dsSerial = std::to_string(std::stoull(line.substr(7), nullptr, 16));
    }

    if (run->dsCommonName.empty() || run->dsSerial.empty() || run->dsIssuerCN.empty()) {
        run->why = "OpenSSL does not read the signature certificate: " + subject.output;
        return;
    }
    // The SHA-1 row as the viewer shows it: OpenSSL's fingerprint, ':' read as ' ', a blank at the end.
    const RunResult sha1 = runProgram({"openssl", "x509", "-inform", "DER", "-in", home / "ds.der", "-noout",
                                       "-fingerprint", "-sha1"});
    if (const auto eq = sha1.output.find('='); eq != std::string::npos) {
        std::string v = sha1.output.substr(eq + 1);
        v.erase(v.find_last_not_of("\r\n") + 1);
        std::replace(v.begin(), v.end(), ':', ' ');
        run->dsSha1Row = v + " ";
    }

    run->env = {
        {"HOME", home.path()},
        {"XDG_CONFIG_HOME", home / "config"},
        {"XDG_DATA_HOME", home / "data"},
        {"XDG_CACHE_HOME", home / "cache"},
        {"XDG_STATE_HOME", home / "state"},
        {"XDG_RUNTIME_DIR", home / "runtime"},
        {"TMPDIR", home / "tmp"},
        {"PALVORIN_REGISTRY_HKLM", home / "config/registry-hklm.ini"},
        {"PALVORIN_REGISTRY_HKCU", home / "config/registry-hkcu.ini"},
        {"LANG", "de_DE.UTF-8"},
        {"LC_ALL", "de_DE.UTF-8"},
        {"QT_QPA_PLATFORM", "xcb"},
        {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
        {"PALVORIN_E2E_RUN", run->runId},
        // The mail program's stand-in ends at once while this file is there; the support-mail
        // flow takes it away to hold the mail open, as a mail program's window would.
        {"PALVORIN_RECORDER_HOLD", home / "mail-may-end"},
    };
    writeText(home / "mail-may-end", "");
    if (!run->program.start({programPath}, run->env, home / "palvorin.log", home.path())) {
        run->why = "cannot start " + programPath;
        return;
    }
    run->driver = std::make_unique<e2e::Driver>();
    if (!run->driver->attach(run->program.pid())) {
        run->why = "the program did not show on the accessibility bus\n" + fileText(home / "palvorin.log");
        return;
    }
    run->frame = run->driver->waitFor(e2e::byName("", " Palvorin  |  Version 1.0"), 20s);
    if (!run->frame) {
        run->why = "no main window \" Palvorin  |  Version 1.0\"\n" + run->driver->dump();
        return;
    }
    if (const std::string why = drawAnewSecretsHeldByFiles(rng, image); !why.empty()) {
        run->why = why;
        return;
    }
    run->started = true;
}

void Palvorin::TearDownTestSuite()
{
    if (!run)
        return;
    run->program.terminate();
    if (run->bridge)
        run->bridge->stop();
    // What the program wrote (log, trace, settings) stays in the build folder for a look.
    if (const char* keep = std::getenv("PALVORIN_E2E_RUN_DIR"); keep && run->home) {
        std::error_code ec;
        fs::remove_all(keep, ec);
        fs::copy(run->home->path(), keep, fs::copy_options::recursive, ec);
    }
    delete run;
    run = nullptr;
}

const char* const pageTabs[] = {"Zertifikat(e) der Karte", "PIN initialisieren / ändern / entsperren",
                                "Diagnose / Support",      "Kartenobjekte / PKCS#15",
                                "Kartenlesegeräte",        "Info"};
const char* const pageShots[] = {"certificates", "pin", "diagnosis", "card-objects", "readers", "info"};

// 1. No card: the six pages, the empty lists, the readers page, the reader configuration file.
TEST_F(Palvorin, Flow01_NoCard)
{
    if (std::getenv("E2E_DUMP"))
        std::cout << driver().dump();
    std::vector<std::string> tabs;
    for (const e2e::Node& t : driver().findAll(pageTab(""), *run->frame))
        tabs.push_back(t.name());
    EXPECT_EQ(tabs, std::vector<std::string>(std::begin(pageTabs), std::end(pageTabs))) << driver().dump(*run->frame, 6);
    EXPECT_TRUE(shows("Kein Zertifikat verfügbar.")) << driver().dump(*run->frame);
    // A screen reader hears it once: the status icons, empty, do not show.
    const std::vector<std::string> texts = driver().textsBelow(*run->frame);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Kein Zertifikat verfügbar."), 1) << joined(texts);
    EXPECT_EQ(heard(*run->frame), (std::vector<std::string>{stop("table", "Inhaberzertifikate"),
                                                            stop("table", "Ausstellerzertifikate")}));
    for (std::size_t i = 0; i < std::size(pageTabs); ++i) {
        ASSERT_TRUE(selectPage(pageTabs[i])) << pageTabs[i];
        if (i == 1) {
            EXPECT_TRUE(shows("Keine Karte verfügbar."));
        }
        shot(std::string("01-no-card/") + pageShots[i]);
    }
    ASSERT_TRUE(selectPage("Kartenlesegeräte"));
    auto readers = listWith("PC SC");
    ASSERT_TRUE(readers) << driver().dump(*run->frame);
    bool active = false;
    for (int r = 0; r < readers->rows(); ++r)
        for (int c = 0; c < readers->columns(); ++c)
            active = active || readers->cell(r, c) == "aktiv";
    EXPECT_TRUE(active) << "no reader \"aktiv\"";
    bool configFile = false;
    for (const auto& e : fs::recursive_directory_iterator(run->home->path()))
        configFile = configFile || e.path().filename() == "cardreader.ini";
    EXPECT_TRUE(configFile) << "no cardreader.ini below the program's HOME";
    ASSERT_TRUE(selectPage("Zertifikat(e) der Karte"));
}

// 2. Card inserted: the certificate list, the card information, the card objects.
TEST_F(Palvorin, Flow02_CardInserted)
{
    auto probe = startProbe();
    insertCard();
    auto list = listWith(run->dsCommonName, 20s);
    keepLatency("card inserted", *probe);
    ASSERT_TRUE(list) << "the certificate " << run->dsCommonName << " is not listed\n" << driver().dump(*run->frame);
    bool row = false;
    for (int r = 0; r < list->rows(); ++r) {
        std::string cells;
        for (int c = 0; c < list->columns(); ++c)
            cells += list->cell(r, c) + "|";
        if (cells.find(run->dsCommonName) != std::string::npos) {
            row = true;
            EXPECT_NE(cells.find(run->dsIssuerO), std::string::npos) << cells;
            EXPECT_NE(cells.find(run->dsSerial), std::string::npos) << cells;
        }
    }
    EXPECT_TRUE(row);
    if (list->rows() > 1)
        run->secondHolderCN = list->cell(1, 0);
    EXPECT_TRUE(list->cellAt(0, 0).selected()) << "the first certificate is not selected";
    EXPECT_FALSE(shows("Kein Zertifikat verfügbar.", 1s));
    EXPECT_TRUE(shows(run->fx.bridgeReader)) << "the card information does not name the reader";
    EXPECT_TRUE(shows("T-KARVO card 2.0 2c")) << "the card information does not name the card";
    shot("02-card/certificates");
    for (std::size_t i = 1; i < std::size(pageTabs); ++i) {
        ASSERT_TRUE(selectPage(pageTabs[i])) << pageTabs[i];
        if (std::string(pageShots[i]) == "card-objects") {
            EXPECT_TRUE(shows("PIN ds")) << "the PKCS#15 objects are not shown\n" << driver().dump(*run->frame);
        }
        shot(std::string("02-card/") + pageShots[i]);
    }
    ASSERT_TRUE(selectPage("Zertifikat(e) der Karte"));
}

// 3. The certificate viewer: details, the extensions view, the SHA-1 fingerprint, the issuer.
TEST_F(Palvorin, Flow03_Viewer)
{
    ASSERT_TRUE(selectPage("Zertifikat(e) der Karte"));
    auto list = listWith(run->dsCommonName, 5s);
    ASSERT_TRUE(list);
    for (int r = 0; r < list->rows(); ++r)
        if (list->cell(r, 0) == run->dsCommonName) {
            ASSERT_TRUE(driver().click(list->cellAt(r, 0)));
        }
    ASSERT_TRUE(driver().clickButton(*run->frame, "Details zum Zertifikat"));
    auto viewer = windowTitled("Zertifikat - " + run->dsCommonName);
    ASSERT_TRUE(viewer) << driver().dump();
    shot("03-viewer/general");
    // The SHA-1 row of the fingerprint list.
    bool sha1 = false;
    for (const e2e::Node& l : driver().findAll(e2e::listView(), *viewer))
        for (int r = 0; r < l.rows(); ++r)
            if (l.cell(r, 0) == "SHA-1") {
                sha1 = true;
                EXPECT_EQ(l.cell(r, 1), run->dsSha1Row);
            }
    EXPECT_TRUE(sha1) << "no SHA-1 row\n" << driver().dump(*viewer);
    auto combo = driver().find(e2e::byRole("combo box"), *viewer);
    ASSERT_TRUE(combo) << driver().dump(*viewer);
    EXPECT_TRUE(driver().choose(*combo, "Erweiterungen"));
    // The fixture's extensions, the first (the subject's alternative name) with its value.
    std::vector<std::string> texts;
    const auto showsAll = [&] {
        texts = driver().textsBelow(*viewer);
        const auto has = [&](const std::string& wanted) {
            return std::any_of(texts.begin(), texts.end(),
                               [&](const std::string& t) { return t.find(wanted) != std::string::npos; });
        };
        for (const char* name : {"Alternativer Inhabername", "Verwendung des öffentlichen Schlüssels",
                                 "Basiseinschränkungen", "Zertifizierungsrichtlinien",
                                 "Erstellungsdatum des Zertifikates", "Qualifizierte Zertifikatsaussage",
                                 "erika.mustermann@example.org"})
            if (!has(name))
                return false;
        return true;
    };
    EXPECT_TRUE(e2e::Driver::waitUntil(showsAll, 5s)) << driver().dump(*viewer);
    shot("03-viewer/extensions");
    ASSERT_TRUE(driver().clickButton(*viewer, "Ausstellerzertifikat"));
    auto issuer = windowTitled("Zertifikat - " + run->dsIssuerCN);
    EXPECT_TRUE(issuer) << driver().dump();
    shot("03-viewer/issuer");
    if (issuer) {
        EXPECT_TRUE(driver().clickButton(*issuer, "Schließen"));
    }
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return !issuer || !issuer->showing(); }, 5s));
    EXPECT_TRUE(driver().clickButton(*viewer, "Schließen"));
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return !viewer->showing(); }, 5s));
}

// 4. PIN change.
TEST_F(Palvorin, Flow04_PinChange)
{
    run->before = e2e::snapshot({run->home->path(), run->mail->folder().path()});
    run->snapshotTaken = true;
    // No file held the secrets of this run before.
    std::vector<std::string> all;
    for (const auto& [path, state] : run->before)
        all.push_back(path);
    const auto old = e2e::scanFiles(all, {{"PIN", run->pin}, {"new PIN", run->newPin}, {"PUK", run->puk}});
    ASSERT_TRUE(old.empty()) << e2e::describe(old);

    ASSERT_TRUE(selectPage("PIN initialisieren / ändern / entsperren"));
    auto fields = secretFields();
    ASSERT_EQ(fields.size(), 3u) << driver().dump(*run->frame);
    auto button = driver().waitFor(e2e::byName("push button", "PIN ändern"), 5s, *run->frame);
    ASSERT_TRUE(button);
    std::string confirm = run->newPin;
    confirm[2] = static_cast<char>('0' + (confirm[2] - '0' + 1) % 10);
    ASSERT_TRUE(driver().typeKeys(fields[0], run->pin));
    ASSERT_TRUE(driver().typeKeys(fields[1], run->newPin));
    ASSERT_TRUE(driver().typeKeys(fields[2], confirm));
    EXPECT_FALSE(e2e::Driver::waitUntil([&] { return button->enabled(); }, 500ms)) << "enabled with a wrong confirmation";
    shot("04-pin-change/confirmation-differs");
    ASSERT_TRUE(driver().typeKeys(fields[2], run->newPin));
    ASSERT_TRUE(e2e::Driver::waitUntil([&] { return button->enabled(); }, 3s));
    shot("04-pin-change/change");
    run->card.clearLog();
    auto probe = startProbe();
    ASSERT_TRUE(driver().click(*button));
    const std::string box = answerBox("Die PIN wurde erfolgreich geändert.", "04-pin-change/success-box");
    keepLatency("PIN change", *probe);
    EXPECT_FALSE(box.empty()) << "no success box\n" << driver().dump();
    for (auto& f : fields)
        EXPECT_TRUE(e2e::Driver::waitUntil([&] { return f.text().empty(); }, 3s));
    // The card holds the new PIN.
    int changed = 0;
    for (const auto& p : run->card.image().pins)
        if (p.value.get() == ascii(run->newPin))
            ++changed;
    EXPECT_EQ(changed, 1);
    const auto commands = sim::plainCommandTexts(run->card.log());
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [](const std::string& c) { return c.size() > 5 && c.compare(3, 2, "24") == 0; }))
        << "no CHANGE REFERENCE DATA in the card's log";
}

// The tries left of the card's PIN that holds `value`; -1 when none holds it.
int triesOfPin(const std::string& value)
{
    for (const auto& p : run->card.image().pins)
        if (p.value.get() == ascii(value))
            return p.tries;
    return -1;
}

// The tries left of the signature PIN's PUK (F2; the card PUK 02 holds the same value).
int triesOfSignaturePuk()
{
    for (const auto& p : run->card.image().pins)
        if (p.reference == 0xF2)
            return p.tries;
    return -1;
}

// The hex text of the ASCII bytes of a text, as the card's log writes commands.
std::string hexOfAscii(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 0x0F];
    }
    return out;
}

// 5. Wrong PIN until the card blocks it, then wrong PUKs until the card uses the PUK up, then
// unblock with the PUK of a card whose PUK is whole again. The CardOS card's family reads no
// retry counter: the tries left come from the card's answer to VERIFY (63 C2, 63 C1), and the
// third wrong PIN, which uses up the counter (63 C0), shows the blocking box on that try.
// Nothing is sent for it: each try sends the same commands. The PIN page then offers the
// unblocking, as for a card that tells its counter, without the card being read anew. Each
// wrong PUK is told as the PUK's, with the PUK's tries from the card's answer to RESET RETRY
// COUNTER; the one that uses the PUK up says the card can no longer be unblocked, and the page
// then offers no unblocking. The card, taken out, has its PUK's counter full again (the holder's
// next card as it were) and is read anew: the family reads no counter, so the unblocking is a
// choice of the page's operation list.
TEST_F(Palvorin, Flow05_WrongPinAndUnblock)
{
    ASSERT_TRUE(selectPage("PIN initialisieren / ändern / entsperren"));
    ASSERT_EQ(triesOfPin(run->newPin), 3);
    // The PIN directory, VERIFY of the old PIN, then every record of the PIN-initialisation file.
    const std::vector<std::string> wrongChange{"00 A4 04 0C 06 D2 76 00 00 66 01",
                                               "00 20 00 81 06 " + hexOfAscii(run->wrongPin),
                                               "00 A4 04 0C 06 D2 76 00 00 66 01", "00 A4 02 0C 02 FE 15",
                                               "00 B2 01 04 00", "00 B2 02 04 00"};
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const std::string n = std::to_string(attempt);
        auto fields = typeIntoPinFields(run->wrongPin, run->unblockPin);
        ASSERT_EQ(fields.size(), 3u) << driver().dump(*run->frame);
        auto button = driver().waitFor(e2e::byName("push button", "PIN ändern"), 5s, *run->frame);
        ASSERT_TRUE(button && e2e::Driver::waitUntil([&] { return button->enabled(); }, 3s)) << "attempt " << n;
        run->card.clearLog();
        ASSERT_TRUE(driver().click(*button));
        if (attempt == 1) {
            // The warning's icon is named by its kind, not by the message again.
            auto box = driver().waitForWindowWithText("Falscher PIN!");
            ASSERT_TRUE(box) << driver().dump();
            EXPECT_EQ(heard(*box), std::vector<std::string>{stop("image", "Warnung")}) << driver().dump(*box);
        }
        EXPECT_FALSE(answerBox("Falscher PIN!", "05-wrong-pin/wrong-" + n).empty())
            << "attempt " << n << "\n" << driver().dump();
        EXPECT_EQ(triesOfPin(run->newPin), 3 - attempt);
        if (attempt < 3) {
            const std::string tries = "Sie haben noch " + std::to_string(3 - attempt) + " Versuch(e).";
            EXPECT_FALSE(answerBoxByKey(tries, "05-wrong-pin/tries-" + n).empty()) << "attempt " << n << "\n" << driver().dump();
        } else {
            EXPECT_FALSE(answerBox("Die PIN-Eingabe ist zu oft fehlgeschlagen.", "05-wrong-pin/blocked").empty())
                << driver().dump();
        }
        EXPECT_EQ(closeBoxes(), "") << "attempt " << n;
        // The commands of the try, one after the other, with no command of its own for the
        // tries left.
        const auto commands = sim::plainCommandTexts(run->card.log());
        EXPECT_NE(std::search(commands.begin(), commands.end(), wrongChange.begin(), wrongChange.end()), commands.end())
            << "attempt " << n << "\n" << joined(commands);
        EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                                [](const std::string& c) { return c.rfind("00 20 00 81", 0) == 0; }),
                  1)
            << "attempt " << n << "\n" << joined(commands);
        for (auto& f : fields)
            EXPECT_TRUE(e2e::Driver::waitUntil([&] { return f.text().empty(); }, 3s));
    }
    EXPECT_EQ(triesOfPin(run->newPin), 0);

    // The page learns of the blocked PIN from the try that blocked it: it says so and offers
    // only the unblocking, with the PUK.
    auto button = driver().waitFor(e2e::byName("push button", "PIN entsperren"), 20s, *run->frame);
    ASSERT_TRUE(button) << driver().dump(*run->frame);
    EXPECT_TRUE(shows("(ist gesperrt)")) << joined(driver().textsBelow(*run->frame));
    EXPECT_FALSE(driver().find(e2e::byName("push button", "PIN ändern"), *run->frame));
    shot("05-unblock/blocked-page");
    EXPECT_TRUE(shows("PUK:")) << joined(driver().textsBelow(*run->frame));

    // Wrong PUKs to the last, the card's counters beside each: the PIN stays blocked.
    EXPECT_EQ(triesOfSignaturePuk(), 3);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const std::string n = std::to_string(attempt);
        auto fields = typeIntoPinFields(run->wrongPin, run->unblockPin);
        ASSERT_EQ(fields.size(), 3u) << driver().dump(*run->frame);
        ASSERT_TRUE(e2e::Driver::waitUntil([&] { return button->enabled(); }, 3s)) << "attempt " << n;
        run->card.clearLog();
        ASSERT_TRUE(driver().click(*button));
        if (attempt < 3) {
            EXPECT_FALSE(answerBox("Falsche PUK!", "05-wrong-puk/wrong-" + n).empty())
                << "attempt " << n << "\n" << driver().dump();
            const std::string tries = "Sie haben noch " + std::to_string(3 - attempt) + " Versuch(e).";
            const std::string box = answerBoxByKey(tries, "05-wrong-puk/tries-" + n);
            EXPECT_NE(box.find("Die PUK-Eingabe ist fehlgeschlagen."), std::string::npos)
                << "attempt " << n << "\n" << box << driver().dump();
        } else {
            EXPECT_FALSE(answerBox("Die PUK-Eingabe ist zu oft fehlgeschlagen.", "05-wrong-puk/used-up").empty())
                << driver().dump();
        }
        EXPECT_EQ(closeBoxes(), "") << "attempt " << n;
        EXPECT_EQ(triesOfSignaturePuk(), 3 - attempt) << "attempt " << n;
        EXPECT_EQ(triesOfPin(run->newPin), 0) << "attempt " << n;
        // One RESET RETRY COUNTER with the typed PUK and the new PIN, nothing else for the
        // tries.
        const auto commands = sim::plainCommandTexts(run->card.log());
        EXPECT_EQ(std::count(commands.begin(), commands.end(),
                             "00 2C 00 81 0C " + hexOfAscii(run->wrongPin + run->unblockPin)),
                  1)
            << "attempt " << n << "\n" << joined(commands);
        EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                                [](const std::string& c) { return c.rfind("00 2C", 0) == 0; }),
                  1)
            << "attempt " << n << "\n" << joined(commands);
        for (auto& f : fields)
            EXPECT_TRUE(e2e::Driver::waitUntil([&] { return f.text().empty(); }, 3s));
    }
    // The page learns of the used-up PUK from the try that used it up: it says so and offers no
    // unblocking any more.
    EXPECT_TRUE(shows("(kann nicht mehr entsperrt werden)", 20s)) << joined(driver().textsBelow(*run->frame));
    EXPECT_TRUE(e2e::Driver::waitUntil(
        [&] { return !driver().find(e2e::byName("push button", "PIN entsperren"), *run->frame); }, 10s))
        << driver().dump(*run->frame);
    shot("05-wrong-puk/page");

    // The card with its PUK's counter full again, read anew: the unblocking is chosen in the
    // operation list.
    removeCard();
    EXPECT_TRUE(shows("Kein Zertifikat verfügbar.", 15s));
    ASSERT_TRUE(run->card.withSession([](sim::CardSession& session) {
        for (auto& p : session.image().pins)
            if (p.reference == 0xF2)
                p.tries = p.maxTries;
    }));
    ASSERT_EQ(triesOfSignaturePuk(), 3);
    insertCard();
    ASSERT_TRUE(selectPage("Zertifikat(e) der Karte"));
    ASSERT_TRUE(listWith(run->dsCommonName, 20s));
    ASSERT_TRUE(selectPage("PIN initialisieren / ändern / entsperren"));
    {
        auto operations = driver().waitFor(e2e::byName("combo box", "gewünschte Operation"), 10s, *run->frame);
        ASSERT_TRUE(operations) << driver().dump(*run->frame);
        ASSERT_TRUE(driver().choose(*operations, "PIN entsperren")) << driver().dump(*run->frame);
    }
    button = driver().waitFor(e2e::byName("push button", "PIN entsperren"), 10s, *run->frame);
    ASSERT_TRUE(button) << driver().dump(*run->frame);
    EXPECT_TRUE(shows("PUK:")) << joined(driver().textsBelow(*run->frame));
    auto fields = typeIntoPinFields(run->puk, run->unblockPin);
    ASSERT_EQ(fields.size(), 3u) << driver().dump(*run->frame);
    ASSERT_TRUE(e2e::Driver::waitUntil([&] { return button->enabled(); }, 3s));
    shot("05-unblock/unblock");
    run->card.clearLog();
    auto probe = startProbe();
    ASSERT_TRUE(driver().click(*button));
    EXPECT_FALSE(answerBoxByKey("Die PIN wurde erfolgreich entsperrt.", "05-unblock/success-box").empty()) << driver().dump();
    keepLatency("unblock", *probe);
    EXPECT_EQ(closeBoxes(), "");
    // The card holds the new PIN with all its three tries, and its log shows the unblocking:
    // RESET RETRY COUNTER with the PUK and the new PIN for the signature PIN.
    EXPECT_EQ(triesOfPin(run->unblockPin), 3);
    for (const auto& p : run->card.image().pins) {
        if (p.value.get() == ascii(run->unblockPin)) {
            EXPECT_EQ(p.maxTries, 3);
        }
    }
    const auto commands = sim::plainCommandTexts(run->card.log());
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const std::string& c) { return c.rfind("00 2C 00 81 0C", 0) == 0; }),
              1)
        << "no RESET RETRY COUNTER in the card's log";
    for (auto& f : fields)
        EXPECT_TRUE(e2e::Driver::waitUntil([&] { return f.text().empty(); }, 3s));

    // Read anew after re-insertion, the card's PIN is usable again: the page offers the change.
    removeCard();
    EXPECT_TRUE(shows("Kein Zertifikat verfügbar.", 15s));
    insertCard();
    ASSERT_TRUE(selectPage("Zertifikat(e) der Karte"));
    ASSERT_TRUE(listWith(run->dsCommonName, 20s));
    ASSERT_TRUE(selectPage("PIN initialisieren / ändern / entsperren"));
    auto combo = driver().waitFor(e2e::byName("combo box", "gewünschte Operation"), 10s, *run->frame);
    ASSERT_TRUE(combo) << driver().dump(*run->frame);
    EXPECT_TRUE(driver().waitFor(e2e::byName("push button", "PIN ändern"), 10s, *run->frame)) << driver().dump(*run->frame);
    shot("05-unblock/operation-list");
}

// The protocol field of the diagnosis page.
std::optional<e2e::Node> protocolField()
{
    // The only multi-line text that shows while the diagnosis page is in front.
    for (const e2e::Node& t : run->driver->findAll(e2e::byRole("text"), *run->frame))
        if (t.showing())
            return t;
    return std::nullopt;
}

// Starts the card test with a click on `start` and waits for its end; `text` gets the protocol
// read last. An earlier run's protocol ends in the same line as this one's, and on a loaded
// machine the click may take effect seconds later: the run counts as begun once the card has
// answered one of its reads, and as ended once its start button is back and the protocol holds
// its last line. A click in between (on "Diagnose speichern", say) would meet a page the run
// locks and be lost.
bool runCardTest(const e2e::Node& start, std::string& text, std::chrono::milliseconds limit = 300s)
{
    const int readsBefore = run->reads.load();
    if (!run->driver->click(start))
        return false;
    return e2e::Driver::waitUntil([&] { return run->reads.load() > readsBefore; }, limit) &&
           e2e::Driver::waitUntil([&] {
               if (start.name() != "Diagnose starten" || !start.enabled())
                   return false;
               auto field = protocolField();
               text = field ? field->text() : "";
               return text.find("Aktion erfolgreich beendet.") != std::string::npos;
           }, limit);
}

// Waits until the protocol field's text holds `wanted`, and not `gone` when one is given; `text`
// gets the text read last.
bool protocolHolds(const std::string& wanted, std::string& text, std::chrono::milliseconds limit,
                   const std::string& gone = "")
{
    return e2e::Driver::waitUntil([&] {
        auto field = protocolField();
        text = field ? field->text() : "";
        return text.find(wanted) != std::string::npos && (gone.empty() || text.find(gone) == std::string::npos);
    }, limit);
}

std::optional<e2e::Driver::FileDialog> Palvorin::openSaveDialogAfterACardTest()
{
    if (!selectPage("Diagnose / Support"))
        return std::nullopt;
    auto start = driver().waitFor(e2e::byName("push button", "Diagnose starten"), 5s, *run->frame);
    if (!start) {
        ADD_FAILURE() << "no \"Diagnose starten\"\n" << driver().dump(*run->frame);
        return std::nullopt;
    }
    std::string text;
    EXPECT_TRUE(runCardTest(*start, text)) << text;
    auto save = driver().waitFor(e2e::byName("push button", "Diagnose speichern"), 5s, *run->frame);
    if (!save || !e2e::Driver::waitUntil([&] { return save->enabled(); }, 30s) || !driver().click(*save)) {
        ADD_FAILURE() << "\"Diagnose speichern\" not clicked\n" << driver().dump(*run->frame);
        return std::nullopt;
    }
    return driver().waitForFileDialog();
}

// 6. The card test: the run locks the pages, the protocol shows its steps, save and send come on.
TEST_F(Palvorin, Flow06_CardTest)
{
    ASSERT_TRUE(selectPage("Diagnose / Support"));
    auto start = driver().waitFor(e2e::byName("push button", "Diagnose starten"), 5s, *run->frame);
    ASSERT_TRUE(start);
    // The tabs are looked up before the run: a search of the whole window can take seconds under
    // load, longer than a short run.
    const auto tabs = driver().findAll(pageTab(""), *run->frame);
    ASSERT_EQ(tabs.size(), 6u);
    run->delayMs = 30;  // per command, so the run stays visible
    auto probe = startProbe();
    ASSERT_TRUE(driver().click(*start));
    // The start button itself turns into "Abbrechen".
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return start->name() == "Abbrechen"; }, 10s)) << driver().dump(*run->frame);
    int locked = 0;
    e2e::Driver::waitUntil([&] {
        locked = 0;
        for (const e2e::Node& t : tabs)
            locked += t.name() != "Diagnose / Support" && !t.enabled();
        return locked == 5;
    }, 5s);
    EXPECT_EQ(locked, 5) << "the other pages are not locked during the run";
    shot("06-card-test/running");
    std::string text;
    const bool done = protocolHolds("Aktion erfolgreich beendet.", text, 300s);
    run->delayMs = 0;
    keepLatency("card test", *probe);
    ASSERT_TRUE(done) << text;
    EXPECT_TRUE(driver().waitFor(e2e::byName("push button", "Diagnose starten"), 10s, *run->frame));
    // Every step ends with that line: the whole protocol stands once the run has ended.
    if (auto field = protocolField())
        text = field->text();
    EXPECT_NE(text.find("Der Funktionstest umfasst folgende Schritte:"), std::string::npos);
    EXPECT_NE(text.find("ATR der Karte:"), std::string::npos);
    for (const char* b : {"Diagnose speichern", "Supportanfrage"}) {
        auto button = driver().find(e2e::byName("push button", b), *run->frame);
        EXPECT_TRUE(button && e2e::Driver::waitUntil([&] { return button->enabled(); }, 5s)) << b;
    }
    shot("06-card-test/done");
    run->protocol = text;
}

// The protocol field's text read through the accessibility bridge has LF line ends; the
// program writes the protocol as it holds it, with CR LF.
static std::string withLfEnds(std::string text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

// 7. Saving the protocol through Qt's file dialog as a user does: the name typed into
// "Dateiname:", then Return; the file holds the protocol and the program goes on. The names are
// a German holder's, typed by real keys: umlauts and a space in a folder below the dialog's start
// folder, and characters beyond Latin-1 (U+2013, U+20AC); the home itself has umlauts and a
// space (ScratchDir).
TEST_F(Palvorin, Flow07_SaveProtocol)
{
    ASSERT_FALSE(run->protocol.empty()) << "no protocol of the card test";
    ASSERT_TRUE(fs::create_directories(*run->home / "Pr\u00fcfungen"));
    const struct {
        const char* typed;
        const char* saved;  // below the home, the start folder (no desktop folder there)
        const char* picture;
    } cases[] = {
        {"Pr\u00fcfungen/Pr\u00fcfung M\u00e4rz.txt", "Pr\u00fcfungen/Pr\u00fcfung M\u00e4rz.txt", "umlauts"},
        {"\u00dcberpr\u00fcfung\u2013\u20ac", "\u00dcberpr\u00fcfung\u2013\u20ac.txt", "beyond-latin-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string target = *run->home / c.saved;
        ASSERT_TRUE(driver().clickButton(*run->frame, "Diagnose speichern"));
        const auto dialog = driver().waitForFileDialog();
        ASSERT_TRUE(dialog) << driver().dump();
        shot(std::string("07-save/file-dialog-") + c.picture);
        ASSERT_TRUE(driver().typeKeys(dialog->fileName, c.typed)) << dialog->fileName.text();
        EXPECT_EQ(dialog->fileName.text(), c.typed);
        shot(std::string("07-save/typed-") + c.picture);
        ASSERT_TRUE(driver().key("Return"));
        EXPECT_TRUE(e2e::Driver::waitUntil([&] { return !dialog->window.showing(); }, 10s)) << "Return did not save";
        ASSERT_TRUE(e2e::Driver::waitUntil([&] { return fs::exists(target); }, 10s)) << log();
        e2e::Driver::waitUntil([&] { return withLfEnds(fileText(target)).size() >= run->protocol.size(); }, 5s);
        EXPECT_EQ(withLfEnds(fileText(target)), run->protocol);
        ASSERT_TRUE(run->program.running()) << "the program ended\n" << log();
        shot(std::string("07-save/saved-") + c.picture);
    }
}

// 8. The support mail: one mail for two quick clicks, subject, address and the attachment.
TEST_F(Palvorin, Flow08_SupportMail)
{
    ASSERT_FALSE(run->protocol.empty()) << "no protocol of the card test";
    auto button = driver().find(e2e::byName("push button", "Supportanfrage"), *run->frame);
    ASSERT_TRUE(button);
    // The mail program keeps the mail open until the file is back (its window, as the holder
    // sees it): the second click comes while the first mail is under way, however fast the
    // machine is.
    const std::string mayEnd = *run->home / "mail-may-end";
    ASSERT_TRUE(fs::remove(mayEnd));
    const bool clicked = driver().click(*button, 2);
    auto runs = run->mail->waitForRuns(1);
    std::this_thread::sleep_for(2s);  // a second mail would come now
    const auto later = run->mail->runs();
    writeText(mayEnd, "");
    ASSERT_TRUE(clicked);
    ASSERT_EQ(runs.size(), 1u) << "no mail";
    runs = later;
    EXPECT_EQ(runs.size(), 1u) << "two clicks gave more than one mail";
    const auto& args = runs[0].arguments;
    const std::string all = joined(args);
    // The test certificate is the second signer's (the card's second holder certificate).
    ASSERT_FALSE(run->secondHolderCN.empty()) << "the card lists fewer than two holder certificates";
    EXPECT_NE(all.find("Supportanfrage | " + run->secondHolderCN), std::string::npos) << all;
    EXPECT_NE(all.find("support@example.org"), std::string::npos) << all;
    bool attached = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string name = fs::path(args[i]).filename().string();
        if (name.rfind("Palvorin_Diagnose_", 0) == 0 && name.size() == 18 + 13 + 4
            && std::all_of(name.begin() + 18, name.begin() + 30, ::isdigit) && name.substr(30) == "Z.txt") {
            attached = true;
            EXPECT_EQ(withLfEnds(runs[0].files.count(static_cast<int>(i + 1)) ? runs[0].files.at(static_cast<int>(i + 1))
                                                                              : ""),
                      run->protocol);
        }
    }
    EXPECT_TRUE(attached) << all;
    shot("08-mail/sent");
}

// The lines of a protocol text without the blanks and line breaks at their ends, empty lines
// left out.
static std::vector<std::string> protocolLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        lines.push_back(line.substr(first, line.find_last_not_of(" \t\r") - first + 1));
    }
    return lines;
}

// Bad input: the card pulled in the middle of a card test ends the test with a protocol whose
// card section says the card was taken out and ends as failed, the program goes on, and the
// card is listed again once it is back.
TEST_F(Palvorin, Flow08b_CardPulledDuringTest)
{
    ASSERT_TRUE(selectPage("Diagnose / Support"));
    auto start = driver().waitFor(e2e::byName("push button", "Diagnose starten"), 5s, *run->frame);
    ASSERT_TRUE(start);
    run->delayMs = 30;
    const int readsBefore = run->reads.load();
    ASSERT_TRUE(driver().click(*start));
    // The card leaves once its section reads files (at 30 ms a command, most of them still to
    // come): a fixed wait from the button's change could, under load, outlast the whole section.
    ASSERT_TRUE(e2e::Driver::waitUntil([&] { return run->reads.load() >= readsBefore + 2; }, 60s));
    removeCard();
    run->delayMs = 0;
    EXPECT_TRUE(driver().waitFor(e2e::byName("push button", "Diagnose starten"), 120s, *run->frame));
    closeBoxes();  // any box the failed run shows
    auto field = protocolField();
    ASSERT_TRUE(field);
    // The whole protocol stands once the run has ended.
    std::string text;
    e2e::Driver::waitUntil([&] {
        text = field->text();
        return text.find("Die Aktion konnte nicht erfolgreich beendet werden.") != std::string::npos;
    }, 10s);
    shot("08b-card-pulled/protocol");
    // The card's section (the first reader's, up to the next reader's) ends with the removal
    // and the failure; no step of it claims success, and no line carries the text of a return
    // code that says nothing.
    const std::vector<std::string> lines = protocolLines(text);
    const auto section = std::find(lines.begin(), lines.end(), "2.1");
    ASSERT_NE(section, lines.end()) << text;
    const std::vector<std::string> card(section, std::find(section, lines.end(), "2.2"));
    ASSERT_GE(card.size(), 3u) << text;
    EXPECT_EQ(std::vector<std::string>(card.end() - 2, card.end()),
              (std::vector<std::string>{"Die Karte wurde aus dem Kartenleser genommen.",
                                        "Die Aktion konnte nicht erfolgreich beendet werden."}))
        << text;
    EXPECT_EQ(std::count(card.begin(), card.end(), "Aktion erfolgreich beendet."), 0) << text;
    EXPECT_EQ(text.find("Error (OK)"), std::string::npos) << text;
    ASSERT_TRUE(run->program.running());
    insertCard();
    ASSERT_TRUE(selectPage("Zertifikat(e) der Karte"));
    EXPECT_TRUE(listWith(run->dsCommonName, 20s));
}

// 9. Removal and re-insertion.
TEST_F(Palvorin, Flow09_RemovalAndReinsertion)
{
    ASSERT_TRUE(selectPage("Zertifikat(e) der Karte"));
    removeCard();
    EXPECT_TRUE(shows("Kein Zertifikat verfügbar.", 15s));
    EXPECT_FALSE(listWith(run->dsCommonName, 1s));
    shot("09-removal/removed");
    insertCard();
    EXPECT_TRUE(listWith(run->dsCommonName, 20s));
    shot("09-removal/inserted");
}

// 9b. "Ja" to the question about a card that hangs in a card test: asked once. The abort waits
// for the card, gives the test up, and the page says that the card did not answer; the question
// does not come again while the card goes on hanging, and a new test, after waiting for it, says
// that the card does not answer. Once the card answers again, a card test runs to its end.
TEST_F(Palvorin, Flow09b_JaToTheHungCardQuestion)
{
    const std::uintmax_t traceStart = traceSize();
    // The command hangs far beyond the question (10 s without progress), the abort's wait after
    // "Ja" (10 s) and the new test's wait (12 s): a card that answers within them would end the
    // test as aborted instead.
    hangInCardTest(120s);
    auto question = driver().waitForWindowWithText("Die Kartenansprache reagiert nicht. Soll sie beendet werden?", 60s);
    ASSERT_TRUE(question) << driver().dump();
    shot("09b-hung-card/question");
    ASSERT_TRUE(driver().clickButton(*question, "Ja"));
    auto start = driver().waitFor(e2e::byName("push button", "Diagnose starten"), 30s, *run->frame);
    ASSERT_TRUE(start) << driver().dump(*run->frame);
    std::string text;
    EXPECT_TRUE(protocolHolds("Die Karte hat nicht geantwortet.", text, 10s)) << text;
    ASSERT_TRUE(e2e::Driver::waitUntil([&] { return start->enabled(); }, 5s));
    shot("09b-hung-card/given-up");

    // The card still hangs: a new test waits for the hung one (12 s), then says so in a box (a
    // window besides the main window, whose protocol holds the text too).
    ASSERT_TRUE(driver().click(*start));
    std::optional<e2e::Node> box;
    e2e::Driver::waitUntil([&] {
        for (const e2e::Node& w : driver().windows())
            if (w.get() != run->frame->get() && w.name() != run->frame->name())
                for (const std::string& t : driver().textsBelow(w))
                    if (t == "Die Karte hat nicht geantwortet.")
                        return (box = w).has_value();
        return false;
    }, 30s);
    ASSERT_TRUE(box) << driver().dump();
    shot("09b-hung-card/new-test");
    EXPECT_TRUE(driver().clickButton(*box, "OK"));
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return !box->showing(); }, 5s));
    // More than 20 s since the answer: the question has not come again.
    EXPECT_EQ(hungCardQuestionsSince(traceStart), 1);

    // The card answers again: the test given up on runs to its end (no command comes for a
    // while), and a new card test runs as ever.
    run->delayMs = 0;
    std::size_t commands = run->card.log().size();
    auto quietSince = std::chrono::steady_clock::now();
    EXPECT_TRUE(e2e::Driver::waitUntil([&] {
        const std::size_t now = run->card.log().size();
        if (now != commands) {
            commands = now;
            quietSince = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - quietSince > 3s;
    }, 120s));
    ASSERT_TRUE(driver().click(*start));
    EXPECT_TRUE(protocolHolds("Aktion erfolgreich beendet.", text, 120s, "Die Karte hat nicht geantwortet.")) << text;
    EXPECT_TRUE(driver().waitFor(e2e::byName("push button", "Diagnose starten"), 30s, *run->frame));
    shot("09b-hung-card/next-test");
    EXPECT_EQ(hungCardQuestionsSince(traceStart), 1);
}

// 10. The end: SIGTERM closes the program with status 0; nothing of the run is left; nothing
// the program wrote from the PIN change on holds a PIN or PUK of the run.
TEST_F(Palvorin, Flow10_End)
{
    EXPECT_EQ(run->program.terminate(15s), std::optional<int>(0)) << log();
    for (pid_t p : e2e::processesWithEnvironment("PALVORIN_E2E_RUN", run->runId))
        ADD_FAILURE() << "left running: " << p << " " << e2e::commandLineOf(p);
    if (run->snapshotTaken) {
        const auto changed =
            e2e::changedFiles(run->before, e2e::snapshot({run->home->path(), run->mail->folder().path()}));
        const auto found = e2e::scanFiles(changed, {{"PIN", run->pin},
                                                    {"new PIN", run->newPin},
                                                    {"unblocking PIN", run->unblockPin},
                                                    {"wrong PIN", run->wrongPin},
                                                    {"PUK", run->puk}});
        EXPECT_TRUE(found.empty()) << e2e::describe(found);
        std::cout << "PIN search: " << changed.size() << " files created or changed\n";
    }
}

// Closing the program at any moment, each time started anew over the same home folder with the
// card in the reader: SIGTERM in the middle of a PIN change, the next start, closing while the
// card hangs in a card test, and a second signal while it closes.
class PalvorinClosing : public Palvorin {
public:
    // The suite's own set-up makes the run anew (the earlier suite's tear-down ended it): the
    // program it started is ended, the card goes into the reader.
    static void SetUpTestSuite()
    {
        Palvorin::SetUpTestSuite();
        if (!run->started)
            return;
        run->program.terminate();
        run->bridge->insertCard();
        if (!run->bridge->waitConnected(10s)) {
            run->started = false;
            run->why = "the card does not come into the reader: " + run->bridge->lastError();
        }
    }

protected:
    void SetUp() override
    {
        ASSERT_NE(run, nullptr);
        if (!run->started) {
            ASSERT_NE(std::string(std::getenv("CI") ? std::getenv("CI") : ""), "true") << run->why;
            GTEST_SKIP() << run->why;
        }
        run->delayMs = 0;
    }

    // What a sanitizer reported in the program's output, or empty.
    static std::string sanitizerReport()
    {
        const std::string text = log();
        for (const char* mark : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
            if (const auto at = text.find(mark); at != std::string::npos)
                return text.substr(at > 200 ? at - 200 : 0, 2000);
        return {};
    }

    // The main window on the X server (by its title).
    static bool frameOnScreen()
    {
        return runProgram({"xdotool", "search", "--onlyvisible", "--name", "Palvorin  \\| "}).exitCode == 0;
    }

    // Sends SIGTERM and waits for the end: status 0 within 12 s (the one bounded wait of the card
    // work and the exit), no sanitizer report, and not the end the program takes when its own
    // shut-down did not finish in time. `whileClosing` runs between the polls.
    static void expectEndsBySigterm(const std::function<void()>& whileClosing = {})
    {
        const auto begin = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(run->program.pid(), SIGTERM), 0);
        std::optional<int> status;
        while (!(status = run->program.wait(50ms)) && std::chrono::steady_clock::now() - begin < 13s)
            if (whileClosing)
                whileClosing();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
        std::cout << "ending by SIGTERM took " << took.count() << " ms\n";
        EXPECT_EQ(status, std::optional<int>(0)) << log();
        EXPECT_LE(took.count(), 12000);
        EXPECT_EQ(sanitizerReport(), "");
        EXPECT_EQ(log().find("did not end within the time after its end began"), std::string::npos) << log();
    }

    // Until the card works on no command any more (one a flow left waiting in it), at most 30 s.
    static bool waitCardIdle()
    {
        return e2e::Driver::waitUntil([] { return commandsInCard.load() == 0; }, 30s);
    }

    // How many of the card's PINs hold the value now.
    static int pinsHolding(const std::string& value)
    {
        int n = 0;
        for (const auto& p : run->card.image().pins)
            n += p.value.get() == ascii(value) ? 1 : 0;
        return n;
    }

    static std::string expectedPin;
};

std::string PalvorinClosing::expectedPin;

// 11. SIGTERM while the card works on a PIN change: nobody answers a box. The change runs to its
// end within the one bounded wait, its result goes to the trace instead of a box, and the program
// ends with status 0 within 12 s and no sanitizer report; the card holds the PIN the trace tells.
TEST_F(PalvorinClosing, Flow11_SigtermDuringPinChange)
{
    const std::string why = restart();
    ASSERT_TRUE(why.empty()) << why;
    const std::string oldPin = run->pin;
    const std::string newPin = run->newPin;
    ASSERT_GE(pinsHolding(oldPin), 1);
    ASSERT_EQ(pinsHolding(newPin), 0);
    ASSERT_TRUE(selectPage("PIN initialisieren / ändern / entsperren"));
    auto fields = secretFields();
    ASSERT_EQ(fields.size(), 3u) << driver().dump(*run->frame);
    auto button = driver().waitFor(e2e::byName("push button", "PIN ändern"), 5s, *run->frame);
    ASSERT_TRUE(button) << driver().dump(*run->frame);
    ASSERT_TRUE(driver().typeKeys(fields[0], oldPin));
    ASSERT_TRUE(driver().typeKeys(fields[1], newPin));
    ASSERT_TRUE(driver().typeKeys(fields[2], newPin));
    ASSERT_TRUE(e2e::Driver::waitUntil([&] { return button->enabled(); }, 3s));
    run->card.clearLog();
    run->delayMs = 300;
    const std::uintmax_t traceStart = traceSize();
    ASSERT_TRUE(driver().click(*button));
    // The card works on the change: its first command has come.
    ASSERT_TRUE(e2e::Driver::waitUntil([] { return !run->card.log().empty(); }, 10s));
    shot("11-sigterm-pin-change/card-at-work");
    expectEndsBySigterm();
    run->delayMs = 0;

    // The trace tells the result nobody saw, and so which PIN the card holds.
    const std::string trace = traceSince(traceStart);
    const std::string mark = "PIN result not answered (the program ends): code ";
    const auto at = trace.find(mark);
    ASSERT_NE(at, std::string::npos) << trace.substr(trace.size() > 4000 ? trace.size() - 4000 : 0);
    const int code = std::atoi(trace.c_str() + at + mark.size());
    EXPECT_EQ(code, 17) << "the card took the change";
    expectedPin = code == 17 ? newPin : oldPin;
    EXPECT_GE(pinsHolding(expectedPin), 1);
    EXPECT_EQ(pinsHolding(newPin), code == 17 ? 1 : 0);
}

// 12. The next start lists the card, whose PIN is the one the trace told.
TEST_F(PalvorinClosing, Flow12_NextStartListsTheCard)
{
    const std::string why = restart();
    ASSERT_TRUE(why.empty()) << why;
    shot("12-next-start/listed");
    ASSERT_FALSE(expectedPin.empty());
    EXPECT_GE(pinsHolding(expectedPin), 1);
}

// 13. Closing while the card hangs in a card test: the window goes at once, the process ends
// within 12 s with status 0 (the card worker left running), no sanitizer report.
TEST_F(PalvorinClosing, Flow13_CloseDuringAHungCardTest)
{
    ASSERT_TRUE(run->program.running()) << log();
    hangInCardTest();
    ASSERT_TRUE(frameOnScreen());
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(run->program.pid(), SIGTERM), 0);
    EXPECT_TRUE(e2e::Driver::waitUntil([] { return !frameOnScreen(); }, 2s)) << "the window stayed";
    const std::optional<int> status = run->program.wait(13s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    run->delayMs = 0;
    EXPECT_EQ(status, std::optional<int>(0)) << log();
    EXPECT_LE(took.count(), 12000);
    std::cout << "closing with a hung card took " << took.count() << " ms\n";
    EXPECT_EQ(sanitizerReport(), "");
}

// 14. The holder's Ctrl+C (SIGINT) while the program closes after SIGTERM ends it at once (a
// logout's SIGTERM or SIGHUP again would join the end that runs).
TEST_F(PalvorinClosing, Flow14_CtrlCWhileItClosesEndsAtOnce)
{
    // The command still waiting in the card from the last flow ends first.
    ASSERT_TRUE(waitCardIdle());
    const std::string why = restart();
    ASSERT_TRUE(why.empty()) << why;
    hangInCardTest();
    ASSERT_EQ(::kill(run->program.pid(), SIGTERM), 0);
    EXPECT_TRUE(e2e::Driver::waitUntil([] { return !frameOnScreen(); }, 2s)) << "the window stayed";
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(run->program.pid(), SIGINT), 0);
    const std::optional<int> status = run->program.wait(3s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    run->delayMs = 0;
    EXPECT_EQ(status, std::optional<int>(128 + SIGINT)) << log();
    EXPECT_LE(took.count(), 2000);
    EXPECT_EQ(sanitizerReport(), "");
    for (pid_t p : e2e::processesWithEnvironment("PALVORIN_E2E_RUN", run->runId))
        ADD_FAILURE() << "left running: " << p << " " << e2e::commandLineOf(p);
}

// 15. SIGTERM while Qt's file dialog for saving the protocol is open: the dialog ends as
// cancelled, and the program with status 0 within 12 s.
TEST_F(PalvorinClosing, Flow15_SigtermWithTheSaveDialogOpen)
{
    ASSERT_TRUE(waitCardIdle());
    const std::string why = restart();
    ASSERT_TRUE(why.empty()) << why;
    const auto dialog = openSaveDialogAfterACardTest();
    ASSERT_TRUE(dialog) << driver().dump();
    shot("15-sigterm-save-dialog/open");
    expectEndsBySigterm();
}

// 16. SIGTERM while the start-up box "Die Datei konnte nicht gespeichert werden." waits: the
// reader configuration can be read but not replaced, so the first tick cannot write the default.
// The box ends, and the program with status 0 within 12 s.
TEST_F(PalvorinClosing, Flow16_SigtermWithTheStartUpBoxOpen)
{
    ASSERT_TRUE(waitCardIdle());
    fs::path config;
    for (const auto& e : fs::recursive_directory_iterator(run->home->path()))
        if (e.path().filename() == "cardreader.ini")
            config = e.path();
    ASSERT_FALSE(config.empty()) << "no cardreader.ini below the program's HOME";
    // The configuration as it was comes back whatever happens below.
    struct Restore {
        fs::path path;
        std::string text;
        ~Restore()
        {
            ::chmod(path.c_str(), 0600);
            writeText(path, text);
            if (run->program.running())
                run->program.terminate();
        }
    } restore{config, fileText(config)};
    writeText(config, "");
    ::chmod(config.c_str(), 0400);
    const std::string why = launch();
    ASSERT_TRUE(why.empty()) << why;
    auto box = driver().waitForWindowWithText("Die Datei konnte nicht gespeichert werden.", 30s);
    ASSERT_TRUE(box) << driver().dump();
    shot("16-sigterm-start-up-box/open");
    expectEndsBySigterm();
}

// 17. SIGTERM while the question "Die Kartenansprache reagiert nicht. Soll sie beendet werden?"
// waits for a card that hangs in a card test: the question ends and is not asked again (counted
// in the program's trace, which tells also of a question that the termination ends before it
// shows), and the program's own shut-down ends it with status 0 within the time: the card
// answers again 2 s after the signal, so the close's bounded wait ends with the card test, well
// before the program's deadline. (Flow 13 closes with a card that does not answer at all.)
TEST_F(PalvorinClosing, Flow17_SigtermAtTheHungCardQuestion)
{
    ASSERT_TRUE(waitCardIdle());
    const std::string why = restart();
    ASSERT_TRUE(why.empty()) << why;
    const std::uintmax_t traceStart = traceSize();
    // The command hangs far beyond the question (10 s without progress), the abort's wait after
    // "Ja" (10 s) and the new test's wait (12 s): a card that answers within them would end the
    // test as aborted instead.
    hangInCardTest(120s);
    auto question = driver().waitForWindowWithText("Die Kartenansprache reagiert nicht. Soll sie beendet werden?", 60s);
    ASSERT_TRUE(question) << driver().dump();
    EXPECT_EQ(question->name(), "Warnung");
    shot("17-sigterm-hung-card-question/question");
    const auto signalled = std::chrono::steady_clock::now();
    expectEndsBySigterm([&] {
        if (std::chrono::steady_clock::now() - signalled > 2s)
            run->delayMs = 0;
    });
    run->delayMs = 0;
    EXPECT_EQ(hungCardQuestionsSince(traceStart), 1) << "the question came again";
}

// 18. "Ja" to the question about a card that hangs in a card test, and the main window closed
// at once, by the window manager's close as the abort begins: the close is held while the abort
// runs, the abort's wait gives way to it, and the close's own bounded wait (10 s) is the one wait
// before the program ends with status 0. The card hangs far beyond both waits. Timed from the
// trace line that tells of the held close to the end: about 10 s, not the 20 s of two waits.
TEST_F(PalvorinClosing, Flow18_CloseRightAfterJa)
{
    ASSERT_TRUE(waitCardIdle());
    const std::string why = restart();
    ASSERT_TRUE(why.empty()) << why;
    const std::uintmax_t traceStart = traceSize();
    hangInCardTest(120s);
    auto question = driver().waitForWindowWithText("Die Kartenansprache reagiert nicht. Soll sie beendet werden?", 60s);
    ASSERT_TRUE(question) << driver().dump();
    ASSERT_TRUE(driver().clickButton(*question, "Ja"));
    ASSERT_TRUE(e2e::Driver::waitUntil([&] { return !question->showing(); }, 5s));
    shot("18-close-after-ja/abort");
    ASSERT_TRUE(driver().closeWindow(*run->frame)) << "the main window does not take the close";

    // From the outside, every 50 ms: when the trace tells of the held close and of its going to
    // the frame, when the window leaves the screen, when the program ends.
    using Clock = std::chrono::steady_clock;
    const auto sent = Clock::now();
    std::optional<Clock::time_point> held, handedOn, windowGone;
    std::optional<int> status;
    while (!(status = run->program.wait(50ms)) && Clock::now() - sent < 30s) {
        const std::string trace = traceSince(traceStart);
        const auto now = Clock::now();
        if (!held && trace.find("close held until the operation has ended") != std::string::npos)
            held = now;
        if (!handedOn && trace.find("operation ended: the held close goes to the frame") != std::string::npos)
            handedOn = now;
        if (!windowGone && !frameOnScreen())
            windowGone = now;
    }
    const auto end = Clock::now();
    run->delayMs = 0;
    const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    const std::string trace = traceSince(traceStart);
    ASSERT_TRUE(held) << "the close was not held by the abort\n" << trace.substr(trace.size() > 4000 ? trace.size() - 4000 : 0);
    ASSERT_TRUE(handedOn) << trace.substr(trace.size() > 4000 ? trace.size() - 4000 : 0);
    std::cout << "close after \"Ja\": held " << ms(*held - sent) << " ms after it was sent, handed to the frame "
              << ms(*handedOn - *held) << " ms later, window gone after " << (windowGone ? ms(*windowGone - *held) : -1)
              << " ms, the end " << ms(end - *held) << " ms after the held close\n";
    EXPECT_EQ(status, std::optional<int>(0)) << log();
    // The abort's wait gave way at once, and the window went with it.
    EXPECT_LE(ms(*handedOn - *held), 2000);
    ASSERT_TRUE(windowGone) << "the window stayed";
    EXPECT_LE(ms(*windowGone - *held), 3000);
    // One wait, of the close: about 10 s of abort requests, the worker then left with the card
    // service (the card still hangs), and the end.
    EXPECT_GE(ms(end - *held), 9000);
    EXPECT_LE(ms(end - *held), 13000);
    EXPECT_NE(trace.find("card worker did not end within 10000 ms: left running with the card service"),
              std::string::npos);
    EXPECT_EQ(hungCardQuestionsSince(traceStart), 1);
    EXPECT_EQ(sanitizerReport(), "");
    EXPECT_EQ(log().find("did not end within the time after its end began"), std::string::npos) << log();
}

// 19. After a card test, the reader list changed (the CT-API test library listed but off, turned
// on) and the card work's run that sets the readers up anew held in the driver's slow first call:
// that run empties the page's protocol, and from then on until a run ends with one there is no
// diagnosis to write. "Diagnose speichern" and "Supportanfrage" are off as before the first card
// test; a click on each changes nothing: the holder's report keeps its bytes (at worst it would
// hold a whole protocol, never 0 bytes), and no mail goes out with an empty attachment. Once the
// driver has answered, the next card test's protocol is what both write. The readers page shows
// the reader "wird versucht" while its driver's first call runs, "aktiv" once it has returned.
TEST_F(PalvorinClosing, Flow19_ListChangeInASlowFirstCallSavesNoEmptyProtocol)
{
    ASSERT_TRUE(waitCardIdle());
    ScratchDir control;
    const fs::path config = *run->home / "config/Palvorin/cardreader.ini";
    // The configuration and the environment as they were come back whatever happens below.
    struct Restore {
        fs::path path;
        std::string text;
        ~Restore()
        {
            if (run->program.running())
                run->program.terminate();
            writeText(path, text);
            run->env.erase("PALVORIN_CTAPI_CONTROL");
        }
    } restore{config, fileText(config)};
    writeText(config, "\"VERSION\" 1\r\n\"CT_API\" \"" PALVORIN_CTAPI_TEST "\" 1 0\r\n\"PCSC\" 1\r\n");
    run->env["PALVORIN_CTAPI_CONTROL"] = control.path();
    const auto driverLog = [&](const std::string& line) { return fileText(control / "log").find(line) != std::string::npos; };
    const std::string why = restart();
    ASSERT_TRUE(why.empty()) << why;

    // The card test's whole protocol; the holder's report of an earlier day beside it.
    ASSERT_TRUE(selectPage("Diagnose / Support"));
    auto start = driver().waitFor(e2e::byName("push button", "Diagnose starten"), 5s, *run->frame);
    auto save = driver().waitFor(e2e::byName("push button", "Diagnose speichern"), 5s, *run->frame);
    auto send = driver().waitFor(e2e::byName("push button", "Supportanfrage"), 5s, *run->frame);
    ASSERT_TRUE(start && save && send) << driver().dump(*run->frame);
    std::string protocol;
    ASSERT_TRUE(runCardTest(*start, protocol)) << protocol;
    ASSERT_TRUE(e2e::Driver::waitUntil([&] { return save->enabled() && send->enabled(); }, 10s));
    shot("19-list-change-slow-driver/protocol");
    const std::string report = *run->home / "Pr\u00fcfbericht.txt";
    const std::string reportText = "Diagnose vom Vortag\nLeser 1: OK\n";
    writeText(report, reportText);

    // The list changes: the CT-API reader turned on, its driver slow in its first call.
    writeText(control / "slow", "60000");
    ASSERT_TRUE(selectPage("Kartenleseger\u00e4te"));
    auto readers = listWith(PALVORIN_CTAPI_TEST);
    ASSERT_TRUE(readers) << driver().dump(*run->frame);
    const int row = readerRow(*readers, PALVORIN_CTAPI_TEST);
    ASSERT_GE(row, 0);
    ASSERT_TRUE(driver().click(readers->cellAt(row, 2)));
    ASSERT_TRUE(e2e::Driver::waitUntil([&] { return readers->cellAt(row, 2).selected(); }, 5s));
    auto on = driver().waitFor(e2e::byName("radio button", "aktiv"), 5s, *run->frame);
    ASSERT_TRUE(on) << driver().dump(*run->frame);
    ASSERT_TRUE(driver().click(*on));
    ASSERT_TRUE(e2e::Driver::waitUntil([&] { return readers->cell(row, 1) == "aktiv"; }, 10s)) << readers->cell(row, 1);
    // The card work sets the readers up anew (on a page where it runs); the driver's first call waits.
    ASSERT_TRUE(selectPage("Zertifikat(e) der Karte"));
    ASSERT_TRUE(e2e::Driver::waitUntil([&] { return driverLog("CT_init waits"); }, 30s)) << fileText(control / "log");
    // The readers page meanwhile: the driver, loaded and in its first call, is being tried.
    ASSERT_TRUE(selectPage("Kartenleseger\u00e4te"));
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return readers->cell(row, 1) == "wird versucht"; }, 2s))
        << readers->cell(row, 1);
    shot("19-list-change-slow-driver/readers-page");

    // Back on the diagnosis page while that run goes on: nothing there to save or mail. The
    // checks end well within the 10 s after which the program asks about an access without
    // progress (a question that would cover the page).
    ASSERT_TRUE(selectPage("Diagnose / Support"));
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return !save->enabled() && !send->enabled(); }, 1s))
        << "save " << save->enabled() << ", send " << send->enabled();
    shot("19-list-change-slow-driver/rebuilding");
    const size_t mailsBefore = run->mail->runs().size();
    ASSERT_TRUE(driver().click(*send));
    ASSERT_TRUE(driver().click(*save));
    const bool dialog = driver().waitForFileDialog(3s).has_value();
    const bool stillSlow = !driverLog("CT_init goes on");
    fs::remove(control / "slow");
    if (dialog) {
        // Answered as a holder who wants the report replaced would; the driver answers now, so
        // that no question about the access covers the boxes.
        ADD_FAILURE() << "a save dialog while the protocol is rebuilt";
        EXPECT_TRUE(driver().answerFileDialog(report, 10s));
        answerBox("Soll sie beendet werden?", "19-list-change-slow-driver/question", "Nein", 1s);
        answerBox("Die Datei ist bereits vorhanden.", "19-list-change-slow-driver/overwrite", "Ja");
        e2e::Driver::waitUntil([&] { return fileText(report) != reportText; }, 5s);
    }
    EXPECT_TRUE(stillSlow) << "the driver answered before the checks ended";
    const std::string saved = fileText(report);
    EXPECT_FALSE(saved.empty()) << "the holder's report was emptied";
    EXPECT_TRUE(saved == reportText || withLfEnds(saved) == protocol) << saved;
    const auto mails = run->mail->runs();
    for (size_t m = mailsBefore; m < mails.size(); ++m)
        for (const auto& [index, bytes] : mails[m].files)
            EXPECT_FALSE(bytes.empty()) << "an empty attachment went to the mail program";
    EXPECT_EQ(mails.size(), mailsBefore) << "a mail while the protocol is rebuilt";

    // The driver has answered (a question about the access without progress, should it have
    // come, is answered "Nein"); the next card test's protocol is what both write.
    ASSERT_TRUE(e2e::Driver::waitUntil([&] { return driverLog("CT_init goes on"); }, 10s)) << fileText(control / "log");
    answerBox("Soll sie beendet werden?", "19-list-change-slow-driver/question", "Nein", 1s);
    ASSERT_TRUE(e2e::Driver::waitUntil([&] { return start->enabled() && start->name() == "Diagnose starten"; }, 30s));
    std::string next;
    ASSERT_TRUE(runCardTest(*start, next)) << next;
    ASSERT_TRUE(e2e::Driver::waitUntil([&] { return save->enabled() && send->enabled(); }, 10s));
    shot("19-list-change-slow-driver/next-protocol");
    ASSERT_TRUE(driver().click(*save));
    ASSERT_TRUE(driver().answerFileDialog(report)) << driver().dump();
    EXPECT_FALSE(answerBox("Die Datei ist bereits vorhanden.", "19-list-change-slow-driver/overwrite-whole", "Ja").empty());
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return withLfEnds(fileText(report)) == next; }, 10s)) << fileText(report);
    ASSERT_TRUE(driver().click(*send));
    const auto sent = run->mail->waitForRuns(mailsBefore + 1);
    ASSERT_EQ(sent.size(), mailsBefore + 1) << "not one mail for the click";
    bool attached = false;
    for (const auto& [index, bytes] : sent.back().files) {
        attached = true;
        EXPECT_EQ(withLfEnds(bytes), next);
    }
    EXPECT_TRUE(attached);
    // The driver's first call has returned: the reader is at work.
    ASSERT_TRUE(selectPage("Kartenleseger\u00e4te"));
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return readers->cell(row, 1) == "aktiv"; }, 5s)) << readers->cell(row, 1);
    expectEndsBySigterm();
}

} // namespace

int main(int argc, char** argv)
{
    PrivateHome home;
    if (home.root().empty())
        return 1;
    ::testing::InitGoogleTest(&argc, argv);
    if (!everyFilterNameMatchesATest())
        return 1;
    if (argc > 1)
        programPath = argv[1];
    return RUN_ALL_TESTS();
}

// ---- keyboard and assistive technology ------------------------------------------------------
// A program of its own (the set-up above, a fresh run): a user without a mouse, and what a
// screen reader is told. Its CTest test runs the flows of this suite alone.
namespace {

class PalvorinKeys : public Palvorin {
protected:
    // The object holding the keyboard focus in the program's windows (the outermost one: a
    // list before its focused cell).
    static std::optional<e2e::Node> focused()
    {
        // The cells of a list and the tabs of a strip tell the focus of their current entry
        // even while their list has none; the control itself tells where the focus is.
        e2e::Query q = e2e::byRole("");
        q.extra = [](const e2e::Node& n) {
            if (!n.focused())
                return false;
            const std::string role = n.role();
            return role != "table cell" && role != "list item" && role != "tree item" && role != "page tab";
        };
        for (const e2e::Node& w : driver().windows())
            if (auto f = driver().find(q, w))
                return f;
        return std::nullopt;
    }
    static std::string focusText()
    {
        auto f = focused();
        return f ? f->role() + " \"" + f->name() + "\"" : std::string("nothing");
    }
    // Keys through xdotool to the focused window; the focus afterwards (settled).
    static std::string press(const std::string& keys)
    {
        EXPECT_TRUE(driver().key(keys)) << keys;
        std::string last, now = focusText();
        for (int i = 0; i < 20 && now != last; ++i) {
            std::this_thread::sleep_for(100ms);
            last = now;
            now = focusText();
        }
        return now;
    }
    // Tab from the focus on, until it comes back: the stops in order, the first the one held
    // before.
    static std::vector<std::string> tabRound(const std::string& key = "Tab")
    {
        std::vector<std::string> order{focusText()};
        for (int i = 0; i < 30; ++i) {
            const std::string next = press(key);
            if (next == order.front())
                break;
            order.push_back(next);
        }
        return order;
    }
    // Tab until the focus shows `wanted`; false when it never does in a round.
    static bool tabTo(const std::string& wanted, const std::string& key = "Tab")
    {
        for (int i = 0; i < 30; ++i) {
            if (focusText() == wanted)
                return true;
            press(key);
        }
        return focusText() == wanted;
    }
    static bool typeFocused(const std::string& text)
    {
        return runProgram({"xdotool", "type", "--delay", "5", "--", text}).exitCode == 0;
    }
};

// 11. Without a mouse: Tab to the issuer list and "Details zum Zertifikat", the viewer opened
// and closed with Escape, Ctrl+Tab to the PIN page, the PIN changed, the diagnosis started,
// "Schließen" reached. The Tab order of the certificate page and the PIN page in full.
TEST_F(PalvorinKeys, Flow11_KeyboardOnly)
{
    insertCard();
    ASSERT_TRUE(listWith(run->dsCommonName, 20s)) << driver().dump(*run->frame);
    // The program starts with the focus on the tab strip.
    const std::string certificates = stop("page tab list", "Zertifikat(e) der Karte");
    ASSERT_TRUE(e2e::Driver::waitUntil([&] { return focusText() == certificates; }, 5s)) << focusText();
    shot("11-keys/tab-strip-focused");
    const std::vector<std::string> certificateOrder{certificates,
                                                    stop("push button", "Information"),
                                                    stop("table", "Inhaberzertifikate"),
                                                    stop("table", "Ausstellerzertifikate"),
                                                    stop("push button", "Details zum Zertifikat"),
                                                    stop("push button", "Schließen")};
    EXPECT_EQ(tabRound(), certificateOrder);
    std::vector<std::string> back = tabRound("shift+Tab");
    std::reverse(back.begin() + 1, back.end());
    EXPECT_EQ(back, certificateOrder) << "Shift+Tab goes the other way";

    ASSERT_TRUE(tabTo(stop("table", "Ausstellerzertifikate")));
    shot("11-keys/issuer-list-focused");
    ASSERT_TRUE(tabTo(stop("push button", "Details zum Zertifikat")));
    press("space");
    std::optional<e2e::Node> viewer = windowTitled("Zertifikat - ");
    ASSERT_TRUE(viewer) << driver().dump();
    EXPECT_EQ(viewer->role(), "dialog");
    shot("11-keys/viewer");
    press("Escape");
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return !viewer->showing(); }, 5s)) << "Escape did not close the viewer";
    // Enter on the selected row of the holder list does what a double click does: the viewer.
    ASSERT_TRUE(tabTo(stop("table", "Inhaberzertifikate")));
    press("Return");
    viewer = windowTitled("Zertifikat - ");
    ASSERT_TRUE(viewer) << "Enter on the list opened no viewer\n" << driver().dump();
    press("Escape");
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return !viewer->showing(); }, 5s)) << "Escape did not close the viewer";

    // Ctrl+Tab: the PIN page, the focus on the strip.
    const std::string pinPage = stop("page tab list", "PIN initialisieren / ändern / entsperren");
    EXPECT_EQ(press("ctrl+Tab"), pinPage);
    shot("11-keys/pin-page");
    // The keypad box and "PIN ändern" are off (no PIN pad, nothing typed): no stops.
    const std::vector<std::string> pinOrder{pinPage,
                                            stop("push button", "Information"),
                                            stop("table", "Zertifikat(e) und Status"),
                                            stop("push button", "Details zum Zertifikat"),
                                            stop("combo box", "gewünschte Operation"),
                                            stop("password text", "alte Signature PIN"),
                                            stop("password text", "neue Signature PIN"),
                                            stop("password text", "neue Signature PIN bestätigen"),
                                            stop("push button", "Schließen")};
    EXPECT_EQ(tabRound(), pinOrder);

    ASSERT_TRUE(tabTo(stop("password text", "alte Signature PIN")));
    ASSERT_TRUE(typeFocused(run->pin));
    EXPECT_EQ(press("Tab"), stop("password text", "neue Signature PIN"));
    ASSERT_TRUE(typeFocused(run->newPin));
    EXPECT_EQ(press("Tab"), stop("password text", "neue Signature PIN bestätigen"));
    ASSERT_TRUE(typeFocused(run->newPin));
    auto change = driver().waitFor(e2e::byName("push button", "PIN ändern"), 5s, *run->frame);
    ASSERT_TRUE(change && e2e::Driver::waitUntil([&] { return change->enabled(); }, 3s));
    shot("11-keys/pin-change");
    press("Return");  // the form's default button, "PIN ändern"
    auto box = driver().waitForWindowWithText("Die PIN wurde erfolgreich geändert.", 30s);
    ASSERT_TRUE(box) << driver().dump();
    shot("11-keys/pin-changed");
    press("Return");
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return !box->showing(); }, 5s)) << "Return did not close the box";
    EXPECT_EQ(triesOfPin(run->newPin), 3) << "the card does not hold the new PIN";

    // The diagnosis: Ctrl+Tab to its page, started from the keyboard, then "Schließen".
    for (int i = 0; i < 3 && focusText() != stop("page tab list", "Diagnose / Support"); ++i)
        press("ctrl+Tab");
    ASSERT_EQ(focusText(), stop("page tab list", "Diagnose / Support"));
    ASSERT_TRUE(tabTo(stop("push button", "Diagnose starten")));
    press("space");
    std::string text;
    EXPECT_TRUE(protocolHolds("Aktion erfolgreich beendet.", text, 300s)) << text;
    ASSERT_TRUE(driver().waitFor(e2e::byName("push button", "Diagnose starten"), 20s, *run->frame));
    run->protocol = text;
    EXPECT_TRUE(tabTo(stop("push button", "Schließen"))) << focusText();
    shot("11-keys/close-focused");
}

// 12. What a screen reader hears: the main window a frame, the viewer a dialog (Flow 11), radio
// buttons as such, the tabs showing; every list, tree, table, field and combo box by its label or
// the caption of its group box, never by its content; report-style lists as tables, whose cells
// on a hidden page do not show; the status icons by their states alone (the text beside each
// tells its topic), an empty one not at all; the information text by its page; the viewer's
// fingerprint list by its group.
TEST_F(PalvorinKeys, Flow12_RolesAndNames)
{
    EXPECT_EQ(run->frame->role(), "frame");
    ASSERT_TRUE(selectPage("Zertifikat(e) der Karte"));
    for (const e2e::Node& t : driver().findAll(pageTab(""), *run->frame))
        EXPECT_TRUE(t.showing()) << t.name();
    const auto page = [&](const std::string& tab, const std::string& shotName) {
        EXPECT_TRUE(selectPage(tab)) << tab;
        shot("12-names/" + shotName);
        const std::vector<std::string> texts = heard(*run->frame);
        if (std::getenv("E2E_DUMP"))
            std::cout << tab << ":\n" << joined(texts) << driver().dump(*run->frame);
        return texts;
    };
    const std::vector<std::string> statusIcons{stop("image", "gültig"), stop("image", "gültig"),
                                               stop("image", "Qualifiziertes Zertifikat")};
    std::vector<std::string> certificates = statusIcons;
    certificates.insert(certificates.end(), {stop("table", "Inhaberzertifikate"), stop("table", "Ausstellerzertifikate")});
    EXPECT_EQ(page("Zertifikat(e) der Karte", "certificates"), certificates);
    std::vector<std::string> pin = statusIcons;
    pin.insert(pin.end(), {stop("table", "Zertifikat(e) und Status"), stop("combo box", "gewünschte Operation"),
                           stop("password text", "alte Signature PIN"), stop("password text", "neue Signature PIN"),
                           stop("password text", "neue Signature PIN bestätigen")});
    EXPECT_EQ(page("PIN initialisieren / ändern / entsperren", "pin"), pin);
    EXPECT_EQ(page("Diagnose / Support", "diagnosis"), std::vector<std::string>{stop("text", "Diagnose / Support")});
    EXPECT_EQ(page("Kartenobjekte / PKCS#15", "card-objects"), std::vector<std::string>{stop("tree", "PKCS#15 Objekte")});
    EXPECT_EQ(page("Kartenlesegeräte", "readers"), std::vector<std::string>{stop("table", "Bekannte Schnittstellen")});
    for (const char* name : {"aktiv", "inaktiv"})
        EXPECT_TRUE(driver().waitFor(e2e::byName("radio button", name), 5s, *run->frame)) << name;
    // The certificate page is hidden now: its list and the list's cells do not show.
    e2e::Query hiddenList = e2e::byName("table", "Inhaberzertifikate");
    hiddenList.showingOnly = false;
    const std::optional<e2e::Node> holders = driver().find(hiddenList, *run->frame);
    ASSERT_TRUE(holders) << driver().dump(*run->frame);
    EXPECT_FALSE(holders->showing());
    ASSERT_GT(holders->rows(), 0);
    for (int c = 0; c < holders->columns(); ++c)
        EXPECT_FALSE(holders->cellAt(0, c).showing()) << holders->cell(0, c);
    EXPECT_EQ(page("Info", "info"), std::vector<std::string>{stop("text", "Info")});

    // The viewer: its status icons with their states, the fingerprint list, the view's combo box.
    ASSERT_TRUE(selectPage("Zertifikat(e) der Karte"));
    ASSERT_TRUE(driver().clickButton(*run->frame, "Details zum Zertifikat"));
    std::optional<e2e::Node> viewer = windowTitled("Zertifikat - ");
    ASSERT_TRUE(viewer) << driver().dump();
    const std::vector<std::string> texts = heard(*viewer);
    if (std::getenv("E2E_DUMP"))
        std::cout << "viewer:\n" << joined(texts) << driver().dump(*viewer);
    EXPECT_EQ(texts, (std::vector<std::string>{stop("image", "gültig"), stop("image", "gültig"),
                                               stop("table", "Fingerabdruck"), stop("combo box", "Anzeigen"),
                                               stop("text", "Details zum Zertifikat"),
                                               stop("image", "Qualifiziertes Zertifikat")}));
    shot("12-names/viewer");
    press("Escape");
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return !viewer->showing(); }, 5s));
}

// 13. Qt's own file dialog speaks German in the German program, lists its filter once, and takes
// real input over the disabled main window: Escape cancels it, and so does a click on
// "Abbrechen"; the main window takes input again afterwards.
TEST_F(PalvorinKeys, Flow13_SaveDialogInGerman)
{
    // A protocol to save: the card test run again (the page shows its hint again once the
    // card was read anew).
    auto dialog = openSaveDialogAfterACardTest();
    ASSERT_TRUE(dialog) << driver().dump();
    EXPECT_EQ(dialog->window.role(), "dialog");
    EXPECT_EQ(dialog->window.name(), "Speichern unter");
    std::vector<std::string> buttons;
    for (const e2e::Node& b : driver().findAll(e2e::byRole("push button"), dialog->window))
        buttons.push_back(b.name());
    for (const char* wanted : {"Speichern", "Abbrechen"})
        EXPECT_NE(std::find(buttons.begin(), buttons.end(), wanted), buttons.end()) << wanted << " among\n" << joined(buttons);
    for (const char* english : {"Save", "Cancel"})
        EXPECT_EQ(std::find(buttons.begin(), buttons.end(), english), buttons.end()) << english;
    const std::vector<std::string> texts = driver().textsBelow(dialog->window);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "(*.txt)"), texts.end()) << joined(texts);
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "(*.txt) (*.txt)"), texts.end()) << joined(texts);
    // The focus waits in "Dateiname:", and typed text arrives there.
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return dialog->fileName.focused(); }, 5s)) << focusText();
    ASSERT_TRUE(typeFocused("entwurf"));
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return dialog->fileName.text().find("entwurf") != std::string::npos; }, 5s))
        << dialog->fileName.text();
    shot("13-save-dialog/german");
    press("Escape");
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return !dialog->window.showing(); }, 5s)) << "Escape did not cancel";

    auto save = driver().waitFor(e2e::byName("push button", "Diagnose speichern"), 5s, *run->frame);
    ASSERT_TRUE(save && driver().click(*save)) << driver().dump(*run->frame);
    dialog = driver().waitForFileDialog();
    ASSERT_TRUE(dialog) << driver().dump();
    EXPECT_TRUE(driver().clickButton(dialog->window, "Abbrechen"));
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return !dialog->window.showing(); }, 5s)) << "the click did not cancel";
    // Nothing was saved, and the main window takes input again.
    for (const auto& e : fs::recursive_directory_iterator(run->home->path()))
        EXPECT_EQ(e.path().filename().string().find("entwurf"), std::string::npos) << e.path();
    EXPECT_TRUE(selectPage("Zertifikat(e) der Karte"));
}

// 13b. The reader properties, by keyboard and mouse: a click at the middle of a radio button
// (right of its text) chooses it, the arrows choose inside the kind's and the mode's radio
// groups, "Durchsuchen" takes the CT-API library (in a folder with umlauts and a space) whose
// path is typed into Qt's "Öffnen", OK adds the reader to the table, the page's wide mode buttons
// take clicks at their middle, and "Löschen" takes the reader out again.
TEST_F(PalvorinKeys, Flow13b_ReaderPropertiesByKeysAndBrowsing)
{
    ASSERT_TRUE(selectPage("Kartenlesegeräte"));
    ASSERT_TRUE(driver().clickButton(*run->frame, "Hinzufügen"));
    const auto dialog = windowTitled("Schnittstellenkonfiguration");
    ASSERT_TRUE(dialog) << driver().dump();
    auto control = [&](const std::string& role, const std::string& name) {
        auto found = driver().waitFor(e2e::byName(role, name), 5s, *dialog);
        EXPECT_TRUE(found) << role << " \"" << name << "\"\n" << driver().dump(*dialog);
        return found ? *found : e2e::Node();
    };
    const e2e::Node pcsc = control("radio button", "PC SC");
    const e2e::Node ctapi = control("radio button", "CT-API");
    const e2e::Node active = control("radio button", "aktiv");
    const e2e::Node inactive = control("radio button", "inaktiv");
    const e2e::Node browse = control("push button", "Durchsuchen");
    const e2e::Node path = control("text", "Datei");
    const e2e::Node ok = control("push button", "OK");
    ASSERT_TRUE(pcsc && ctapi && active && inactive && browse && path && ok);
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return ctapi.checked() && active.checked() && browse.enabled(); }, 5s));
    // No library yet: OK waits for one, and Return neither ends the dialog nor brings a box.
    EXPECT_FALSE(ok.enabled());
    const size_t windows = driver().windows().size();
    press("Return");
    EXPECT_FALSE(e2e::Driver::waitUntil([&] { return !dialog->showing() || driver().windows().size() != windows; }, 1s))
        << driver().dump();
    shot("13b-reader/dialog");

    // A click at a radio button's middle chooses it, as anywhere on it.
    ASSERT_TRUE(driver().click(pcsc));
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return pcsc.checked() && !ctapi.checked() && !browse.enabled(); }, 5s))
        << focusText();
    ASSERT_TRUE(driver().click(ctapi));
    ASSERT_TRUE(e2e::Driver::waitUntil([&] { return ctapi.focused() && ctapi.checked(); }, 5s)) << focusText();
    // The arrows move inside a radio group and choose the button they reach.
    press("Left");
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return pcsc.focused() && pcsc.checked() && !ctapi.checked(); }, 5s))
        << focusText();
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return !browse.enabled(); }, 5s)) << "PC/SC needs no library";
    shot("13b-reader/pc-sc-by-arrow");
    press("Right");
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return ctapi.focused() && ctapi.checked() && browse.enabled(); }, 5s))
        << focusText();
    ASSERT_TRUE(driver().click(active));
    press("Down");
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return inactive.checked() && !active.checked(); }, 5s)) << focusText();
    press("Up");
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return active.checked() && !inactive.checked(); }, 5s)) << focusText();

    // "Durchsuchen": Qt's "Öffnen" over the disabled dialog takes the typed path and Return. The
    // library lies in a folder of the holder's named with umlauts and a space.
    const std::string library = *run->home / "Kartenleser f\u00fcr J\u00fcrgen/libctapi-gr\u00f6\u00dfmann.so";
    fs::create_directories(fs::path(library).parent_path());
    ASSERT_TRUE(fs::copy_file(PALVORIN_CTAPI_TEST, library, fs::copy_options::overwrite_existing));
    ASSERT_TRUE(driver().click(browse));
    auto open = driver().waitForFileDialog();
    ASSERT_TRUE(open) << driver().dump();
    EXPECT_EQ(open->window.name(), "Öffnen");
    ASSERT_TRUE(driver().typeKeys(open->fileName, library));
    shot("13b-reader/open-dialog");
    press("Return");
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return !open->window.showing(); }, 5s)) << "Return did not open";
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return path.text() == library; }, 5s)) << path.text();
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return ok.enabled(); }, 5s));
    shot("13b-reader/library-chosen");
    ASSERT_TRUE(driver().click(ok));
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return !dialog->showing(); }, 10s));
    EXPECT_EQ(closeBoxes(), "");
    auto readers = listWith(library);
    ASSERT_TRUE(readers) << "the reader is not listed\n" << driver().dump(*run->frame);
    shot("13b-reader/added");
    for (int r = 0; r < readers->rows(); ++r)
        if (readers->cell(r, 2) == library) {
            ASSERT_TRUE(driver().click(readers->cellAt(r, 2)));
            ASSERT_TRUE(e2e::Driver::waitUntil([&] { return readers->cellAt(r, 2).selected(); }, 5s));
        }
    // The page's mode buttons, far wider than their texts, take a click at their middle.
    const auto rowOfLibrary = [&]() -> std::string {
        for (int r = 0; r < readers->rows(); ++r)
            if (readers->cell(r, 2) == library)
                return readers->cell(r, 1);
        return "";
    };
    for (const char* mode : {"inaktiv", "aktiv"}) {
        auto radio = driver().waitFor(e2e::byName("radio button", mode), 5s, *run->frame);
        ASSERT_TRUE(radio && driver().click(*radio)) << mode;
        EXPECT_TRUE(e2e::Driver::waitUntil([&] { return radio->checked() && rowOfLibrary() == mode; }, 5s))
            << mode << ": " << rowOfLibrary();
    }
    shot("13b-reader/mode-by-click");
    ASSERT_TRUE(driver().clickButton(*run->frame, "Löschen"));
    EXPECT_FALSE(listWith(library, 3s)) << "the reader is still listed";
    ASSERT_TRUE(selectPage("Zertifikat(e) der Karte"));
}

// The lines of the CT-API test library's log in its control folder that start with `start`.
std::vector<std::string> ctapiLogLines(const ScratchDir& control, const std::string& start)
{
    std::vector<std::string> lines;
    std::istringstream in(fileText(control / "log"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0)
            lines.push_back(line);
    return lines;
}

// The card of the CT-API terminal as the library last wrote it back: how many of its PINs hold
// the value with all their tries.
int ctapiPinsHolding(const ScratchDir& control, const std::string& value)
{
    sim::CardImage image;
    std::string error;
    if (!sim::loadImageFile(control / "card", image, error))
        return -1;
    int n = 0;
    for (const auto& p : image.pins)
        n += p.value.get() == ascii(value) && p.tries == p.maxTries ? 1 : 0;
    return n;
}

// 14. The keypad box of the PIN page changed through the accessibility bridge, with the action a
// screen reader uses. The program is started anew with one reader: a CT-API terminal with a key
// pad (the CT-API test library, which this test drives through its control folder: the card in
// its slot, the keys pressed on its pad) holding the card; PC/SC is off. The box starts on the
// keypad road: the PIN fields take no input and "PIN ändern" needs none; toggled, the page takes
// typed PINs; toggled again, the keypad; a change there runs on the pad (the prompt, the keys
// pressed, the card's new PIN). Toggled back, a confirmation that differs is refused and the
// typed PINs change the card's PIN.
TEST_F(PalvorinKeys, Flow14_KeypadBoxThroughTheAccessibilityBridge)
{
    run->program.terminate();
    ScratchDir control;
    sim::CardImage image = run->card.image();
    takeRunSecrets(image);
    std::string error;
    ASSERT_TRUE(sim::saveImageFile(control / "card", image, error)) << error;
    writeText(*run->home / "config/Palvorin/cardreader.ini",
              "\"VERSION\" 1\r\n\"CT_API\" \"" PALVORIN_CTAPI_TEST "\" 1 1\r\n\"PCSC\" 0\r\n");
    run->env["PALVORIN_CTAPI_CONTROL"] = control.path();
    const std::string why = restart();
    ASSERT_TRUE(why.empty()) << why << "\n" << fileText(control / "log").substr(0, 4000);
    EXPECT_TRUE(shows("Palvorin CT-API Terminal")) << "the card information does not name the terminal";

    std::mt19937_64 rng(std::random_device{}());
    std::string padPin, typedPin;
    do padPin = drawSecret(rng, 6); while (padPin == run->pin);
    do typedPin = drawSecret(rng, 6); while (typedPin == run->pin || typedPin == padPin);

    ASSERT_TRUE(selectPage("PIN initialisieren / ändern / entsperren"));
    auto box = driver().waitFor(e2e::byRole("check box"), 10s, *run->frame);
    ASSERT_TRUE(box) << driver().dump(*run->frame);
    auto fields = secretFields();
    ASSERT_EQ(fields.size(), 3u) << driver().dump(*run->frame);
    auto change = driver().waitFor(e2e::byName("push button", "PIN ändern"), 5s, *run->frame);
    ASSERT_TRUE(change) << driver().dump(*run->frame);
    const auto keypadRoad = [&] {
        return box->checked() && change->enabled() &&
               std::all_of(fields.begin(), fields.end(), [](const e2e::Node& f) { return f.readOnly(); });
    };
    const auto typedRoad = [&] {
        return !box->checked() && !change->enabled() &&
               std::none_of(fields.begin(), fields.end(), [](const e2e::Node& f) { return f.readOnly(); });
    };
    // The terminal has a key pad: the box is offered, and the page starts on the keypad road.
    EXPECT_TRUE(box->enabled()) << box->describe();
    const auto states = [&] {
        std::string text = "box checked " + std::to_string(box->checked()) + ", button enabled " +
                           std::to_string(change->enabled()) + ", fields editable/read-only/enabled";
        for (const auto& f : fields)
            text += " " + std::to_string(f.editable()) + "/" + std::to_string(f.readOnly()) + "/" +
                    std::to_string(f.enabled());
        return text;
    };
    ASSERT_TRUE(e2e::Driver::waitUntil(keypadRoad, 5s)) << states();
    const std::vector<std::string> actions = box->actions();
    ASSERT_NE(std::find(actions.begin(), actions.end(), "Toggle"), actions.end()) << joined(actions);
    shot("14-keypad/keypad-road");

    ASSERT_TRUE(box->doAction("Toggle"));
    EXPECT_TRUE(e2e::Driver::waitUntil(typedRoad, 5s)) << states();
    shot("14-keypad/typed-road");
    ASSERT_TRUE(box->doAction("Toggle"));
    EXPECT_TRUE(e2e::Driver::waitUntil(keypadRoad, 5s)) << states();

    // The change on the keypad road: nothing typed; the terminal's pad asks for the PINs. For a
    // CT-API terminal the program calls the card service directly, without a progress dialog of
    // its own: no box shows while the pad waits.
    ASSERT_TRUE(driver().click(*change));
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return !ctapiLogLines(control, "keypad waits").empty(); }, 20s))
        << fileText(control / "log").substr(0, 4000);
    shot("14-keypad/pad-waits");
    for (const e2e::Node& w : driver().windows())
        EXPECT_TRUE(w.get() == run->frame->get() || w.name() == run->frame->name())
            << "a window while the pad waits: " << w.describe() << "\n" << joined(driver().textsBelow(w));
    writeText(control / "keypad.new", run->pin + "\n" + padPin + "\n");
    fs::rename(control / "keypad.new", control / "keypad");
    EXPECT_FALSE(answerBoxByKey("Die PIN wurde erfolgreich geändert.", "14-keypad/keypad-changed", "Return", 30s).empty())
        << driver().dump();
    EXPECT_EQ(closeBoxes(), "");
    EXPECT_EQ(ctapiPinsHolding(control, padPin), 1) << "the card does not hold the PIN keyed on the pad";
    const auto terminalChanges = ctapiLogLines(control, "terminal 20 19");
    EXPECT_EQ(terminalChanges.size(), 1u) << fileText(control / "log").substr(0, 4000);
    for (const auto& line : terminalChanges)
        EXPECT_EQ(line.find(hexOfAscii(run->pin)), std::string::npos) << "a PIN went to the terminal: " << line;
    const auto keyed = ctapiLogLines(control, "keypad 00 24");
    ASSERT_EQ(keyed.size(), 1u) << fileText(control / "log").substr(0, 4000);
    EXPECT_NE(keyed.front().find(hexOfAscii(run->pin + padPin)), std::string::npos) << keyed.front();
    EXPECT_TRUE(ctapiLogLines(control, "card 00 24").empty()) << "the program sent the change itself";

    // Back on the typed road: the typed PINs change the card's PIN.
    ASSERT_TRUE(box->doAction("Toggle"));
    ASSERT_TRUE(e2e::Driver::waitUntil(typedRoad, 5s)) << states();
    std::string confirm = typedPin;
    confirm[2] = static_cast<char>('0' + (confirm[2] - '0' + 1) % 10);
    ASSERT_TRUE(driver().typeKeys(fields[0], padPin));
    ASSERT_TRUE(driver().typeKeys(fields[1], typedPin));
    ASSERT_TRUE(driver().typeKeys(fields[2], confirm));
    EXPECT_FALSE(e2e::Driver::waitUntil([&] { return change->enabled(); }, 500ms))
        << "enabled with a wrong confirmation";
    shot("14-keypad/confirmation-differs");
    ASSERT_TRUE(driver().typeKeys(fields[2], typedPin));
    ASSERT_TRUE(e2e::Driver::waitUntil([&] { return change->enabled(); }, 3s));
    EXPECT_FALSE(box->checked());
    ASSERT_TRUE(driver().click(*change));
    EXPECT_FALSE(answerBox("Die PIN wurde erfolgreich geändert.", "14-keypad/typed-changed", "OK", 30s).empty())
        << driver().dump();
    EXPECT_EQ(closeBoxes(), "");
    EXPECT_EQ(ctapiPinsHolding(control, typedPin), 1) << "the card does not hold the typed PIN";
    EXPECT_EQ(ctapiPinsHolding(control, padPin), 0);
    // The program sent the typed PINs to the card: the old one (keyed on the pad before) and the
    // new one.
    const auto typedChanges = ctapiLogLines(control, "card 00 24");
    ASSERT_EQ(typedChanges.size(), 1u) << fileText(control / "log").substr(0, 4000);
    EXPECT_NE(typedChanges.front().find(hexOfAscii(typedPin)), std::string::npos) << typedChanges.front();
    const auto toCard = ctapiLogLines(control, "card ");
    EXPECT_TRUE(std::any_of(toCard.begin(), toCard.end(),
                            [&](const std::string& line) { return line.find(hexOfAscii(padPin)) != std::string::npos; }))
        << "the typed old PIN did not reach the card";
    EXPECT_EQ(ctapiLogLines(control, "terminal 20 19").size(), 1u) << "the keypad was asked again";
}

// The notes of drivers' calls that the program's state folder holds.
std::vector<std::string> driverNotes()
{
    std::vector<std::string> notes;
    std::error_code error;
    for (const auto& e : fs::directory_iterator(*run->home / "state/Palvorin", error))
        if (e.path().filename().string().rfind("driver-call-", 0) == 0)
            notes.push_back(e.path().filename().string());
    return notes;
}

// 14b. A stored reader whose driver ends the program in its CT_init (the CT-API test library's
// crashing build, driven through its control folder): the first start ends within seconds and
// leaves the note of the call in the program's state folder. The second start reaches its
// window without calling the driver; its box names the driver and how to try it again; the
// readers page shows the reader "nicht geladen" with "Erneut versuchen" enabled. With the driver
// mended on disk, the button, reached by Tab and pressed with the space key, takes it up again
// at once, on the readers page: the reader "wird versucht" while the driver's call runs (it takes
// its time: the control folder holds it), its call noted meanwhile; then its terminal answers,
// the reader is "aktiv", and no note is left. The program keeps running.
TEST_F(PalvorinKeys, Flow14b_DriverThatEndedTheProgram)
{
    run->program.terminate();
    ScratchDir control;
    const fs::path drivers = *run->home / "Treiber f\u00fcr J\u00fcrgen";
    fs::create_directories(drivers);
    const std::string library = (drivers / "libctapi-absturz.so").string();
    ASSERT_TRUE(fs::copy_file(PALVORIN_CTAPI_CRASH, library, fs::copy_options::overwrite_existing));
    writeText(*run->home / "config/Palvorin/cardreader.ini",
              "\"VERSION\" 1\r\n\"CT_API\" \"" + library + "\" 1 1\r\n\"PCSC\" 0\r\n");
    run->env["PALVORIN_CTAPI_CONTROL"] = control.path();
    const auto crashes = [&] { return ctapiLogLines(control, "CT_init ends the process").size(); };

    // The first start ends in the driver's call.
    run->frame.reset();
    run->driver.reset();
    run->logName = "palvorin-" + std::to_string(++run->starts) + ".log";
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(run->program.start({programPath}, run->env, *run->home / run->logName, run->home->path()));
    std::optional<int> status;
    while (!(status = run->program.wait(50ms)) && std::chrono::steady_clock::now() - begin < 30s) {
    }
    ASSERT_TRUE(status) << "the start with the driver went on\n" << log();
    std::cout << "the start ended in the driver's CT_init after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count()
              << " ms, status " << *status << "\n";
    EXPECT_NE(*status, 0);
    EXPECT_EQ(crashes(), 1u) << fileText(control / "log");
    EXPECT_EQ(driverNotes().size(), 1u);

    // The second start reaches its window; the driver is not called.
    const std::string why = launch();
    ASSERT_TRUE(why.empty()) << why;
    const std::string box = answerBox(library, "14b-driver-ended/start-box", "OK", 30s);
    EXPECT_NE(box.find("Bei einem fr\u00fcheren Start endete das Programm, w\u00e4hrend es diesen Treiber aufrief."),
              std::string::npos)
        << box;
    std::string flat = box;  // the box wraps its lines where it must ("\r\n")
    flat.erase(std::remove(flat.begin(), flat.end(), '\r'), flat.end());
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    EXPECT_NE(flat.find("\u201eErneut versuchen\u201c"), std::string::npos) << box;
    EXPECT_EQ(closeBoxes(), "");
    ASSERT_TRUE(selectPage("Kartenleseger\u00e4te"));
    auto readers = listWith(library);
    ASSERT_TRUE(readers) << driver().dump(*run->frame);
    const int row = readerRow(*readers, library);
    ASSERT_GE(row, 0);
    EXPECT_EQ(readers->cell(row, 1), "nicht geladen");
    ASSERT_TRUE(driver().click(readers->cellAt(row, 2)));
    ASSERT_TRUE(e2e::Driver::waitUntil([&] { return readers->cellAt(row, 2).selected(); }, 5s));
    auto retry = driver().waitFor(e2e::byName("push button", "Erneut versuchen"), 5s, *run->frame);
    ASSERT_TRUE(retry) << driver().dump(*run->frame);
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return retry->enabled(); }, 5s));
    shot("14b-driver-ended/readers-page");
    ASSERT_TRUE(run->program.running()) << log();
    EXPECT_EQ(crashes(), 1u) << "the driver was called at the second start";
    EXPECT_TRUE(ctapiLogLines(control, "terminal ").empty());

    // Mended on disk, tried again from the keyboard: called at once, the page staying open.
    writeText(control / "mended", "");
    writeText(control / "slow", "");
    ASSERT_TRUE(tabTo(stop("push button", "Erneut versuchen"))) << focusText();
    press("space");
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return !ctapiLogLines(control, "CT_init waits").empty(); }, 30s))
        << "not called on the readers page\n" << fileText(control / "log");
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return readers->cell(row, 1) == "wird versucht"; }, 10s))
        << readers->cell(row, 1);
    EXPECT_FALSE(retry->enabled());
    EXPECT_EQ(driverNotes().size(), 1u) << "the call runs unnoted";
    shot("14b-driver-ended/tried-again");
    fs::remove(control / "slow");
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return !ctapiLogLines(control, "terminal ").empty(); }, 30s))
        << fileText(control / "log");
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return readers->cell(row, 1) == "aktiv"; }, 10s))
        << readers->cell(row, 1);
    shot("14b-driver-ended/at-work");
    EXPECT_TRUE(run->program.running()) << log();
    EXPECT_TRUE(driverNotes().empty());
    EXPECT_EQ(crashes(), 1u);
    EXPECT_EQ(closeBoxes(), "");
}

// The notes of drivers' calls in the private temporary folder (the fallback while the state
// folder is refused).
std::vector<std::string> fallbackDriverNotes()
{
    std::vector<std::string> notes;
    std::error_code error;
    for (const auto& e : fs::directory_iterator(*run->home / "runtime/palvorin", error))
        if (e.path().filename().string().rfind("driver-call-", 0) == 0)
            notes.push_back(e.path().filename().string());
    return notes;
}

// 14c. The same crashing driver with the program's state folder open to others (as umask 002
// with a shared primary group leaves it), so that the notes of drivers' calls go to the private
// temporary folder meanwhile. The first start's box names the state folder and what is kept
// meanwhile while the driver has not been called; answered, the driver ends the start and leaves
// its note in the temporary folder. The second start's box names the driver as well; its reader,
// "nicht geladen", deleted with "L\u00f6schen", takes the note along. With the state folder mended
// the third start shows no box.
TEST_F(PalvorinKeys, Flow14c_DriverThatEndedTheProgramWithTheNotesFolderRefused)
{
    run->program.terminate();
    ScratchDir control;
    const fs::path drivers = *run->home / "Treiber f\u00fcr J\u00fcrgen";
    fs::create_directories(drivers);
    const std::string library = (drivers / "libctapi-absturz-2.so").string();
    ASSERT_TRUE(fs::copy_file(PALVORIN_CTAPI_CRASH, library, fs::copy_options::overwrite_existing));
    writeText(*run->home / "config/Palvorin/cardreader.ini",
              "\"VERSION\" 1\r\n\"CT_API\" \"" + library + "\" 1 1\r\n\"PCSC\" 0\r\n");
    run->env["PALVORIN_CTAPI_CONTROL"] = control.path();
    const auto crashes = [&] { return ctapiLogLines(control, "CT_init ends the process").size(); };
    const fs::path state = *run->home / "state";
    fs::create_directories(state);
    ASSERT_EQ(::chmod(state.c_str(), 0777), 0);
    // Mended at the end whatever happens, for the flows after this one.
    struct Mend {
        std::string folder;
        ~Mend() { (void)::chmod(folder.c_str(), 0700); }
    } const mend{state.string()};

    // The first start: its box before the driver's call, which ends the start once answered.
    std::string why = launch();
    ASSERT_TRUE(why.empty()) << why;
    std::size_t callsWhileShown = 99;
    const std::string first = answerBoxWith(state.string(), "14c-notes-refused/first-start-box", 30s,
                                            [&](const e2e::Node& box) {
                                                callsWhileShown = ctapiLogLines(control, "CT_init").size();
                                                return driver().clickButton(box, "OK");
                                            });
    ASSERT_FALSE(first.empty()) << driver().dump();
    EXPECT_EQ(callsWhileShown, 0u) << fileText(control / "log");
    EXPECT_NE(first.find("Andere Benutzer d\u00fcrfen hineinschreiben."), std::string::npos) << first;
    EXPECT_NE(first.find("vermerkt das Programm nur vor\u00fcbergehend"), std::string::npos) << first;
    std::optional<int> status;
    const auto begin = std::chrono::steady_clock::now();
    while (!(status = run->program.wait(50ms)) && std::chrono::steady_clock::now() - begin < 30s) {
    }
    ASSERT_TRUE(status) << "the start with the driver went on\n" << log();
    EXPECT_EQ(crashes(), 1u) << fileText(control / "log");
    EXPECT_EQ(fallbackDriverNotes().size(), 1u);

    // The second start names the driver; its reader deleted takes the note along.
    why = launch();
    ASSERT_TRUE(why.empty()) << why;
    const std::string second = answerBox(library, "14c-notes-refused/second-start-box", "OK", 30s);
    EXPECT_NE(second.find(state.string()), std::string::npos) << second;
    EXPECT_NE(second.find("Bei einem fr\u00fcheren Start endete das Programm, w\u00e4hrend es diesen Treiber aufrief."),
              std::string::npos)
        << second;
    EXPECT_EQ(closeBoxes(), "");
    EXPECT_EQ(crashes(), 1u) << "the driver was called at the second start";
    ASSERT_TRUE(selectPage("Kartenleseger\u00e4te"));
    auto readers = listWith(library);
    ASSERT_TRUE(readers) << driver().dump(*run->frame);
    for (int r = 0; r < readers->rows(); ++r)
        if (readers->cell(r, 2) == library) {
            EXPECT_EQ(readers->cell(r, 1), "nicht geladen");
            ASSERT_TRUE(driver().click(readers->cellAt(r, 2)));
            ASSERT_TRUE(e2e::Driver::waitUntil([&] { return readers->cellAt(r, 2).selected(); }, 5s));
        }
    ASSERT_TRUE(driver().clickButton(*run->frame, "L\u00f6schen"));
    EXPECT_FALSE(listWith(library, 3s)) << "the reader is still listed";
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return fallbackDriverNotes().empty(); }, 5s));
    shot("14c-notes-refused/deleted");

    // Mended, the third start has nothing to tell.
    ASSERT_EQ(::chmod(state.c_str(), 0700), 0);
    run->program.terminate();
    const std::uintmax_t traceStart = traceSize();
    why = launch();
    ASSERT_TRUE(why.empty()) << why;
    EXPECT_TRUE(e2e::Driver::waitUntil(
        [&] { return traceSince(traceStart).find("the start's box: 0 refusal(s)") != std::string::npos; }, 30s))
        << traceSince(traceStart).substr(0, 4000);
    EXPECT_EQ(closeBoxes(), "");
    EXPECT_EQ(crashes(), 1u);
    EXPECT_TRUE(driverNotes().empty());
    EXPECT_TRUE(run->program.running()) << log();
}

// 15. A vendor's CT-API driver that starts a thread in its own code when it is loaded: under a
// built-in name (CT32.dll as "libct32.so") in a folder of the system loader's configuration (the
// run's own configuration), and as a stored reader on a port where its CT_init fails. The
// program, started anew with it, keeps running; "Scan" runs the reader search to its end three
// times, each loading the driver under its built-in name; "Löschen" removes the stored reader;
// SIGTERM ends the program with status 0 and no sanitizer report. Each library, once loaded,
// stays loaded: an unload under the driver's thread would end the program.
TEST_F(PalvorinKeys, Flow15_DriverWithAThreadThroughTheSearch)
{
    run->program.terminate();
    const fs::path drivers = *run->home / "Treiber f\u00fcr J\u00fcrgen";
    const fs::path emptyFolder = *run->home / "CT-API leer";
    fs::create_directories(drivers);
    fs::create_directories(emptyFolder);
    ASSERT_TRUE(fs::copy_file(PALVORIN_CTAPI_THREAD, drivers / "libct32.so", fs::copy_options::overwrite_existing));
    const std::string stored = (drivers / "libctapi-thread.so").string();
    ASSERT_TRUE(fs::copy_file(PALVORIN_CTAPI_THREAD, stored, fs::copy_options::overwrite_existing));
    writeText(*run->home / "ld.so.conf", drivers.string() + "\n");
    run->env["PALVORIN_LD_SO_CONF"] = *run->home / "ld.so.conf";
    run->env["PALVORIN_CTAPI_DIR"] = emptyFolder.string();
    const fs::path readerFile = *run->home / "config/Palvorin/cardreader.ini";
    writeText(readerFile, "\"VERSION\" 1\r\n\"CT_API\" \"" + stored + "\" 2 1\r\n\"PCSC\" 1\r\n");
    const std::string why = launch();
    ASSERT_TRUE(why.empty()) << why;
    std::this_thread::sleep_for(1500ms);  // past the end of the driver's thread
    ASSERT_TRUE(run->program.running()) << "the program ended at its start\n" << log();
    ASSERT_TRUE(selectPage("Kartenlesegeräte"));
    ASSERT_TRUE(listWith(stored)) << driver().dump(*run->frame);
    shot("15-driver-thread/stored");

    // The search's end: the reader list is written anew (a new file in its place).
    const auto fileId = [&] {
        struct stat st {};
        return ::stat(readerFile.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    for (int search = 1; search <= 3; ++search) {
        SCOPED_TRACE("search " + std::to_string(search));
        const ino_t before = fileId();
        ASSERT_TRUE(driver().clickButton(*run->frame, "Scan"));
        EXPECT_TRUE(e2e::Driver::waitUntil([&] { return fileId() != before || !run->program.running(); }, 60s))
            << "the search did not end";
        std::this_thread::sleep_for(1500ms);
        ASSERT_TRUE(run->program.running()) << "the program ended in the search\n" << log();
        EXPECT_EQ(closeBoxes(), "");
        EXPECT_TRUE(listWith("PC SC")) << driver().dump(*run->frame);
    }
    shot("15-driver-thread/searched");
    // Both copies of the driver were loaded, and are still.
    const std::string maps = fileText("/proc/" + std::to_string(run->program.pid()) + "/maps");
    EXPECT_NE(maps.find((drivers / "libct32.so").string()), std::string::npos) << "the search did not load the driver";
    EXPECT_NE(maps.find(stored), std::string::npos) << "the stored reader's driver was not loaded";

    auto readers = listWith(stored);
    ASSERT_TRUE(readers) << driver().dump(*run->frame);
    for (int r = 0; r < readers->rows(); ++r)
        if (readers->cell(r, 2) == stored) {
            ASSERT_TRUE(driver().click(readers->cellAt(r, 2)));
            ASSERT_TRUE(e2e::Driver::waitUntil([&] { return readers->cellAt(r, 2).selected(); }, 5s));
        }
    ASSERT_TRUE(driver().clickButton(*run->frame, "Löschen"));
    EXPECT_FALSE(listWith(stored, 3s)) << "the reader is still listed";
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(run->program.running()) << "the program ended when the reader went\n" << log();
    shot("15-driver-thread/removed");

    ASSERT_EQ(::kill(run->program.pid(), SIGTERM), 0);
    std::optional<int> status;
    const auto begin = std::chrono::steady_clock::now();
    while (!(status = run->program.wait(50ms)) && std::chrono::steady_clock::now() - begin < 13s) {
    }
    EXPECT_EQ(status, std::optional<int>(0)) << log();
    const std::string text = log();
    for (const char* mark : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
        EXPECT_EQ(text.find(mark), std::string::npos) << text;
}

} // namespace
