// The main window over the real card service, pcsc-lite, the real pcscd and vpcd, with the
// simulated T-KARVO 2.0 card (CardOS 4.3) in the fixture's reader: the timer's background work
// lists the card's certificates on the pages, and a typed PIN change from the PIN page goes
// through, after which the card takes only the new PIN. No PIN shows in the card trace or the
// protocol. pcscd ended and started again (before the window and while it shows the card) gives
// the card back without a restart of the program.
#include "FixturePcscd.h"
#include "PcscdBridgeTest.h"
#include "ReaderWait.h"

#include "app/CardTestWorkerThread.h"
#include "app/PalvorinMfcGui.h"
#include "cardservice/CardTestLogicAccess.h"
#include "catalogs/ManageLanguage.h"
#include "platform/gui/AfxApp.h"
#include "platform/gui/GuiTest.h"
#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"
#include "support/CardTraceRecorder.h"
#include "support/EnvOverride.h"
#include "support/Host.h"
#include "support/ScratchDir.h"
#include "support/WindowChecks.h"
#include "support/cards/families/cardos/CardosTestCard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace gt = platform::gui::test;

namespace {

using guitest::windowText;

std::wstring flat(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t c : text)
        if (c != L'\r')
            out += c == L'\n' ? L' ' : c;
    return out;
}

// The real card service, with the recorder listening on every thread that calls into it.
class TracedService : public CardTestLogicAccess {
public:
    explicit TracedService(CardTraceRecorder* recorder) : recorder(recorder) {}
    void runCardTest() override
    {
        auto attached = recorder->attachThisThread();
        CardTestLogicAccess::runCardTest();
    }
    void runCardWork() override
    {
        auto attached = recorder->attachThisThread();
        CardTestLogicAccess::runCardWork();
    }
    int changePin(bool progress, int session, int reader, int index, bool reset, const SecretUniString& p1,
                  const SecretUniString& p2, int& retries) override
    {
        auto attached = recorder->attachThisThread();
        return CardTestLogicAccess::changePin(progress, session, reader, index, reset, p1, p2, retries);
    }

private:
    CardTraceRecorder* recorder;
};

class MainWindowThroughPcscd : public PcscdBridgeTest {
protected:
    bool loadCard() override
    {
        std::string why;
        return sim::processCard(simSlot)->load(cardosTestImage(CardosProfile::tkarvo20), why);
    }
    void SetUp() override
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
        PcscdBridgeTest::SetUp();
    }
    void TearDown() override
    {
        app.m_pMainWnd = nullptr;
        if (frame.GetSafeHwnd())
            frame.DestroyWindow();
        gui.reset();
        PcscdBridgeTest::TearDown();
    }

    // The next box is recorded and confirmed.
    void confirmBox()
    {
        gt::answerNextModal([this](HWND box) {
            for (HWND child : gt::childrenOf(box, true))
                boxTexts.push_back(flat(windowText(child)));
            ::EndDialog(box, IDOK);
        });
    }
    bool shown(const std::wstring& text) const
    {
        for (const std::wstring& t : boxTexts)
            if (t == text)
                return true;
        return false;
    }
    // Types the three PIN fields and runs the page's action.
    void changePin(const std::string& oldPin, const std::string& newPin)
    {
        CertSelectChangePinZAN& page = gui->getChangePin();
        page.setSecurePinPad(false);
        page.getPinEdit(0)->setText(UniString(oldPin.c_str()).wstr());
        page.getPinEdit(1)->setText(UniString(newPin.c_str()).wstr());
        page.getPinEdit(2)->setText(UniString(newPin.c_str()).wstr());
        ASSERT_TRUE(page.isActionReady());
        page.onPinAction();
    }

    // The pages' reader cards: the active card's reader, and whether the test card's signer
    // is among its signers.
    struct Shown {
        std::string reader;
        bool signer = false;
    };
    Shown shownCard()
    {
        Shown shown;
        const CTWReaderCardList& cards = gui->getReaderCards();
        if (cards.activeReader < 0 || cards.activeReader >= cards.cards.size())
            return shown;
        const CTWReaderCard* card = cards.cards.at(cards.activeReader);
        shown.reader = card->readerName.getAnsiString();
        for (int i = 0; i < card->signers.size(); ++i)
            shown.signer = shown.signer || card->signers.at(i)->keyInfo.cardId == 0x07000043;
        return shown;
    }
    // The timer's ticks until the condition holds on the pages (at most `seconds`).
    template <class Condition>
    bool tickUntil(Condition condition, int seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            gui->onTimer();
            gt::processEvents();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(75));
        }
        return false;
    }

    ScratchDir scratch;
    EnvOverride config{"XDG_CONFIG_HOME", scratch / "cfg"};
    // The column widths (lc.cfg) and reports go to a data folder of the test, not the user's.
    EnvOverride data{"XDG_DATA_HOME", scratch / "data"};
    CWinApp app;
    Host frame;
    std::unique_ptr<PalvorinMfcGui> gui;
    std::vector<std::wstring> boxTexts;
};

TEST_F(MainWindowThroughPcscd, BackgroundWorkListsTheCardAndATypedChangeGoesThrough)
{
    CardTraceRecorder trace;
    {
        PalvorinMfcGui writer;
        ObjList<HWSlotParam> readers;
        readers.addCopy(HWSlotParam(HWSlotParam::PC_SC, UniString(), 0));
        ASSERT_TRUE(writer.writeReaderConfig(readers));
    }
    ASSERT_TRUE(frame.open());
    app.m_pMainWnd = &frame;
    gui = std::make_unique<PalvorinMfcGui>();
    gui->setCardService(std::make_unique<TracedService>(&trace));
    gui->createWindows(&frame, UniString(L""));
    ASSERT_EQ(gui->defaultNeeded, 0);

    // The timer's ticks until the card's signers are on the pages.
    int signer = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (signer < 0 && std::chrono::steady_clock::now() < end) {
        gui->onTimer();
        gt::processEvents();
        const CTWReaderCardList& cards = gui->getReaderCards();
        if (cards.activeReader >= 0 && cards.activeReader < cards.cards.size()) {
            const CTWReaderCard* card = cards.cards.at(cards.activeReader);
            for (int i = 0; i < card->signers.size(); ++i)
                if (card->signers.at(i)->keyInfo.cardId == 0x07000043)
                    signer = i;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(75));
    }
    ASSERT_GE(signer, 0) << trace.allText();
    const CTWReaderCard* card = gui->getReaderCards().cards.at(gui->getReaderCards().activeReader);
    EXPECT_EQ(card->signers.size(), 3);
    EXPECT_EQ(gui->getCertSelection().getCertList().getUserList()->getRowCount(), 3);
    EXPECT_EQ(gui->getPinSelection().getCertList().getUserList()->getRowCount(), 3);
    gui->getPinSelection().getCertList().selectRow(signer, false);
    gui->getPinSelection().showCurrentCertStatus();
    ASSERT_EQ(gui->getPinSelection().getSelectedIndex(), signer);

    // The change stops the background work and goes through.
    confirmBox();
    changePin(cardosSignaturePin6, "111222");
    EXPECT_TRUE(shown(L"Die PIN wurde erfolgreich geändert.")) << trace.allText();
    EXPECT_FALSE(gui->getCardWorker().isRunning());

    // The card takes only the new PIN now: the old one is wrong, the new one changes it back.
    // Two boxes: the wrong PIN, and the tries left that the card's answer told (63 C2), though
    // its family reads no retry counter.
    boxTexts.clear();
    const int unanswered = gt::unansweredModals();
    confirmBox();
    confirmBox();
    changePin(cardosSignaturePin6, "123123");
    EXPECT_TRUE(shown(L"Falscher PIN!"));
    bool triesShown = false;
    for (const std::wstring& t : boxTexts)
        triesShown = triesShown || t.ends_with(L"Sie haben noch 2 Versuch(e).");
    EXPECT_TRUE(triesShown);
    EXPECT_EQ(gt::unansweredModals(), unanswered);
    boxTexts.clear();
    confirmBox();
    changePin("111222", cardosSignaturePin6);
    EXPECT_TRUE(shown(L"Die PIN wurde erfolgreich geändert."));
    EXPECT_EQ(gt::pendingModalAnswers(), 0u);

    for (const char* pin : {cardosSignaturePin6, "111222", "123123"}) {
        EXPECT_FALSE(trace.containsValue(pin)) << "a PIN of the run is in the trace";
        EXPECT_EQ(UniString(gui->getProtocolField()->getText()).getAnsiString().find(pin), std::string::npos);
        EXPECT_EQ(gui->protocolText.getAnsiString().find(pin), std::string::npos);
    }
    // The card run ends before the recorder it reports to: the main GUI object waits for it.
    gui->shutDown();
    gui.reset();
}

// pcscd is not there when the window starts, comes, and is restarted while the window shows the
// card: each time the card service gets a context from the new pcscd, and the reader and the
// card's signers are back on the pages without a restart of the program.
TEST_F(MainWindowThroughPcscd, RestartedPcscdGivesTheReaderAndTheCardBack)
{
    FixturePcscd daemon;
    ASSERT_TRUE(daemon.usable()) << daemon.error();
    CardTraceRecorder trace;
    {
        PalvorinMfcGui writer;
        ObjList<HWSlotParam> readers;
        readers.addCopy(HWSlotParam(HWSlotParam::PC_SC, UniString(), 0));
        ASSERT_TRUE(writer.writeReaderConfig(readers));
    }
    ASSERT_TRUE(daemon.stop()) << daemon.error();
    ASSERT_TRUE(frame.open());
    app.m_pMainWnd = &frame;
    gui = std::make_unique<PalvorinMfcGui>();
    // The card work ends before the recorder it reports to, also when an assertion ends the test.
    struct ShutDown {
        std::unique_ptr<PalvorinMfcGui>& gui;
        ~ShutDown()
        {
            // Closing leaves a card run going; the main GUI object waits for it when it goes.
            gui->shutDown();
            gui.reset();
        }
    } shutDown{gui};
    auto service = std::make_unique<TracedService>(&trace);
    TracedService* cards = service.get();
    gui->setCardService(std::move(service));
    gui->createWindows(&frame, UniString(L""));
    cards->getLogic()->setNoReaderWaitSlices(5);  // half a second between searches without a reader

    // No service: no reader, no card, and the card work keeps asking.
    EXPECT_FALSE(tickUntil([&] { return !shownCard().reader.empty(); }, 2));
    EXPECT_TRUE(trace.hasCode("CERR_E_PCSC_CREATE_HCONTEXT")) << trace.allText();

    ASSERT_TRUE(daemon.start()) << daemon.error();
    ASSERT_TRUE(tickUntil([&] { return shownCard().signer; }, 60)) << trace.allText();
    EXPECT_EQ(shownCard().reader, reader);

    // The restart while the card is shown: the pages lose it with the service, and get it back.
    const pid_t before = daemon.currentPid();
    ASSERT_TRUE(daemon.stop()) << daemon.error();
    ASSERT_TRUE(tickUntil([&] { return shownCard().reader.empty(); }, 30)) << trace.allText();
    EXPECT_TRUE(trace.hasMessage("service lost: context released, a new one at the next call")) << trace.allText();
    ASSERT_TRUE(daemon.start()) << daemon.error();
    EXPECT_NE(daemon.currentPid(), before);
    ASSERT_TRUE(tickUntil([&] { return shownCard().signer; }, 60)) << trace.allText();
    EXPECT_EQ(shownCard().reader, reader);
}

} // namespace
