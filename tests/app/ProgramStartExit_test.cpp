// The program's start-up and exit steps over its globals, in the order the application
// runs them: program name, trace from the INI file, German catalog, keys set by the card
// family, then the clean-up that releases the singletons in registration order.
#include "app/ProgramGlobals.h"
#include "asn1/ASN1Object.h"
#include "asn1/ObjectIdentifier.h"
#include "catalogs/ManageLanguage.h"
#include "catalogs/OnlineMsgMaps.h"
#include "crypto/TrustedChannelKeys.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ProductName.h"
#include "foundation/core/UniString.h"
#include "foundation/files/TraceIni.h"
#include "platform/Locations.h"

#include "support/Bytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A singleton that runs a check when the clean-up releases it.
class Probe : public CleanUpSingleton {
public:
    explicit Probe(std::function<void()> onRelease) : onRelease(std::move(onRelease)) {}
    void release() override
    {
        onRelease();
        delete this;
    }

private:
    std::function<void()> onRelease;
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Removes the files it names when the test ends, however it ends.
struct RemoveAtEnd {
    std::vector<std::string> paths;
    ~RemoveAtEnd()
    {
        for (const std::string& path : paths)
            std::remove(path.c_str());
    }
};

bool allZero(const BYTE* bytes, int n)
{
    for (int i = 0; i < n; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

} // namespace

TEST(ProgramStartExit, StartUpAndExitSequence)
{
    // The trace INI file lies next to the executable under its name.
    const std::string iniPath = platform::executablePath() + ".ini";
    const std::string tracePath = platform::executableDir() + "/globals_sequence_trace.wri";
    const RemoveAtEnd removeAtEnd{{iniPath, tracePath}};
    // A trace file opens from the INI file once per process: this run's start opens its own.
    resetTraceFileOpenedForTests();
    {
        std::ofstream ini(iniPath, std::ios::trunc);
        ini << "[Trace]\nFile = globals_sequence_trace.wri\nFileMode = w\nOptions = initDlgMsgMap2\n";
    }

    // main: the globals, before anything is registered.
    ASSERT_EQ(CleanUpSingleton::registeredCount(), 0);
    initProgramGlobals();
    // The trusted-channel keys, the program name, the rename constraints and the progress
    // handler: made here, before any worker thread could ask for them first.
    ASSERT_EQ(CleanUpSingleton::registeredCount(), 4);

    std::vector<std::string> released;
    bool keysWipedBeforeP0 = false;
    std::string nameAtP0, nameAtP1;
    int catalogAtP1 = 0, catalogAtP2 = 0;

    new Probe([&] {
        released.push_back("P0");
        keysWipedBeforeP0 = TrustedChannelKeyA().key.isEmpty() && TrustedChannelKeyB().modulus.isEmpty();
        nameAtP0 = ProductName::getInstance()->getName();
    });

    // Window creation: program name, trace, catalog.
    ProductName::getInstance()->setName("Palvorin");
    new Probe([&] {
        released.push_back("P1");
        nameAtP1 = ProductName::getInstance()->getName();
        catalogAtP1 = ManageLanguage::getInstance()->loadedCatalog();
    });
    {
        CTX_SCOPE("MfcGuiMainWin::OnCreate");
        EXPECT_TRUE(initTraceFromIni(ctx, "", ""));
        ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    }
    new Probe([&] {
        released.push_back("P2");
        catalogAtP2 = ManageLanguage::getInstance()->loadedCatalog();
    });

    EXPECT_EQ(getDlgMsg(0), L"&OK");
    EXPECT_EQ(getMsgText(1), L"Zertifikat(e) der Karte");
    std::wstring online = L"stale";
    getOnlineMsgA(online, 0);
    EXPECT_EQ(online, L"") << "no catalog section fills the online maps";
    // Object identifiers take their names from the loaded catalog, in dumps too.
    {
        CTX_SCOPE("ProgramStartExit::oidNames");
        ASN1Object keyUsage;
        ASSERT_TRUE(keyUsage.parse(fromHex("06 03 55 1D 0F")));
        ObjectIdentifier oid;
        ASSERT_TRUE(oid.parse(ctx, keyUsage, OidNameMap));
        EXPECT_EQ(oid.name, getOidName("2 5 29 15"));
        EXPECT_NE(oid.name, L"2 5 29 15");
        std::ostringstream dump;
        keyUsage.traverseShort(dump, {});
        EXPECT_NE(dump.str().find("2 5 29 15 (" + wstring2string(oid.name) + ")"), std::string::npos) << dump.str();
    }
    // The trace was running before the catalog loaded: the dialog table traced its timing.
    const std::string trace = readFile(tracePath);
    EXPECT_NE(trace.find("initDlgMsgMap2"), std::string::npos) << trace;
    EXPECT_NE(trace.find("time: "), std::string::npos) << trace;

    // The card family sets the channel keys at run time.
    ByteBuffer key = fromHex("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
    ByteBuffer iv = fromHex("1122334455667788");
    ASSERT_TRUE(TrustedChannelKeyA().setKeyPair(TAVRIC_DES3_CBC, key, iv));
    ByteBuffer modulus = fromHex("C3D5E7F90B1D2F41536577899BADBFD1E3F5071921334557");
    ByteBuffer exponent = fromHex("010001");
    ASSERT_TRUE(TrustedChannelKeyB().setKeyPair(TAVRIC_RSA_RAW, modulus, exponent));
    const BYTE* keyBytes = TrustedChannelKeyA().key.data();
    const int keySize = TrustedChannelKeyA().key.size();
    const BYTE* modulusBytes = TrustedChannelKeyB().modulus.data();
    const int modulusSize = TrustedChannelKeyB().modulus.size();

    // Exit step.
    CleanUpSingleton::getGuard();
    CleanUpSingleton::cleanUpAll();
    ContextCpp::releaseInstance(nullptr);

    EXPECT_EQ(released, (std::vector<std::string>{"P0", "P1", "P2"}));
    EXPECT_TRUE(keysWipedBeforeP0) << "the keys registered first and are released first";
    EXPECT_EQ(nameAtP0, "") << "the program name, made with the globals, is released before P0";
    EXPECT_EQ(nameAtP1, "");
    EXPECT_EQ(catalogAtP1, LANGUAGE_CATALOG_GERMAN) << "the catalog manager is released after P1";
    EXPECT_EQ(catalogAtP2, -1) << "the catalog manager is released before P2";
    EXPECT_EQ(CleanUpSingleton::registeredCount(), 0);

    // Both key objects are empty and their former bytes zero (emptying keeps small storage).
    EXPECT_TRUE(TrustedChannelKeyA().key.isEmpty());
    EXPECT_TRUE(TrustedChannelKeyA().iv.isEmpty());
    EXPECT_TRUE(TrustedChannelKeyB().modulus.isEmpty());
    EXPECT_TRUE(TrustedChannelKeyB().exponent.isEmpty());
    ASSERT_EQ(TrustedChannelKeyA().key.data(), keyBytes);
    ASSERT_EQ(TrustedChannelKeyB().modulus.data(), modulusBytes);
    EXPECT_TRUE(allZero(keyBytes, keySize));
    EXPECT_TRUE(allZero(modulusBytes, modulusSize));
    // Reading the keys after the clean-up registered their wipe again, as any use after it
    // would: released, so that the registry is empty again as at the start.
    CleanUpSingleton::cleanUpAll();
}
