/*
 * Keeps one process-wide copy of a six-byte PIN setting, filled at the first call of value(). That
 * call goes through readSetting, which takes the INI entry if parse accepts it and otherwise
 * returns six 00 bytes; later calls copy the cached value. One mutex covers both the fill and the
 * reset, so concurrent first calls read the INI once.
 */
#include "cards/families/tcos/TcosNullPin.h"

#include "foundation/files/IniDictionary.h"
#include "foundation/files/TraceIni.h"
#include "foundation/threads/CwlThInvocation.h"

#include <mutex>
#include <optional>

namespace {

std::mutex nullPinLock;
std::optional<SecretByteVec> nullPinValue;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

SecretByteVec readSetting()
{
    CwlThInvocation inv("TcosNullPin::value");
    // The default: six 00 bytes.
    SecretByteVec pin;
    pin.resize(TcosNullPin::length, 0x00);
    std::string ini;
    std::string iniText;
    if (!readProgramIni(ini, iniText))
        return pin;
    IniDictionary dictionary(ini.c_str(), iniText);
    const char* text = dictionary.get(TcosNullPin::iniSection, TcosNullPin::iniKey, "");
    if (text == nullptr || *text == '\0')
        return pin;
    SecretByteVec configured;
    if (!TcosNullPin::parse(text, configured)) {
        traceMessage(&inv, "null PIN setting refused");
        return pin;
    }
    return configured;
}

} // namespace

bool TcosNullPin::parse(const std::string& text, SecretByteVec& out)
{
    // Collected apart from out, so a refused text leaves the caller's buffer as it was.
    SecretByteVec bytes;
    // Holds the first digit of a byte, or -1 between bytes: for "4F" it becomes 4, then 0x4F is
    // appended and it returns to -1.
    int high = -1;
    for (const char c : text) {
        // A blank is accepted between bytes but not inside one: "00 00" passes this test, "0 0" is
        // refused.
        if (c == ' ') {
            if (high >= 0)
                return false;
            continue;
        }
        const int digit = hexDigit(c);
        if (digit < 0)
            return false;
        if (high < 0) {
            high = digit;
        } else {
            bytes.append(static_cast<BYTE>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0 || bytes.size() != length)
        return false;
    out = bytes;
    return true;
}

SecretByteVec TcosNullPin::value()
{
    std::lock_guard<std::mutex> guard(nullPinLock);
    if (!nullPinValue)
        nullPinValue = readSetting();
    return *nullPinValue;
}

void TcosNullPin::reloadForTests()
{
    std::lock_guard<std::mutex> guard(nullPinLock);
    nullPinValue.reset();
}
