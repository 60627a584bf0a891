// The common file and folder dialogs: flags, filters and the extension a saved file gets.
#include "gui/DlgFileSave.h"
#include "platform/gui/CommDlg.h"
#include "platform/gui/GuiTest.h"

#include <gtest/gtest.h>

#include <optional>

namespace gt = platform::gui::test;

namespace {

TEST(DlgFileSave, FlagsAndFilters)
{
    DlgFileSave record;
    EXPECT_EQ(record.toFlags(), OFN_ENABLESIZING | OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    record.initForOpen();
    EXPECT_EQ(record.toFlags(), OFN_ENABLESIZING | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY);
    record.fromFlags(OFN_EXPLORER | OFN_READONLY);
    EXPECT_EQ(record.toFlags(), OFN_EXPLORER);
    EXPECT_EQ(DlgFileSave::filterForDialog(L"a|*.x|").wstr(), std::wstring(L"a\0*.x\0\0", 7));
}

struct SaveCase {
    const wchar_t* filter;
    std::optional<std::wstring> chosen;
    bool ok;
    std::wstring path;
};

TEST(DlgFileSave, SavedFilesGetTheFiltersExtension)
{
    const SaveCase cases[] = {
        {L"Text files|*.txt|All files|*.*|", L"/tmp/report", true, L"/tmp/report.txt"},
        {L"Text files|*.txt|", L"/tmp/report.", true, L"/tmp/report.txt"},
        {L"Text files|*.txt|", L"/tmp/report.TXT", true, L"/tmp/report.TXT"},
        {L"Text files|*.TXT|", L"/tmp/report.TXT", true, L"/tmp/report.TXT.TXT"},
        {L"All files|*.*|", L"/tmp/report", true, L"/tmp/report"},
        {L"Text files|*.txt|", std::nullopt, false, L""},
    };
    for (const SaveCase& c : cases) {
        DlgFileSave record;
        gt::answerNextFileDialog([&](const gt::FileDialogRequest& request) {
            EXPECT_EQ(request.kind, gt::FileDialogRequest::Save);
            EXPECT_EQ(request.flags, record.toFlags());
            return c.chosen;
        });
        UniString path(L"old");
        EXPECT_EQ(record.doModalSave(c.filter, path, L""), c.ok) << c.filter;
        EXPECT_EQ(path.wstr(), c.path) << c.filter;
    }
    DlgFileSave record;
    gt::answerNextFileDialog([](const gt::FileDialogRequest&) { return std::wstring(L"/tmp/x"); });
    UniString path;
    EXPECT_TRUE(record.doModalSave(L"Text files|*.txt|All files|*.*|", path, L""));
    UniString extension;
    EXPECT_TRUE(record.getFilterExtension(1, extension));
    EXPECT_EQ(extension.wstr(), L"*");
    EXPECT_TRUE(record.getFilterExtension(0, extension));
    EXPECT_EQ(extension.wstr(), L"txt");
    EXPECT_FALSE(record.getFilterExtension(2, extension));
    EXPECT_FALSE(record.getFilterExtension(-1, extension));

    // the open dialog appends nothing
    DlgFileSave opener;
    opener.initForOpen();
    gt::answerNextFileDialog([](const gt::FileDialogRequest& request) {
        EXPECT_EQ(request.kind, gt::FileDialogRequest::Open);
        return std::wstring(L"/tmp/data");
    });
    EXPECT_TRUE(opener.doModal(L"Text files|*.txt|", path, L""));
    EXPECT_EQ(path.wstr(), L"/tmp/data");
}

TEST(DlgSelectFolderSH, StartFolderAndCancel)
{
    DlgSelectFolderSH folder;
    std::wstring seen = L"unset";
    gt::answerNextFileDialog([&](const gt::FileDialogRequest& request) {
        seen = request.initialDirectory;
        return std::wstring(L"/tmp");
    });
    UniString path;
    EXPECT_TRUE(folder.open(path, nullptr));
    EXPECT_EQ(path.wstr(), L"/tmp");
    EXPECT_EQ(seen, L"");  // no start folder: the default location

    folder.startFolder = L"/var";
    gt::answerNextFileDialog([&](const gt::FileDialogRequest& request) {
        seen = request.initialDirectory;
        return std::nullopt;
    });
    EXPECT_FALSE(folder.open(path, nullptr));
    EXPECT_EQ(path.wstr(), L"");
    EXPECT_EQ(seen, L"/var");
}

} // namespace
