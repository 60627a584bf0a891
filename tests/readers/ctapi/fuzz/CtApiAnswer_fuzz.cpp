// Fuzz target of the checks a CT-API slot applies to its terminal's answers: the input is one
// answer, evaluated under every acceptance kind and read as terminal name, functional units and
// ICC status for the first three card slots.
#include "foundation/core/ByteBuffer.h"
#include "foundation/threads/CwlThInvocation.h"
#include "readers/ctapi/CtApiAnswer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0xFFFF)
        return 0;
    const ByteBuffer answer(data, static_cast<int>(size));
    CwlThInvocation scope("CtApiAnswer_fuzz");
    for (int kind : {CtApiAnswer::KIND_STRICT, 1, CtApiAnswer::KIND_STATUS, CtApiAnswer::KIND_RESET})
        CtApiAnswer::evaluate(&scope, "CERR_E_CTAPI_GET_STATUS_ICC", 3, kind, answer);
    CtApiAnswer::resetAccepted(answer);
    CtApiAnswer::terminalName(&scope, answer);
    bool keypad = false;
    bool display = false;
    CtApiAnswer::functionalUnits(&scope, answer, keypad, display);
    for (WORD icc = 0; icc < 3; ++icc) {
        BYTE status = 0;
        CtApiAnswer::iccStatus(&scope, answer, icc, status);
    }
    return 0;
}
