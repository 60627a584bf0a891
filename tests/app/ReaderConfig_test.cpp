// The reader configuration file: its text for the default and a full configuration, the read
// back, the tokenizer's rules, the matching of entries, and what the writer and reader do with
// values that cannot be stored, failed and refused writes, the proxy password's side file, and
// damaged files. Each test has its own configuration folder.
#include "app/PalvorinMfcGui.h"
#include "app/PalvorinReaderSelect.h"
#include "app/ReaderConfigFile.h"

#include "catalogs/ManageLanguage.h"
#include "foundation/core/ErrorInfo.h"

#include "platform/DynLib.h"
#include "platform/Refusals.h"
#include "readers/handler/HWSlotHandler.h"
#include "support/AccessList.h"
#include "support/EnvOverride.h"
#include "support/ErrorText.h"
#include "support/OtherUser.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

HWSlotParam reader(int kind, const wchar_t* path, WORD port, bool active)
{
    HWSlotParam r(kind, UniString(path), port);
    r.active = active;
    return r;
}

// One entry as "kind:path:port:active".
std::string describe(const ObjList<HWSlotParam>& list)
{
    std::string out;
    for (const HWSlotParam* r : list)
        out += (out.empty() ? "" : " ") + std::to_string(r->kind) + ":" + r->path.getAnsiString() + ":" +
               std::to_string(r->port) + ":" + (r->active ? "1" : "0");
    return out;
}

std::string password(const SecretUniString& secret)
{
    return UniString(std::wstring(secret.w_str(), static_cast<size_t>(secret.length()))).getAnsiString();
}

unsigned modeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

// The quoted value after the n-th double quote pair of the PROXY line: 0 server, 1 user, 2 password.
std::string proxyField(const std::string& text, int field)
{
    size_t at = text.find("\"PROXY\"");
    if (at == std::string::npos)
        return "<no PROXY>";
    at += 7;
    std::string value;
    for (int i = 0; i <= field; ++i) {
        const size_t open = text.find('"', at);
        const size_t close = text.find('"', open + 1);
        value = text.substr(open + 1, close - open - 1);
        at = close + 1;
    }
    return value;
}

class ReaderConfigTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }

    std::string configPath() const { return scratch / "cfg/Palvorin/cardreader.ini"; }
    std::string passwordPath() const { return scratch / "cfg/Palvorin/cardreader.pwd"; }
    bool write(const ObjList<HWSlotParam>& list) { return gui.writeReaderConfig(list); }
    // A fresh main GUI object reading the file.
    ObjList<HWSlotParam> reread(PalvorinMfcGui& other, bool expected = true)
    {
        ObjList<HWSlotParam> list;
        EXPECT_EQ(other.readReaderConfig(list), expected);
        return list;
    }
    ObjList<HWSlotParam> defaultList()
    {
        ObjList<HWSlotParam> list;
        list.addCopy(reader(HWSlotParam::PC_SC, L"", 0, true));
        return list;
    }

    ScratchDir scratch;
    EnvOverride config{"XDG_CONFIG_HOME", scratch / "cfg"};
    PalvorinMfcGui gui;
};

TEST_F(ReaderConfigTest, DefaultListGivesVersionPcscAndTheDefaultProxy)
{
    UniString path;
    ASSERT_TRUE(gui.getReaderConfigPath(path));
    EXPECT_EQ(path.getAnsiString(), configPath());
    EXPECT_EQ(modeOf(scratch / "cfg/Palvorin"), 0700u);
    ObjList<HWSlotParam> none;
    EXPECT_FALSE(gui.readReaderConfig(none));  // no file yet

    ASSERT_TRUE(write(defaultList()));
    const std::string text = readText(configPath());
    const std::string head = "\"VERSION\" 1\r\n\"PCSC\" 1\r\n\"PROXY\" 80 0 0 \"\" \"\" \"";
    ASSERT_EQ(text.substr(0, head.size()), head);
    const std::string base64 = proxyField(text, 2);
    ASSERT_GE(base64.size(), 2u);
    // Lines of at most 76 characters, each followed by CR LF, the last one included.
    for (size_t from = 0; from < base64.size();) {
        const size_t end = base64.find("\r\n", from);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - from, 76u);
        if (end + 2 < base64.size()) {
            EXPECT_EQ(end - from, 76u);
        }
        from = end + 2;
    }
    EXPECT_EQ(text.substr(text.size() - 5), "\" 0\r\n");
    EXPECT_EQ(ReaderConfigFile::unprotectText("", base64), "");
    EXPECT_EQ(modeOf(configPath()), 0600u);
    EXPECT_FALSE(pathExists(passwordPath()));

    PalvorinMfcGui other;
    other.proxy.port = 1;
    EXPECT_EQ(describe(reread(other)), "1::0:1");
    EXPECT_EQ(other.proxy.port, 80);
}

// The field of a configuration without a proxy user is known beforehand and taken in both
// directions without deriving a key; it is the encryption's own result: the same bytes
// without the line end (which the shortcut does not know) go through the whole decryption
// and give the empty password too. Other users and texts still go the whole way.
TEST(ReaderConfigPassword, TheEmptyPasswordWithoutAUserIsKnownBeforehand)
{
    const std::string known(ReaderConfigFile::EMPTY_PASSWORD_WITHOUT_USER);
    ASSERT_GT(known.size(), 2u);
    EXPECT_EQ(ReaderConfigFile::protectText("", ""), known);
    EXPECT_EQ(ReaderConfigFile::unprotectText("", known), "");
    EXPECT_EQ(ReaderConfigFile::unprotectText("", known.substr(0, known.size() - 2)), "");
    EXPECT_NE(ReaderConfigFile::protectText("anna", ""), known);
    EXPECT_EQ(ReaderConfigFile::unprotectText("anna", ReaderConfigFile::protectText("anna", "")), "");
    EXPECT_EQ(ReaderConfigFile::unprotectText("", ReaderConfigFile::protectText("", "pw")), "pw");
}

TEST_F(ReaderConfigTest, FullConfigurationReadsBackAlike)
{
    ObjList<HWSlotParam> list;
    list.addCopy(reader(HWSlotParam::CT_API, L"/opt/ct/libct.so", 3, false));
    list.addCopy(reader(HWSlotParam::CT_API, L"/opt/Kartenleser/libctäpi.so.1", 65535, true));
    list.addCopy(reader(HWSlotParam::PKCS11, L"opensc-pkcs11.so", 0, true));
    list.addCopy(reader(HWSlotParam::USER_DEFINED, L"Leser", 2, true));
    list.addCopy(reader(HWSlotParam::PC_SC, L"", 0, false));
    gui.proxy.useProxy = 1;
    gui.proxy.server = UniString(L"proxy.intern");
    gui.proxy.port = 3128;
    gui.proxy.proxyType = 1;
    gui.proxy.authentication = true;
    gui.proxy.user = UniString(L"anna");
    gui.proxy.password = L"geh\u20acim \"x\"\r\n";
    ASSERT_TRUE(write(list));

    // PKCS#11 and user-defined entries are not written.
    const std::string text = readText(configPath());
    EXPECT_EQ(text.find("opensc"), std::string::npos);
    EXPECT_EQ(text.find("Leser\""), std::string::npos);

    PalvorinMfcGui other;
    EXPECT_EQ(describe(reread(other)),
              "2:/opt/ct/libct.so:3:0 2:/opt/Kartenleser/libctäpi.so.1:65535:1 1::0:0");
    EXPECT_EQ(other.proxy.useProxy, 1);
    EXPECT_EQ(other.proxy.server.wstr(), L"proxy.intern");
    EXPECT_EQ(other.proxy.port, 3128);
    EXPECT_EQ(other.proxy.proxyType, 1);
    EXPECT_TRUE(other.proxy.authentication);
    EXPECT_EQ(other.proxy.user.wstr(), L"anna");
    EXPECT_EQ(std::wstring(other.proxy.password.w_str()), L"geh\u20acim \"x\"\r\n");
}

TEST(ReaderConfigTokenizer, ReadsWhatTheRulesSay)
{
    struct Case {
        const char* name;
        std::string text;
        std::string readers;
    };
    const std::string v1 = "\"VERSION\" 1\r\n";
    const Case cases[] = {
        {"first keyword PCSC", "\"PCSC\" 1\r\n" + v1 + "\"PCSC\" 1\r\n", ""},
        {"version 0 stops", "\"VERSION\" 0\r\n\"PCSC\" 1\r\n", ""},
        {"no version", "\"CT_API\" \"a.so\" 1 1\r\n", ""},
        {"second PCSC dropped", v1 + "\"PCSC\" 1\r\n\"PCSC\" 0\r\n", "1::0:1"},
        {"longer path with an earlier one dropped",
         v1 + "\"CT_API\" \"libct.so\" 1 1\r\n\"CT_API\" \"/usr/LIB/LIBCT.SO\" 1 0\r\n", "2:libct.so:1:1"},
        {"the other order keeps both", v1 + "\"CT_API\" \"/usr/lib/libct.so\" 1 1\r\n\"CT_API\" \"libct.so\" 1 0\r\n",
         "2:/usr/lib/libct.so:1:1 2:libct.so:1:0"},
        {"another port keeps both", v1 + "\"CT_API\" \"libct.so\" 1 1\r\n\"CT_API\" \"/x/libct.so\" 2 1\r\n",
         "2:libct.so:1:1 2:/x/libct.so:2:1"},
        // Paths no library load takes hide nothing: relative to a folder, "~" or empty.
        {"a relative path hides nothing",
         v1 + "\"CT_API\" \"Treiber/libctapi-gut.so\" 1 1\r\n\"CT_API\" \"/opt/x/Treiber/libctapi-gut.so\" 1 1\r\n",
         "2:Treiber/libctapi-gut.so:1:1 2:/opt/x/Treiber/libctapi-gut.so:1:1"},
        {"a path from the home folder hides nothing",
         v1 + "\"CT_API\" \"~/libct.so\" 1 1\r\n\"CT_API\" \"/home/x/~/libct.so\" 1 1\r\n",
         "2:~/libct.so:1:1 2:/home/x/~/libct.so:1:1"},
        {"an empty path hides nothing", v1 + "\"CT_API\" \"\" 1 0\r\n\"CT_API\" \"/usr/lib/libct.so\" 1 1\r\n",
         "2::1:0 2:/usr/lib/libct.so:1:1"},
        {"a relative path is still hidden by a bare name",
         v1 + "\"CT_API\" \"libct.so\" 1 1\r\n\"CT_API\" \"lib/libct.so\" 1 1\r\n", "2:libct.so:1:1"},
        {"port cut to 16 bits, no minus", v1 + "\"CT_API\" \"a.so\" 70000 1\r\n\"CT_API\" \"b.so\" -5 7\r\n",
         "2:a.so:4464:1 2:b.so:5:1"},
        {"a number at the very end is not read", v1 + "\"PCSC\" 1", ""},
        {"unknown keywords skipped", v1 + "\"LEGACY\" \"x\" 3\r\n\"PCSC\" 0\r\n", "1::0:0"},
        {"unbalanced quote", v1 + "\"CT_API\" \"abc.so 1 1\r\n", ""},
        {"overlong value ends the reading",
         v1 + "\"CT_API\" \"" + std::string(5000, 'a') + ".so\" 1 1\r\n\"PCSC\" 1\r\n", ""},
        {"longest value", v1 + "\"CT_API\" \"" + std::string(4092, 'a') + ".so\" 1 1\r\n",
         "2:" + std::string(4092, 'a') + ".so:1:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjList<HWSlotParam> list;
        ProxyRecord proxy;
        ReaderConfigFile::parse(c.text.data(), c.text.size(), list, proxy);
        EXPECT_EQ(describe(list), c.readers);
    }
}

TEST(ReaderConfigTokenizer, ProxyLineCutAfterTheServerKeepsTheRest)
{
    ProxyRecord proxy;
    proxy.user = UniString("old");
    proxy.password = "pw";
    proxy.useProxy = 1;
    const std::string text = "\"VERSION\" 1\r\n\"PROXY\" 8080 1 1 \"srv\"";
    ObjList<HWSlotParam> list;
    EXPECT_EQ(ReaderConfigFile::parse(text.data(), text.size(), list, proxy), ReaderConfigFile::PASSWORD_NOT_READ);
    EXPECT_EQ(proxy.port, 8080);
    EXPECT_EQ(proxy.proxyType, 1);
    EXPECT_TRUE(proxy.authentication);
    EXPECT_EQ(proxy.server.wstr(), L"srv");
    EXPECT_EQ(proxy.user.wstr(), L"old");
    EXPECT_EQ(password(proxy.password), "pw");
    EXPECT_EQ(proxy.useProxy, 1);

    // Without the last number, use proxy becomes 0.
    const std::string full = "\"VERSION\" 1\r\n\"PROXY\" 1 0 0 \"s\" \"u\" \"" +
                             ReaderConfigFile::protectText("u", "") + "\"";
    EXPECT_EQ(ReaderConfigFile::parse(full.data(), full.size(), list, proxy), ReaderConfigFile::PASSWORD_EMPTY);
    EXPECT_EQ(proxy.useProxy, 0);
}

// The reading drops an entry exactly when findReaderParam finds it among the entries kept so
// far: random files of short paths over a small alphabet (so that paths contain each other,
// overlap, repeat and differ in case), empty paths, two ports and PC/SC lines.
TEST(ReaderConfigTokenizer, DropsWhatFindReaderParamFinds)
{
    std::mt19937 random(93);
    const char letters[] = {'a', 'b', 'A', '/'};
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        // Every other round with the library files' presence: here a path whose length is odd
        // names a file that is gone.
        ReaderLibraryPresent present;
        if (round % 2 == 1)
            present = [](const UniString& path) { return path.wstr().size() % 2 == 0; };
        std::string text = "\"VERSION\" 1\r\n";
        ObjList<HWSlotParam> expected;
        const int lines = 1 + static_cast<int>(random() % 60);
        for (int line = 0; line < lines; ++line) {
            HWSlotParam entry;
            if (random() % 10 == 0) {
                text += "\"PCSC\" 1\r\n";
                entry = reader(HWSlotParam::PC_SC, L"", 0, true);
            } else {
                std::string path;
                for (unsigned length = random() % 6; length > 0; --length)
                    path += letters[random() % sizeof letters];
                const WORD port = static_cast<WORD>(1 + random() % 2);
                text += "\"CT_API\" \"" + path + "\" " + std::to_string(port) + " 1\r\n";
                entry = HWSlotParam(HWSlotParam::CT_API, UniString(path), port);
                entry.active = true;
            }
            int index = -1;
            if (!findReaderParam(index, entry.kind, entry.path, entry.port, expected, present))
                expected.addCopy(entry);
        }
        ObjList<HWSlotParam> list;
        ProxyRecord proxy;
        ReaderConfigFile::parse(text.data(), text.size(), list, proxy, present);
        EXPECT_EQ(describe(list), describe(expected));
    }

    // Entries already in the list count as kept.
    ObjList<HWSlotParam> list;
    list.addCopy(reader(HWSlotParam::CT_API, L"CT.so", 3, true));
    list.addCopy(reader(HWSlotParam::PC_SC, L"", 0, false));
    const std::string text = "\"VERSION\" 1\r\n\"CT_API\" \"/lib/ct.so\" 3 1\r\n\"PCSC\" 1\r\n\"CT_API\" \"ct.so\" 4 1\r\n";
    ProxyRecord proxy;
    ReaderConfigFile::parse(text.data(), text.size(), list, proxy);
    EXPECT_EQ(describe(list), "2:CT.so:3:1 1::0:0 2:ct.so:4:1");
}

// A stored entry whose library is gone hides nothing; whether a file is there is asked only
// where one entry would hide another (a reading without such pairs asks nothing).
TEST(ReaderConfigTokenizer, AnEntryWhoseLibraryIsGoneHidesNothing)
{
    std::vector<std::string> asked;
    const ReaderLibraryPresent present = [&](const UniString& path) {
        asked.push_back(path.getAnsiString());
        return path.wstr() != L"libgone.so";
    };
    const std::string v1 = "\"VERSION\" 1\r\n";
    const std::string text = v1 + "\"CT_API\" \"libgone.so\" 1 1\r\n\"CT_API\" \"libthere.so\" 1 1\r\n" +
                             "\"CT_API\" \"/opt/a/libgone.so\" 1 1\r\n\"CT_API\" \"/opt/a/libthere.so\" 1 1\r\n";
    ObjList<HWSlotParam> list;
    ProxyRecord proxy;
    ReaderConfigFile::parse(text.data(), text.size(), list, proxy, present);
    EXPECT_EQ(describe(list), "2:libgone.so:1:1 2:libthere.so:1:1 2:/opt/a/libgone.so:1:1");

    asked.clear();
    const std::string distinct = v1 + "\"CT_API\" \"liba.so\" 1 1\r\n\"CT_API\" \"/opt/libb.so\" 1 1\r\n";
    ObjList<HWSlotParam> other;
    ReaderConfigFile::parse(distinct.data(), distinct.size(), other, proxy, present);
    EXPECT_EQ(other.size(), 2);
    EXPECT_TRUE(asked.empty());
}

// A start reads the loader's configuration once: the reader list, which asks for a bare name's
// file where two entries would hide each other, and the slot handler, which looks the name up
// for its slot, share the handler's reading (an injected reader counts the readings).
TEST(ReaderConfigMatching, TheReaderListAndTheHandlerShareTheStartsReading)
{
    ScratchDir scratch;
    const platform::LibraryFile libc = platform::resolveLibraryName("libc.so.6");
    ASSERT_FALSE(libc.file.empty());
    std::filesystem::copy_file(libc.file, scratch / "libctapi-bar.so");  // a library of this process's kind
    std::atomic<int> readings{0};
    const auto folders = std::make_shared<platform::LibraryFolders>([&] {
        ++readings;
        return std::vector<std::string>{scratch.path()};
    });
    HWSlotHandler handler(std::string(), folders);
    const std::string text =
        "\"VERSION\" 1\r\n\"CT_API\" \"libctapi-bar.so\" 1 1\r\n\"CT_API\" \"libctapi-bar.so\" 1 1\r\n";
    ObjList<HWSlotParam> list;
    ProxyRecord proxy;
    ReaderConfigFile::parse(text.data(), text.size(), list, proxy, readerLibrariesOnDisk(handler.startLibraryFolders()));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(readings.load(), 1);
    HWSlotParam param = *list.at(0);
    int id = 0;
    EXPECT_FALSE(handler.addSlotCTApi(param, id));  // no CT-API library: looked up, not loaded
    EXPECT_EQ(param.path.getAnsiString(), scratch / "libctapi-bar.so");
    EXPECT_EQ(readings.load(), 1);
    platform::forgetRefusalsForTests();
}

// The presence the load finds: a file at a path from the root, a bare name in the loader's
// folders; a relative path names none, whatever the current folder holds.
TEST(ReaderConfigMatching, LibrariesOnDiskAreFoundAsTheLoadFindsThem)
{
    ScratchDir scratch;
    const std::string there = scratch / "libda.so";
    writeText(there, "x");
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(scratch.path());
    const ReaderLibraryPresent present = readerLibrariesOnDisk();
    const struct {
        std::string path;
        bool present;
    } cases[] = {
        {there, true},
        {scratch / "libweg.so", false},
        {"libc.so.6", true},
        {"libpalvorin-nirgends.so", false},
        {"./libda.so", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(present(UniString(c.path)), c.present);
    }
    std::filesystem::current_path(cwd);
}

TEST(ReaderConfigMatching, FindsByKindNameAndPort)
{
    ObjList<HWSlotParam> list;
    list.addCopy(reader(HWSlotParam::CT_API, L"LibCt.so", 1, true));
    list.addCopy(reader(HWSlotParam::PC_SC, L"", 0, false));
    list.addCopy(reader(HWSlotParam::USER_DEFINED, L"Leser", 2, true));
    list.addCopy(reader(HWSlotParam::PKCS11, L"p11.so", 0, true));
    list.addCopy(reader(HWSlotParam::CT_API, L"Treiber/libgut.so", 4, true));
    list.addCopy(reader(HWSlotParam::CT_API, L"libgut.so", 4, true));
    struct Case {
        int kind;
        const wchar_t* name;
        WORD port;
        int index;  // -1: none
    };
    const Case cases[] = {
        {HWSlotParam::PC_SC, L"anything", 9, 1},       {HWSlotParam::CT_API, L"/usr/lib/libct.SO", 1, 0},
        {HWSlotParam::CT_API, L"/usr/lib/libct.so", 2, -1}, {HWSlotParam::CT_API, L"ct.so", 1, -1},
        {HWSlotParam::USER_DEFINED, L"Leser", 2, 2},   {HWSlotParam::USER_DEFINED, L"leser", 2, -1},
        {HWSlotParam::PKCS11, L"/lib/P11.so", 0, 3},   {HWSlotParam::NO_KIND, L"", 0, -1},
        // the relative entry, which no load takes, is passed over for the one after it
        {HWSlotParam::CT_API, L"/opt/Treiber/libgut.so", 4, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        int index = -1;
        EXPECT_EQ(findReaderParam(index, c.kind, UniString(c.name), c.port, list), c.index >= 0);
        EXPECT_EQ(index, c.index);
    }
    // and an entry whose library is gone, as well
    int index = -1;
    EXPECT_FALSE(findReaderParam(index, HWSlotParam::CT_API, UniString(L"/opt/Treiber/libgut.so"), 4, list,
                                 [](const UniString& path) { return path.wstr() != L"libgut.so"; }));

    // After an addition the PC/SC entry goes last.
    keepPcscEntryLast(list);
    EXPECT_EQ(describe(list), "2:LibCt.so:1:1 2:libgut.so:4:1 4:Leser:2:1 3:p11.so:0:1 2:Treiber/libgut.so:4:1 1::0:0");
    keepPcscEntryLast(list);
    EXPECT_EQ(list.at(5)->kind, HWSlotParam::PC_SC);
}

TEST_F(ReaderConfigTest, ValuesThatWouldBreakTheFileAreRefused)
{
    ASSERT_TRUE(write(defaultList()));
    const std::string before = readText(configPath());

    const wchar_t* injected = L"a.so\" 1 1 \"CT_API\" \"evil.so";
    ObjList<HWSlotParam> list = defaultList();
    list.insertCopy(0, reader(HWSlotParam::CT_API, injected, 1, true));
    EXPECT_FALSE(write(list));
    list.at(0)->path = UniString(L"lib\nct.so");
    EXPECT_FALSE(write(list));
    list.at(0)->path = UniString(std::wstring(4093, L'a') + L".so");  // 4096 characters
    EXPECT_FALSE(write(list));
    list.at(0)->path = UniString(L"libct.so");
    gui.proxy.server = UniString(L"proxy\r\n\"CT_API\" \"evil.so\" 1 1");
    EXPECT_FALSE(write(list));
    gui.proxy.server = UniString();
    gui.proxy.user = UniString(L"a\"b");
    EXPECT_FALSE(write(list));
    EXPECT_EQ(readText(configPath()), before);

    PalvorinMfcGui other;
    const std::string read = describe(reread(other));
    EXPECT_EQ(read.find("evil"), std::string::npos);
    EXPECT_EQ(read, "1::0:1");
}

TEST_F(ReaderConfigTest, FailedWriteLeavesTheOldFile)
{
    ObjList<HWSlotParam> list = defaultList();
    list.insertCopy(0, reader(HWSlotParam::CT_API, L"libct.so", 1, true));
    ASSERT_TRUE(write(list));
    const std::string before = readText(configPath());
    // The new file cannot be made: a folder holding a file stands in its place.
    ASSERT_EQ(::mkdir((configPath() + ".new").c_str(), 0700), 0);
    writeText(configPath() + ".new/keep", "x");
    EXPECT_FALSE(write(defaultList()));
    EXPECT_EQ(readText(configPath()), before);
}

TEST_F(ReaderConfigTest, ReadOnlyFileIsReadButNotReplaced)
{
    ASSERT_TRUE(write(defaultList()));
    ASSERT_EQ(::chmod(configPath().c_str(), 0400), 0);
    const std::string before = readText(configPath());
    PalvorinMfcGui other;
    EXPECT_EQ(describe(reread(other)), "1::0:1");
    ObjList<HWSlotParam> list = defaultList();
    list.at(0)->active = false;
    EXPECT_FALSE(other.writeReaderConfig(list));
    EXPECT_EQ(readText(configPath()), before);
    EXPECT_EQ(modeOf(configPath()), 0400u);
}

TEST_F(ReaderConfigTest, PasswordLivesInAPrivateSideFile)
{
    gui.proxy.user = UniString(L"anna");
    gui.proxy.password = "s3cret-Pw";
    ASSERT_TRUE(write(defaultList()));
    const std::string text = readText(configPath());
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(ReaderConfigFile::unprotectText("anna", proxyField(text, 2)), "");
    EXPECT_EQ(modeOf(passwordPath()), 0600u);
    PalvorinMfcGui other;
    reread(other);
    EXPECT_EQ(password(other.proxy.password), "s3cret-Pw");

    // An empty password removes the side file.
    other.proxy.password.resize(-1);
    ASSERT_TRUE(other.writeReaderConfig(defaultList()));
    EXPECT_FALSE(pathExists(passwordPath()));
}

TEST_F(ReaderConfigTest, OldFilesPasswordIsReadAndMovedOutAtTheNextWrite)
{
    ASSERT_TRUE(write(defaultList()));  // makes the folder
    const std::string old = "\"VERSION\" 1\r\n\"PCSC\" 1\r\n\"PROXY\" 3128 0 1 \"proxy\" \"anna\" \"" +
                            ReaderConfigFile::protectText("anna", "alt-Pw") + "\" 1\r\n";
    writeText(configPath(), old);
    PalvorinMfcGui other;
    ObjList<HWSlotParam> list = reread(other);
    EXPECT_EQ(password(other.proxy.password), "alt-Pw");
    EXPECT_EQ(other.proxy.useProxy, 1);

    ASSERT_TRUE(other.writeReaderConfig(list));
    const std::string text = readText(configPath());
    EXPECT_EQ(ReaderConfigFile::unprotectText("anna", proxyField(text, 2)), "");
    EXPECT_EQ(modeOf(configPath()), 0600u);
    EXPECT_EQ(modeOf(passwordPath()), 0600u);
    PalvorinMfcGui third;
    reread(third);
    EXPECT_EQ(password(third.proxy.password), "alt-Pw");
    // The start deletes the report folder's files ending in "txt"; neither file does.
    for (const std::string& name : {configPath(), passwordPath()})
        EXPECT_NE(name.substr(name.size() - 3), "txt");
}

TEST_F(ReaderConfigTest, DamagedFilesGiveNoReadersAndStayOnDisk)
{
    ASSERT_TRUE(write(defaultList()));
    std::mt19937 random(74);
    std::string noise(1 << 20, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    const std::string files[] = {
        noise,
        "\"VERSION\" 1\r\n\"CT_API\" \"libct.so 1 1\r\n\"PCSC\" 1\r\n",
        "\"VERSION\" 1\r\n\"PROXY\" 1 2 3 \"a\" \"b\" \"\xff\xfe\" 1\r\n",
    };
    for (const std::string& content : files) {
        SCOPED_TRACE(content.size());
        writeText(configPath(), content);
        PalvorinMfcGui other;
        EXPECT_EQ(describe(reread(other, false)), "");
        EXPECT_EQ(readText(configPath()), content);
    }
}

// The configuration folder is the user's alone: one open to others is made 0700, one of another
// user is refused (no reading, no writing, traced), whatever its files say.
TEST_F(ReaderConfigTest, ForeignOwnedFolderIsRefused)
{
    CTX_SCOPE("ReaderConfigTest::foreignFolder");
    ObjList<HWSlotParam> list = defaultList();
    list.insertCopy(0, reader(HWSlotParam::CT_API, L"/opt/ct/libct.so", 1, true));
    ASSERT_TRUE(write(list));
    const std::string folder = scratch / "cfg/Palvorin";
    // The holder's folder left open to reading is closed and used; one others could have
    // written is refused as it is.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    PalvorinMfcGui own;
    EXPECT_EQ(describe(reread(own)), "2:/opt/ct/libct.so:1:1 1::0:1");
    EXPECT_EQ(modeOf(folder), 0700u);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    PalvorinMfcGui open;
    EXPECT_EQ(describe(reread(open, false)), "");
    EXPECT_EQ(errorText(), folder + " refused (writable by others)");
    EXPECT_EQ(modeOf(folder), 0777u);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);

    const std::optional<uid_t> other = unprivilegedUser();
    if (::geteuid() != 0 || !other)
        GTEST_SKIP() << "a folder of another user needs root to make";
    ASSERT_EQ(::chown(folder.c_str(), *other, static_cast<gid_t>(-1)), 0);
    const std::string before = readText(configPath());
    PalvorinMfcGui refused;
    EXPECT_EQ(describe(reread(refused, false)), "");
    EXPECT_EQ(errorText(), folder + " refused (owned by user " + std::to_string(*other) + ")");
    EXPECT_FALSE(refused.writeReaderConfig(defaultList()));
    EXPECT_EQ(readText(configPath()), before);
}

// A folder and a file of root's (an administrator's set-up) that nobody else can write count as
// the user's own: read by another user, they give their readers; one its group can write is
// refused like a foreign one. Read as another user, which root's files are not.
TEST_F(ReaderConfigTest, RootsFolderAndFileThatNobodyElseCanWriteCountAsTheUsersOwn)
{
    ObjList<HWSlotParam> list = defaultList();
    list.insertCopy(0, reader(HWSlotParam::CT_API, L"/opt/ct/libct.so", 1, true));
    ASSERT_TRUE(write(list));
    const std::optional<uid_t> other = unprivilegedUser();
    if (::geteuid() != 0 || !other)
        GTEST_SKIP() << "files of root's read by another user need root to set up";
    const std::string folder = scratch / "cfg/Palvorin";
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0711), 0);
    ASSERT_EQ(::chmod((scratch / "cfg").c_str(), 0755), 0);
    const struct {
        mode_t folderMode;
        mode_t fileMode;
        int expected;  // the child's exit code: 0 the readers, 1 refused
    } cases[] = {
        {0755, 0644, 0},
        {0711, 0444, 0},
        {0775, 0644, 1},
        {0755, 0664, 1},
    };
    for (const auto& [folderMode, fileMode, expected] : cases) {
        SCOPED_TRACE(std::to_string(folderMode) + " " + std::to_string(fileMode));
        ASSERT_EQ(::chmod(folder.c_str(), folderMode), 0);
        ASSERT_EQ(::chmod(configPath().c_str(), fileMode), 0);
        const int code = runAsUnprivileged([] {
            PalvorinMfcGui reader;
            ObjList<HWSlotParam> readers;
            if (!reader.readReaderConfig(readers))
                return 1;
            return describe(readers) == "2:/opt/ct/libct.so:1:1 1::0:1" ? 0 : 2;
        });
        EXPECT_EQ(code, expected);
        EXPECT_EQ(modeOf(folder), folderMode);  // never changed: the folder is root's
    }
}

// Two writers (two instances of the program) of the same files take turns: every round leaves a
// complete file of one of them, and the writer whose list is in the file said it was written.
TEST_F(ReaderConfigTest, TwoWritersRacingLeaveACompleteFileOfOneOfThem)
{
    ObjList<HWSlotParam> lists[2] = {defaultList(), defaultList()};
    lists[0].insertCopy(0, reader(HWSlotParam::CT_API, L"/opt/a/libct.so", 1, true));
    for (int i = 0; i < 60; ++i)
        lists[1].addCopy(reader(HWSlotParam::CT_API, (L"/opt/b/libct" + std::to_wstring(i) + L".so").c_str(), 1, i % 2 == 0));
    const std::string expected[2] = {describe(lists[0]), describe(lists[1])};
    ASSERT_TRUE(write(defaultList()));
    PalvorinMfcGui writers[2];
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> ready{0};
        bool written[2] = {false, false};
        std::vector<std::thread> threads;
        for (int w = 0; w < 2; ++w)
            threads.emplace_back([&, w] {
                ready.fetch_add(1);
                while (ready.load() < 2) {
                }
                written[w] = writers[w].writeReaderConfig(lists[w]);
            });
        for (std::thread& t : threads)
            t.join();
        PalvorinMfcGui reader;
        ObjList<HWSlotParam> found;
        reader.readReaderConfig(found);
        const std::string text = describe(found);
        const int which = text == expected[0] ? 0 : text == expected[1] ? 1 : -1;
        ASSERT_NE(which, -1) << "round " << round << ": " << text;
        ASSERT_TRUE(written[which]) << "round " << round << ": writer " << which << "'s list, but it failed";
    }
    for (const auto& entry : std::filesystem::directory_iterator(scratch / "cfg/Palvorin")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "cardreader.ini" || name == "cardreader.ini.lock") << name;  // no leftover
    }
}

// The two files are the user's own and no links: a link, a file of another user, or one others
// can write is refused (traced and told), and the program goes on with its defaults: no readers
// and no proxy from such a cardreader.ini, nor beside such a cardreader.pwd.
TEST_F(ReaderConfigTest, LinkedOrForeignFilesAreRefused)
{
    CTX_SCOPE("ReaderConfigTest::foreignFiles");
    gui.proxy.user = UniString(L"anna");
    gui.proxy.password = "s3cret-Pw";
    ASSERT_TRUE(write(defaultList()));
    const std::string ownFile = scratch / "own";  // one of the holder's own files
    writeText(ownFile, "-----BEGIN PRIVATE KEY-----");
    const std::string iniText = readText(configPath());
    const std::string passwordBytes = readText(passwordPath());
    const std::optional<uid_t> other = unprivilegedUser();

    enum Damage { LINK, OTHER_USER, GROUP_WRITABLE, OTHERS_WRITABLE };
    const struct {
        Damage damage;
        const char* why;
    } cases[] = {
        {LINK, "a symbolic link"},
        {OTHER_USER, "owned by user "},
        {GROUP_WRITABLE, "writable by its group"},
        {OTHERS_WRITABLE, "writable by others"},
    };
    for (const bool passwordFile : {false, true}) {
        for (const auto& [damage, why] : cases) {
            SCOPED_TRACE(std::string(passwordFile ? "cardreader.pwd " : "cardreader.ini ") + why);
            if ((damage == OTHER_USER || damage == GROUP_WRITABLE) && (::geteuid() != 0 || !other))
                continue;  // a file of another user, or of a group with another user in it, needs root to make
            writeText(configPath(), iniText);
            writeText(passwordPath(), passwordBytes);
            const std::string path = passwordFile ? passwordPath() : configPath();
            switch (damage) {
            case LINK:
                if (passwordFile)
                    writeText(ownFile, passwordBytes);  // what a link may lead to
                else
                    writeText(ownFile, iniText);
                ASSERT_EQ(::unlink(path.c_str()), 0);
                ASSERT_EQ(::symlink(ownFile.c_str(), path.c_str()), 0);
                break;
            case OTHER_USER:
                ASSERT_EQ(::chown(path.c_str(), *other, static_cast<gid_t>(-1)), 0);
                break;
            case GROUP_WRITABLE:
                ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), *othersGroup()), 0);
                ASSERT_EQ(::chmod(path.c_str(), 0620), 0);
                break;
            case OTHERS_WRITABLE:
                ASSERT_EQ(::chmod(path.c_str(), 0602), 0);
                break;
            }
            ctxSetError(ctx, nullptr);
            platform::forgetRefusalsForTests();
            PalvorinMfcGui reader;
            ObjList<HWSlotParam> list;
            const bool read = reader.readReaderConfig(list);
            EXPECT_NE(errorText().find(path + " refused (" + why), std::string::npos) << errorText();
            EXPECT_FALSE(read);
            EXPECT_EQ(describe(list), "");
            EXPECT_EQ(password(reader.proxy.password), "");
            EXPECT_EQ(reader.proxy.user.getAnsiString(), "");
            const std::vector<platform::Refusal> told = platform::takeRefusals();
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].path, path);
            EXPECT_EQ(told[0].why.compare(0, std::strlen(why), why), 0) << told[0].why;
            EXPECT_EQ(told[0].lost, platform::RefusedContent::readerConfiguration);
            // Nothing is saved over it while the program runs on with the defaults.
            EXPECT_FALSE(reader.writeReaderConfig(defaultList()));
            EXPECT_EQ(readText(passwordFile ? configPath() : passwordPath()),
                      passwordFile ? iniText : passwordBytes);
            ::unlink(path.c_str());
        }
    }
}

// Files an earlier version left open to reading (0644) are made 0600 as they are read; one with
// a second name (a hard link elsewhere) is not the program's own and keeps its mode.
TEST_F(ReaderConfigTest, OldFilesAreMadePrivateWhenRead)
{
    gui.proxy.user = UniString(L"anna");
    gui.proxy.password = "s3cret-Pw";
    ASSERT_TRUE(write(defaultList()));
    for (const std::string& path : {configPath(), passwordPath()})
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    PalvorinMfcGui reader;
    EXPECT_EQ(describe(reread(reader)), "1::0:1");
    EXPECT_EQ(password(reader.proxy.password), "s3cret-Pw");
    EXPECT_EQ(modeOf(configPath()), 0600u);
    EXPECT_EQ(modeOf(passwordPath()), 0600u);

    const std::string elsewhere = scratch / "shared.ini";
    ASSERT_EQ(::rename(configPath().c_str(), elsewhere.c_str()), 0);
    ASSERT_EQ(::link(elsewhere.c_str(), configPath().c_str()), 0);
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0644), 0);
    PalvorinMfcGui linked;
    EXPECT_EQ(describe(reread(linked)), "1::0:1");
    EXPECT_EQ(modeOf(elsewhere), 0644u);
}

// A configuration folder whose access list lets another user write is refused and told, like
// one others may write by its mode; nothing is read from it or written to it. An entry for the
// holder alone is harmless.
TEST_F(ReaderConfigTest, AFolderWithAWriteEntryForAnotherUserIsRefusedAndTold)
{
    ObjList<HWSlotParam> list = defaultList();
    list.insertCopy(0, reader(HWSlotParam::CT_API, L"/opt/ct/libct.so", 1, true));
    ASSERT_TRUE(write(list));
    const std::string folder = scratch / "cfg/Palvorin";
    NEED_ACLS(folder);
    ASSERT_TRUE(setAccessList(folder, "u:" + std::to_string(::geteuid()) + ":rwx"));
    PalvorinMfcGui own;
    EXPECT_EQ(describe(reread(own)), "2:/opt/ct/libct.so:1:1 1::0:1");

    ASSERT_TRUE(setAccessList(folder, "u:4242:rwx"));
    const std::string before = readText(configPath());
    platform::forgetRefusalsForTests();
    PalvorinMfcGui refused;
    EXPECT_EQ(describe(reread(refused, false)), "");
    EXPECT_FALSE(refused.writeReaderConfig(defaultList()));
    EXPECT_EQ(readText(configPath()), before);
    const std::vector<platform::Refusal> told = platform::takeRefusals();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].path, folder);
    EXPECT_EQ(told[0].why, "writable by user 4242 through its access list");
    EXPECT_EQ(told[0].lost, platform::RefusedContent::readerConfiguration);
}

// Records what the readers page forwards.
class RecordingMainGui : public PalvorinMainGuiIfc {
public:
    void onChangePin() override { calls += "pin "; }
    void onActivateReader() override { calls += "activate "; }
    void onDeactivateReader() override { calls += "deactivate "; }
    void onAddReader() override { calls += "add "; }
    void onRemoveReader() override { calls += "remove "; }
    void onSearchReaders() override { calls += "search "; }
    void onRetryReader() override { calls += "retry "; }
    std::string calls;
};

TEST(PalvorinReaderSelect, ForwardsTheButtonsToTheMainGui)
{
    RecordingMainGui mainGui;
    PalvorinReaderSelect page(&mainGui);
    ReaderSelectZAN& base = page;
    base.onActivateReader();
    base.onDeactivateReader();
    base.onAddReader();
    base.onRemoveReader();
    base.onSearchReaders();
    base.onRetryReader();
    base.onReaderSelected(3);
    EXPECT_EQ(mainGui.calls, "activate deactivate add remove search retry ");
}

}  // namespace
