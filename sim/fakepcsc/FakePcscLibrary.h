// The test's own handle on the fake PC/SC library (README.md beside this file): it opens the same
// library file that the code under test loads, so both share one instance, and gives the
// library's control exports as members of the same names without the "fakepcsc_" prefix.
//
//     FakePcscLibrary fake;                                  // the full library, reset
//     ASSERT_TRUE(fake.isOpen()) << fake.error();
//     palvorin_sim_load_generic(3, 0);                        // the card of simulator slot 3
//     const int reader = fake.addReader("Fake Reader 0", 3);
//     fake.scriptResult("SCardConnect", 0, 1, 0x8010000F);    // the first connect: PROTO_MISMATCH
//     PcScControll pcsc(fake.path());
//     ...
//     EXPECT_EQ(fake.callCount("SCardTransmit"), 1u);
//
// A copy of the library under another file name is another instance.
#pragma once

#include "sim/fakepcsc/FakePcscControl.h"

#include <string>

class FakePcscLibrary {
public:
    // The full library, the one without SCardControl and the one without g_rgSCardRawPci.
    static std::string fullPath();
    static std::string noControlPath();
    static std::string noRawPath();

    // Opens the library at `path` and resets it (fakepcsc_reset).
    explicit FakePcscLibrary(const std::string& path = fullPath());
    // Lets go of the library; it stays loaded until the process ends (and keeps its state until
    // the next handle resets it).
    ~FakePcscLibrary();
    FakePcscLibrary(const FakePcscLibrary&) = delete;
    FakePcscLibrary& operator=(const FakePcscLibrary&) = delete;

    bool isOpen() const { return handle != nullptr && failure.empty(); }
    const std::string& path() const { return libraryPath; }
    // Why the library did not open or lacks a control export.
    const std::string& error() const { return failure; }

    // The whole call log as text, and its lines that start with the function's name.
    std::string log() const;
    std::string logOf(const std::string& function) const;

    decltype(&fakepcsc_reset) reset = nullptr;
    decltype(&fakepcsc_stopService) stopService = nullptr;
    decltype(&fakepcsc_startService) startService = nullptr;
    decltype(&fakepcsc_setHandleBase) setHandleBase = nullptr;
    decltype(&fakepcsc_addReader) addReader = nullptr;
    decltype(&fakepcsc_removeReader) removeReader = nullptr;
    decltype(&fakepcsc_removeCard) removeCard = nullptr;
    decltype(&fakepcsc_insertCard) insertCard = nullptr;
    decltype(&fakepcsc_setStateMask) setStateMask = nullptr;
    decltype(&fakepcsc_setReaderListBytes) setReaderListBytes = nullptr;
    decltype(&fakepcsc_setFeatureBytes) setFeatureBytes = nullptr;
    decltype(&fakepcsc_addFeature) addFeature = nullptr;
    decltype(&fakepcsc_addControlAnswer) addControlAnswer = nullptr;
    decltype(&fakepcsc_scriptResult) scriptResult = nullptr;
    decltype(&fakepcsc_clearResult) clearResult = nullptr;
    decltype(&fakepcsc_setReportedLength) setReportedLength = nullptr;
    decltype(&fakepcsc_callCount) callCount = nullptr;
    decltype(&fakepcsc_callLog) callLog = nullptr;
    decltype(&fakepcsc_clearLog) clearLog = nullptr;
    decltype(&fakepcsc_contextCount) contextCount = nullptr;
    decltype(&fakepcsc_connectionCount) connectionCount = nullptr;
    decltype(&fakepcsc_handleProtocol) handleProtocol = nullptr;

private:
    template <class Function>
    void resolve(Function& member, const char* name);

    std::string libraryPath;
    std::string failure;
    void* handle = nullptr;
};
