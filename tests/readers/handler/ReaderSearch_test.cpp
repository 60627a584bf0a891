// The reader search over copies of the CT-API test library in a scratch directory that stands
// in for the CT-API directory (each copy an instance of its own, with its own terminals), the
// fake PC/SC library without readers, and a progress display with a worker thread.
#include "readers/handler/HWSlotHandler.h"

#include "platform/DriverNotes.h"
#include "platform/DynLib.h"
#include "platform/ProgramFolder.h"
#include "platform/Refusals.h"
#include "readers/ctapi/HwSlotCTApi.h"
#include "sim/card/SimCardApi.h"
#include "sim/fakepcsc/FakePcscLibrary.h"
#include "support/OtherUser.h"
#include "support/CardTraceRecorder.h"
#include "support/ChildRun.h"
#include "support/EnvOverride.h"
#include "support/DeepFolder.h"
#include "support/DriverNote.h"
#include "support/ElfFiles.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"
#include "support/ThreadedProgress.h"
#include "support/ctapi/CtApiTestLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Strings = std::vector<std::string>;

// The names whose status the folder listing took (platform::setEntryStatusHookForTests).
std::atomic<int> statusesTaken{0};
void countStatus(const std::string&)
{
    ++statusesTaken;
}

// The notes of drivers' calls written (platform::DriverNotes::setNoteWriteHookForTests).
std::atomic<int> notesWritten{0};
void countNote(const std::string&)
{
    ++notesWritten;
}

// The note files in a folder, by name.
Strings noteFiles(const std::string& folder)
{
    Strings out;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class ReaderSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pcsc.isOpen()) << pcsc.error();
        ASSERT_EQ(palvorin_sim_load_generic(0, 0), PALVORIN_SIM_OK) << palvorin_sim_last_error();
        handler = std::make_unique<HWSlotHandler>(pcsc.path());
        handler->setCtApiDirectory(dir.path());
        handler->setBuiltinLibraryDirectories({});
    }

    void TearDown() override
    {
        handler.reset();
        palvorin_sim_unload(0);
    }

    // A copy of the CT-API test library under `name` in `directory`, with a handle to drive it
    // (every port: a terminal with key pad and the simulator's card).
    CtApiTestLibrary& plant(const std::string& name, const std::string& directory = "")
    {
        const std::string target = (directory.empty() ? dir.path() : directory) + "/" + name;
        const std::string copy = copyFile(CtApiTestLibrary::fullPath(), target);
        libraries[name] = std::make_unique<CtApiTestLibrary>(copy);
        EXPECT_TRUE(libraries[name]->isOpen()) << libraries[name]->error();
        return *libraries[name];
    }

    static std::string copyFile(const std::string& from, const std::string& to)
    {
        std::error_code error;
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
        EXPECT_FALSE(error) << to << ": " << error.message();
        return to;
    }

    // The search result as "CT_API <file name> <port>" and "PC_SC".
    static Strings describe(const ObjList<HWSlotParam>& result)
    {
        Strings out;
        for (const HWSlotParam* p : result) {
            if (p->kind == HWSlotParam::PC_SC) {
                out.push_back("PC_SC");
            } else {
                const std::string path = p->path.getAnsiString();
                out.push_back("CT_API " + path.substr(path.rfind('/') + 1) + " " + std::to_string(p->port));
            }
        }
        return out;
    }

    Strings search()
    {
        ObjList<HWSlotParam> result;
        EXPECT_TRUE(handler->searchSlots(result));
        return describe(result);
    }

    static void writeConfiguration(const std::string& file, const std::string& folder)
    {
        std::FILE* out = std::fopen(file.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fprintf(out, "%s\n", folder.c_str());
        std::fclose(out);
    }

    // The libraries probed, in order (from the probe's trace lines).
    Strings probed() const
    {
        Strings out;
        for (const std::string& line : trace.messages("HWSlotHandler::findCTApiSlotsI"))
            if (line.rfind("AUTO : DLL = ", 0) == 0)
                out.push_back(line.substr(line.rfind('/') + 1, line.size() - line.rfind('/') - 2));
        return out;
    }

    CardTraceRecorder trace;
    ScratchDir dir;
    FakePcscLibrary pcsc;
    std::map<std::string, std::unique_ptr<CtApiTestLibrary>> libraries;
    std::unique_ptr<HWSlotHandler> handler;
};

TEST_F(ReaderSearchTest, LibraryAnsweringOnEveryPortIsOneReaderOnPortOne)
{
    plant("libctapi-all.so");
    EXPECT_EQ(search(), (Strings{"CT_API libctapi-all.so 1", "PC_SC"}));
    EXPECT_EQ(handler->getSlotCount(), 1);
    EXPECT_FALSE(trace.hasCode("CERR_I_CTAPI_DLL_LOAD")) << trace.allText();
    EXPECT_TRUE(trace.hasMessage("searchSlots ()", "HWSlotHandler::searchSlots"));
    EXPECT_TRUE(trace.hasMessage("<> CT_API <> " + dir.path() + "/libctapi-all.so <> 1 \n"));
}

TEST_F(ReaderSearchTest, KeypadReadersWithACardComeFirstAndReadersWithoutKeypadNever)
{
    CtApiTestLibrary& a = plant("libctapi-a.so");
    a.set_present(-1, 0);
    a.set_present(1, 1);  // key pad, no card
    a.set_card_slot(1, -1);
    a.set_present(2, 1);  // card, no key pad
    a.set_units(2, 0, 0);
    CtApiTestLibrary& b = plant("libctapi-b.so");
    b.set_present(-1, 0);
    b.set_present(1, 1);  // key pad and card on ports 1 and 20
    b.set_present(20, 1);

    // Added: b 1, b 20 (with card), then a 1; each CT-API entry goes to the front.
    EXPECT_EQ(search(), (Strings{"CT_API libctapi-a.so 1", "CT_API libctapi-b.so 20", "CT_API libctapi-b.so 1",
                                 "PC_SC"}));
    EXPECT_EQ(probed(), (Strings{"libctapi-a.so", "libctapi-b.so"}));
    const Strings aLines = trace.messages("HWSlotHandler::findCTApiSlotsI");
    EXPECT_NE(std::find(aLines.begin(), aLines.end(), " : NO    KEYPAD"), aLines.end());
}

TEST_F(ReaderSearchTest, LibraryAnsweringOnTwoPortsGivesTwoEntries)
{
    CtApiTestLibrary& lib = plant("libctapi-two.so");
    lib.set_present(-1, 0);
    lib.set_present(1, 1);
    lib.set_present(2, 1);
    EXPECT_EQ(search(), (Strings{"CT_API libctapi-two.so 2", "CT_API libctapi-two.so 1", "PC_SC"}));
}

TEST_F(ReaderSearchTest, OnlyWholeRegularLibrariesOfTheDirectoryAreProbed)
{
    plant("libctapi-real.so");
    CtApiTestLibrary& old = plant("libctapi16.so");
    copyFile(CtApiTestLibrary::noDataPath(), dir / "libctapi-nodata.so");
    ASSERT_EQ(::symlink((dir / "libctapi-real.so").c_str(), (dir / "libctapi-link.so").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "libctapi-dir.so").c_str(), 0755), 0);
    copyFile(CtApiTestLibrary::fullPath(), dir / "libother.so");  // matches no pattern

    EXPECT_EQ(search(), (Strings{"CT_API libctapi-real.so 1", "PC_SC"}));
    EXPECT_EQ(probed(), (Strings{"libctapi-real.so"}));
    EXPECT_EQ(old.call_count("CT_init"), 0u);
    const Strings lines = trace.messages("HWSlotHandler::findCTApiDlls");
    for (const std::string& expected :
         {std::string("16 bit version libctapi16.so "), std::string("INVALID FILE_ATTRIBUTE_... in libctapi-link.so "),
          std::string("INVALID FILE_ATTRIBUTE_... in libctapi-dir.so ")})
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    // The library without CT_data was looked at once and dropped.
    EXPECT_NE(std::find(lines.begin(), lines.end(), dir / "libctapi-nodata.so"), lines.end());
}

TEST_F(ReaderSearchTest, PatternsIgnoreCaseAndALibraryFoundTwiceIsProbedOnce)
{
    // "libCTAPI.so" matches "*ctapi*.so*" as the system's file search would; "libctapi-x.so"
    // matches both patterns.
    plant("libCTAPI.so");
    plant("libctapi-x.so");
    EXPECT_EQ(search(), (Strings{"CT_API libctapi-x.so 1", "CT_API libCTAPI.so 1", "PC_SC"}));
    EXPECT_EQ(probed(), (Strings{"libCTAPI.so", "libctapi-x.so"}));
}

TEST_F(ReaderSearchTest, BuiltinNamesAreLookedUpInTheFixedDirectoriesOnly)
{
    // The CT-API directory reaches "Lib" through a link named "lib", so the pattern search and
    // the built-in name give one library under two spellings of its path.
    const std::string libDir = dir / "Lib";
    const std::string builtinDir = dir / "builtin";
    ASSERT_EQ(::mkdir(libDir.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(builtinDir.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(libDir.c_str(), (dir / "lib").c_str()), 0);
    plant("libctpcsc32.so", libDir);  // CTpcsc32.dll
    plant("CT32.so", builtinDir);     // CT32.dll, the second spelling of the mapping
    handler->setCtApiDirectory(dir / "lib");
    handler->setBuiltinLibraryDirectories({builtinDir, libDir});

    // A built-in name in the current directory is never taken.
    plant("libchyctapisp.so");
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const Strings result = search();
    std::filesystem::current_path(cwd);

    EXPECT_EQ(result, (Strings{"CT_API CT32.so 1", "CT_API libctpcsc32.so 1", "PC_SC"}));
    EXPECT_EQ(probed(), (Strings{"libctpcsc32.so", "CT32.so"}));
    EXPECT_TRUE(trace.hasMessage("add default dll : (" + builtinDir + "/CT32.so)")) << trace.allText();
    EXPECT_EQ(libraries["libchyctapisp.so"]->call_count("CT_init"), 0u);
}

// The CT-API folder is taken whole, however deep its path: a driver in it is found at a folder
// path of 300 and of 4,000 characters, as a built-in name is in a built-in folder that deep (the
// file's path read back whole from the loader). A driver whose path runs past the system's limit
// is not left out silently: the search tells it, with why, and calls nothing of it.
TEST_F(ReaderSearchTest, ADriverInDeepFoldersIsFoundOrToldWhyNot)
{
    const std::string empty = dir / "empty";
    ASSERT_EQ(::mkdir(empty.c_str(), 0700), 0);
    const struct {
        const char* what;
        bool builtin;        // by a built-in name in a built-in folder, else by the CT-API folder's pattern
        std::size_t length;  // of the folder's path
        bool found;
    } rows[] = {
        {"the CT-API folder, 300 characters", false, 300, true},
        {"the CT-API folder, 4,000 characters", false, 4000, true},
        {"a built-in folder, 1,500 characters", true, 1500, true},
        {"a built-in folder, 4,000 characters", true, 4000, true},
        {"the CT-API folder, its driver past the limit", false, 4090, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        platform::forgetRefusalsForTests();
        const DeepFolder deep(dir.path(), row.length);
        const std::string name = row.builtin ? "libct32.so" : "libctapi-deep.so";
        const std::string library = deep.copyIn(CtApiTestLibrary::fullPath(), name);
        std::unique_ptr<CtApiTestLibrary> driver;
        if (row.found) {  // the test's own handle on it: every port a terminal with key pad and card
            driver = std::make_unique<CtApiTestLibrary>(library);
            ASSERT_TRUE(driver->isOpen()) << driver->error();
        }
        handler->setCtApiDirectory(row.builtin ? empty : deep.path());
        handler->setBuiltinLibraryDirectories(row.builtin ? Strings{deep.path()} : Strings{});
        trace.clear();
        const Strings found = search();
        std::vector<platform::Refusal> told = platform::takeRefusals();
        if (row.found) {
            EXPECT_EQ(found, (Strings{"CT_API " + name + " 1", "PC_SC"}));
            EXPECT_TRUE(told.empty());
        } else {
            EXPECT_EQ(found, (Strings{"PC_SC"}));
            EXPECT_TRUE(probed().empty());
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].path, library);
            EXPECT_EQ(told[0].reason.kind, platform::RefusalKind::libraryPathTooLong);
            EXPECT_EQ(told[0].lost, platform::RefusedContent::readerLibrary);
        }
        driver.reset();
        handler->setCtApiDirectory(dir.path());
        handler->setBuiltinLibraryDirectories({});
    }
}

TEST_F(ReaderSearchTest, OfCtrsct32AndCtsct32OnlyTheFirstIsProbed)
{
    plant("libctsct32.so");
    plant("libctrsct32.so");
    search();
    EXPECT_EQ(probed(), (Strings{"libctrsct32.so"}));

    ::unlink((dir / "libctrsct32.so").c_str());
    trace.clear();
    search();
    EXPECT_EQ(probed(), (Strings{"libctsct32.so"}));
}

// The CT-API directory is searched only when nobody but root and the user can change it; a
// built-in name found in such a directory is refused as every library there would be.
TEST_F(ReaderSearchTest, UntrustedDirectoriesAreNotSearched)
{
    // The same directory is the CT-API directory and the place of a built-in name.
    CtApiTestLibrary& planted = plant("libctapi-planted.so");
    CtApiTestLibrary& builtin = plant("libct32.so");
    struct Row {
        const char* what;
        std::string directory;
        mode_t mode;
        uid_t owner;
        const char* reason;
    };
    const uid_t me = ::geteuid();
    std::vector<Row> rows = {
        {"group-writable", dir.path(), 0770, me, "writable by its group"},
        {"world-writable", dir.path(), 0757, me, "writable by others"},
    };
    if (me == 0)
        rows.push_back({"another owner", dir.path(), 0755, 4242, "owned by user 4242"});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(::chmod(dir.path().c_str(), row.mode), 0);
        ASSERT_EQ(::chown(dir.path().c_str(), row.owner, static_cast<gid_t>(-1)), 0);
        if ((row.mode & S_IWGRP) != 0) {  // a group with another user in it
            if (!othersGroup())
                continue;
            ASSERT_EQ(::chown(dir.path().c_str(), static_cast<uid_t>(-1), *othersGroup()), 0);
        }
        handler->setBuiltinLibraryDirectories({dir.path()});
        trace.clear();
        EXPECT_EQ(search(), (Strings{"PC_SC"}));
        const std::string refused = "CT-API directory refused: " + dir.path() + " (" + row.reason + ")";
        EXPECT_TRUE(trace.hasMessage(refused, "HWSlotHandler::findCTApiDlls")) << trace.allText();
        EXPECT_TRUE(trace.hasMessage("CT-API library refused: " + dir / "libct32.so (folder " + dir.path() + " " +
                                         row.reason + ")",
                                     "HWSlotHandler::searchSlots"))
            << trace.allText();
        EXPECT_EQ(planted.call_count("CT_init"), 0u);
        EXPECT_EQ(builtin.call_count("CT_init"), 0u);
    }
    ASSERT_EQ(::chown(dir.path().c_str(), me, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);

    // Without a usable directory nothing is searched: the current directory never stands in.
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    for (const char* directory : {"", "."}) {
        SCOPED_TRACE(directory);
        handler->setCtApiDirectory(directory);
        handler->setBuiltinLibraryDirectories({});
        trace.clear();
        EXPECT_EQ(search(), (Strings{"PC_SC"}));
        EXPECT_TRUE(trace.hasMessage(std::string("CT-API directory refused: ") + directory +
                                     " (not an absolute path)"))
            << trace.allText();
    }
    std::filesystem::current_path(cwd);
    EXPECT_EQ(planted.call_count("CT_init"), 0u);
}

// In a sound directory, a library file that anybody may rewrite or that another user owns is
// never loaded (its CT_init would run): refused with the reason, while the user's own 0644 file
// is probed. A built-in name is held to the same rule.
TEST_F(ReaderSearchTest, LibrariesOthersCanChangeAreRefused)
{
    CtApiTestLibrary& own = plant("libctapi-own.so");
    CtApiTestLibrary& world = plant("libctapi-world.so");
    CtApiTestLibrary& builtin = plant("libct32.so");
    ASSERT_EQ(::chmod((dir / "libctapi-own.so").c_str(), 0644), 0);
    ASSERT_EQ(::chmod((dir / "libctapi-world.so").c_str(), 0666), 0);
    ASSERT_EQ(::chmod((dir / "libct32.so").c_str(), 0666), 0);
    const bool asRoot = ::geteuid() == 0;
    CtApiTestLibrary* foreign = nullptr;
    if (asRoot) {
        foreign = &plant("libctapi-foreign.so");
        ASSERT_EQ(::chmod((dir / "libctapi-foreign.so").c_str(), 0644), 0);
        ASSERT_EQ(::chown((dir / "libctapi-foreign.so").c_str(), 4242, static_cast<gid_t>(-1)), 0);
    }
    handler->setBuiltinLibraryDirectories({dir.path()});

    EXPECT_EQ(search(), (Strings{"CT_API libctapi-own.so 1", "PC_SC"}));
    EXPECT_GT(own.call_count("CT_init"), 0u);
    EXPECT_EQ(world.call_count("CT_init"), 0u);
    EXPECT_EQ(builtin.call_count("CT_init"), 0u);
    EXPECT_TRUE(trace.hasMessage("CT-API library refused: " + dir / "libctapi-world.so (writable by others)",
                                 "HwSlotCTApi::initCTApiDll"))
        << trace.allText();
    EXPECT_TRUE(trace.hasMessage("CT-API library refused: " + dir / "libct32.so (writable by others)",
                                 "HWSlotHandler::searchSlots"))
        << trace.allText();
    if (foreign != nullptr) {
        EXPECT_EQ(foreign->call_count("CT_init"), 0u);
        EXPECT_TRUE(trace.hasMessage("CT-API library refused: " + dir / "libctapi-foreign.so (owned by user 4242)",
                                     "HwSlotCTApi::initCTApiDll"))
            << trace.allText();
    } else {
        std::printf("note: not root, the case of another user's library was not run\n");
    }
}

// A driver that starts a thread in its own code when it is loaded stays loaded through the whole
// search, found under a built-in name in a built-in folder or by the CT-API directory's pattern:
// the search ends and so does the process, normally. Each road in a process of its own, three
// times over.
TEST_F(ReaderSearchTest, ALibraryWithAThreadSurvivesTheSearch)
{
    const std::string builtinDir = dir / "builtin";
    const std::string patternDir = dir / "pattern";
    ASSERT_EQ(::mkdir(builtinDir.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(patternDir.c_str(), 0755), 0);
    copyFile(CtApiTestLibrary::threadPath(), builtinDir + "/libct32.so");  // CT32.dll
    copyFile(CtApiTestLibrary::threadPath(), patternDir + "/libctapi-thread.so");
    const std::string empty = dir / "empty";
    ASSERT_EQ(::mkdir(empty.c_str(), 0755), 0);
    struct Road {
        const char* what;
        std::string ctApiDirectory;
        std::vector<std::string> builtinDirectories;
    };
    const Road roads[] = {
        {"a built-in name in a built-in folder", empty, {builtinDir}},
        {"the CT-API folder's pattern", patternDir, {}},
    };
    for (const Road& road : roads)
        for (int run = 1; run <= 3; ++run) {
            SCOPED_TRACE(std::string(road.what) + ", run " + std::to_string(run));
            handler->setCtApiDirectory(road.ctApiDirectory);
            handler->setBuiltinLibraryDirectories(road.builtinDirectories);
            const int code = runInChild(
                [&] {
                    ObjList<HWSlotParam> result;
                    const bool searched = handler->searchSlots(result);
                    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // past the thread's end
                    // Its terminal answers on port 1 and has no key pad: probed, not kept.
                    const bool probed = trace.hasMessage(" : FOUND READER", "HWSlotHandler::findCTApiSlotsI");
                    return searched && probed && describe(result) == Strings{"PC_SC"} ? 0 : 1;
                },
                std::chrono::seconds(60));
            EXPECT_EQ(code, 0) << "1: not as expected; above 128: the process died";
        }
}

// A file the CT-API folder's patterns match that offers no CT-API functions (binutils'
// libctf.so.0, a library lacking CT_data) is looked at and never loaded: its symbol table tells,
// nothing of it is mapped. What the search refuses by the holder's rule, a library or the folder
// itself, is told to the holder.
TEST_F(ReaderSearchTest, TheSearchLoadsOnlyCtApiLibrariesAndTellsWhatItRefuses)
{
    platform::forgetRefusalsForTests();
    plant("libctapi-own.so");
    const std::string lookalike = copyFile(pcsc.path(), dir / "libctf.so.0");
    const std::string noData = copyFile(CtApiTestLibrary::noDataPath(), dir / "libctapi-nodata.so");
    CtApiTestLibrary& world = plant("libctapi-world.so");
    ASSERT_EQ(::chmod((dir / "libctapi-world.so").c_str(), 0666), 0);

    EXPECT_EQ(search(), (Strings{"CT_API libctapi-own.so 1", "PC_SC"}));
    EXPECT_EQ(probed(), (Strings{"libctapi-own.so"}));
    EXPECT_FALSE(isMapped(lookalike));
    EXPECT_FALSE(isMapped(noData));
    EXPECT_EQ(world.call_count("CT_init"), 0u);
    EXPECT_TRUE(trace.hasMessage("no CT-API functions", "HwSlotCTApi::initCTApiDll")) << trace.allText();
    std::vector<platform::Refusal> told = platform::takeRefusals();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].path, dir / "libctapi-world.so");
    EXPECT_EQ(told[0].why, "writable by others");

    // Typed by the holder, the look-alike is refused with its reason, still without a load.
    EXPECT_EQ(HwSlotCTApi::testLibrary(lookalike), HwSlotCTApi::LibraryTest::noCtApi);
    EXPECT_FALSE(isMapped(lookalike));

    ASSERT_EQ(::chmod(dir.path().c_str(), 0757), 0);
    EXPECT_EQ(search(), (Strings{"PC_SC"}));
    told = platform::takeRefusals();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].path, dir.path());
    EXPECT_EQ(told[0].why, "writable by others");
    EXPECT_EQ(told[0].lost, platform::RefusedContent::libraryFolder);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
}

// The loader's folders are read once for a start, whose stored readers by bare name share that
// reading, and again for each search, whose reading the readers added after it share.
TEST_F(ReaderSearchTest, OneReadingOfTheLoadersFoldersPerStartOrSearch)
{
    const std::string first = dir / "first";
    const std::string second = dir / "second";
    const std::string empty = dir / "empty";
    for (const std::string& folder : {first, second, empty})
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    plant("libctapi-bare.so", first);
    plant("libctapi-bare.so.second", second);
    ASSERT_EQ(::rename((second + "/libctapi-bare.so.second").c_str(), (second + "/libctapi-bare.so").c_str()), 0);
    const std::string conf = dir / "ld.so.conf";
    writeConfiguration(conf, first);
    EnvOverride configuration(platform::loaderConfigurationVariable, conf);

    auto addBare = [&](WORD port) {
        HWSlotParam param(HWSlotParam::CT_API, UniString("libctapi-bare.so"), port);
        int id = 0;
        EXPECT_TRUE(handler->addSlotCTApi(param, id)) << trace.allText();
        return param.path.getAnsiString();
    };
    handler = std::make_unique<HWSlotHandler>(pcsc.path());  // a start
    handler->setCtApiDirectory(empty);
    EXPECT_EQ(addBare(1), first + "/libctapi-bare.so");
    writeConfiguration(conf, second);
    EXPECT_EQ(addBare(2), first + "/libctapi-bare.so");  // the start's reading
    search();
    EXPECT_EQ(addBare(3), second + "/libctapi-bare.so");  // the search's
}

// "Scan" of a CT-API folder of a thousand files lists it once and takes the status of the names
// the patterns match alone (one matching both patterns, one the second).
TEST_F(ReaderSearchTest, AFolderOfAThousandFilesCostsTheStatusOfTheMatchingNamesAlone)
{
    for (int i = 0; i < 998; ++i)
        writeText(dir / ("Datei " + std::to_string(i) + ".txt"), "");
    plant("libctapi-a.so");
    plant("libctz.so");
    platform::DriverNotes::process().heldDrivers();  // the state folder read before counting
    statusesTaken = 0;
    platform::setEntryStatusHookForTests(&countStatus);
    search();
    platform::setEntryStatusHookForTests(nullptr);
    EXPECT_EQ(statusesTaken.load(), 2);
    EXPECT_EQ(probed(), (Strings{"libctapi-a.so", "libctz.so"}));
}

// A driver whose CT_init ends the program, stored under a link to its file in the CT-API folder:
// the start it ended (a child of the test) left its note, so the next start neither loads nor
// calls it, by the stored name or by its file's own name in the search, which goes on with the
// other libraries; the holder is told once. "Try again" (the driver mended meanwhile) calls it.
TEST_F(ReaderSearchTest, ADriverThatEndedTheProgramIsHeldUntilTriedAgain)
{
    const PrivateStateFolder state;
    platform::forgetRefusalsForTests();
    const std::string crashing = copyFile(CtApiTestLibrary::crashPath(), dir / "libctapi-fehler.so");
    ScratchDir other;
    const std::string stored = other / "libtreiber.so";
    ASSERT_EQ(::symlink(crashing.c_str(), stored.c_str()), 0);
    const auto addStored = [&] {
        HWSlotParam param(HWSlotParam::CT_API, UniString(stored), 1);
        int id = 0;
        return handler->addSlotCTApi(param, id);
    };

    const int code = runInChild(
        [&] {
            const int quiet = ::open("/dev/null", O_WRONLY);  // the sanitizers' report of the crash
            ::dup2(quiet, 2);
            return addStored() ? 0 : 1;
        },
        std::chrono::seconds(60));
    ASSERT_NE(code, 0) << "the driver did not end the start";
    ASSERT_NE(code, CHILD_TIMED_OUT);
    platform::DriverNotes::startAgainForTests();

    CtApiTestLibrary handle(crashing);
    ASSERT_TRUE(handle.isOpen()) << handle.error();
    EXPECT_FALSE(addStored());
    EXPECT_EQ(handle.call_count("CT_init"), 0u);
    EXPECT_TRUE(trace.hasMessage("CT-API library held: " + stored +
                                     " (the program ended while it was called at an earlier start)",
                                 "HwSlotCTApi::initCTApiDll"))
        << trace.allText();
    const std::vector<platform::Refusal> told = platform::takeRefusals();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].path, crashing);
    EXPECT_EQ(told[0].library, stored);
    EXPECT_EQ(told[0].reason.kind, platform::RefusalKind::libraryEndedProgram);

    plant("libctapi-gut.so");
    EXPECT_EQ(search(), (Strings{"CT_API libctapi-gut.so 1", "PC_SC"}));
    EXPECT_EQ(probed(), (Strings{"libctapi-gut.so"}));
    EXPECT_EQ(handle.call_count("CT_init"), 0u);
    EXPECT_TRUE(platform::takeRefusals().empty());

    handle.mend(1);
    EXPECT_TRUE(platform::DriverNotes::process().release(stored));
    EXPECT_TRUE(addStored()) << trace.allText();
    EXPECT_EQ(handle.call_count("CT_init"), 1u);
    EXPECT_TRUE(platform::DriverNotes(state.notes()).heldDrivers().empty());
    platform::forgetRefusalsForTests();
}

// Files named like drivers without the CT-API functions (a look-alike library, one without
// CT_data, a text file; one of them under a built-in name) write no note, in two Scans nor as
// stored readers: a note is written only for a file that is about to run. A driver among them
// writes one for its load and one for its first CT_init, and none in a later Scan.
TEST_F(ReaderSearchTest, FilesWithoutTheCtApiFunctionsWriteNoNote)
{
    const PrivateStateFolder state;
    const std::string builtin = dir / "builtin";
    ASSERT_EQ(::mkdir(builtin.c_str(), 0755), 0);
    copyFile(pcsc.path(), builtin + "/libct32.so");  // CT32.dll
    handler->setBuiltinLibraryDirectories({builtin});
    const Strings lookalikes = {copyFile(pcsc.path(), dir / "libctf.so.0"),
                                copyFile(CtApiTestLibrary::noDataPath(), dir / "libctapi-nodata.so"), dir / "libctapi.so"};
    writeText(lookalikes[2], "kein Treiber");
    notesWritten = 0;
    platform::DriverNotes::setNoteWriteHookForTests(&countNote);
    for (int scan = 0; scan < 2; ++scan)
        EXPECT_EQ(search(), (Strings{"PC_SC"}));
    for (int round = 0; round < 2; ++round)
        for (const std::string& stored : lookalikes) {
            HWSlotParam param(HWSlotParam::CT_API, UniString(stored), 1);
            int id = 0;
            EXPECT_FALSE(handler->addSlotCTApi(param, id)) << stored;
        }
    EXPECT_EQ(notesWritten.load(), 0);

    CtApiTestLibrary& driver = plant("libctapi-echt.so");
    EXPECT_EQ(search(), (Strings{"CT_API libctapi-echt.so 1", "PC_SC"}));
    EXPECT_EQ(search(), (Strings{"CT_API libctapi-echt.so 1", "PC_SC"}));
    platform::DriverNotes::setNoteWriteHookForTests(nullptr);
    EXPECT_GE(driver.call_count("CT_init"), 2u);
    EXPECT_EQ(notesWritten.load(), 2);
    EXPECT_TRUE(noteFiles(state.notes()).empty());
}

// A second start while another copy of the program is inside a driver's first call (a forked
// child holding its note): the driver is no crash's. The start uses it, as a stored reader and in
// a Scan; neither the start nor "try again" touch the live note, and nothing is told. Once that
// program has ended in the call, its note holds the driver at the next start.
TEST_F(ReaderSearchTest, ADriverAnotherProgramIsCallingIsUsedAndItsNoteLeftAlone)
{
    const PrivateStateFolder state;
    platform::forgetRefusalsForTests();
    CtApiTestLibrary& driver = plant("libctapi-langsam.so");
    const std::string path = dir / "libctapi-langsam.so";
    DriverCallElsewhere first(path);
    ASSERT_TRUE(first.inCall());
    const Strings live = noteFiles(state.notes());
    ASSERT_EQ(live.size(), 1u);

    HWSlotParam param(HWSlotParam::CT_API, UniString(path), 1);
    int id = 0;
    EXPECT_TRUE(handler->addSlotCTApi(param, id)) << trace.allText();
    EXPECT_EQ(driver.call_count("CT_init"), 1u);
    EXPECT_EQ(search(), (Strings{"CT_API libctapi-langsam.so 1", "PC_SC"}));
    EXPECT_FALSE(platform::DriverNotes::process().release(path));
    EXPECT_EQ(noteFiles(state.notes()), live);
    EXPECT_TRUE(platform::takeRefusals().empty());

    ASSERT_TRUE(first.crash());
    EXPECT_EQ(noteFiles(state.notes()), live);
    EXPECT_TRUE(platform::DriverNotes::process().held(path));
    platform::forgetRefusalsForTests();
}

TEST_F(ReaderSearchTest, CtApiDirectoryIsASetting)
{
    {
        EnvOverride unset(HWSlotHandler::ctApiDirectoryVariable, std::nullopt);
        HWSlotHandler plain(pcsc.path());
        EXPECT_EQ(plain.getCtApiDirectory(), platform::systemLibraryDirectories().front());
        EXPECT_EQ(plain.getBuiltinLibraryDirectories(), platform::fixedLibraryDirectories());
    }
    EnvOverride set(HWSlotHandler::ctApiDirectoryVariable, dir.path());
    HWSlotHandler configured(pcsc.path());
    EXPECT_EQ(configured.getCtApiDirectory(), dir.path());
}

TEST_F(ReaderSearchTest, WithoutProgressTheSearchRunsInTheCallingThread)
{
    plant("libctapi-all.so");
    EXPECT_EQ(search(), (Strings{"CT_API libctapi-all.so 1", "PC_SC"}));
    EXPECT_TRUE(trace.hasMessage("work OUTSIDE thread", "HWSlotHandler::progressBegin"));
    EXPECT_TRUE(trace.hasMessage("ProgressIfc == NULL", "HWSlotHandler::progressEnd"));
    EXPECT_EQ(trace.messages("HWSlotHandler::callBack"), (Strings{" call searchSlotsI"}));

    trace.clear();
    EXPECT_FALSE(handler->callBack(nullptr));
    EXPECT_EQ(trace.messages("HWSlotHandler::callBack"), (Strings{" call searchSlotsI", "cbInfo == NULL"}));
    EXPECT_TRUE(trace.hasMessage("ProgressIfc == NULL", "HWSlotHandler::progressEnd"));
}

TEST_F(ReaderSearchTest, SearchHandedToTheProgressRunsInItsWorkerAndEndsIt)
{
    CtApiTestLibrary& lib = plant("libctapi-all.so");
    ThreadedProgress progress;
    handler->setProgressIfc(&progress);

    ObjList<HWSlotParam> result;
    ASSERT_TRUE(handler->searchSlots(result));
    EXPECT_EQ(describe(result), (Strings{"CT_API libctapi-all.so 1", "PC_SC"}));
    EXPECT_TRUE(trace.hasMessage("work in Thread", "HWSlotHandler::progressBegin"));
    EXPECT_EQ(progress.beginCount(), 1);
    EXPECT_EQ(progress.endThreads(), std::vector<DWORD>{progress.lastWorkerId()});
    EXPECT_EQ(progress.messages(),
              (Strings{"\nSuche nach Kartenlesegeräte \n\nCT-API wird geprüft...\n\nDLL : " + dir.path() +
                       "/libctapi-all.so"}));

    // Cancelled before the first library: the libraries are still visited, none is probed.
    progress.setAborted(true);
    lib.clear_log();
    ASSERT_TRUE(handler->searchSlots(result));
    EXPECT_EQ(describe(result), (Strings{"PC_SC"}));
    EXPECT_EQ(lib.call_count("CT_init"), 0u);
    EXPECT_EQ(progress.endCount(), 2);
    handler->setProgressIfc(nullptr);
}

TEST_F(ReaderSearchTest, SearchFromInsideAProgressWorkerBorrowsThatProgress)
{
    plant("libctapi-all.so");
    ThreadedProgress progress;

    struct Work : ProgressCallBack {
        HWSlotHandler* handler = nullptr;
        ObjList<HWSlotParam> result;
        DWORD thread = 0;
        bool callBack(void*) override
        {
            thread = GetCurrentThreadId();
            return handler->searchSlots(result);
        }
    } work;
    work.handler = handler.get();
    ASSERT_TRUE(progress.progressBegin(&work, nullptr));

    EXPECT_EQ(describe(work.result), (Strings{"CT_API libctapi-all.so 1", "PC_SC"}));
    EXPECT_EQ(work.thread, progress.lastWorkerId());
    EXPECT_NE(work.thread, GetCurrentThreadId());
    EXPECT_EQ(progress.messages().size(), 1u);  // the borrowed dialog shows the search
    EXPECT_EQ(progress.endCount(), 0);
    EXPECT_EQ(handler->getProgressIfc(), nullptr);
}

} // namespace
