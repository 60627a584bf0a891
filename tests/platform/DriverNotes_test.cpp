// The notes of drivers' first calls: a first call noted while it runs (a private file in a
// private folder, gone when the call returns, only the first), a call that never returned
// holding its driver by every name of its file at the next start and told to the holder until
// released, calls on several threads, what is no note, a refused state folder, and the orderly
// end with a driver that hangs.
#include "platform/DriverNotes.h"

#include "platform/Refusals.h"

#include "support/ChildRun.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::DriverCall;
using platform::DriverNotes;
using platform::DriverUse;

class DriverNotesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::forgetRefusalsForTests();
        std::filesystem::create_directories(scratch / "Treiber f\u00fcr J\u00fcrgen");
    }
    void TearDown() override { platform::forgetRefusalsForTests(); }

    // A driver's file (any file the rule reaches stands for one here).
    std::string driver(const std::string& name) const
    {
        const std::string path = scratch / ("Treiber f\u00fcr J\u00fcrgen/" + name);
        writeText(path, "\x7f" "ELF " + name);
        return path;
    }
    // The notes in the folder, by name.
    std::vector<std::string> notes() const
    {
        std::vector<std::string> out;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static mode_t modeOf(const std::string& path)
    {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    ScratchDir scratch;
    const std::string folder = scratch / "Zustand/Palvorin";
};

TEST_F(DriverNotesTest, AFirstCallIsNotedWhileItRunsAndOnlyTheFirst)
{
    DriverNotes store(folder);
    const std::string a = driver("libctapi-a.so");
    {
        DriverCall call = store.firstCall(a, DriverUse::reader);
        EXPECT_TRUE(call.noted());
        const std::vector<std::string> during = notes();
        ASSERT_EQ(during.size(), 1u);
        EXPECT_EQ(during[0].rfind(DriverNotes::notePrefix + std::to_string(::getpid()) + "-", 0), 0u) << during[0];
        // Made privately, whatever the umask, and naming the driver.
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(folder + "/" + during[0]), 0600u);
        EXPECT_NE(readText(folder + "/" + during[0]).find(a), std::string::npos);
        call.returned();
    }
    EXPECT_TRUE(notes().empty());
    // Its later calls are not noted, nor are those of a file the rule does not reach.
    EXPECT_FALSE(store.firstCall(a, DriverUse::reader).noted());
    EXPECT_FALSE(store.firstCall(scratch / "fehlt/libctapi.so", DriverUse::reader).noted());
    EXPECT_FALSE(store.firstCall("Treiber/libctapi.so", DriverUse::reader).noted());
    // A load alone is no call that returned: the next call is noted again.
    const std::string b = driver("libctapi-b.so");
    { const DriverCall load = store.firstCall(b, DriverUse::search); }
    EXPECT_TRUE(store.firstCall(b, DriverUse::search).noted());
    EXPECT_TRUE(notes().empty());
    EXPECT_TRUE(store.heldDrivers().empty());
    EXPECT_TRUE(platform::takeRefusals().empty());
}

// The program ends in a driver's first call (a child killed in it): at the next start the
// driver is held under its own name and under a link to its file, not under another's; it is
// told once as a record; "try again" by either name releases it and its note goes.
TEST_F(DriverNotesTest, ACallThatNeverReturnedHoldsItsDriverByEveryNameUntilReleased)
{
    const std::string crashing = driver("libctapi-fehler.so");
    const std::string other = driver("libctapi-gut.so");
    const std::string link = scratch / "Treiber f\u00fcr J\u00fcrgen/libctapi.so";
    ASSERT_EQ(::symlink(crashing.c_str(), link.c_str()), 0);
    for (const DriverUse use : {DriverUse::search, DriverUse::reader}) {
        SCOPED_TRACE(use == DriverUse::search ? "search" : "reader");
        const int code = runInChild(
            [&] {
                DriverNotes store(folder);
                DriverCall call = store.firstCall(link, use);
                ::raise(SIGKILL);
                return call.noted() ? 0 : 1;
            },
            std::chrono::seconds(20));
        ASSERT_EQ(code, 128 + SIGKILL);
        ASSERT_EQ(notes().size(), 1u);

        DriverNotes next(folder);
        EXPECT_TRUE(next.held(link));
        EXPECT_TRUE(next.held(crashing));
        EXPECT_FALSE(next.held(other));
        const std::vector<platform::HeldDriver> held = next.heldDrivers();
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].name, link);
        EXPECT_EQ(held[0].file, crashing);
        EXPECT_EQ(held[0].use, use);
        std::vector<platform::Refusal> told = platform::takeRefusals();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].path, crashing);
        EXPECT_EQ(told[0].library, link);
        EXPECT_EQ(told[0].reason.kind, use == DriverUse::search ? platform::RefusalKind::libraryEndedSearch
                                                                : platform::RefusalKind::libraryEndedProgram);
        EXPECT_EQ(told[0].lost, platform::RefusedContent::heldDriver);
        // Holding it calls nothing of the store's own: another driver's first call is noted.
        EXPECT_TRUE(next.firstCall(other, DriverUse::reader).noted());

        EXPECT_FALSE(next.release(other));
        EXPECT_TRUE(next.release(use == DriverUse::search ? crashing : link));
        EXPECT_FALSE(next.held(link));
        EXPECT_TRUE(notes().empty());
        EXPECT_TRUE(DriverNotes(folder).heldDrivers().empty());
        platform::forgetRefusalsForTests();
    }
}

// Eight threads in the first calls of four drivers at once: one note per driver, each naming
// its own, all gone when the calls have returned.
TEST_F(DriverNotesTest, CallsOnThreadsShareTheNoteOfTheirDriver)
{
    DriverNotes store(folder);
    std::vector<std::string> drivers;
    for (int d = 0; d < 4; ++d)
        drivers.push_back(driver("libctapi-" + std::to_string(d) + ".so"));
    std::mutex lock;
    std::condition_variable changed;
    int inCall = 0;
    bool go = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            DriverCall call = store.firstCall(drivers[static_cast<std::size_t>(t % 4)], DriverUse::reader);
            std::unique_lock<std::mutex> guard(lock);
            ++inCall;
            changed.notify_all();
            changed.wait(guard, [&] { return go; });
            call.returned();
        });
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return inCall == 8; });
    }
    const std::vector<std::string> during = notes();
    std::set<std::string> named;
    for (const std::string& note : during)
        for (const std::string& d : drivers)
            if (readText(folder + "/" + note).find(d + '\0') != std::string::npos)
                named.insert(d);
    EXPECT_EQ(during.size(), 4u);
    EXPECT_EQ(named.size(), 4u);
    {
        const std::lock_guard<std::mutex> guard(lock);
        go = true;
    }
    changed.notify_all();
    for (std::thread& t : threads)
        t.join();
    EXPECT_TRUE(notes().empty());
}

// Files in the folder that are no whole note of this program hold nothing back and go (a
// temporary file of a write that never ended among them); other files stay.
TEST_F(DriverNotesTest, WhatIsNoNoteHoldsNothingAndGoes)
{
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    const std::string prefix = DriverNotes::notePrefix;
    writeText(folder + "/" + prefix + "1-1", "kein Vermerk");
    writeText(folder + "/" + prefix + "1-2", std::string("Palvorin driver call 1\nreader\0libx.so\0", 37));
    writeText(folder + "/" + prefix + "1-3", "Palvorin driver call 1\nreader" + std::string(70000, '\0'));
    writeText(folder + "/." + prefix + "1-4.77-0", std::string("Palvorin driver call 1\nreader\0libx.so\0\0", 40));
    writeText(folder + "/andere.txt", "bleibt");
    DriverNotes store(folder);
    EXPECT_TRUE(store.heldDrivers().empty());
    EXPECT_FALSE(store.held("libx.so"));
    EXPECT_EQ(notes(), (std::vector<std::string>{"andere.txt"}));
    EXPECT_TRUE(platform::takeRefusals().empty());
}

// A state folder others may write is refused and told (what is lost: the notes); the call goes
// on without a note.
TEST_F(DriverNotesTest, ARefusedStateFolderIsToldAndTheCallGoesOnUnnoted)
{
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    DriverNotes store(folder);
    EXPECT_FALSE(store.firstCall(driver("libctapi.so"), DriverUse::reader).noted());
    EXPECT_TRUE(notes().empty());
    const std::vector<platform::Refusal> told = platform::takeRefusals();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told[0].path, folder);
    EXPECT_EQ(told[0].reason.kind, platform::RefusalKind::writableByOthers);
    EXPECT_EQ(told[0].lost, platform::RefusedContent::driverNotes);
}

// A driver that hangs: at the orderly end its note goes, so the next start calls it again.
TEST_F(DriverNotesTest, AtAnOrderlyEndTheNotesOfCallsStillRunningGo)
{
    DriverNotes store(folder);
    DriverCall hanging = store.firstCall(driver("libctapi-haengt.so"), DriverUse::reader);
    ASSERT_TRUE(hanging.noted());
    ASSERT_EQ(notes().size(), 1u);
    store.endRunningCalls();
    EXPECT_TRUE(notes().empty());
    EXPECT_TRUE(DriverNotes(folder).heldDrivers().empty());
    hanging = DriverCall();  // it returns after all: nothing left to remove
    EXPECT_TRUE(notes().empty());
}

} // namespace
