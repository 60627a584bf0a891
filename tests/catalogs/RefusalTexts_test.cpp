// The holder's words for refusals, from their records: every reason in German, users and
// groups by name with their number, the path shown whole and escaped, a missing reader library
// on its own line with what to do.
#include "catalogs/RefusalTexts.h"

#include "catalogs/ManageLanguage.h"
#include "platform/TextConv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <pwd.h>

namespace {

using platform::RefusalKind;
using platform::RefusedContent;

class RefusalTexts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
};

platform::Refusal refusal(const std::string& path, RefusalKind kind, long long id = -1,
                          RefusedContent lost = RefusedContent::settings, const std::string& folder = {})
{
    return platform::Refusal{path, folder, {kind, id, {}}, lost, {}, {}};
}

// "nobody (65534)" where the user database has that user; root otherwise.
std::pair<long long, std::wstring> namedUser()
{
    if (const passwd* nobody = ::getpwnam("nobody"))
        return {nobody->pw_uid, L"nobody (" + std::to_wstring(nobody->pw_uid) + L")"};
    return {0, L"root (0)"};
}

std::string narrow(const std::wstring& text)
{
    return platform::wideToUtf8(text);
}

} // namespace

// Every kind of reason reaches the German box in German (none in the words the trace keeps),
// with what to do.
TEST_F(RefusalTexts, EveryReasonIsToldInGerman)
{
    for (int k = static_cast<int>(RefusalKind::none) + 1; k < static_cast<int>(RefusalKind::other); ++k) {
        const platform::Refusal r = refusal("/home/h/.config/Palvorin", static_cast<RefusalKind>(k), 1004);
        const std::wstring text = refusalReasonText(r);
        const std::string words = platform::reasonWords(r.reason);
        EXPECT_EQ(text.rfind(L"Grund: ", 0), 0u) << words << ": " << narrow(text);
        EXPECT_EQ(text.find(platform::utf8ToWide(words)), std::wstring::npos) << words << ": " << narrow(text);
        // Every remedy is one the holder can carry out: none takes over another user's item.
        EXPECT_EQ(text.find(L"chown"), std::wstring::npos) << words << ": " << narrow(text);
    }
}

// What stands where a folder or file should is removed for the program to make anew only where
// the program makes it: never a reader's library, the loader's configuration or a folder of
// libraries.
TEST_F(RefusalTexts, OnlyTheProgramsOwnItemsAreMadeAnew)
{
    const std::wstring anew = L"das Programm legt ihn neu an";
    const struct {
        RefusedContent lost;
        bool madeAnew;
    } rows[] = {
        {RefusedContent::settings, true},
        {RefusedContent::readerConfiguration, true},
        {RefusedContent::loaderConfiguration, false},
        {RefusedContent::libraryFolder, false},
        {RefusedContent::readerLibrary, false},
        {RefusedContent::traceConfiguration, false},
    };
    for (const auto& row : rows)
        for (const RefusalKind kind : {RefusalKind::notFolder, RefusalKind::notRegularFile}) {
            const std::wstring text = refusalReasonText(refusal("/etc/ld.so.conf.d", kind, -1, row.lost));
            EXPECT_EQ(text.find(anew) != std::wstring::npos, row.madeAnew)
                << static_cast<int>(row.lost) << ": " << narrow(text);
            EXPECT_EQ(text.rfind(L"Grund: An dieser Stelle steht kein gew\u00f6hnlicher Ordner", 0), 0u) << narrow(text);
        }
    // In the box, a folder on the way to both is not promised anew.
    const std::wstring box =
        refusalsText({refusal("/srv/x/settings", RefusalKind::notFolder, -1, RefusedContent::settings, "/srv/x"),
                      refusal("/srv/x/lib.so", RefusalKind::notFolder, -1, RefusedContent::readerLibrary, "/srv/x")});
    EXPECT_EQ(box.find(anew), std::wstring::npos) << narrow(box);
    EXPECT_NE(box.find(L"oder bitten Sie einen Administrator darum"), std::wstring::npos) << narrow(box);
}

// The user or group of a reason by name and number; the command keeps the number and names the
// refused folder (on the way, when it was that) as one shell word.
TEST_F(RefusalTexts, UsersAndGroupsAreNamedAndTheCommandNamesWhatWasRefused)
{
    const auto [uid, user] = namedUser();
    const std::string path = "/home/h/.config/Palvorin";
    struct Case {
        platform::Refusal refusal;
        std::vector<std::wstring> parts;
    };
    const Case cases[] = {
        {refusal(path, RefusalKind::ownedByUser, uid),
         {L"Grund: Nicht Sie sind Eigent\u00fcmer, sondern der Benutzer " + user + L".",
          L"Abhilfe: Kopieren Sie den Ordner bzw. die Datei in einen Ordner, der Ihnen geh\u00f6rt, und verwenden Sie "
          L"die Kopie (Verschieben gen\u00fcgt nicht: Der Eigent\u00fcmer bliebe derselbe)"}},
        {refusal(path, RefusalKind::aclUser, uid),
         {L"erlaubt dem Benutzer " + user + L", hineinzuschreiben",
          L"setfacl -x u:" + std::to_wstring(uid) + L" \"/home/h/.config/Palvorin\""}},
        {refusal(path, RefusalKind::aclGroup, 0), {L"der Gruppe root (0),", L"setfacl -x g:0 \""}},
        {refusal(path, RefusalKind::writableByGroup, 0), {L"Seine Gruppe root (0) darf hineinschreiben"}},
        {refusal(path, RefusalKind::aclUnreadable),
         {L"Seine Zugriffsliste (ACL) l\u00e4sst sich nicht lesen", L"setfacl -b \"/home/h/.config/Palvorin\""}},
        {refusal(path + "/trace.ini", RefusalKind::writableByOthers, -1, RefusedContent::traceConfiguration, path),
         {L"chmod go-w \"/home/h/.config/Palvorin\""}},
        {refusal(path, RefusalKind::ownedByUser, 3999999), {L"sondern der Benutzer 3999999."}},
        {refusal(path, RefusalKind::symbolicLinkOfUserInStickyFolder, uid),
         {L"symbolische Verkn\u00fcpfung, die nicht Ihnen geh\u00f6rt, sondern dem Benutzer " + user +
          L", in einem gemeinsamen Ordner (mit Sticky-Bit, wie /tmp)"}},
    };
    for (const Case& c : cases) {
        const std::wstring text = refusalReasonText(c.refusal);
        for (const std::wstring& part : c.parts)
            EXPECT_NE(text.find(part), std::wstring::npos) << narrow(part) << "\nin\n" << narrow(text);
    }
}

// The whole text: a folder whose name ends in words of a reason is shown whole, with the
// library it lay on the way to; a character that shows nothing is escaped; a reader library
// that is gone is on its own line, "nicht gefunden", with what to do; each refused item once.
TEST_F(RefusalTexts, TheBoxShowsEachPathWholeAndTheMissingLibrariesApart)
{
    const std::string odd = "/srv/Treiber writable by others";
    const std::vector<platform::Refusal> refusals = {
        refusal(odd + "/libct.so", RefusalKind::writableByOthers, -1, RefusedContent::readerLibrary, odd),
        refusal("/home/h/.local/share/Kon\u200bfig", RefusalKind::writableByOthers, -1, RefusedContent::settings),
        refusal("/home/h/.local/share/Kon\u200bfig", RefusalKind::writableByOthers, -1, RefusedContent::columnWidths),
        refusal("/opt/leser/libctapi.so", RefusalKind::libraryNotFound, -1, RefusedContent::readerLibrary),
    };
    const std::wstring text = refusalsText(refusals);
    const std::wstring expected =
        L"Diese Ordner und Dateien verwendet das Programm nicht:\n\n"
        L"/srv/Treiber writable by others\n"
        L"Dieser Ordner liegt auf dem Weg zu:\n"
        L"/srv/Treiber writable by others/libct.so\n"
        L"Grund: Andere Benutzer d\u00fcrfen hineinschreiben.\n"
        L"Abhilfe: Nehmen Sie Gruppe und anderen das Schreibrecht, z. B. mit:\n"
        L"chmod go-w \"/srv/Treiber writable by others\"\n"
        L"Bis dahin nicht geladen: der Kartenleser mit dieser Bibliothek.\n\n"
        L"$'/home/h/.local/share/Kon\\u200bfig'\n"
        L"Grund: Andere Benutzer d\u00fcrfen hineinschreiben.\n"
        L"Abhilfe: Nehmen Sie Gruppe und anderen das Schreibrecht, z. B. mit:\n"
        L"chmod go-w $'/home/h/.local/share/Kon\\u200bfig'\n"
        L"Bis dahin nicht gelesen und nicht gespeichert: die Sprache des Programms.\n"
        L"Bis dahin nicht gelesen und nicht gespeichert: die Spaltenbreiten der Listen.\n\n"
        L"Diese Bibliotheken von Kartenlesern wurden nicht gefunden:\n\n"
        L"/opt/leser/libctapi.so\n"
        L"Abhilfe: Installieren Sie die Software des Kartenlesers erneut, oder l\u00f6schen Sie den Kartenleser auf "
        L"der Seite \u201eKartenleseger\u00e4te\u201c.\n"
        L"Bis dahin nicht geladen: der Kartenleser mit dieser Bibliothek.";
    EXPECT_EQ(text, expected) << narrow(text);

    // The commands the box keeps on one line each: the folder's, once.
    EXPECT_EQ(refusalCommands(refusals), (std::vector<std::wstring>{L"chmod go-w \"/srv/Treiber writable by others\"",
                                                                    L"chmod go-w $'/home/h/.local/share/Kon\\u200bfig'"}));

    // Only a library that is gone: no word of what the program does not use.
    const std::wstring gone = refusalsText({refusals.back()});
    EXPECT_EQ(gone.rfind(L"Diese Bibliotheken von Kartenlesern wurden nicht gefunden:", 0), 0u) << narrow(gone);
    EXPECT_EQ(gone.find(L"verwendet das Programm nicht"), std::wstring::npos) << narrow(gone);
}

// A reader library refused for what the loader would open for one of its dependencies: the box
// names the dependency (and the library that needs it, where that is another), below the library
// it lay on the way to, or below the library itself where no folder was refused; a relative
// dependency says why in words of its own.
TEST_F(RefusalTexts, ADependencyRefusalNamesTheDependencyAndTheLibraryThatNeedsIt)
{
    platform::Refusal onTheWay = refusal("/opt/leser/libleser.so", RefusalKind::writableByOthers, -1,
                                         RefusedContent::readerLibrary, "/srv/fremd");
    onTheWay.dependency = "/opt/leser/libhilfe.so";
    onTheWay.neededBy = "/opt/leser/libleser.so";
    platform::Refusal relative =
        refusal("/opt/zweiter/libct.so", RefusalKind::libraryRelativeDependency, -1, RefusedContent::readerLibrary);
    relative.dependency = "deps/libhilfe.so";
    relative.neededBy = "/opt/zweiter/libmitte.so";
    const std::wstring text = refusalsText({onTheWay, relative});
    const std::wstring expected =
        L"Diese Ordner und Dateien verwendet das Programm nicht:\n\n"
        L"/srv/fremd\n"
        L"Dieser Ordner liegt auf dem Weg zu:\n"
        L"/opt/leser/libleser.so\n"
        L"\u00fcber ihre Abh\u00e4ngigkeit /opt/leser/libhilfe.so\n"
        L"Grund: Andere Benutzer d\u00fcrfen hineinschreiben.\n"
        L"Abhilfe: Nehmen Sie Gruppe und anderen das Schreibrecht, z. B. mit:\n"
        L"chmod go-w \"/srv/fremd\"\n"
        L"Bis dahin nicht geladen: der Kartenleser mit dieser Bibliothek.\n\n"
        L"/opt/zweiter/libct.so\n"
        L"\u00fcber die Bibliothek deps/libhilfe.so, die /opt/zweiter/libmitte.so braucht\n"
        L"Grund: Die ben\u00f6tigte Bibliothek ist mit einem relativen Pfad angegeben; der Lader sucht sie also im "
        L"jeweiligen Arbeitsordner, und das Programm kann nicht pr\u00fcfen, was dort liegt.\n"
        L"Bis dahin nicht geladen: der Kartenleser mit dieser Bibliothek.";
    EXPECT_EQ(text, expected) << narrow(text);
    EXPECT_EQ(platform::refusalTraceLine(relative),
              "/opt/zweiter/libct.so refused (a relative path for a dependency, dependency deps/libhilfe.so of "
              "/opt/zweiter/libmitte.so)");
}

// Characters that take room and show nothing (the Hangul fillers, the blank Braille pattern) are
// escaped in the box as in the trace: in the path shown and in the command.
TEST_F(RefusalTexts, BlankLookingCharactersAreEscapedInTheBox)
{
    const struct {
        const char* character;
        const wchar_t* escaped;
    } rows[] = {
        {"\u115f", L"\\u115f"}, {"\u1160", L"\\u1160"}, {"\u3164", L"\\u3164"},
        {"\uffa0", L"\\uffa0"}, {"\u2800", L"\\u2800"},
    };
    for (const auto& row : rows) {
        const std::string path = std::string("/home/h/Ordner") + row.character + "Name";
        const std::wstring text = refusalsText({refusal(path, RefusalKind::writableByOthers)});
        const std::wstring shown = L"$'/home/h/Ordner" + std::wstring(row.escaped) + L"Name'";
        EXPECT_NE(text.find(L"\n" + shown + L"\n"), std::wstring::npos) << narrow(text);
        EXPECT_NE(text.find(L"chmod go-w " + shown), std::wstring::npos) << narrow(text);
        EXPECT_EQ(text.find(platform::utf8ToWide(row.character)), std::wstring::npos) << narrow(text);
    }
}

// A link is told by the case that refused it, each with what the holder can do: one in a folder
// others can write without the sticky bit, whoever owns it, another user's in a sticky folder,
// and the holder's own in a sticky folder, where any of them may have moved it in. A sticky
// folder others can write, or a path the loader would open that is missing in one, is never to
// be changed: no command for it, and what to do is the place or the driver. The remedy for
// another user's item is a copy (a moved file keeps its owner), in words that fit a file and a
// folder alike. In German and in English.
TEST_F(RefusalTexts, LinksSharedFoldersAndOthersItemsAreToldWithARemedyTheHolderCanCarryOut)
{
    const auto [uid, user] = namedUser();
    platform::Refusal missing = refusal("/opt/anbieter/libctanbieter.so", RefusalKind::missingWhereOthersCanMake, -1,
                                        RefusedContent::readerLibrary, "/tmp/build-7f3a/lib");
    const platform::Refusal sticky = refusal("/tmp/libct.so", RefusalKind::stickySharedFolder, -1,
                                             RefusedContent::readerLibrary, "/tmp");
    const platform::Refusal shared = refusal("/srv/team/sub/Bericht.txt", RefusalKind::symbolicLinkInSharedFolder, -1,
                                             RefusedContent::settings, "/srv/team/sub");
    const platform::Refusal hers = refusal("/tmp/leser/libct.so", RefusalKind::symbolicLinkOfUserInStickyFolder, uid,
                                           RefusedContent::readerLibrary, "/tmp/leser");
    const platform::Refusal movedIn = refusal("/tmp/treiber/libct.so", RefusalKind::symbolicLinkMovedIntoStickyFolder,
                                              -1, RefusedContent::readerLibrary, "/tmp/treiber");
    const platform::Refusal owner = refusal("/srv/fremd/libct.so", RefusalKind::ownedByUser, uid,
                                            RefusedContent::readerLibrary);
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "German");
        ManageLanguage::getInstance()->initMsgMaps(english ? LANGUAGE_CATALOG_ENGLISH : LANGUAGE_CATALOG_GERMAN);
        const std::wstring box = refusalsText({missing, sticky, shared, hers, movedIn, owner});
        const std::wstring expected =
            english
                ? L"The program does not use these folders and files:\n\n"
                  L"/tmp/build-7f3a/lib\n"
                  L"Here the loader looks for libraries for:\n"
                  L"/opt/anbieter/libctanbieter.so\n"
                  L"Reason: this path does not exist, and other users may create it, since it lies in a shared "
                  L"folder (with the sticky bit, like /tmp); the loader would then load whatever they put there.\n"
                  L"What to do: install a version of the driver that does not name this path (ask its maker for "
                  L"one), or have an administrator create the missing folder so that it belongs to root.\n"
                  L"Until then not loaded: the card reader with this library.\n\n"
                  L"/tmp\n"
                  L"This folder lies on the way to:\n"
                  L"/tmp/libct.so\n"
                  L"Reason: it is a shared folder (with the sticky bit, like /tmp) in which other users may create "
                  L"entries.\n"
                  L"What to do: use a folder instead that only you or root may write to, and put there what the "
                  L"program looks for here (for example a copy of the library); if a driver names this folder, ask "
                  L"its maker for a version without it.\n"
                  L"Until then not loaded: the card reader with this library.\n\n"
                  L"/srv/team/sub\n"
                  L"Reason: it is a symbolic link in a folder that other users may write to and where no sticky bit "
                  L"protects your entries from them: whoever owns the link, any of them can put another one in its "
                  L"place at any time.\n"
                  L"What to do: name its target (the folder or file itself) instead of the link.\n"
                  L"Until then not read and not saved: the program's language.\n\n"
                  L"/tmp/leser\n"
                  L"This folder lies on the way to:\n"
                  L"/tmp/leser/libct.so\n"
                  L"Reason: it is a symbolic link that does not belong to you but to the user " + user +
                  L", in a shared folder (with the sticky bit, like /tmp): that user can replace it by one leading "
                  L"elsewhere at any time.\n"
                  L"What to do: name its target (the folder or file itself) instead of the link, once you have "
                  L"checked that it is the right one.\n"
                  L"Until then not loaded: the card reader with this library.\n\n"
                  L"/tmp/treiber\n"
                  L"This folder lies on the way to:\n"
                  L"/tmp/treiber/libct.so\n"
                  L"Reason: it is a symbolic link in a shared folder (with the sticky bit, like /tmp). The sticky "
                  L"bit keeps other users from removing or replacing entries that are not theirs, but not from "
                  L"moving a link in: any of them may have moved this one here from a folder they may write to, even "
                  L"if it is yours or root's, so it need not lead where you think.\n"
                  L"What to do: name its target (the folder or file itself) instead of the link, once you have "
                  L"checked that it is the right one.\n"
                  L"Until then not loaded: the card reader with this library.\n\n"
                  L"/srv/fremd/libct.so\n"
                  L"Reason: it does not belong to you but to user " + user + L".\n"
                  L"What to do: copy it into a folder of your own and use the copy (moving it is not enough: it "
                  L"would still belong to that user), or ask that user or an administrator to hand it over to you.\n"
                  L"Until then not loaded: the card reader with this library."
                : L"Diese Ordner und Dateien verwendet das Programm nicht:\n\n"
                  L"/tmp/build-7f3a/lib\n"
                  L"Hier sucht der Lader Bibliotheken f\u00fcr:\n"
                  L"/opt/anbieter/libctanbieter.so\n"
                  L"Grund: Diesen Pfad gibt es nicht, und andere Benutzer d\u00fcrfen ihn anlegen, denn er liegt in "
                  L"einem gemeinsamen Ordner (mit Sticky-Bit, wie /tmp); der Lader w\u00fcrde dann laden, was sie dort "
                  L"ablegen.\n"
                  L"Abhilfe: Installieren Sie eine Fassung des Treibers, die diesen Pfad nicht nennt (fragen Sie den "
                  L"Hersteller danach), oder lassen Sie einen Administrator den fehlenden Ordner anlegen, sodass er "
                  L"root geh\u00f6rt.\n"
                  L"Bis dahin nicht geladen: der Kartenleser mit dieser Bibliothek.\n\n"
                  L"/tmp\n"
                  L"Dieser Ordner liegt auf dem Weg zu:\n"
                  L"/tmp/libct.so\n"
                  L"Grund: Es ist ein gemeinsamer Ordner (mit Sticky-Bit, wie /tmp), in dem andere Benutzer "
                  L"Eintr\u00e4ge anlegen d\u00fcrfen.\n"
                  L"Abhilfe: Verwenden Sie statt dieses Ordners einen, in den nur Sie oder root schreiben d\u00fcrfen, "
                  L"und legen Sie dorthin, was das Programm hier sucht (etwa eine Kopie der Bibliothek); nennt ein "
                  L"Treiber diesen Ordner, fragen Sie den Hersteller nach einer Fassung ohne ihn.\n"
                  L"Bis dahin nicht geladen: der Kartenleser mit dieser Bibliothek.\n\n"
                  L"/srv/team/sub\n"
                  L"Grund: Es ist eine symbolische Verkn\u00fcpfung in einem Ordner, in den andere Benutzer schreiben "
                  L"d\u00fcrfen und in dem kein Sticky-Bit Ihre Eintr\u00e4ge vor ihnen sch\u00fctzt: Wem die "
                  L"Verkn\u00fcpfung auch geh\u00f6rt, jeder von ihnen kann jederzeit eine andere an ihre Stelle setzen.\n"
                  L"Abhilfe: Geben Sie statt der Verkn\u00fcpfung ihr Ziel an (den Ordner bzw. die Datei selbst).\n"
                  L"Bis dahin nicht gelesen und nicht gespeichert: die Sprache des Programms.\n\n"
                  L"/tmp/leser\n"
                  L"Dieser Ordner liegt auf dem Weg zu:\n"
                  L"/tmp/leser/libct.so\n"
                  L"Grund: Es ist eine symbolische Verkn\u00fcpfung, die nicht Ihnen geh\u00f6rt, sondern dem Benutzer " +
                  user +
                  L", in einem gemeinsamen Ordner (mit Sticky-Bit, wie /tmp): Er kann sie jederzeit durch eine mit "
                  L"anderem Ziel ersetzen.\n"
                  L"Abhilfe: Geben Sie statt der Verkn\u00fcpfung ihr Ziel an (den Ordner bzw. die Datei selbst), "
                  L"nachdem Sie gepr\u00fcft haben, dass es das richtige ist.\n"
                  L"Bis dahin nicht geladen: der Kartenleser mit dieser Bibliothek.\n\n"
                  L"/tmp/treiber\n"
                  L"Dieser Ordner liegt auf dem Weg zu:\n"
                  L"/tmp/treiber/libct.so\n"
                  L"Grund: Es ist eine symbolische Verkn\u00fcpfung in einem gemeinsamen Ordner (mit Sticky-Bit, wie "
                  L"/tmp). Das Sticky-Bit hindert andere Benutzer daran, Eintr\u00e4ge zu entfernen oder zu ersetzen, "
                  L"die ihnen nicht geh\u00f6ren, aber nicht daran, eine Verkn\u00fcpfung hineinzuverschieben: Jeder "
                  L"von ihnen kann diese aus einem Ordner, in den er schreiben darf, hierher verschoben haben, auch "
                  L"wenn sie Ihnen oder root geh\u00f6rt; sie muss also nicht dorthin f\u00fchren, wohin Sie meinen.\n"
                  L"Abhilfe: Geben Sie statt der Verkn\u00fcpfung ihr Ziel an (den Ordner bzw. die Datei selbst), "
                  L"nachdem Sie gepr\u00fcft haben, dass es das richtige ist.\n"
                  L"Bis dahin nicht geladen: der Kartenleser mit dieser Bibliothek.\n\n"
                  L"/srv/fremd/libct.so\n"
                  L"Grund: Nicht Sie sind Eigent\u00fcmer, sondern der Benutzer " + user + L".\n"
                  L"Abhilfe: Kopieren Sie den Ordner bzw. die Datei in einen Ordner, der Ihnen geh\u00f6rt, und "
                  L"verwenden Sie die Kopie (Verschieben gen\u00fcgt nicht: Der Eigent\u00fcmer bliebe derselbe), oder "
                  L"bitten Sie diesen Benutzer oder einen Administrator, Ihnen den Eintrag zu \u00fcbergeben.\n"
                  L"Bis dahin nicht geladen: der Kartenleser mit dieser Bibliothek.";
        EXPECT_EQ(box, expected) << narrow(box);
        // Nothing to paste that would change a shared folder.
        EXPECT_TRUE(refusalCommands({missing, sticky, shared, hers, movedIn, owner}).empty());
    }
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    // Whatever lets others write a sticky folder, its remedy never changes it.
    for (const RefusalKind kind : {RefusalKind::stickySharedFolder, RefusalKind::missingWhereOthersCanMake}) {
        const std::wstring text = refusalReasonText(refusal("/tmp", kind, -1, RefusedContent::libraryFolder));
        for (const wchar_t* change : {L"chmod", L"setfacl", L"chown", L"Schreibrecht"})
            EXPECT_EQ(text.find(change), std::wstring::npos) << narrow(text);
    }
}

// The notes of drivers' calls while their folder is refused, kept elsewhere: the box says where,
// whether they outlive the session, and each place passed over on the way there (another user's
// by that user), as part of the notes folder's entry, with no remedy for a folder the holder
// never chose (no copy, no command). A record without a place keeps the words without one. In
// German and in English.
TEST_F(RefusalTexts, NotesKeptElsewhereSayWhereAndWhichFoldersWerePassedOver)
{
    const auto [uid, user] = namedUser();
    const std::string notes = "/home/h/.local/state/Palvorin";
    const auto kept = [&](RefusedContent lost, const std::string& where, std::vector<platform::PassedOver> passed) {
        platform::Refusal r = refusal(notes, RefusalKind::writableByOthers, -1, lost);
        r.keptIn = where;
        r.passedOver = std::move(passed);
        return r;
    };
    const platform::PassedOver theirs{"/tmp/palvorin-1000", {RefusalKind::ownedByUser, uid, {}}};
    const platform::PassedOver notAFolder{"/run/user/1000/palvorin", {RefusalKind::notFolder, -1, {}}};
    const platform::Refusal lasting =
        kept(RefusedContent::driverNotesKept, "/home/h/.local/share/Palvorin/tmp", {notAFolder, theirs});
    const std::wstring intro = L"Diese Ordner und Dateien verwendet das Programm nicht:\n\n"
                               L"/home/h/.local/state/Palvorin\n"
                               L"Grund: Andere Benutzer d\u00fcrfen hineinschreiben.\n"
                               L"Abhilfe: Nehmen Sie Gruppe und anderen das Schreibrecht, z. B. mit:\n"
                               L"chmod go-w \"/home/h/.local/state/Palvorin\"\n";
    EXPECT_EQ(refusalsText({lasting}),
              intro + L"Bis dahin vermerkt das Programm in /home/h/.local/share/Palvorin/tmp, welcher Treiber eines "
                      L"Kartenlesers das Programm beendet; diese Vermerke bleiben auch nach einer Abmeldung und einem "
                      L"Neustart des Rechners erhalten.\n"
                      L"Dabei hat es /run/user/1000/palvorin \u00fcbergangen: Dieser Ordner besteht die Pr\u00fcfungen "
                      L"des Programms nicht.\n"
                      L"Dabei hat es /tmp/palvorin-1000 \u00fcbergangen: Diesen Ordner hat der Benutzer " +
                      user + L" zuerst angelegt, er geh\u00f6rt ihm. Daran m\u00fcssen Sie nichts \u00e4ndern.")
        << narrow(refusalsText({lasting}));
    EXPECT_EQ(refusalCommands({lasting}), std::vector<std::wstring>{L"chmod go-w \"/home/h/.local/state/Palvorin\""});

    struct Row {
        const char* what;
        platform::Refusal refusal;
        std::vector<std::wstring> german;
        std::vector<std::wstring> english;
    };
    const Row rows[] = {
        {"for a while, in the runtime folder",
         kept(RefusedContent::driverNotesForAWhile, "/run/user/1000/palvorin", {}),
         {L"nur vor\u00fcbergehend (in /run/user/1000/palvorin), welcher Treiber", L"Nach einer Abmeldung"},
         {L"only for a while (in /run/user/1000/palvorin) which card reader driver", L"after you log out"}},
        {"for a while, another user's runtime place passed over",
         kept(RefusedContent::driverNotesForAWhile, "/tmp/palvorin-1000", {{"/run/user/1000/palvorin", theirs.reason}}),
         {L"(in /tmp/palvorin-1000)", L"Dabei hat es /run/user/1000/palvorin \u00fcbergangen: Diesen Ordner hat der "
                                      L"Benutzer " + user},
         {L"(in /tmp/palvorin-1000)", L"On the way there it passed over /run/user/1000/palvorin: user " + user +
                                          L" made that folder first, and it belongs to that user. You need not change "
                                          L"anything about it."}},
        {"kept, another user's place passed over", kept(RefusedContent::driverNotesKept,
                                                        "/home/h/.local/share/Palvorin/tmp", {theirs}),
         {L"in /home/h/.local/share/Palvorin/tmp, welcher", L"bleiben auch nach einer Abmeldung"},
         {L"Until then the program notes in /home/h/.local/share/Palvorin/tmp which card reader driver ends the program; "
          L"these notes are kept when you log out and when the computer restarts.",
          L"On the way there it passed over /tmp/palvorin-1000: user " + user}},
        {"a record without a place", refusal(notes, RefusalKind::writableByOthers, -1, RefusedContent::driverNotesForAWhile),
         {L"Bis dahin vermerkt das Programm nur vor\u00fcbergehend, welcher Treiber"},
         {L"Until then the program notes only for a while which card reader driver"}},
    };
    for (const bool english : {false, true}) {
        ManageLanguage::getInstance()->initMsgMaps(english ? LANGUAGE_CATALOG_ENGLISH : LANGUAGE_CATALOG_GERMAN);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (english ? ", English" : ", German"));
            const std::wstring box = refusalsText({row.refusal});
            for (const std::wstring& part : english ? row.english : row.german)
                EXPECT_NE(box.find(part), std::wstring::npos) << narrow(part) << "\nin\n" << narrow(box);
            // Nothing to copy, hand over or change for a place passed over.
            for (const wchar_t* remedy : {L"Kopieren", L"copy it", L"\u00fcbergeben", L"hand it over", L"chmod go-w \"/tmp",
                                          L"chmod go-w \"/run"})
                EXPECT_EQ(box.find(remedy), std::wstring::npos) << narrow(box);
        }
    }
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
}

// The words say what was done, in German and in English. A link at the name of one of the
// program's own files (the holder's own, in her own folder) is refused because the program opens
// its own files through no link, not because another user could have set it. A temporary
// folder another user made first, passed over for a later place, is told once, in an entry of
// its own with the place taken and nothing to mend (no copy, no hand-over), also where the notes
// kept in the same place name it as passed over; without an entry of its own, the notes' entry
// names it. A link at a save's name that the save did not follow is told as replaced by the
// saved file, the file it led to unchanged, or as kept by the sticky bit, nothing saved.
TEST_F(RefusalTexts, TheWordsSayWhatWasDone)
{
    const auto [uid, user] = namedUser();
    const std::string temporary = "/tmp/palvorin-1000";
    const std::string data = "/home/h/.local/share/Palvorin/tmp";
    platform::Refusal passed = refusal(temporary, RefusalKind::ownedByUser, uid, RefusedContent::temporaryFiles);
    passed.keptIn = data;
    platform::Refusal notes = refusal("/home/h/.local/state/Palvorin", RefusalKind::writableByOthers, -1,
                                      RefusedContent::driverNotesKept);
    notes.keptIn = data;
    notes.passedOver = {{temporary, passed.reason}};
    const platform::Refusal link = refusal("/home/h/.config/Palvorin/cardreader.ini", RefusalKind::symbolicLink, -1,
                                           RefusedContent::readerConfiguration);
    struct Row {
        const char* what;
        std::wstring (*text)(const std::vector<platform::Refusal>&);
        std::vector<platform::Refusal> refusals;
        std::vector<std::wstring> german, english;  // each part exactly once
        std::vector<std::wstring> never;             // in either language
    };
    const auto box = [](const std::vector<platform::Refusal>& r) { return refusalsText(r); };
    const auto replaced = [](const std::vector<platform::Refusal>&) {
        return linkAtSaveNameText("/tmp/Bericht.txt", "/home/h/Dokumente/Bericht.txt", true) + L"\n" +
               linkAtSaveNameText("/tmp/x", "", true);
    };
    const auto kept = [](const std::vector<platform::Refusal>&) {
        return linkAtSaveNameText("/tmp/Protokoll.txt", "/home/h/Dokumente/Bericht.txt", false);
    };
    const Row rows[] = {
        {"the holder's link at a file of the program's", box, {link},
         {L"Grund: Es ist eine symbolische Verkn\u00fcpfung. Seine eigenen Dateien und Ordner \u00f6ffnet das Programm "
          L"nie \u00fcber eine Verkn\u00fcpfung, auch nicht \u00fcber eine, die Ihnen geh\u00f6rt.\nAbhilfe: Ersetzen "
          L"Sie die Verkn\u00fcpfung durch den Ordner oder die Datei selbst."},
         {L"Reason: it is a symbolic link. The program never opens its own files and folders through a link, not even "
          L"through one of yours.\nWhat to do: replace the link by the folder or file itself."},
         {L"gesetzt haben", L"could have set"}},
        {"a temporary folder passed over, and the notes kept instead", box, {passed, notes},
         {platform::utf8ToWide(temporary),
          L"/tmp/palvorin-1000\nGrund: Diesen Ordner hat der Benutzer " + user +
              L" zuerst angelegt, er geh\u00f6rt ihm; deshalb hat das Programm ihn \u00fcbergangen. Daran m\u00fcssen "
              L"Sie nichts \u00e4ndern.\nSeine tempor\u00e4ren Dateien legt das Programm stattdessen in " +
              platform::utf8ToWide(data) + L" ab.",
          L"Bis dahin vermerkt das Programm in " + platform::utf8ToWide(data) + L", welcher Treiber"},
         {platform::utf8ToWide(temporary),
          L"/tmp/palvorin-1000\nReason: user " + user +
              L" made this folder first, and it belongs to that user, so the program passed it over. You need not "
              L"change anything about it.\nThe program keeps its temporary files in " + platform::utf8ToWide(data) +
              L" instead.",
          L"Until then the program notes in " + platform::utf8ToWide(data)},
         {L"Kopieren", L"copy it", L"\u00fcbergeben", L"hand it over", L"Bis dahin legt", L"Until then the program keeps "
                                                                                          L"no temporary"}},
        {"the notes kept instead alone", box, {notes},
         {L"Dabei hat es /tmp/palvorin-1000 \u00fcbergangen: Diesen Ordner hat der Benutzer " + user},
         {L"On the way there it passed over /tmp/palvorin-1000: user " + user},
         {L"Kopieren", L"copy it"}},
        {"a link at a save's name replaced", replaced, {},
         {L"/tmp/Bericht.txt\nUnter diesem Namen stand eine symbolische Verkn\u00fcpfung zu /home/h/Dokumente/Bericht.txt. "
          L"Die gespeicherte Datei hat die Verkn\u00fcpfung ersetzt; die Datei, zu der sie f\u00fchrte, ist "
          L"unver\u00e4ndert.\nBeim Speichern folgt das Programm keiner Verkn\u00fcpfung in einem Ordner, in den andere "
          L"Benutzer schreiben d\u00fcrfen: Jeder von ihnen kann eine Verkn\u00fcpfung unter diesem Namen dorthin gelegt "
          L"haben, auch eine, die Ihnen oder root geh\u00f6rt. Um in ihr Ziel zu speichern, w\u00e4hlen Sie dieses "
          L"selbst aus.\n/tmp/x\nUnter diesem Namen stand eine symbolische Verkn\u00fcpfung. Die gespeicherte"},
         {L"/tmp/Bericht.txt\nA symbolic link to /home/h/Dokumente/Bericht.txt stood at this name. The saved file has "
          L"replaced the link; the file it led to is unchanged.\nWhen saving, the program follows no link in a folder "
          L"that other users may write to: any of them may have put a link there under this name, even one that is "
          L"yours or root's. To save into its target, choose the target itself.\n/tmp/x\nA symbolic link stood at "
          L"this name. The saved"},
         {L"%s"}},
        {"a link at a save's name kept by the sticky bit", kept, {},
         {L"/tmp/Protokoll.txt\nUnter diesem Namen steht eine symbolische Verkn\u00fcpfung zu "
          L"/home/h/Dokumente/Bericht.txt in einem gemeinsamen Ordner (mit Sticky-Bit, wie /tmp), die das Programm "
          L"nicht ersetzen durfte: Dort darf eine Verkn\u00fcpfung nur ersetzen, wem sie oder der Ordner geh\u00f6rt. "
          L"Das Programm ist ihr nicht gefolgt; die Datei, zu der sie f\u00fchrt, ist unver\u00e4ndert.\nBeim Speichern"},
         {L"/tmp/Protokoll.txt\nA symbolic link to /home/h/Dokumente/Bericht.txt stands at this name in a shared folder "
          L"(with the sticky bit, like /tmp), and the program was not allowed to replace it: there only the owner of a "
          L"link or of the folder may replace it. The program did not follow it; the file it leads to is unchanged."
          L"\nWhen saving"},
         {L"%s"}},
    };
    for (const bool english : {false, true}) {
        ManageLanguage::getInstance()->initMsgMaps(english ? LANGUAGE_CATALOG_ENGLISH : LANGUAGE_CATALOG_GERMAN);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (english ? ", English" : ", German"));
            const std::wstring text = row.text(row.refusals);
            for (const std::wstring& part : english ? row.english : row.german) {
                const std::size_t at = text.find(part);
                EXPECT_NE(at, std::wstring::npos) << narrow(part) << "\nin\n" << narrow(text);
                if (at != std::wstring::npos) {
                    EXPECT_EQ(text.find(part, at + 1), std::wstring::npos) << "twice: " << narrow(part);
                }
            }
            for (const std::wstring& part : row.never)
                EXPECT_EQ(text.find(part), std::wstring::npos) << narrow(part) << "\nin\n" << narrow(text);
        }
    }
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
}
