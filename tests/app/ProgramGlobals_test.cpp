// The globals before anything has filled them. Nothing in this file loads a catalog.
#include "app/ProgramGlobals.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/OnlineMsgMaps.h"
#include "crypto/TrustedChannelKeys.h"
#include "foundation/core/RegulatorFingerprintList.h"
#include "foundation/files/TempFileManager.h"
#include "foundation/threads/CwlThInvocation.h"

#include "support/OtherUser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// What the accessors give while the program's static initialisers still run; this object
// may be initialised before or after those of the libraries.
struct StaticInitProbe {
    int fingerprint19 = -1;
    bool onlineEmpty = false;
    bool keysEmpty = false;
    int registryRecords = -1;
    int firstTempNumbers[2] = {-1, -1};

    StaticInitProbe()
    {
        fingerprint19 = RegulatorFingerprintList::find(RegulatorFingerprintList::SECOND_GROUP,
                                                       upper(RegulatorFingerprintList::entry(19)));
        std::wstring text = L"x";
        getOnlineMsgA(text, 1);
        onlineEmpty = text.empty() && onlineMsgMapB().empty();
        keysEmpty = TrustedChannelKeyA().key.isEmpty() && TrustedChannelKeyB().modulus.isEmpty();
        registryRecords = CwlThreadRegistry::getInstance().recordCount();
        // The counter is process-wide and never goes back: its first numbers are taken here,
        // before any test could take one.
        firstTempNumbers[0] = TempFileManager::nextNumber();
        firstTempNumbers[1] = TempFileManager::nextNumber();
    }
};

const StaticInitProbe staticInitProbe;

} // namespace

TEST(ProgramGlobals, AccessorsWorkDuringStaticInitialisation)
{
    EXPECT_EQ(staticInitProbe.fingerprint19, 19);
    EXPECT_TRUE(staticInitProbe.onlineEmpty);
    EXPECT_TRUE(staticInitProbe.keysEmpty);
    EXPECT_EQ(staticInitProbe.registryRecords, 0);
}

TEST(ProgramGlobals, MessageAccessorsAreEmptyBeforeTheCatalogLoads)
{
    EXPECT_TRUE(CertMsgMap.empty());
    EXPECT_TRUE(CardIfcMsgMap.empty());
    EXPECT_TRUE(TestMsgMap.empty());
    EXPECT_TRUE(MailMsgMap.empty());
    EXPECT_TRUE(LngMsgMap.empty());
    EXPECT_TRUE(OidNameMap.empty());
    EXPECT_EQ(DlgMsgTexts.count(), 0);

    // Numbers at both ends of each family and one inside.
    using Accessor = std::wstring (*)(int);
    const struct {
        const char* name;
        Accessor get;
        int first, last;
    } families[] = {
        {"getCertMsg", getCertMsg, 0, 328},       {"getDlgMsg", getDlgMsg, 0, 609},
        {"getCardIfcMsg", getCardIfcMsg, 0, 65},  {"getMsgText", getMsgText, 1, 148},
        {"getMailMsg", getMailMsg, 0, 23},        {"getLngMsg", getLngMsg, 0, 55},
    };
    for (const auto& f : families)
        for (int n : {f.first, (f.first + f.last) / 2, f.last})
            EXPECT_EQ(f.get(n), L"") << f.name << "(" << n << ")";

    // An identifier without a catalog name is shown as itself.
    EXPECT_EQ(getOidName("2 5 29 15"), L"2 5 29 15");

    for (int id : {INT_MIN, -1, 0, 1, 148, INT_MAX}) {
        std::wstring a = L"stale", b = L"stale";
        getOnlineMsgA(a, id);
        getOnlineMsgB(b, id, L"ignored", 42);
        EXPECT_EQ(a, L"") << id;
        EXPECT_EQ(b, L"") << id;
    }
}

TEST(ProgramGlobals, RegistriesAndCountersStartEmpty)
{
    EXPECT_EQ(CwlThreadRegistry::getInstance().recordCount(), 0);
    // The first temporary-name number handed out is 1, and each one after counts on by one.
    EXPECT_EQ(staticInitProbe.firstTempNumbers[0], 1);
    EXPECT_EQ(staticInitProbe.firstTempNumbers[1], 2);
    const int next = TempFileManager::nextNumber();
    EXPECT_GT(next, 2);
    EXPECT_EQ(TempFileManager::nextNumber(), next + 1);

    const TavricKey& a = TrustedChannelKeyA();
    const TavricKey& b = TrustedChannelKeyB();
    for (const TavricKey* k : {&a, &b}) {
        EXPECT_TRUE(k->key.isEmpty());
        EXPECT_TRUE(k->iv.isEmpty());
        EXPECT_TRUE(k->modulus.isEmpty());
        EXPECT_TRUE(k->exponent.isEmpty());
        EXPECT_TRUE(k->input.isEmpty());
        EXPECT_TRUE(k->output.isEmpty());
    }

    EXPECT_EQ(RegulatorFingerprintList::FIRST_GROUP_COUNT, 18);
    EXPECT_EQ(RegulatorFingerprintList::TOTAL_COUNT, 35);
}

TEST(ProgramGlobals, StartUpFunctionIsIdempotent)
{
    initProgramGlobals();
    const int registered = CleanUpSingleton::registeredCount();
    EXPECT_GE(registered, 1); // the key wipe
    initProgramGlobals();
    EXPECT_EQ(CleanUpSingleton::registeredCount(), registered);
}

namespace {

// The "Max core file size" line of /proc/self/limits: soft and hard limit.
std::string coreLimits()
{
    std::FILE* limits = std::fopen("/proc/self/limits", "r");
    if (limits == nullptr)
        return {};
    char line[256];
    std::string found;
    while (std::fgets(line, sizeof line, limits) != nullptr)
        if (std::string(line).rfind("Max core file size", 0) == 0)
            found = line;
    std::fclose(limits);
    return found;
}

} // namespace

// The process holds PINs and keys: after start-up it may not dump core, and other processes
// of its user cannot read its memory (its /proc entries belong to root). Run as a user other
// than root, where the owner of /proc/self/status shows the flag.
TEST(ProgramGlobals, StartUpTurnsCoreDumpsOff)
{
    const int code = runAsUnprivileged([] {
        initProgramGlobals();
        if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0)
            return 1;
        struct stat status {};
        if (::stat("/proc/self/status", &status) != 0 || (::getuid() != 0 && status.st_uid != 0))
            return 2;
        std::istringstream fields(coreLimits().substr(std::strlen("Max core file size")));
        std::string soft;
        std::string hard;
        fields >> soft >> hard;
        return soft == "0" && hard == "0" ? 0 : 3;
    });
    if (code == -1)
        GTEST_SKIP() << "cannot drop privileges to another user: start-up not checked";
    EXPECT_EQ(code, 0) << "1: still dumpable, 2: /proc/self/status not root's, 3: core limit not 0";
}
