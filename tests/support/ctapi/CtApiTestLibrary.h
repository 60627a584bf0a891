// The test's own handle on the CT-API test library (sim/ctapi, README.md there): it opens the
// same library file that the code under test loads, so both share one instance, and gives the
// library's control exports as members of the same names without the "palvorin_ctapi_" prefix,
// with a few conveniences in hex text.
//
//     CtApiTestLibrary ctapi;                         // the full library, reset
//     ASSERT_TRUE(ctapi.isOpen()) << ctapi.error();
//     ctapi.set_units(1, 0, 0);                       // port 1: no key pad, no display
//     ctapi.script(1, {.dad = 0, .answer = "", .rc = -10});
//     HwSlotCTApi slot(2, HWSlotParam(HWSlotParam::CT_API, ctapi.path().c_str(), 1), 0);
//     ...
//     EXPECT_EQ(ctapi.commands(1), (std::vector<std::string>{"20 10 00 00 00", ...}));
//
// Keep the handle open while the code under test loads and unloads the library: the library's
// state lives as long as somebody holds it. A copy of the library under another file name is
// another instance; open a handle on the copy's path to drive it.
#pragma once

#include "sim/ctapi/CtApiTestControl.h"
#include "support/TestLibraryHandle.h"

#include <ostream>
#include <string>
#include <vector>

// One logged call, with command and answer as hex text ("20 13 00 80 00").
struct CtApiCall {
    int function = 0;  // PALVORIN_CTAPI_CALL_INIT, _DATA, _CLOSE
    unsigned short ctn = 0;
    unsigned short pn = 0;
    int dad = 0;
    int sad = 0;
    signed char rc = 0;
    int answerSad = 0;
    unsigned long reportedLength = 0;
    std::string command;
    std::string answer;
};
std::ostream& operator<<(std::ostream& os, const CtApiCall& call);

// A scripted answer in hex text (see palvorin_ctapi_script_answer).
struct CtApiScript {
    int dad = -1;
    std::string header;
    std::string answer;
    int rc = 0;
    int source = -1;
    unsigned long reportedLength = 0;
    int times = 1;
};

class CtApiTestLibrary : public TestLibraryHandle {
public:
    // The full library, the one without CT_close, the one without CT_data.
    static std::string fullPath();
    static std::string noClosePath();
    static std::string noDataPath();
    // Another CT-API library (no control exports): its initialisation starts a thread that runs
    // in its code for half a second; its one terminal is on port 1, CT_init fails on any other.
    static std::string threadPath();
    // The build whose CT_init ends the process until it is mended (`mend`).
    static std::string crashPath();

    // Opens the library at `path` and resets it.
    explicit CtApiTestLibrary(const std::string& path = fullPath());
    // palvorin_ctapi_script_answer with hex texts; 0 or -1.
    int script(int port, const CtApiScript& answer) const;
    // The whole log.
    std::vector<CtApiCall> calls() const;
    // The CT_data commands sent to terminal `ctn` (-1: any) and destination `dad` (-1: any).
    std::vector<std::string> commands(int ctn = -1, int dad = -1) const;
    // The log as text, one call a line, for failure messages.
    std::string logText() const;

    decltype(&palvorin_ctapi_reset) reset = nullptr;
    decltype(&palvorin_ctapi_set_init_result) set_init_result = nullptr;
    decltype(&palvorin_ctapi_set_present) set_present = nullptr;
    decltype(&palvorin_ctapi_set_name) set_name = nullptr;
    decltype(&palvorin_ctapi_set_units) set_units = nullptr;
    decltype(&palvorin_ctapi_set_status_form) set_status_form = nullptr;
    decltype(&palvorin_ctapi_set_icc_status) set_icc_status = nullptr;
    decltype(&palvorin_ctapi_set_atr_status) set_atr_status = nullptr;
    decltype(&palvorin_ctapi_set_card_slot) set_card_slot = nullptr;
    decltype(&palvorin_ctapi_set_pin_entry) set_pin_entry = nullptr;
    decltype(&palvorin_ctapi_key_in) key_in = nullptr;
    decltype(&palvorin_ctapi_mend) mend = nullptr;
    decltype(&palvorin_ctapi_hold_init) hold_init = nullptr;
    decltype(&palvorin_ctapi_init_waiting) init_waiting = nullptr;
    decltype(&palvorin_ctapi_script_answer) script_answer = nullptr;
    decltype(&palvorin_ctapi_open_port) open_port = nullptr;
    decltype(&palvorin_ctapi_open_count) open_count = nullptr;
    decltype(&palvorin_ctapi_log_size) log_size = nullptr;
    decltype(&palvorin_ctapi_log_entry) log_entry = nullptr;
    decltype(&palvorin_ctapi_call_count) call_count = nullptr;
    decltype(&palvorin_ctapi_clear_log) clear_log = nullptr;
};

// Bytes as upper-case hex pairs separated by blanks, and back (anything but hex digits is
// passed over).
std::string ctApiHex(const unsigned char* bytes, std::size_t length);
std::vector<unsigned char> ctApiBytes(const std::string& hex);
