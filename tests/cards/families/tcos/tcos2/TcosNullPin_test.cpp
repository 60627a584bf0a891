// The null PIN of the TCOS cards: a setting of the program's INI file, six 00 bytes without it,
// read once; the PIN initialisation sends whatever it says.
#include "cards/families/tcos/TcosNullPin.h"
#include "foundation/files/TraceIni.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/EnvOverride.h"
#include "support/ScratchDir.h"
#include "support/Tcos2CardBench.h"
#include "support/TextFiles.h"
#include "support/cards/families/tcos/Tcos2TestCard.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {

// Each row runs parse once; a null in the second column means that the text has to be refused.
TEST(TcosNullPin, TheSettingIsSixBytesInHex)
{
    struct Row {
        const char* text;
        const char* bytes;  // null: refused
    };
    // Spaces between bytes are optional and hex letters count in both cases. The row 0 00 00 00 00
    // 00 0 has twelve digits, the right number, and is still refused because its spaces split
    // bytes.
    const Row rows[] = {
        {"00 00 00 00 00 00", "00 00 00 00 00 00"},
        {"A1B2C3D4E5F6", "A1 B2 C3 D4 E5 F6"},
        {"a1 b2 c3 d4 e5 f6", "A1 B2 C3 D4 E5 F6"},
        {"00 00 00 00 00", nullptr},
        {"00 00 00 00 00 00 00", nullptr},
        {"0 00 00 00 00 00 0", nullptr},
        {"00:00:00:00:00:00", nullptr},
        {"", nullptr},
    };
    for (const Row& row : rows) {
        SecretByteVec out;
        // The marker byte 77 must survive a refusal untouched, while an accepted text must replace
        // it and not follow it.
        out.append(0x77);
        EXPECT_EQ(TcosNullPin::parse(row.text, out), row.bytes != nullptr) << row.text;
        EXPECT_EQ(out, row.bytes != nullptr ? fromHex(row.bytes) : fromHex("77")) << row.text;
    }
}

// The INI file of this program in a configuration directory of its own.
class NullPinSetting : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::mkdir((dir / "Palvorin").c_str(), 0700), 0);
        const std::string ini = programIniPath();
        // Only the file name comes from programIniPath(): rfind finds the last slash and + 1 skips
        // it.
        iniPath = dir / "Palvorin/" + ini.substr(ini.rfind('/') + 1);
        // The value is kept once read, so one left by an earlier test in this process has to go
        // first.
        TcosNullPin::reloadForTests();
    }
    void TearDown() override { TcosNullPin::reloadForTests(); }

    void writeSetting(const std::string& value)
    {
        writeText(iniPath, "[TCOS]\nNullPin = " + value + "\n");
        TcosNullPin::reloadForTests();
    }

    ScratchDir dir;
    // Members are built in the order of their declaration, so dir has to stand above config, which
    // takes its path.
    EnvOverride config{"XDG_CONFIG_HOME", dir.path()};
    std::string iniPath;
};

TEST_F(NullPinSetting, WithoutTheSettingTheNullPinIsSixZeroBytes)
{
    EXPECT_EQ(TcosNullPin::value(), fromHex("00 00 00 00 00 00"));
    // Read once: a setting written afterwards counts only after a new reading.
    writeText(iniPath, "[TCOS]\nNullPin = 31 32 33 34 35 36\n");
    EXPECT_EQ(TcosNullPin::value(), fromHex("00 00 00 00 00 00"));
    TcosNullPin::reloadForTests();
    EXPECT_EQ(TcosNullPin::value(), fromHex("31 32 33 34 35 36"));
}

TEST_F(NullPinSetting, ARefusedSettingLeavesTheDefaultAndIsNotTraced)
{
    CardTraceRecorder trace;
    writeSetting("31 32 33 34 35");
    EXPECT_EQ(TcosNullPin::value(), fromHex("00 00 00 00 00 00"));
    EXPECT_TRUE(trace.hasMessage("null PIN setting refused", "TcosNullPin::value"));
    // The bytes 31 to 35 are 12345 in ASCII. Even a refused setting can give away a PIN, so its
    // text must stay out of the trace.
    EXPECT_FALSE(trace.containsValue("12345"));
}

TEST_F(NullPinSetting, TheInitialisationSendsTheConfiguredNullPin)
{
    writeSetting("31 32 33 34 35 36");
    // A card whose operating system defines that null PIN.
    sim::CardImage image = tcos2TestImage();
    // The option and the value of PIN 01 in DF 5100 both get the bytes of the setting, so that
    // mustPinInitialize finds the PIN still to be initialised.
    image.options["null-pin"] = "31 32 33 34 35 36";
    for (sim::PinObject& pin : image.pins)
        if (pin.reference == 0x01 && pin.df == sim::Path{0x3F00, 0x5100})
            pin.value = sim::SecretBytes(sim::hex("31 32 33 34 35 36"));
    Tcos2CardBench tcos(image, 0x02000021);
    CardTraceRecorder trace;
    bool mustInit = false;
    ASSERT_TRUE(tcos.telesec->mustPinInitialize(mustInit));
    ASSERT_TRUE(mustInit);
    tcos.forget();
    ASSERT_TRUE(tcos.telesec->initPin(SecretUniString(), SecretUniString("654321")));
    // 0C is twelve bytes: the six of the configured null PIN, then 654321 in ASCII.
    EXPECT_EQ(tcos.bench.commands(), (Commands{selectDatev, "00 24 00 01 0C 31 32 33 34 35 36 36 35 34 33 32 31"}));
    EXPECT_TRUE(tcos.telesec->mustPinInitialize(mustInit));
    EXPECT_FALSE(mustInit);
    EXPECT_FALSE(trace.containsValue("123456"));
    EXPECT_FALSE(trace.containsValue("654321"));
}

} // namespace
