/*
 * Exercises loading a PKCS#11 shared library into a CK_FUNCTION_LIST and sorting modules into
 * kinds by their manufacturer text. The loading tests build a Pkcs11BaseDll on a path, run
 * initPkcs11Dll and read the result back through getFunctionList, which hands out an all-zero
 * table when nothing usable is loaded. State scripted through FakeP11Module lives in the loaded
 * library, so a script has to be set before the init that should see it. The classification tests
 * load no module and pass a hand-built CK_INFO instead.
 */
#include "readers/pkcs11/Pkcs11BaseDll.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"

#include "support/CardTraceRecorder.h"
#include "support/ElfFiles.h"
#include "support/ScratchDir.h"
#include "support/TestLibraryHandle.h"
#include "support/pkcs11/FakeP11Module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include <sys/stat.h>

namespace {

// Builds the field as a module reports it: 32 bytes, padded with blanks and without a terminating
// zero. A text of 5 letters is followed by 27 blanks, and an empty text gives 32 blanks.
CK_INFO infoWithManufacturer(const std::string& text)
{
    CK_INFO info;
    std::memset(&info, 0, sizeof info);
    // The blanks go in before the text; the other way round they would wipe it out.
    std::memset(info.manufacturerID, ' ', sizeof info.manufacturerID);
    // The smaller of the two lengths keeps a text of more than 32 bytes from running into the next
    // field of CK_INFO.
    std::memcpy(info.manufacturerID, text.data(), std::min(text.size(), sizeof info.manufacturerID));
    return info;
}

// Goes by index through entryPoint instead of naming members, so a count equal to entryPointCount
// means that no position was left null. The version is not part of the count.
int nonNullEntries(const CK_FUNCTION_LIST& table)
{
    int n = 0;
    for (int i = 0; i < Pkcs11BaseDll::entryPointCount; ++i)
        n += Pkcs11BaseDll::entryPoint(table, i) != nullptr ? 1 : 0;
    return n;
}

// The state expected after a close, a refused module or a failed load: neither a version nor a
// single function pointer.
bool allZero(const CK_FUNCTION_LIST& table)
{
    return table.version.major == 0 && table.version.minor == 0 && nonNullEntries(table) == 0;
}

} // namespace

TEST(Pkcs11BaseDll, FullModuleResolvesEveryEntryPointByNameAndTakesTheVersionFromItsFunctionList)
{
    FakeP11Module fake;
    ASSERT_TRUE(fake.isOpen()) << fake.error();
    // Has to come before init, which reads the version from the module. 2.11 differs from the
    // fake's usual 2.20, so a version that was not asked for would show.
    fake.setFunctionListVersion(2, 11);

    Pkcs11BaseDll dll(fake.path());
    ASSERT_TRUE(dll.initPkcs11Dll());
    CK_FUNCTION_LIST table;
    dll.getFunctionList(table);
    EXPECT_EQ(nonNullEntries(table), Pkcs11BaseDll::entryPointCount);
    EXPECT_EQ(table.version.major, 2);
    EXPECT_EQ(table.version.minor, 11);
    // The table was filled by name, not copied from the module's own list.
    CK_FUNCTION_LIST* own = nullptr;
    // Calling through the resolved pointer shows that it really leads into the module, and gives
    // the module's own list to compare against.
    ASSERT_EQ(table.C_GetFunctionList(&own), static_cast<CK_RV>(CKR_OK));
    for (int i = 0; i < Pkcs11BaseDll::entryPointCount; ++i)
        EXPECT_EQ(Pkcs11BaseDll::entryPoint(table, i), Pkcs11BaseDll::entryPoint(*own, i))
            << Pkcs11BaseDll::entryPointName(i);
    EXPECT_EQ(fake.callCount("C_GetFunctionList"), 2u);  // the loader's call and ours

    dll.closePkcs11Dll();
    // The same variable is reused on purpose: it still holds the full table, so the zeros show
    // that getFunctionList overwrites every entry.
    dll.getFunctionList(table);
    EXPECT_TRUE(allZero(table));
}

TEST(Pkcs11BaseDll, EntryPointNamesAreTheSixtyEightOfTheStandardInTableOrder)
{
    // A set drops duplicates, so a size of 68 also shows that no two positions share a name.
    std::set<std::string> names;
    for (int i = 0; i < Pkcs11BaseDll::entryPointCount; ++i)
        names.insert(Pkcs11BaseDll::entryPointName(i));
    EXPECT_EQ(names.size(), 68u);
    EXPECT_STREQ(Pkcs11BaseDll::entryPointName(0), "C_Initialize");
    EXPECT_STREQ(Pkcs11BaseDll::entryPointName(3), "C_GetFunctionList");
    EXPECT_STREQ(Pkcs11BaseDll::entryPointName(67), "C_WaitForSlotEvent");
    // An index on either side of the range 0 to 67 gives null instead of reading outside the
    // names.
    EXPECT_EQ(Pkcs11BaseDll::entryPointName(68), nullptr);
    EXPECT_EQ(Pkcs11BaseDll::entryPointName(-1), nullptr);
}

TEST(Pkcs11BaseDll, ModuleWithOnlyTheRequiredFunctionsLoadsWithEveryOtherEntryNull)
{
    // Provides the ctx that the check for a pending error reads after the load.
    CTX_SCOPE("Pkcs11BaseDllTest");
    Pkcs11BaseDll dll(FakeP11Module::requiredOnlyPath());
    ASSERT_TRUE(dll.initPkcs11Dll());
    // The 63 missing entry points are no error of the thread.
    EXPECT_TRUE(ctxNoErrorPending(ctx));
    CK_FUNCTION_LIST table;
    dll.getFunctionList(table);
    EXPECT_NE(table.C_Initialize, nullptr);
    EXPECT_NE(table.C_Finalize, nullptr);
    EXPECT_NE(table.C_GetInfo, nullptr);
    EXPECT_NE(table.C_GetSlotList, nullptr);
    EXPECT_NE(table.C_GetSlotInfo, nullptr);
    // C_GetFunctionList, which every module exports, and those five.
    EXPECT_NE(table.C_GetFunctionList, nullptr);
    // Closes the list: the six pointers checked above are non-null, so one more resolved entry
    // would make this 7.
    EXPECT_EQ(nonNullEntries(table), 6);
    dll.closePkcs11Dll();
}

// A module once loaded stays loaded for the life of the process (its initialisation may have
// started a thread in its code), also one that is refused.
TEST(Pkcs11BaseDll, ModuleLackingARequiredFunctionFailsAndStaysLoaded)
{
    // The recorder must exist before init, because the three messages below are written during it.
    // Together they show the stage of the failure: the library itself loads, then a required
    // function is not found.
    CardTraceRecorder trace;
    Pkcs11BaseDll dll(FakeP11Module::noSlotInfoPath());
    EXPECT_FALSE(dll.initPkcs11Dll());
    EXPECT_TRUE(trace.hasMessage("pkcs11 dll LOAD SUCCESS !!!"));
    EXPECT_TRUE(trace.hasMessage("ERROR pkcs11 LOAD_FUNCTION FAILED !!!"));
    EXPECT_TRUE(trace.hasMessage("initPkcs11Dll () failed"));
    CK_FUNCTION_LIST table;
    dll.getFunctionList(table);
    // No half-filled table is handed out: the functions that did resolve before the refusal are
    // missing as well.
    EXPECT_TRUE(allZero(table));
    EXPECT_TRUE(TestLibraryHandle::isLoaded(FakeP11Module::noSlotInfoPath())) << "unloaded";
}

// The entry points are resolved by name, so a module that cannot deliver its own list loses only
// the version, not the load.
TEST(Pkcs11BaseDll, FailingGetFunctionListKeepsVersionZeroAndStillLoads)
{
    FakeP11Module fake;
    ASSERT_TRUE(fake.isOpen()) << fake.error();
    fake.scriptResult("C_GetFunctionList", 0, -1, CKR_FUNCTION_FAILED);
    Pkcs11BaseDll dll(fake.path());
    ASSERT_TRUE(dll.initPkcs11Dll());
    CK_FUNCTION_LIST table;
    dll.getFunctionList(table);
    EXPECT_EQ(table.version.major, 0);
    EXPECT_EQ(table.version.minor, 0);
    EXPECT_EQ(nonNullEntries(table), Pkcs11BaseDll::entryPointCount);

    // CKR_OK with no table is no version either.
    fake.scriptResult("C_GetFunctionList", 0, -1, CKR_OK);
    // A second init on the open object asks the module again, so the new script takes effect
    // without a close in between.
    ASSERT_TRUE(dll.initPkcs11Dll());
    dll.getFunctionList(table);
    EXPECT_EQ(table.version.major, 0);
    dll.closePkcs11Dll();
}

TEST(Pkcs11BaseDll, LoadFailuresTraceOnlyWhenALoadWasTried)
{
    {
        CardTraceRecorder trace;
        // An empty path is turned down before the loader is asked, hence no trace text with LOAD
        // in it. The missing file below does reach the loader and leaves the failure line.
        Pkcs11BaseDll dll("");
        EXPECT_FALSE(dll.initPkcs11Dll());
        EXPECT_FALSE(trace.containsText("LOAD"));
    }
    {
        ScratchDir dir;
        CardTraceRecorder trace;
        Pkcs11BaseDll dll((dir / "missing.so"));
        EXPECT_FALSE(dll.initPkcs11Dll());
        EXPECT_TRUE(trace.hasMessage("ERROR pkcs11 dll LOAD FAILED !!!"));
        CK_FUNCTION_LIST table;
        dll.getFunctionList(table);
        EXPECT_TRUE(allZero(table));
    }
}

// Loaded again, a module is the instance loaded before: it was never unloaded.
TEST(Pkcs11BaseDll, InitTwiceKeepsTheOneInstance)
{
    ScratchDir dir;
    // The copy is a different file, so the loader gives it an instance of its own, apart from the
    // fake module that other tests script in the same process.
    const std::string copy = dir.copyIn(FakeP11Module::fullPath(), "reloaded.so");
    ASSERT_FALSE(copy.empty());
    Pkcs11BaseDll dll(copy);
    ASSERT_TRUE(dll.initPkcs11Dll());
    {
        // Scripted state lives in the loaded instance, which stays.
        FakeP11Module fake(copy);
        ASSERT_TRUE(fake.isOpen()) << fake.error();
        // Set after the first init, so the second init can only report 3.1 if it reaches this same
        // instance.
        fake.setFunctionListVersion(3, 1);
    }
    // Started after the first init, so the closePkcs11Dll text found below must come from the
    // second one, which closes before it loads again.
    CardTraceRecorder trace;
    ASSERT_TRUE(dll.initPkcs11Dll());
    EXPECT_TRUE(trace.containsText("Pkcs11BaseDll::closePkcs11Dll"));
    CK_FUNCTION_LIST table;
    dll.getFunctionList(table);
    EXPECT_EQ(table.version.major, 3);  // the instance's scripted version, not a fresh 2.20
    EXPECT_EQ(table.version.minor, 1);
    dll.closePkcs11Dll();
    EXPECT_TRUE(TestLibraryHandle::isLoaded(copy)) << "unloaded";
}

// Every row of the manufacturer table, from outside texts: the row's own text gives its kind; a
// prefix row still matches with other text after its prefix, while a full-length row followed by
// anything but blanks falls to the catch-all kind 2.
TEST(Pkcs11ManufacturerTable, ClassifiesEveryRow)
{
    struct Row {
        const char* manufacturer;
        // The number of leading bytes compared. 32 is the whole field, so the blanks after the
        // text have to match too.
        int prefixLength;
        int kind;
    };
    const Row rows[] = {
        {"SmartTrust", 32, PKCS11_MODULE_ID_SMARTP11},
        {"Aladdin Ltd.", 32, PKCS11_MODULE_ID_ALADDIN_LT},
        {"SignTrust", 9, PKCS11_MODULE_ID_SIGNTRUST},
        {"A.E.T. Europe B.V.", 32, PKCS11_MODULE_ID_AET_EUROPE_BV},
        {"zka_pkcs11.dll", 14, PKCS11_MODULE_ID_ZKA},
        {"Nexus", 5, PKCS11_MODULE_ID_PERSONAL},
        {"OPENLiMiT SignCubes GmbH", 5, PKCS11_MODULE_ID_OPENLIMIT},
        {"", 0, PKCS11_MODULE_ID_UNKNOWN},
    };
    // Stops the test before the loop, which runs to rowCount, could read past the end of rows.
    ASSERT_EQ(Pkcs11ManufacturerTable::rowCount, 8);
    for (int i = 0; i < Pkcs11ManufacturerTable::rowCount; ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.manufacturer);
        EXPECT_EQ(Pkcs11ManufacturerTable::row(i).moduleKind, row.kind);
        EXPECT_EQ(Pkcs11ManufacturerTable::row(i).prefixLength, row.prefixLength);
        EXPECT_EQ(Pkcs11BaseDll::classifyPkcs11Module(infoWithManufacturer(row.manufacturer)), row.kind);
        // A row of length 5 keeps five letters, and "X Corp" follows them directly. A row of
        // length 32 keeps its whole text, since substr stops at the end, and the X lands where a
        // blank is required. The row of length 0 leaves just "X Corp", which is unknown.
        const std::string prefix = std::string(row.manufacturer).substr(0, static_cast<std::size_t>(row.prefixLength));
        const int followed = Pkcs11BaseDll::classifyPkcs11Module(infoWithManufacturer(prefix + "X Corp"));
        EXPECT_EQ(followed, row.prefixLength == 32 ? PKCS11_MODULE_ID_UNKNOWN : row.kind);
    }
}

// The first two cases are a pair: a known text followed by a blank and another word still matches
// a 9-byte prefix row, but not a row compared over all 32 bytes.
TEST(Pkcs11ManufacturerTable, ClassificationEdges)
{
    struct Case {
        const char* manufacturer;
        int kind;
    };
    const Case cases[] = {
        {"SignTrust Deutschland", PKCS11_MODULE_ID_SIGNTRUST},
        {"SmartTrust AB", PKCS11_MODULE_ID_UNKNOWN},
        {"OPENLiMiT anything", PKCS11_MODULE_ID_OPENLIMIT},
        {"Nexus Technology", PKCS11_MODULE_ID_PERSONAL},
        {"", PKCS11_MODULE_ID_UNKNOWN},                // all blanks
        {"signtrust", PKCS11_MODULE_ID_UNKNOWN},       // case-sensitive
        {"SoftHSM", PKCS11_MODULE_ID_UNKNOWN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Pkcs11BaseDll::classifyPkcs11Module(infoWithManufacturer(c.manufacturer)), c.kind) << c.manufacturer;
}

// Vendor middleware in a folder of its own loads as a module by the checked road: its RUNPATH
// $ORIGIN takes its dependency from beside it.
TEST(Pkcs11BaseDll, AModuleTakesItsDependencyFromBesideIt)
{
    ScratchDir scratch;
    const std::string vendor = scratch / "Hersteller Modul";
    // The folder name contains a blank, so the path must get through the load in one piece.
    ASSERT_EQ(::mkdir(vendor.c_str(), 0755), 0);
    const OriginMiddleware module = plantOriginMiddleware(PALVORIN_ORIGIN_DIR, "libpalvorinorigin.so", vendor);
    ASSERT_FALSE(module.library.empty() || module.dependency.empty());
    Pkcs11BaseDll dll(module.library);
    ASSERT_TRUE(dll.initPkcs11Dll()) << platform::reasonWords(dll.getLibraryLoad().reason, dll.getLibraryLoad().folder);
    // The test never loads the dependency itself, so finding it loaded shows that the module's
    // load brought it in.
    EXPECT_TRUE(TestLibraryHandle::isLoaded(module.dependency));
    dll.closePkcs11Dll();
}
