// One folder that another user can write through its group, met on every road a reader library
// takes: each road notes its refusal as the walk's record (the group with its number, the folder
// on the way, what is lost, the reader's name as stored), and the box tells the folder once,
// its reason once, with the group named.
#include "readers/handler/HWSlotHandler.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/RefusalTexts.h"
#include "platform/DynLib.h"
#include "platform/Refusals.h"
#include "platform/TextConv.h"
#include "readers/ctapi/HwSlotCTApi.h"
#include "sim/fakepcsc/FakePcscLibrary.h"
#include "support/EnvOverride.h"
#include "support/OtherUser.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"
#include "support/ctapi/CtApiTestLibrary.h"
#include "support/pkcs11/FakeP11Module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::RefusedContent;

std::size_t occurrences(const std::wstring& text, const std::wstring& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

} // namespace

TEST(LibraryRefusals, EveryRoadNotesTheRecordAndTheBoxTellsTheFolderOnce)
{
    const std::optional<gid_t> group = othersGroup();
    if (!group) {
        if (otherUserRequired())
            ADD_FAILURE() << "needs root and a group with another member (CI=true)";
        return;
    }
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    ScratchDir scratch;
    const std::string shared = scratch / "Gruppe-f\u00fcr-alle";
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    const auto copy = [&](const std::string& from, const std::string& name) {
        std::filesystem::copy_file(from, shared + "/" + name);
        return shared + "/" + name;
    };
    const std::string byPath = copy(CtApiTestLibrary::fullPath(), "libct-pfad.so");
    const std::string bare = copy(CtApiTestLibrary::fullPath(), "libct-name.so");
    FakeP11Module fake;
    ASSERT_TRUE(fake.isOpen()) << fake.error();
    const std::string module = copy(fake.path(), "libp11-name.so");
    writeText(shared + "/weitere.conf", "/opt/weitere\n");
    // The loader's configuration lists the folder, and includes a file in it (by a relative
    // pattern: the scratch folder's path has blanks).
    writeText(scratch / "ld.so.conf", shared + "\ninclude Gruppe-f\u00fcr-alle/weitere.conf\n");
    EnvOverride loader(platform::loaderConfigurationVariable, scratch / "ld.so.conf");
    ASSERT_EQ(::chown(shared.c_str(), static_cast<uid_t>(-1), *group), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0775), 0);
    const platform::RefusalReason byGroup{platform::RefusalKind::writableByGroup, static_cast<long long>(*group), {}};

    FakePcscLibrary pcsc;
    ASSERT_TRUE(pcsc.isOpen()) << pcsc.error();
    platform::forgetRefusalsForTests();
    HWSlotHandler handler(pcsc.path());
    struct Road {
        const char* what;
        std::function<void()> take;
        platform::Refusal noted;  // what this road adds (the reason aside)
    };
    const Road roads[] = {
        {"the loader's configuration: a listed folder", [] { platform::loaderLibraryDirectories(); },
         {shared, "", {}, RefusedContent::libraryFolder, {}, {}}},
        {"the loader's configuration: a file it includes (read with it)", [] {},
         {shared + "/weitere.conf", shared, {}, RefusedContent::loaderConfiguration, {}, {}}},
        {"a library by its path",
         [&] { EXPECT_EQ(platform::loadCheckedLibrary(byPath, platform::ctApiInterface()).module, nullptr); },
         {byPath, shared, {}, RefusedContent::readerLibrary, byPath, {}}},
        {"a stored CT-API reader by its bare name",
         [&] { EXPECT_FALSE(handler.addSlot(HWSlotParam(HWSlotParam::CT_API, "libct-name.so", 1))); },
         {bare, shared, {}, RefusedContent::readerLibrary, "libct-name.so", {}}},
        {"a PKCS#11 module by its bare name",
         [&] { EXPECT_FALSE(handler.addSlot(HWSlotParam(HWSlotParam::PKCS11, "libp11-name.so", 0))); },
         {module, shared, {}, RefusedContent::readerLibrary, "libp11-name.so", {}}},
        {"the reader search's CT-API folder",
         [&] {
             handler.setCtApiDirectory(shared);
             ObjList<HWSlotParam> found;
             handler.searchSlots(found);
         },
         {shared, "", {}, RefusedContent::libraryFolder, {}, {}}},
    };
    std::vector<platform::Refusal> all;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        road.take();
        for (const platform::Refusal& refusal : platform::takeRefusals())
            all.push_back(refusal);
        bool found = false;
        for (const platform::Refusal& refusal : all)
            found = found || (refusal.path == road.noted.path && refusal.folder == road.noted.folder &&
                              refusal.lost == road.noted.lost && refusal.library == road.noted.library);
        EXPECT_TRUE(found) << road.noted.path;
        if (road.noted.lost == RefusedContent::readerLibrary) {
            EXPECT_TRUE(platform::isLibraryRefused(road.noted.library)) << road.noted.library;
        }
    }
    for (const platform::Refusal& refusal : all)
        EXPECT_EQ(refusal.reason, byGroup) << platform::refusalTraceLine(refusal);

    // The reader dialog's test of the library: the same record.
    HwSlotCTApi::LibraryOutcome outcome;
    EXPECT_EQ(HwSlotCTApi::testLibrary(byPath, &outcome), HwSlotCTApi::LibraryTest::notTrusted);
    EXPECT_EQ(outcome.reason, byGroup);
    EXPECT_EQ(outcome.folder, shared);

    // One box: the folder once, its reason once with the group named and numbered, every item
    // it lay on the way to, and what is lost; nothing told as missing.
    const std::wstring text = refusalsText(all);
    const std::wstring reason =
        L"Grund: Seine Gruppe " + platform::utf8ToWide(platform::shownGroup(*group)) + L" darf hineinschreiben";
    EXPECT_EQ(occurrences(text, reason), 1u) << platform::wideToUtf8(text);
    EXPECT_EQ(occurrences(text, L"\n" + platform::utf8ToWide(shared) + L"\n"), 1u) << platform::wideToUtf8(text);
    for (const std::string& item : {byPath, bare, module, shared + "/weitere.conf"})
        EXPECT_EQ(occurrences(text, L"\n" + platform::utf8ToWide(item) + L"\n"), 1u) << item;
    for (const wchar_t* lost : {L"Bis dahin nicht gelesen: die Konfigurationsdatei des Systemladers",
                                L"Bis dahin nicht durchsucht: der Ordner mit Bibliotheken",
                                L"Bis dahin nicht geladen: der Kartenleser mit dieser Bibliothek."})
        EXPECT_EQ(occurrences(text, lost), 1u) << platform::wideToUtf8(lost);
    EXPECT_EQ(text.find(L"nicht gefunden"), std::wstring::npos) << platform::wideToUtf8(text);
    ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
    platform::forgetRefusalsForTests();
}
