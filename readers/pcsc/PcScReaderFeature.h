// PcScReaderFeature: one PC/SC part-10 feature of a reader, as its answer to
// GET_FEATURE_REQUEST lists it: the feature's tag (1 to 11) and the control code that invokes it.
// A reader slot keeps its reader's features in an ObjList<PcScReaderFeature>.
#pragma once

#include "platform/Win32Types.h"

struct PcScReaderFeature {
    // The tags the program knows, with the names the controller traces.
    enum Tag : BYTE {
        VERIFY_PIN_START = 1,
        VERIFY_PIN_FINISH = 2,
        MODIFY_PIN_START = 3,
        MODIFY_PIN_FINISH = 4,
        GET_KEY_PRESSED = 5,
        VERIFY_PIN_DIRECT = 6,
        MODIFY_PIN_DIRECT = 7,
        MCT_READERDIRECT = 8,
        MCT_UNIVERSAL = 9,
        IFD_PIN_PROP = 10,
        ABORT = 11,
    };
    static constexpr BYTE firstTag = VERIFY_PIN_START;
    static constexpr BYTE lastTag = ABORT;

    // "FEATURE_VERIFY_PIN_START" … "FEATURE_ABORT" for the tags 1 to 11, else null.
    static const char* tagName(BYTE tag);

    PcScReaderFeature() = default;
    PcScReaderFeature(BYTE tag, DWORD controlCode) : tag(tag), controlCode(controlCode) {}

    BYTE tag = 0;
    DWORD controlCode = 0;
};
