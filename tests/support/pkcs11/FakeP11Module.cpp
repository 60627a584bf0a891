/*
 * Binds the control exports of the fake PKCS#11 library to function pointers, so that a test can
 * script the module and read its call log. The constructor resolves the exports by name and then
 * resets the module. The log readers build on each other: log() fetches the text, logLines() cuts
 * it into lines and calls() cuts each line down to the function's name.
 */
#include "support/pkcs11/FakeP11Module.h"

std::string FakeP11Module::fullPath()
{
    return PALVORIN_FAKEP11;
}

std::string FakeP11Module::requiredOnlyPath()
{
    return PALVORIN_FAKEP11_REQUIRED;
}

std::string FakeP11Module::noSlotInfoPath()
{
    return PALVORIN_FAKEP11_NOSLOTINFO;
}

FakeP11Module::FakeP11Module(const std::string& path) : TestLibraryHandle(path)
{
    // Each string must name the export exactly, as the compiler checks the pointer's type but not
    // the name.
    resolve(reset, "fakep11_reset");
    resolve(setCryptokiVersion, "fakep11_setCryptokiVersion");
    resolve(setManufacturerID, "fakep11_setManufacturerID");
    resolve(setLibraryDescription, "fakep11_setLibraryDescription");
    resolve(setLibraryVersion, "fakep11_setLibraryVersion");
    resolve(setFunctionListVersion, "fakep11_setFunctionListVersion");
    resolve(addSlot, "fakep11_addSlot");
    resolve(setSlotFlags, "fakep11_setSlotFlags");
    resolve(setSlotListLeavesCount, "fakep11_setSlotListLeavesCount");
    resolve(setToken, "fakep11_setToken");
    resolve(setTokenFlags, "fakep11_setTokenFlags");
    resolve(getTokenFlags, "fakep11_getTokenFlags");
    resolve(setPins, "fakep11_setPins");
    resolve(setPinTries, "fakep11_setPinTries");
    resolve(userPinEquals, "fakep11_userPinEquals");
    resolve(addObject, "fakep11_addObject");
    resolve(setAttribute, "fakep11_setAttribute");
    resolve(setAttributeSensitive, "fakep11_setAttributeSensitive");
    resolve(removeObject, "fakep11_removeObject");
    resolve(scriptResult, "fakep11_scriptResult");
    resolve(clearResult, "fakep11_clearResult");
    resolve(setKeyResult, "fakep11_setKeyResult");
    resolve(setReportedLength, "fakep11_setReportedLength");
    resolve(callCount, "fakep11_callCount");
    resolve(callLog, "fakep11_callLog");
    resolve(clearLog, "fakep11_clearLog");
    resolve(isInitialized, "fakep11_isInitialized");
    resolve(sessionCount, "fakep11_sessionCount");
    resolve(loginState, "fakep11_loginState");
    resolve(pinPointer, "fakep11_pinPointer");
    // The reset goes through a resolved pointer, so it waits until finishOpening() has reported
    // success.
    if (finishOpening())
        reset();
}

std::string FakeP11Module::log() const
{
    // Without the export the log reads as empty, and so do logLines() and calls().
    if (callLog == nullptr)
        return {};
    // The first call, without a buffer, asks for the length; the extra byte leaves room for the
    // NUL that ends the string below.
    std::vector<char> text(callLog(nullptr, 0) + 1);
    callLog(text.data(), text.size());
    return std::string(text.data());
}

std::vector<std::string> FakeP11Module::logLines() const
{
    std::vector<std::string> lines;
    const std::string text = log();
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // For a last line without '\n', end is npos and substr stops at the end of the text.
        // "a\nb\n" gives "a" and "b", with no empty line after the last '\n'.
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

std::vector<std::string> FakeP11Module::calls() const
{
    std::vector<std::string> names;
    for (const std::string& line : logLines())
        names.push_back(line.substr(0, line.find('(')));
    // A line without '(' is kept whole.
    return names;
}
