// The leak search finds a secret in each form it may take when written out, only in files
// that are new or changed since the first snapshot, and nothing in files without it.
#include "support/LeakScan.h"

#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

std::string formOf(const std::string& digits, const std::string& name)
{
    for (const auto& f : e2e::secretForms(digits))
        if (f.name == name)
            return f.bytes;
    ADD_FAILURE() << "no form " << name;
    return {};
}

TEST(LeakScan, FormsOfADigitSecret)
{
    struct Case {
        const char* form;
        std::string expected;
    } cases[] = {
        {"ASCII", "12345"},
        {"UTF-16LE", std::string("1\0" "2\0" "3\0" "4\0" "5\0", 10)},
        {"hex of ASCII, blanks, lower case", "31 32 33 34 35"},
        {"hex of ASCII, lower case", "3132333435"},
        {"hex of UTF-16LE, blanks, lower case", "31 00 32 00 33 00 34 00 35 00"},
        {"packed BCD", "\x12\x34\x5F"},
        {"hex of packed BCD, blanks, upper case", "12 34 5F"},
        {"hex of packed BCD, lower case", "12345f"},
        {"format-2 PIN block", "\x25\x12\x34\x5F\xFF\xFF\xFF\xFF"},
        {"hex of format-2 PIN block, upper case", "2512345FFFFFFFFF"},
        {"hex of format-2 PIN block, blanks, lower case", "25 12 34 5f ff ff ff ff"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formOf("12345", c.form), c.expected) << c.form;
    // Forms that come out equal are searched once.
    const auto forms = e2e::secretForms("123456");
    for (std::size_t i = 0; i < forms.size(); ++i)
        for (std::size_t j = i + 1; j < forms.size(); ++j)
            EXPECT_NE(forms[i].bytes, forms[j].bytes) << forms[i].name << " / " << forms[j].name;
}

TEST(LeakScan, FindsEachFormOnlyInNewOrChangedFiles)
{
    ScratchDir dir;
    writeText(dir / "old.txt", "PIN 246813 written before the snapshot");
    writeText(dir / "changed.txt", "nothing yet");
    writeText(dir / "same.txt", "unchanged");
    const e2e::Snapshot before = e2e::snapshot({dir.path(), dir / "missing"});
    ASSERT_EQ(before.size(), 3u);

    const std::string pin = "246813", puk = "13572468";
    int n = 0;
    for (const auto& form : e2e::secretForms(pin))
        writeText(dir / ("pin-" + std::to_string(n++) + ".bin"), "head " + form.bytes + " tail");
    writeText(dir / "changed.txt", "trace: " + formOf(puk, "format-2 PIN block"));
    writeText(dir / "clean.log", "APDU 00 24 00 01 10 ** ** ** **  9000");

    const auto changed = e2e::changedFiles(before, e2e::snapshot({dir.path()}));
    EXPECT_EQ(std::count(changed.begin(), changed.end(), dir / "old.txt"), 0);
    EXPECT_EQ(std::count(changed.begin(), changed.end(), dir / "same.txt"), 0);
    EXPECT_EQ(changed.size(), static_cast<std::size_t>(n) + 2);

    const auto findings = e2e::scanFiles(changed, {{"PIN", pin}, {"PUK", puk}});
    for (int i = 0; i < n; ++i) {
        const std::string file = dir / ("pin-" + std::to_string(i) + ".bin");
        EXPECT_TRUE(std::any_of(findings.begin(), findings.end(), [&](const e2e::Finding& f) {
            return f.file == file && f.secret == "PIN" && f.offset == 5;
        })) << file << "\n" << e2e::describe(findings);
    }
    EXPECT_TRUE(std::any_of(findings.begin(), findings.end(), [&](const e2e::Finding& f) {
        return f.file == dir / "changed.txt" && f.secret == "PUK" && f.form == "format-2 PIN block";
    })) << e2e::describe(findings);
    EXPECT_FALSE(std::any_of(findings.begin(), findings.end(),
                             [&](const e2e::Finding& f) { return f.file == dir / "clean.log"; }));
}

// The digits alone and their BCD bytes as spaced hex are short enough to turn up inside longer
// numbers, addresses and dumps of a large trace; there they are taken for chance, while the
// longer forms still find the secret inside a dump.
TEST(LeakScan, ShortFormsCountOnlyStandingAlone)
{
    struct Case {
        std::string text;
        bool found;
    } cases[] = {
        {"PIN=246813\n", true},
        {"pin '246813'", true},
        {"BCD [24 68 13]", true},
        {"head 24 68 13 tail", true},
        {"this:6246813a", false},
        {"Diff: 2468130.000000", false},
        {"notBefore=20246813000000Z", false},
        {"APDU 00 24 68 13 90", false},
        {"APDU 24 68 13 9F", false},
        {"APDU 00 24 68 13", false},
        {"APDU 00 24 00 81 06 32 34 36 38 31 33 90 00", true},
        {"0020008106323436383133", true},
        {"24 68 13 00 then 246813.", true},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        writeText(dir / "trace.txt", c.text);
        EXPECT_EQ(!e2e::scanFiles({dir / "trace.txt"}, {{"PIN", "246813"}}).empty(), c.found) << c.text;
    }
}

} // namespace
