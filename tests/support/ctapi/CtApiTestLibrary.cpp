/*
 * Drives the CT-API test library through its control exports and turns its binary call log into
 * values a test can compare or print. The constructor binds the exports to function pointers, and
 * the other methods call through them, so they need a handle that opened successfully. calls()
 * reads the log afresh each time, and commands() and logText() are both built on it.
 */
#include "support/ctapi/CtApiTestLibrary.h"

#include "foundation/core/ByteBuffer.h"
#include "support/Bytes.h"

#include <sstream>

std::string CtApiTestLibrary::fullPath()
{
    return PALVORIN_CTAPI_TEST;
}

std::string CtApiTestLibrary::noClosePath()
{
    return PALVORIN_CTAPI_TEST_NOCLOSE;
}

std::string CtApiTestLibrary::noDataPath()
{
    return PALVORIN_CTAPI_TEST_NODATA;
}

std::string CtApiTestLibrary::crashPath()
{
    return PALVORIN_CTAPI_TEST_CRASH;
}

std::string CtApiTestLibrary::threadPath()
{
    // This library has no control exports, so it is a path for the code under test, not for a
    // CtApiTestLibrary handle.
    return PALVORIN_CTAPI_THREAD;
}

CtApiTestLibrary::CtApiTestLibrary(const std::string& path) : TestLibraryHandle(path)
{
    resolve(reset, "palvorin_ctapi_reset");
    resolve(set_init_result, "palvorin_ctapi_set_init_result");
    resolve(set_present, "palvorin_ctapi_set_present");
    resolve(set_name, "palvorin_ctapi_set_name");
    resolve(set_units, "palvorin_ctapi_set_units");
    resolve(set_status_form, "palvorin_ctapi_set_status_form");
    resolve(set_icc_status, "palvorin_ctapi_set_icc_status");
    resolve(set_atr_status, "palvorin_ctapi_set_atr_status");
    resolve(set_card_slot, "palvorin_ctapi_set_card_slot");
    resolve(set_pin_entry, "palvorin_ctapi_set_pin_entry");
    resolve(key_in, "palvorin_ctapi_key_in");
    resolve(mend, "palvorin_ctapi_mend");
    resolve(hold_init, "palvorin_ctapi_hold_init");
    resolve(init_waiting, "palvorin_ctapi_init_waiting");
    resolve(script_answer, "palvorin_ctapi_script_answer");
    resolve(open_port, "palvorin_ctapi_open_port");
    resolve(open_count, "palvorin_ctapi_open_count");
    resolve(log_size, "palvorin_ctapi_log_size");
    resolve(log_entry, "palvorin_ctapi_log_entry");
    resolve(call_count, "palvorin_ctapi_call_count");
    resolve(clear_log, "palvorin_ctapi_clear_log");
    // If opening failed, `reset` may still be null, so it must not be called. The reset acts on
    // the state shared by everyone who has this library file loaded, so a second handle also
    // discards what was set through the first.
    if (finishOpening())
        reset();
}

int CtApiTestLibrary::script(int port, const CtApiScript& answer) const
{
    // The vectors own the bytes that the call receives as bare pointers and lengths, so they have
    // to live until it returns.
    const std::vector<unsigned char> header = ctApiBytes(answer.header);
    const std::vector<unsigned char> bytes = ctApiBytes(answer.answer);
    return script_answer(port, answer.dad, header.data(), header.size(), bytes.data(), bytes.size(), answer.rc,
                         answer.source, answer.reportedLength, answer.times);
}

std::vector<CtApiCall> CtApiTestLibrary::calls() const
{
    std::vector<CtApiCall> out;
    std::vector<unsigned char> command(0x10000);
    std::vector<unsigned char> answer(0x10000);
    const std::size_t n = log_size();
    for (std::size_t i = 0; i < n; ++i) {
        palvorin_ctapi_call call{};
        // Each length goes in as the buffer's capacity and comes back as the size of the data, so
        // both are set anew for every entry; otherwise a 5-byte command would leave room for only
        // 5 bytes in the next round.
        std::size_t commandLength = command.size();
        std::size_t answerLength = answer.size();
        // A failed read ends the loop, and the entries gathered so far are returned without any
        // sign of the failure.
        if (log_entry(i, &call, command.data(), &commandLength, answer.data(), &answerLength) != 0)
            break;
        CtApiCall entry;
        entry.function = call.function;
        entry.ctn = call.ctn;
        entry.pn = call.pn;
        entry.dad = call.dad;
        entry.sad = call.sad;
        entry.rc = call.rc;
        entry.answerSad = call.answer_sad;
        entry.reportedLength = call.reported_length;
        entry.command = ctApiHex(command.data(), commandLength);
        entry.answer = ctApiHex(answer.data(), answerLength);
        out.push_back(entry);
    }
    return out;
}

std::vector<std::string> CtApiTestLibrary::commands(int ctn, int dad) const
{
    std::vector<std::string> out;
    // Any negative filter matches everything: commands(1) takes all destinations of terminal 1,
    // commands(1, 0) only destination 0. Init and close calls are skipped.
    for (const CtApiCall& call : calls())
        if (call.function == PALVORIN_CTAPI_CALL_DATA && (ctn < 0 || call.ctn == ctn) && (dad < 0 || call.dad == dad))
            out.push_back(call.command);
    return out;
}

std::string CtApiTestLibrary::logText() const
{
    std::ostringstream text;
    for (const CtApiCall& call : calls())
        text << call << '\n';
    return text.str();
}

std::ostream& operator<<(std::ostream& os, const CtApiCall& call)
{
    // `rc` is a signed char, which a stream would print as a character, hence int(): -10 appears
    // as "-10". Any function code other than init and close is printed as CT_data.
    switch (call.function) {
    case PALVORIN_CTAPI_CALL_INIT:
        return os << "CT_init(ctn=" << call.ctn << ", pn=" << call.pn << ") -> " << int(call.rc);
    case PALVORIN_CTAPI_CALL_CLOSE:
        return os << "CT_close(ctn=" << call.ctn << ") -> " << int(call.rc);
    default:
        return os << "CT_data(ctn=" << call.ctn << ", dad=" << call.dad << ", sad=" << call.sad << ", [" << call.command
                  << "]) -> " << int(call.rc) << " from " << call.answerSad << " [" << call.answer << "]";
    }
}

std::string ctApiHex(const unsigned char* bytes, std::size_t length)
{
    return hexText(ByteBuffer(bytes, static_cast<int>(length)));
}

std::vector<unsigned char> ctApiBytes(const std::string& hex)
{
    // Text without hex digits gives an empty vector, which is how a script states an empty header
    // or answer.
    const ByteBuffer bytes = fromHex(hex);
    return std::vector<unsigned char>(bytes.data(), bytes.data() + bytes.size());
}
