// The CT-API test library: card terminals scripted per port, whose card slots are cards of the
// process-wide simulator (sim/card). See README.md and CtApiTestControl.h.
#include "sim/ctapi/CtApiTestControl.h"

#include "sim/card/Bytes.h"
#include "sim/card/Card.h"
#include "sim/card/ImageText.h"
#include "sim/card/SimCardApi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

#define CTAPI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Bytes = std::vector<unsigned char>;

constexpr signed char OK = 0;
constexpr signed char ERR_INVALID = -1;
constexpr signed char ERR_CT = -8;
constexpr signed char ERR_MEMORY = -11;

constexpr unsigned char ADDR_CARD = 0;
constexpr unsigned char ADDR_CT = 1;
constexpr unsigned char ADDR_HOST = 2;

constexpr std::size_t maxNameLength = 112;

struct ScriptedAnswer {
    int dad;
    Bytes header;
    Bytes answer;
    signed char rc;
    int source;
    unsigned long reportedLength;
    int times;  // < 0: every call
};

// What a terminal on one port is like.
struct PortDescription {
    signed char initResult = OK;
    std::string name = "Palvorin CT-API Terminal";
    bool keypad = true;
    bool display = true;
    bool tlvStatus = true;
    int iccStatus = -1;
    unsigned char atrSw1 = 0x90;
    unsigned char atrSw2 = 0x01;
    int cardSlot = 0;
    unsigned char pinSw1 = 0x90;
    unsigned char pinSw2 = 0x00;
    unsigned char pinSource = ADDR_CARD;
    std::vector<ScriptedAnswer> scripts;
    // The keys pressed for the next PIN entry (palvorin_ctapi_key_in), used up by it.
    std::optional<std::vector<std::string>> keyed;
};

struct LoggedCall {
    palvorin_ctapi_call call;
    Bytes command;
    Bytes answer;
};

// The control folder (README.md, "Control from another process"): the card it holds once
// put into a slot, and its image as last written back.
struct FolderControl {
    FolderControl()
    {
        if (const char* named = std::getenv("PALVORIN_CTAPI_CONTROL"); named != nullptr)
            folder = named;
    }
    std::string folder;
    int slot = -1;
    std::string written;
};

struct State {
    std::mutex mutex;
    PortDescription everyPort;
    std::map<int, PortDescription> ports;
    std::map<unsigned short, unsigned short> open;  // terminal number -> port
    std::vector<LoggedCall> log;
    FolderControl control;
    bool mended = false;  // the crashing build: palvorin_ctapi_mend
    // palvorin_ctapi_hold_init: CT_init waits while it is set; how many wait now.
    bool holdInit = false;
    int initWaiting = 0;
    std::condition_variable initLetGo;
};

State& state()
{
    static State s;
    return s;
}

PortDescription& describedPort(State& s, unsigned short port)
{
    auto it = s.ports.find(port);
    if (it == s.ports.end())
        it = s.ports.emplace(port, s.everyPort).first;
    return it->second;
}

// Applies a change to one port, or to every port (described or not) for port -1.
template <class Change>
int describe(int port, Change change)
{
    if (port < PALVORIN_CTAPI_EVERY_PORT || port > 0xFFFF)
        return -1;
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (port == PALVORIN_CTAPI_EVERY_PORT) {
        change(s.everyPort);
        for (auto& entry : s.ports)
            change(entry.second);
    } else {
        change(describedPort(s, static_cast<unsigned short>(port)));
    }
    return 0;
}

Bytes sw(unsigned char sw1, unsigned char sw2)
{
    return Bytes{sw1, sw2};
}

struct Answer {
    Bytes bytes;
    signed char rc = OK;
    unsigned char source = ADDR_CT;
    unsigned long reportedLength = 0;
};

sim::Card* cardOf(const PortDescription& port)
{
    return port.cardSlot < 0 ? nullptr : sim::processCard(port.cardSlot);
}

unsigned char iccStatus(const PortDescription& port)
{
    if (port.iccStatus >= 0)
        return static_cast<unsigned char>(port.iccStatus);
    sim::Card* card = cardOf(port);
    if (card == nullptr || !card->present())
        return 0x00;
    return card->powered() ? 0x05 : 0x01;
}

// RESET CT or REQUEST ICC for the card slot: the card is powered on (or reset when it is on).
Bytes resetIcc(const PortDescription& port, unsigned char p2, const Bytes& noCard)
{
    sim::Card* card = cardOf(port);
    if (card == nullptr || !card->present())
        return noCard;
    sim::Bytes atr;
    const bool ok = card->powered() ? card->reset(atr) : card->powerOn(atr);
    if (!ok)
        return sw(0x64, 0x00);
    switch (p2 & 0x0F) {
    case 0x00:
        return sw(port.atrSw1, port.atrSw2);
    case 0x01: {
        Bytes answer(atr.begin(), atr.end());
        answer.push_back(port.atrSw1);
        answer.push_back(port.atrSw2);
        return answer;
    }
    default:
        return sw(0x6A, 0x00);
    }
}

Bytes getStatus(const PortDescription& port, unsigned char p1, unsigned char p2)
{
    if (p1 != 0x00)
        return sw(0x6A, 0x00);
    Bytes answer;
    switch (p2) {
    case 0x46: {
        const std::string name = port.name.substr(0, maxNameLength);
        const std::string body = std::string("DEPAL") + "CTSIM" + "01.00" + name;
        answer = {0x46, static_cast<unsigned char>(body.size())};
        answer.insert(answer.end(), body.begin(), body.end());
        break;
    }
    case 0x81:
        answer = {0x81, 0x01, 0x01};
        if (port.keypad)
            answer.push_back(0x50);
        if (port.display)
            answer.push_back(0x40);
        answer[1] = static_cast<unsigned char>(answer.size() - 2);
        break;
    case 0x80:
        if (port.tlvStatus)
            answer = {0x80, 0x01};
        answer.push_back(iccStatus(port));
        break;
    default:
        return sw(0x6A, 0x00);
    }
    answer.push_back(0x90);
    answer.push_back(0x00);
    return answer;
}

// A CT-BCS command to the terminal itself.
Answer terminalCommand(const PortDescription& port, const Bytes& command)
{
    Answer answer;
    answer.source = ADDR_CT;
    if (command.size() < 4) {
        answer.bytes = sw(0x67, 0x00);
        return answer;
    }
    const unsigned char cla = command[0], ins = command[1], p1 = command[2], p2 = command[3];
    sim::Card* card = cardOf(port);
    if (cla == 0x80 && ins == 0x60) {  // set interface
        answer.bytes = sw(0x90, 0x00);
    } else if (cla != 0x20) {
        answer.bytes = sw(0x6E, 0x00);
    } else if (ins == 0x10) {  // reset of the reader
        answer.bytes = sw(0x90, 0x00);
    } else if (ins == 0x11 && p1 == 0x00) {  // RESET CT: the card slot is deactivated
        if (card != nullptr && card->present())
            card->powerOff();
        answer.bytes = sw(0x90, 0x00);
    } else if ((ins == 0x11 || ins == 0x12) && p1 == 0x01) {  // RESET CT / REQUEST ICC of the slot
        answer.bytes = resetIcc(port, p2, ins == 0x11 ? sw(0x64, 0xA1) : sw(0x62, 0x00));
    } else if (ins == 0x11 || ins == 0x12) {
        answer.bytes = sw(0x6A, 0x00);
    } else if (ins == 0x13) {
        answer.bytes = getStatus(port, p1, p2);
    } else if (ins == 0x15) {  // EJECT ICC
        if (card != nullptr && card->present())
            card->powerOff();
        answer.bytes = sw(0x90, 0x00);
    } else if ((ins == 0x18 || ins == 0x19) && port.keypad) {  // PIN entry on the key pad
        answer.bytes = sw(port.pinSw1, port.pinSw2);
        answer.source = port.pinSource;
    } else {
        answer.bytes = sw(0x6D, 0x00);
    }
    return answer;
}

// An APDU for the card.
Answer cardCommand(const PortDescription& port, const Bytes& command)
{
    Answer answer;
    answer.source = ADDR_CT;
    sim::Card* card = cardOf(port);
    if (card == nullptr) {
        answer.bytes = sw(0x64, 0xA1);
        return answer;
    }
    sim::Bytes response;
    switch (card->transmit(sim::Bytes(command.begin(), command.end()), response)) {
    case sim::Card::Result::Ok:
        answer.bytes.assign(response.begin(), response.end());
        answer.source = ADDR_CARD;
        break;
    case sim::Card::Result::NotPowered:
        answer.bytes = sw(0x64, 0xA2);
        break;
    case sim::Card::Result::NoCard:
    case sim::Card::Result::Removed:
        answer.bytes = sw(0x64, 0xA1);
        break;
    }
    return answer;
}

// The first scripted answer for this command, used up by one call.
bool scriptedAnswer(PortDescription& port, unsigned char dad, const Bytes& command, Answer& answer)
{
    for (auto it = port.scripts.begin(); it != port.scripts.end(); ++it) {
        if (it->dad >= 0 && it->dad != dad)
            continue;
        if (it->header.size() > command.size() || !std::equal(it->header.begin(), it->header.end(), command.begin()))
            continue;
        answer.bytes = it->answer;
        answer.rc = it->rc;
        answer.source = static_cast<unsigned char>(it->source < 0 ? dad : it->source);
        answer.reportedLength = it->reportedLength;
        if (it->times > 0 && --it->times == 0)
            port.scripts.erase(it);
        return true;
    }
    return false;
}

void record(State& s, const palvorin_ctapi_call& call, Bytes command = {}, Bytes answer = {})
{
    s.log.push_back(LoggedCall{call, std::move(command), std::move(answer)});
}

bool copyOut(const Bytes& from, unsigned char* to, size_t* len)
{
    if (to == nullptr || len == nullptr)
        return true;
    const bool fits = *len >= from.size();
    if (fits && !from.empty())
        std::memcpy(to, from.data(), from.size());
    *len = from.size();
    return fits;
}

// --- Control from another process (README.md) ---

constexpr auto keypadWait = std::chrono::seconds(60);

std::string controlPath(const State& s, const char* name)
{
    return s.control.folder + "/" + name;
}

std::string hexText(const Bytes& bytes)
{
    return sim::toHex(sim::Bytes(bytes.begin(), bytes.end()));
}

void controlLog(const State& s, const std::string& line)
{
    if (s.control.folder.empty())
        return;
    std::ofstream out(controlPath(s, "log"), std::ios::app);
    out << line << '\n';
}

// The folder's card goes into the port's card slot when the first terminal opens.
void loadControlledCard(State& s, const PortDescription& port)
{
    if (s.control.folder.empty() || s.control.slot >= 0 || port.cardSlot < 0)
        return;
    sim::CardImage image;
    std::string error;
    sim::Card* card = sim::processCard(port.cardSlot);
    if (!sim::loadImageFile(controlPath(s, "card"), image, error) || !card->load(image, error)) {
        controlLog(s, "card not loaded: " + error);
        return;
    }
    card->insert();
    s.control.slot = port.cardSlot;
    s.control.written = sim::imageText(card->image());
}

// The card's image back into the folder whenever a command changed it.
void saveControlledCard(State& s)
{
    if (s.control.slot < 0)
        return;
    std::string text = sim::imageText(sim::processCard(s.control.slot)->image());
    if (text == s.control.written)
        return;
    std::string error;
    if (!sim::writePrivateFile(controlPath(s, "card"), text, error))
        controlLog(s, "card not written: " + error);
    s.control.written = std::move(text);
}

bool isKeypadEntry(const Bytes& command)
{
    return command.size() >= 2 && command[0] == 0x20 && (command[1] == 0x18 || command[1] == 0x19);
}

// Whether the open terminal with this number has a key pad.
bool hasKeypad(State& s, unsigned short ctn)
{
    std::lock_guard<std::mutex> guard(s.mutex);
    const auto open = s.open.find(ctn);
    return open != s.open.end() && describedPort(s, open->second).keypad;
}

// What the user keys in on the pad: the lines of the file "keypad" (taken away once read),
// waited for up to keypadWait; nothing when it does not come.
std::optional<std::vector<std::string>> waitForKeypad(State& s)
{
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        controlLog(s, "keypad waits");
    }
    const std::string path = controlPath(s, "keypad");
    const auto until = std::chrono::steady_clock::now() + keypadWait;
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream in(path);
        if (in) {
            std::vector<std::string> lines;
            for (std::string line; std::getline(in, line);) {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                lines.push_back(line);
            }
            in.close();
            std::remove(path.c_str());
            return lines;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// PIN entry on the pad as a terminal does it: PERFORM VERIFICATION 20 18 01 00 Lc 52 L ctrl pos
// apdu, MODIFY VERIFICATION DATA 20 19 01 00 Lc 52 L ctrl old new apdu. The keyed PINs (ASCII,
// control byte 01) go into the card command at their 1-based positions, or after its header
// when it carries no data; the card's answer comes back from the card.
Answer keypadEntry(const PortDescription& port, const Bytes& command,
                   const std::optional<std::vector<std::string>>& keyed, const State& s)
{
    Answer answer;
    answer.source = ADDR_CT;
    if (!keyed) {
        answer.bytes = sw(0x64, 0x00);  // time-out
        return answer;
    }
    const bool change = command[1] == 0x19;
    const std::size_t head = change ? 10 : 9;  // up to the card command
    if (command.size() < head + 4 || command[4] != command.size() - 5 || command[5] != 0x52 ||
        command[6] != command.size() - 7) {
        answer.bytes = sw(0x67, 0x00);
        return answer;
    }
    const std::size_t pins = change ? 2 : 1;
    if (command[7] != 0x01 || keyed->size() < pins) {
        answer.bytes = sw(0x6A, 0x80);
        return answer;
    }
    Bytes apdu(command.begin() + static_cast<long>(head), command.end());
    if (apdu.size() <= 5) {
        apdu.resize(4);
        std::string data;
        for (std::size_t i = 0; i < pins; ++i)
            data += (*keyed)[i];
        apdu.push_back(static_cast<unsigned char>(data.size()));
        apdu.insert(apdu.end(), data.begin(), data.end());
    } else {
        for (std::size_t i = 0; i < pins; ++i) {
            const std::size_t position = command[8 + i];
            const std::string& pin = (*keyed)[i];
            if (position == 0 && i == 1)
                continue;
            if (position < 6 || position - 1 + pin.size() > apdu.size()) {
                answer.bytes = sw(0x6A, 0x80);
                return answer;
            }
            std::copy(pin.begin(), pin.end(), apdu.begin() + static_cast<long>(position - 1));
        }
    }
    answer = cardCommand(port, apdu);
    controlLog(s, "keypad " + hexText(apdu) + " = " + hexText(answer.bytes));
    return answer;
}

// The status a control file holds (`fallback` when it holds none); none while it is not there.
std::optional<int> controlStatus(const State& s, const char* name, int fallback)
{
    std::ifstream in(controlPath(s, name));
    if (!in.good())
        return std::nullopt;
    int status = fallback;
    if (!(in >> status))
        status = fallback;
    return status;
}

// What the helper of CT_init answers through its pipe (30 bytes).
constexpr const char* helperAnswer = "the helper's answer to CT_init";

// A driver that ends the process from threads of its own in its first call (README.md): while the
// file "thread-exit" is in the control folder, CT_init starts threads (as many as the file's second
// number says, 1 when none, 64 at most) that call exit() at the same instant with the status its
// first number says (3 when none), and waits meanwhile, 60 s at most.
void exitOnThreadsOfItsOwn(const State& s)
{
    std::ifstream in(controlPath(s, "thread-exit"));
    if (!in.good())
        return;
    int status = 3;
    int threads = 1;
    if (!(in >> status))
        status = 3;
    else if (!(in >> threads) || threads < 1 || threads > 64)
        threads = 1;
    controlLog(s, "CT_init's " + std::to_string(threads) + " thread(s) call exit(" + std::to_string(status) + ")");
    // Plain and never destroyed: the threads end the process while they use it.
    static std::atomic<int> ready{0};
    ready = 0;
    for (int t = 0; t < threads; ++t)
        std::thread([threads, status] {
            ++ready;
            while (ready.load() < threads)
                std::this_thread::yield();
            std::exit(status);
        }).detach();
    std::this_thread::sleep_for(std::chrono::seconds(60));
    controlLog(s, "CT_init's threads did not end the process");
}

// A slow driver, and one that ends the process itself (README.md): while the file "helper" is in
// the control folder, CT_init first forks a helper that answers through a pipe on its standard
// output with printf and calls exit() with the status the file holds (0 when it holds none), and
// reads the answer and waits for it; while the file "slow" is there, CT_init
// then waits, for the milliseconds the file holds (60 s at most, and when it holds none) or
// until the file goes; while the file "exit" is there, CT_init then calls exit() with the status
// the file holds (3 when it holds none).
void slowOrExit(const State& s)
{
    if (s.control.folder.empty())
        return;
    if (const std::optional<int> status = controlStatus(s, "helper", 0)) {
        int answer[2];
        const pid_t helper = ::pipe(answer) == 0 ? ::fork() : -1;
        if (helper == 0) {
            // The helper answers through the pipe on its standard output, and ends on a copy of
            // the calling thread.
            ::dup2(answer[1], STDOUT_FILENO);
            ::close(answer[0]);
            ::close(answer[1]);
            std::printf("%s", helperAnswer);
            std::exit(*status);
        }
        std::string answered;
        if (helper > 0) {
            ::close(answer[1]);
            char buffer[256];
            for (ssize_t n; (n = ::read(answer[0], buffer, sizeof buffer)) != 0;) {
                if (n > 0)
                    answered.append(buffer, static_cast<std::size_t>(n));
                else if (errno != EINTR)
                    break;
            }
            ::close(answer[0]);
        }
        int ended = 0;
        while (helper > 0 && ::waitpid(helper, &ended, 0) < 0 && errno == EINTR) {
        }
        if (helper > 0)
            controlLog(s, "CT_init's helper answered " + std::to_string(answered.size()) + " bytes: " + answered);
        controlLog(s, helper < 0 ? std::string("CT_init's helper not started")
                      : WIFEXITED(ended) ? "CT_init's helper ended with " + std::to_string(WEXITSTATUS(ended))
                                         : "CT_init's helper ended by signal " + std::to_string(WTERMSIG(ended)));
    }
    const std::string slow = controlPath(s, "slow");
    if (std::ifstream in(slow); in.good()) {
        long milliseconds = 60000;
        if (!(in >> milliseconds) || milliseconds < 0 || milliseconds > 60000)
            milliseconds = 60000;
        controlLog(s, "CT_init waits");
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end && std::ifstream(slow).good())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        controlLog(s, "CT_init goes on");
    }
    if (const std::optional<int> status = controlStatus(s, "exit", 3)) {
        controlLog(s, "CT_init calls exit(" + std::to_string(*status) + ")");
        std::exit(*status);
    }
    exitOnThreadsOfItsOwn(s);
}

// A driver that ends the process in CT_close (README.md): while the file "close-exit" is in the
// control folder, CT_close calls exit() with the status it holds (4 when it holds none).
void exitInClose(const State& s)
{
    if (s.control.folder.empty())
        return;
    if (const std::optional<int> status = controlStatus(s, "close-exit", 4)) {
        controlLog(s, "CT_close calls exit(" + std::to_string(*status) + ")");
        std::exit(*status);
    }
}

} // namespace

// --- CT-API ---

#ifdef PALVORIN_CTAPI_CRASH_IN_INIT
namespace {

// The crashing build ends the process in CT_init as a faulty driver does, with a write through a
// null pointer, until it is mended: by palvorin_ctapi_mend, or by the file "mended" in the control
// folder (a driver updated on disk).
int* volatile nowhere = nullptr;

bool mended(const State& s)
{
    if (s.mended)
        return true;
    if (s.control.folder.empty())
        return false;
    return std::ifstream(controlPath(s, "mended")).good();
}

// A driver that starts a helper (a fork without exec) before it ends the process, while the file
// "fork" is in the control folder: the helper keeps every descriptor of the process, and lives
// on until it is killed, at most two minutes, so that no helper outlives a test that died. Its
// process id goes to the log for the test to end it.
constexpr auto helperLife = std::chrono::seconds(120);

void forkHelper(const State& s)
{
    if (s.control.folder.empty() || !std::ifstream(controlPath(s, "fork")).good())
        return;
    const pid_t helper = ::fork();
    if (helper == 0) {
        const auto end = std::chrono::steady_clock::now() + helperLife;
        while (std::chrono::steady_clock::now() < end)
            ::sleep(1);
        ::_exit(0);
    }
    controlLog(s, "CT_init forked " + std::to_string(helper));
}

} // namespace
#endif

// A held CT_init waits at most this long, so that no test hangs on a hold it forgot.
constexpr auto initHoldLimit = std::chrono::seconds(60);

CTAPI_EXPORT signed char CT_init(unsigned short ctn, unsigned short pn)
{
    State& s = state();
    // Outside the lock: the control functions answer meanwhile.
    slowOrExit(s);
    std::unique_lock<std::mutex> guard(s.mutex);
    if (s.holdInit) {
        ++s.initWaiting;
        s.initLetGo.wait_for(guard, initHoldLimit, [&] { return !s.holdInit; });
        --s.initWaiting;
    }
#ifdef PALVORIN_CTAPI_CRASH_IN_INIT
    if (!mended(s)) {
        forkHelper(s);
        controlLog(s, "CT_init ends the process");
        *nowhere = static_cast<int>(pn);
    }
#endif
    signed char rc = describedPort(s, pn).initResult;
    if (s.open.count(ctn) != 0)
        rc = ERR_INVALID;
    else if (rc == OK)
        s.open[ctn] = pn;
    if (rc == OK)
        loadControlledCard(s, describedPort(s, pn));
    palvorin_ctapi_call call{};
    call.function = PALVORIN_CTAPI_CALL_INIT;
    call.ctn = ctn;
    call.pn = pn;
    call.rc = rc;
    record(s, call);
    return rc;
}

CTAPI_EXPORT signed char CT_data(unsigned short ctn, unsigned char* dad, unsigned char* sad, unsigned short lenc,
                                 unsigned char* command, unsigned short* lenr, unsigned char* response)
{
    State& s = state();
    // A controlled terminal's pad waits for the keys outside the lock, as a user takes time.
    std::optional<std::vector<std::string>> keyed;
    const bool keypad = !s.control.folder.empty() && dad != nullptr && *dad == ADDR_CT && command != nullptr &&
                        isKeypadEntry(Bytes(command, command + lenc)) && hasKeypad(s, ctn);
    if (keypad)
        keyed = waitForKeypad(s);
    std::lock_guard<std::mutex> guard(s.mutex);
    palvorin_ctapi_call call{};
    call.function = PALVORIN_CTAPI_CALL_DATA;
    call.ctn = ctn;
    if (dad == nullptr || sad == nullptr || lenr == nullptr || response == nullptr ||
        (command == nullptr && lenc != 0)) {
        call.rc = ERR_INVALID;
        record(s, call);
        return ERR_INVALID;
    }
    call.dad = *dad;
    call.sad = *sad;
    call.lenr = *lenr;
    const Bytes sent(command, command + lenc);
    const auto open = s.open.find(ctn);
    if (open == s.open.end()) {
        call.rc = ERR_INVALID;
        record(s, call, sent);
        return ERR_INVALID;
    }

    PortDescription& port = describedPort(s, open->second);
    // The keys a test pressed in this process complete the entry as a controlled pad's do.
    if (!keypad && *dad == ADDR_CT && isKeypadEntry(sent) && port.keypad && port.keyed) {
        keyed = std::move(port.keyed);
        port.keyed.reset();
    }
    Answer answer;
    if (!scriptedAnswer(port, *dad, sent, answer)) {
        if (*dad == ADDR_CT && keyed)
            answer = keypadEntry(port, sent, keyed, s);
        else if (*dad == ADDR_CT && keypad)
            answer = keypadEntry(port, sent, keyed, s);
        else if (*dad == ADDR_CT)
            answer = terminalCommand(port, sent);
        else if (*dad == ADDR_CARD)
            answer = cardCommand(port, sent);
        else
            answer.rc = ERR_INVALID;
    }

    Bytes written;
    if (answer.bytes.size() > *lenr && answer.reportedLength == 0) {
        answer.rc = ERR_MEMORY;
        *lenr = 0;
    } else {
        written.assign(answer.bytes.begin(), answer.bytes.begin() + std::min<std::size_t>(answer.bytes.size(), *lenr));
        if (!written.empty())
            std::memcpy(response, written.data(), written.size());
        *lenr = static_cast<unsigned short>(answer.reportedLength != 0 ? answer.reportedLength : written.size());
    }
    *dad = ADDR_HOST;
    *sad = answer.source;
    call.rc = answer.rc;
    call.answer_dad = *dad;
    call.answer_sad = *sad;
    call.reported_length = *lenr;
    record(s, call, sent, written);
    if (!s.control.folder.empty()) {
        const char* to = call.dad == ADDR_CARD ? "card " : "terminal ";
        controlLog(s, to + hexText(sent) + " = " + hexText(written));
        saveControlledCard(s);
    }
    return answer.rc;
}

CTAPI_EXPORT signed char CT_close(unsigned short ctn)
{
    State& s = state();
    exitInClose(s);
    std::lock_guard<std::mutex> guard(s.mutex);
    const signed char rc = s.open.erase(ctn) != 0 ? OK : ERR_INVALID;
    palvorin_ctapi_call call{};
    call.function = PALVORIN_CTAPI_CALL_CLOSE;
    call.ctn = ctn;
    call.rc = rc;
    record(s, call);
    controlLog(s, "CT_close " + std::to_string(ctn) + " = " + std::to_string(rc));
    return rc;
}

// --- Control ---

CTAPI_EXPORT void palvorin_ctapi_reset(void)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.everyPort = PortDescription{};
    s.ports.clear();
    s.open.clear();
    s.log.clear();
    s.mended = false;
    s.holdInit = false;
    s.initLetGo.notify_all();
}

CTAPI_EXPORT void palvorin_ctapi_hold_init(int hold)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.holdInit = hold != 0;
    s.initLetGo.notify_all();
}

CTAPI_EXPORT int palvorin_ctapi_init_waiting(void)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.initWaiting;
}

CTAPI_EXPORT void palvorin_ctapi_mend(int mended)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.mended = mended != 0;
}

CTAPI_EXPORT int palvorin_ctapi_set_init_result(int port, int rc)
{
    if (rc < -128 || rc > 127)
        return -1;
    return describe(port, [rc](PortDescription& p) { p.initResult = static_cast<signed char>(rc); });
}

CTAPI_EXPORT int palvorin_ctapi_set_present(int port, int present)
{
    return palvorin_ctapi_set_init_result(port, present ? OK : ERR_CT);
}

CTAPI_EXPORT int palvorin_ctapi_set_name(int port, const char* name)
{
    if (name == nullptr || std::strlen(name) > maxNameLength)
        return -1;
    const std::string text(name);
    return describe(port, [&text](PortDescription& p) { p.name = text; });
}

CTAPI_EXPORT int palvorin_ctapi_set_units(int port, int keypad, int display)
{
    return describe(port, [=](PortDescription& p) {
        p.keypad = keypad != 0;
        p.display = display != 0;
    });
}

CTAPI_EXPORT int palvorin_ctapi_set_status_form(int port, int tlv)
{
    return describe(port, [tlv](PortDescription& p) { p.tlvStatus = tlv != 0; });
}

CTAPI_EXPORT int palvorin_ctapi_set_icc_status(int port, int status)
{
    if (status < -1 || status > 0xFF)
        return -1;
    return describe(port, [status](PortDescription& p) { p.iccStatus = status; });
}

CTAPI_EXPORT int palvorin_ctapi_set_atr_status(int port, unsigned char sw1, unsigned char sw2)
{
    return describe(port, [=](PortDescription& p) {
        p.atrSw1 = sw1;
        p.atrSw2 = sw2;
    });
}

CTAPI_EXPORT int palvorin_ctapi_set_card_slot(int port, int slot)
{
    if (slot < -1 || slot >= PALVORIN_SIM_SLOTS)
        return -1;
    return describe(port, [slot](PortDescription& p) { p.cardSlot = slot; });
}

CTAPI_EXPORT int palvorin_ctapi_set_pin_entry(int port, unsigned char sw1, unsigned char sw2, int source)
{
    if (source < 0 || source > 0xFF)
        return -1;
    return describe(port, [=](PortDescription& p) {
        p.pinSw1 = sw1;
        p.pinSw2 = sw2;
        p.pinSource = static_cast<unsigned char>(source);
    });
}

CTAPI_EXPORT int palvorin_ctapi_key_in(int port, const char* pins)
{
    std::optional<std::vector<std::string>> keyed;
    if (pins != nullptr && *pins != '\0') {
        keyed.emplace();
        std::string line;
        for (const char* c = pins;; ++c) {
            if (*c == '\n' || *c == '\0') {
                keyed->push_back(line);
                line.clear();
                if (*c == '\0')
                    break;
            } else {
                line += *c;
            }
        }
    }
    return describe(port, [&keyed](PortDescription& p) { p.keyed = keyed; });
}

CTAPI_EXPORT int palvorin_ctapi_script_answer(int port, int dad, const unsigned char* header, size_t header_len,
                                              const unsigned char* answer, size_t answer_len, int rc, int source,
                                              unsigned long reported_length, int times)
{
    if ((header == nullptr && header_len != 0) || (answer == nullptr && answer_len != 0) || answer_len > 0xFFFF ||
        dad < -1 || dad > 0xFF || source < -1 || source > 0xFF || rc < -128 || rc > 127 ||
        reported_length > 0xFFFF || times == 0)
        return -1;
    ScriptedAnswer script{dad,
                          Bytes(header, header + header_len),
                          Bytes(answer, answer + answer_len),
                          static_cast<signed char>(rc),
                          source,
                          reported_length,
                          times};
    return describe(port, [&script](PortDescription& p) { p.scripts.push_back(script); });
}

CTAPI_EXPORT int palvorin_ctapi_open_port(int ctn)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (ctn < 0 || ctn > 0xFFFF)
        return -1;
    const auto it = s.open.find(static_cast<unsigned short>(ctn));
    return it == s.open.end() ? -1 : it->second;
}

CTAPI_EXPORT int palvorin_ctapi_open_count(void)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    return static_cast<int>(s.open.size());
}

CTAPI_EXPORT size_t palvorin_ctapi_log_size(void)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.log.size();
}

CTAPI_EXPORT int palvorin_ctapi_log_entry(size_t index, struct palvorin_ctapi_call* call, unsigned char* command,
                                          size_t* command_len, unsigned char* answer, size_t* answer_len)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (index >= s.log.size())
        return -1;
    const LoggedCall& entry = s.log[index];
    if (call != nullptr)
        *call = entry.call;
    const bool commandFits = copyOut(entry.command, command, command_len);
    const bool answerFits = copyOut(entry.answer, answer, answer_len);
    return commandFits && answerFits ? 0 : -1;
}

CTAPI_EXPORT unsigned long palvorin_ctapi_call_count(const char* function)
{
    if (function == nullptr)
        return 0;
    int kind = -1;
    if (std::strcmp(function, "CT_init") == 0)
        kind = PALVORIN_CTAPI_CALL_INIT;
    else if (std::strcmp(function, "CT_data") == 0)
        kind = PALVORIN_CTAPI_CALL_DATA;
    else if (std::strcmp(function, "CT_close") == 0)
        kind = PALVORIN_CTAPI_CALL_CLOSE;
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    return static_cast<unsigned long>(
        std::count_if(s.log.begin(), s.log.end(), [kind](const LoggedCall& e) { return e.call.function == kind; }));
}

CTAPI_EXPORT void palvorin_ctapi_clear_log(void)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.log.clear();
}
