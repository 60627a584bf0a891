// Check and radio groups, the group-box frame and the form-row builders.
#include "gui/FormRows.h"
#include "gui/GroupBoxRaster.h"
#include "gui/SCRCheckRadioGroup.h"
#include "platform/gui/GuiTest.h"

#include "support/Host.h"

#include <gtest/gtest.h>

namespace gt = platform::gui::test;

namespace {

// Keeps the senders in the order of the calls. The pointers are only compared, not owned.
class Owner : public DlgHandlerIfc {
public:
    std::vector<DlgItem*> senders;
    void handle(DlgItem* sender) override { senders.push_back(sender); }
};

// A default layout builds check boxes, so the radio tests have to switch that off.
CheckRadioLayout radios()
{
    CheckRadioLayout layout;
    layout.checkMode = false;
    return layout;
}

// Does by hand what a window's layout would do: size first, then position, because spare room must
// be shared out before children can be placed. With the root at the origin, the positions read
// later are offsets within it.
void lay(DlgItem* root)
{
    root->setSize(root->getSize());
    root->setPos(DlgPos{0, 0});
}

TEST(SCRCheckRadioGroup, RadioValuesStayExclusive)
{
    struct Case {
        std::vector<bool> given;
        std::vector<bool> built;
    };
    // A radio group ends up with exactly one entry on. With none given the first is switched on,
    // and with several the first of them wins: false, true, true becomes false, true, false.
    const Case cases[] = {{{false, false, false}, {true, false, false}}, {{false, true, true}, {false, true, false}}};
    for (const Case& c : cases) {
        SCRCheckRadioGroup group;
        for (bool on : c.given)
            group.addEntry(L"entry", on);
        group.build(radios());
        EXPECT_EQ(group.getValues(), c.built);
    }
    SCRCheckRadioGroup group;
    group.addEntry(L"a", true);
    group.addEntry(L"b", false);
    group.addEntry(L"c", false);
    DlgItem* grid = group.build(radios());
    EXPECT_EQ(group.build(radios()), grid);  // built once
    group.addEntry(L"late", true);          // ignored once built
    EXPECT_EQ(group.getValues().size(), 3u);
    // Switching the third entry on also switches the first one off.
    EXPECT_TRUE(group.setChecked(2, true));
    EXPECT_EQ(group.getValues(), (std::vector<bool>{false, false, true}));
    DlgItem* third = nullptr;
    ASSERT_TRUE(group.getEntryItem(2, third));
    // The button itself is asked as well, since the group's values and the state of its items have
    // to agree.
    EXPECT_TRUE(static_cast<RadioButton*>(third)->isChecked());
    group.setValues({true, false});  // another length: ignored
    EXPECT_TRUE(group.isChecked(2));
    // Valid indexes here are 0 to 2. Outside them the calls return false, and the failed
    // getEntryItem leaves its output argument alone, as the indexOf check below relies on.
    EXPECT_FALSE(group.setChecked(3, true));
    EXPECT_FALSE(group.getEntryItem(-1, third));
    EXPECT_EQ(group.indexOf(third), 2);
    EXPECT_EQ(group.indexOf(grid), -1);
}

TEST(SCRCheckRadioGroup, FramedHorizontalEntriesShareTheInnerWidth)
{
    SCRCheckRadioGroup group;
    for (const wchar_t* text : {L"one", L"two", L"three", L"four"})
        group.addEntry(text, false);
    CheckRadioLayout layout;
    layout.width = 30;
    layout.horizontal = true;
    layout.framed = true;
    layout.title = L"Title";
    layout.margins = DlgMargins{1, 0, 2, 0};
    group.build(layout);
    // Besides the frame 4 units are taken off, and the four entries share the rest equally.
    double inner = 30 - GroupBoxAS::horizontalFrame() - 1 - 3;
    EXPECT_DOUBLE_EQ(group.getInnerWidth(), inner);
    DlgItem* entry = nullptr;
    ASSERT_TRUE(group.getEntryItem(3, entry));
    EXPECT_DOUBLE_EQ(entry->getSize().width, inner / 4);
    EXPECT_DOUBLE_EQ(entry->getSize().height, 1.4);
}

TEST(SCRCheckRadioGroup, ClicksUpdateTheValuesAndTellTheOwner)
{
    Host host;
    ASSERT_TRUE(host.open());
    // Declared before the group, so it outlives the handler that points to it.
    Owner owner;
    SCRCheckRadioGroup group;
    group.ownerHandler = new DlgCallHandlerIfc(&owner);
    group.addEntry(L"first", true);
    group.addEntry(L"second", false);
    DlgItem* root = group.build(CheckRadioLayout{});
    std::vector<RP<DlgItem>> items;
    root->collectItems(items, 0);
    // Numbers are given out before create, because a child window gets its id when it is created
    // and reports its clicks with it.
    int next = 1000;
    for (auto& item : items)
        next = item->setId(next);
    host.root = root;
    lay(root);
    ASSERT_TRUE(root->create(&host));
    DlgItem* second = nullptr;
    ASSERT_TRUE(group.getEntryItem(1, second));
    gt::clickButton(second->getCWnd()->m_hWnd);
    // These are check boxes, so the second goes on without switching the first off, and the owner
    // hears of the click once, with the clicked item as sender.
    EXPECT_EQ(group.getValues(), (std::vector<bool>{true, true}));
    ASSERT_EQ(owner.senders.size(), 1u);
    EXPECT_EQ(owner.senders[0], second);
    group.setValues({false, false});
    DlgItem* first = nullptr;
    ASSERT_TRUE(group.getEntryItem(0, first));
    // setValues must reach the control, not just the stored list.
    EXPECT_FALSE(static_cast<CheckBox*>(first)->isChecked());
    // The host is declared first and so outlives the group. It lets go of the group's grid before
    // that is destroyed.
    host.root = nullptr;
    host.DestroyWindow();
    gt::processEvents();
}

TEST(FormRows, ButtonRowsAndLabelRowsFillTheWidth)
{
    RP<DlgRaster> row;
    RP<Button> first;
    RP<Button> second;
    // The row and both buttons are returned through the last three arguments. An empty size stands
    // for the default button size, and without flags the pair is pushed to both edges: 30 - 9 =
    // 21.
    buildButtonPairRow(0, 30, 1, DlgSize{}, row, first, second);
    lay(row.get());
    EXPECT_DOUBLE_EQ(first->getPos().x, 0);
    EXPECT_DOUBLE_EQ(second->getPos().x, 21);  // flush right with the default 9 x 1.8
    EXPECT_DOUBLE_EQ(second->getSize().height, 1.8);

    struct Case {
        int flags;
        double firstX;
        double secondX;
    };
    // Two buttons of 9 and a gap of 1 take 19 of the 30 units. The spare 11 goes to the right, to
    // the left, or 5.5 to each side, and the second button follows 10 units after the first.
    for (const Case& c : {Case{BUTTONS_LEFT, 0, 10}, Case{BUTTONS_RIGHT, 11, 21}, Case{BUTTONS_CENTRED, 5.5, 15.5}}) {
        RP<DlgRaster> r;
        RP<Button> a;
        RP<Button> b;
        buildButtonPairRow(c.flags, 30, 1, DlgSize{}, r, a, b);
        lay(r.get());
        EXPECT_DOUBLE_EQ(a->getPos().x, c.firstX) << c.flags;
        EXPECT_DOUBLE_EQ(b->getPos().x, c.secondX) << c.flags;
    }
    RP<DlgRaster> single;
    RP<Button> button(new Button(L"Go", DlgSize{10, 1.8}));
    // Here the button comes from the caller and keeps its own size, so flush right is 30 - 10 =
    // 20.
    buildButtonRow(BUTTONS_RIGHT, 30, DlgSize{}, single, button);
    lay(single.get());
    EXPECT_DOUBLE_EQ(button->getPos().x, 20);

    RP<EditP05> edit;
    // The label takes 8 of the 30 units, and the edit gets the remaining 22 and starts at 8. It is
    // built as a single line that scrolls sideways, without scroll bars.
    RP<DlgRaster> labelRow = buildLabelRow(30, 8, L"PIN", edit);
    ASSERT_TRUE(edit);
    EXPECT_DOUBLE_EQ(edit->getSize().width, 22);
    EXPECT_DOUBLE_EQ(edit->getSize().height, 1.8);
    EXPECT_FALSE(edit->getStyle() & (ES_MULTILINE | WS_VSCROLL | WS_HSCROLL));
    EXPECT_TRUE(edit->getStyle() & ES_AUTOHSCROLL);
    lay(labelRow.get());
    EXPECT_DOUBLE_EQ(edit->getPos().x, 8);

    GroupBoxRaster frame;
    DlgItem* box = frame.build(L"Frame", 20);
    // The width asked for is the outer one, frame included.
    EXPECT_DOUBLE_EQ(box->getSize().width, 20);
}

} // namespace
