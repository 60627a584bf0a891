/*
 * Maps a feature tag to its name by indexing a fixed table.
 */
#include "readers/pcsc/PcScReaderFeature.h"

const char* PcScReaderFeature::tagName(BYTE tag)
{
    static const char* const names[] = {
        "FEATURE_VERIFY_PIN_START", "FEATURE_VERIFY_PIN_FINISH", "FEATURE_MODIFY_PIN_START",
        "FEATURE_MODIFY_PIN_FINISH", "FEATURE_GET_KEY_PRESSED", "FEATURE_VERIFY_PIN_DIRECT",
        "FEATURE_MODIFY_PIN_DIRECT", "FEATURE_MCT_READERDIRECT", "FEATURE_MCT_UNIVERSAL",
        "FEATURE_IFD_PIN_PROP", "FEATURE_ABORT",
    };
    if (tag < firstTag || tag > lastTag)
        return nullptr;
    // The table must stay in tag order: tag 6 reads entry 5, FEATURE_VERIFY_PIN_DIRECT.
    return names[tag - firstTag];
}
