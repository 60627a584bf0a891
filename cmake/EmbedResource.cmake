# Run with cmake -P: turns one binary file into a C++ source that registers it as a
# resource (TYPE, ID) with the platform resource table before main runs.
# Variables: INPUT, OUTPUT, TYPE, ID, SYMBOL.
file(READ "${INPUT}" _hex HEX)
string(LENGTH "${_hex}" _len)
math(EXPR _size "${_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" _bytes "${_bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.
#include \"platform/Resources.h\"

namespace {
const unsigned char ${SYMBOL}_data[] = {
${_bytes}0x00};
struct ${SYMBOL}_registrar {
    ${SYMBOL}_registrar() { platform::registerResource(\"${TYPE}\", ${ID}, ${SYMBOL}_data, ${_size}); }
} ${SYMBOL}_instance;
} // namespace

// Referenced by resource users that must make sure the registration is linked in.
int ${SYMBOL}_linked = 1;
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
