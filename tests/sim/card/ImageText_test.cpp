// Card images as text: what the builder makes survives saving and loading, and a text that is
// no image is refused with its line.
#include "sim/SimTestUtil.h"

#include "sim/card/ImageBuilder.h"
#include "sim/card/ImageText.h"

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks the text form of a card image by round trips: an image goes out through imageText or
// saveImageFile, comes back through parseImageText or loadImageFile, and is compared as text, by
// single fields or by commands to a card loaded from it. The last test feeds broken texts to the
// parser and looks for the message. All use slot 3, and those that send commands load their own
// card first.
constexpr int slot = 3;

TEST(ImageText, SavedImageLoadsAsTheSameCard)
{
    sim::CardImage image = sim::genericTestImage(sim::Protocol::T0);
    image.atr = sim::hex("3B 02 14 50");
    image.options["family"] = "test value with blanks";
    sim::ImageBuilder extra;
    image.keys.push_back(sim::ImageBuilder().rsaKey("3F00", sim::hex("84 01"), 512, 9).keyUse(false, true, true).build().keys.front());
    image.pins.push_back(sim::ImageBuilder().pin("3F00", 0x05, {'9', '9'}).pinBlock(8, 0xFF).tries(2, 5).build().pins.front());

    const std::string text = sim::imageText(image);
    EXPECT_EQ(text.find("seed=9"), text.find("bits=512 seed=9") + 9);  // seeded keys are saved as their seed
    // The leading space matters: "seed=" itself ends in "d=", so a search without it would hit the
    // seeded key. What must be absent is a private exponent written as a setting of its own.
    EXPECT_EQ(text.find(" d="), std::string::npos);

    const std::string path = ::testing::TempDir() + "/sim-image-" + std::to_string(::getpid()) + ".txt";
    std::string error;
    ASSERT_TRUE(sim::saveImageFile(path, image, error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the file names the card's PINs

    sim::CardImage loaded;
    ASSERT_TRUE(sim::loadImageFile(path, loaded, error)) << error;
    EXPECT_EQ(sim::imageText(loaded), text);
    EXPECT_EQ(loaded.options["family"], "test value with blanks");
    // The text holds only the seed, so equal moduli show that loading derives the same key from it
    // again.
    EXPECT_EQ(loaded.keys.back().key.modulus(), image.keys.back().key.modulus());

    ASSERT_EQ(palvorin_sim_load_image_file(slot, path.c_str()), PALVORIN_SIM_OK) << palvorin_sim_last_error();
    std::filesystem::remove(path);
    unsigned char atr[40];
    size_t atrLength = sizeof atr;
    ASSERT_EQ(palvorin_sim_power_on(slot, atr, &atrLength), PALVORIN_SIM_OK);
    EXPECT_EQ(sim::toHex(sim::Bytes(atr, atr + atrLength)), "3B 02 14 50");
    EXPECT_EQ(palvorin_sim_get_protocol(slot), 0);
    EXPECT_EQ(simtest::send(slot, "00 A4 08 0C 04 DF 01 50 15"), "90 00");
    // Offset 0120 is 288 and the file has 300 bytes, so 12 are left; byte i holds i mod 256, which
    // makes the first one 20.
    EXPECT_EQ(simtest::send(slot, "00 B0 01 20 0C"), simtest::counting(0x20, 12) + " 90 00");
    // The block-format PIN: padded to 8 bytes with FF, 2 tries left of 5.
    EXPECT_EQ(simtest::send(slot, "00 20 00 05"), "63 C2");
    // Success puts the counter back to its maximum of 5, which is why the failure after it leaves
    // 4 and not 1.
    EXPECT_EQ(simtest::send(slot, "00 20 00 05 08 39 39 FF FF FF FF FF FF"), "90 00");
    EXPECT_EQ(simtest::send(slot, "00 20 00 05 02 39 39"), "63 C4");  // not in its block format
}

TEST(ImageText, ChangesMadeByCommandsAreInTheSavedImage)
{
    ASSERT_EQ(palvorin_sim_load_generic(slot, 0), PALVORIN_SIM_OK);
    palvorin_sim_power_on(slot, nullptr, nullptr);
    simtest::send(slot, "00 A4 08 0C 04 DF 01 50 16");
    EXPECT_EQ(simtest::send(slot, "00 E2 00 00 10 " + simtest::repeated(0xCC, 16)), "90 00");
    EXPECT_EQ(simtest::send(slot, "00 20 00 81 04 30 30 30 30"), "63 C2");
    sim::CardImage after;
    std::string error;
    // Takes the image from the card after the commands and sends it through the text: three
    // records plus the appended one make 4, and the wrong PIN has moved the counter from 3 to 2.
    ASSERT_TRUE(sim::parseImageText(sim::imageText(sim::processCard(slot)->image()), after, error)) << error;
    EXPECT_EQ(after.find({0x3F00, 0xDF01, 0x5016})->records.size(), 4u);
    EXPECT_EQ(after.pins[1].tries, 2);
}

TEST(ImageText, RefusesTextThatIsNoImageWithItsLine)
{
    const std::string head = "palvorin-card-image 1\n";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "no header"},
        {"palvorin-card-image 2\n", "line 1: expected"},
        {head + "protocol T2\n", "line 2: expected T0 or T1"},
        {head + "# comment\n\nef 3F00/50 data=00\n", "line 4: expected a path"},
        {head + "ef 3F00/5015 data=0\n", "line 2: bad data"},
        {head + "ef 3F00/5015 data=00 colour=red\n", "unknown setting \"colour\""},
        {head + "ef 3F00/5015\nef 3F00/5015\n", "line 3: file given twice"},
        {head + "ef 3F00/5015\ndf 3F00/5015/0001\n", "path runs through an EF"},
        {head + "records 3F00/5016 kind=fixed\n", "needs size="},
        {head + "records 3F00/5016 kind=fixed size=2\nrecord 3F00/5016 010203\n", "line 3: record size differs"},
        {head + "record 3F00/5016 01\n", "no record file"},
        {head + "pin 3F00 value=31\n", "expected ref=XX"},
        {head + "pin 3F00 ref=01 value=31 tries=5 max-tries=3\n", "tries above max-tries"},
        {head + "key 3F00 ref=01 rsa bits=8192 seed=1\n", "expected bits=N"},
        {head + "key 3F00 ref=01 rsa n=0F e=03 d=01 p=03 q=05\n", "do not form a key"},
        {head + "atr " + std::string(68, 'A') + "\n", "1 to 33 bytes"},
        {head + "frobnicate\n", "unknown item \"frobnicate\""},
    };
    for (const auto& c : cases) {
        sim::CardImage image;
        std::string error;
        EXPECT_FALSE(sim::parseImageText(c.text, image, error)) << c.text;
        // Looks for a part of the message, so rows that give no line number check the wording
        // alone.
        EXPECT_NE(error.find(c.error), std::string::npos) << "error: " << error << "\ntext: " << c.text;
    }
    EXPECT_EQ(palvorin_sim_load_image_text(slot, "palvorin-card-image 1\npersonality nobody\n"), PALVORIN_SIM_IMAGE_ERROR);
    EXPECT_NE(std::string(palvorin_sim_last_error()).find("unknown personality \"nobody\""), std::string::npos);
    EXPECT_EQ(palvorin_sim_load_image_file(slot, "/nonexistent/card.txt"), PALVORIN_SIM_IMAGE_ERROR);
}

}  // namespace
