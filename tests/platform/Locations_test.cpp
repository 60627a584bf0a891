#include "platform/Locations.h"

#include "platform/LastError.h"
#include "platform/Registry.h"

#include "support/EnvOverride.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

TEST(Locations, EnvironmentOverridesTheDefaults)
{
    const ScratchDir scratch;
    const std::string dir = scratch.path();
    {
        EnvOverride config("XDG_CONFIG_HOME", dir + "/cfg/");
        EnvOverride data("XDG_DATA_HOME", dir + "/data");
        EXPECT_EQ(platform::userDataDir(), dir + "/cfg");
        EXPECT_EQ(platform::commonDataDir(), dir + "/data");
    }
    {
        EnvOverride home("HOME", dir);
        EnvOverride noConfig("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(platform::userDataDir(), dir + "/.config");
    }
}

TEST(Locations, ExecutableDirContainsThisTest)
{
    const std::string exe = platform::executablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.rfind(platform::executableDir() + "/", 0), 0u);
}

TEST(Registry, ReadsStringsAndNumbersFromTheHiveFile)
{
    const ScratchDir scratch;
    const std::string dir = scratch.path();
    const std::string hive = dir + "/hklm.ini";
    std::ofstream(hive) << "[SOFTWARE\\Palvorin]\nInstallPath=/opt/palvorin\nRetries=dword:0000000a\n"
                           "[SOFTWARE\\Other]\nInstallPath=/wrong\n";
    EnvOverride file("PALVORIN_REGISTRY_HKLM", hive);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software/palvorin", 0, KEY_READ, &key), ERROR_SUCCESS);
    char buffer[64];
    DWORD size = sizeof buffer, type = 0;
    ASSERT_EQ(RegQueryValueExA(key, "InstallPath", nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_STREQ(buffer, "/opt/palvorin");
    EXPECT_EQ(size, 14u);

    DWORD small = 4;
    EXPECT_EQ(RegQueryValueExA(key, "InstallPath", nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &small),
              ERROR_MORE_DATA);
    EXPECT_EQ(small, 14u);

    DWORD number = 0;
    size = sizeof number;
    ASSERT_EQ(RegQueryValueExA(key, "Retries", nullptr, &type, reinterpret_cast<LPBYTE>(&number), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(number, 10u);
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nothing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}
