/*
 * Builds and drives one page: status lines for a certificate, a list of user certificates and, if
 * asked for, a list of issuer certificates. Setters store texts, icons and rows in the object
 * first and then pass them to the items if these exist, so they work before and after buildPage,
 * which reads the stored values. Both lists share one combined index, with the issuer rows
 * numbered after the user rows. User actions end in notifyObservers, with eventKind set beforehand
 * so that an observer can ask which action it was.
 */
#include "views/CertSelectBaseZAN.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "foundation/core/ContextCpp.h"
#include "gui/DlgFont.h"
#include "gui/DlgMessageBox.h"
#include "gui/MUIFixedValues.h"
#include "gui/MfcUIManageIcons.h"

#include <algorithm>

namespace {

// Height of one text line in layout units; the labels above the lists and the status lines without
// text are sized from it.
constexpr double LINE_HEIGHT = 1.1;
// Given in pixels, so makeList divides it by dlgScale() before using it as a column width.
constexpr double ROW_ICON_PIXELS = 20;

} // namespace

// The qualification is the last status line, so its index depends on the online line: 0 signature,
// 1 validity, 2 online, 3 qualification, or 2 for the qualification when there is no online line.
// The arrays of four entries cover the longer case.
CertSelectBaseZAN::CertSelectBaseZAN(const std::string& name, bool showRestrictions, bool hasOnlineLine)
    : hasOnlineLine(hasOnlineLine), qualificationLine(hasOnlineLine ? 3 : 2), name(name),
      showRestrictions(showRestrictions)
{
}

CertSelectBaseZAN::~CertSelectBaseZAN()
{
    // The lists' handlers point back here: cut them before the items go.
    for (ListControlMSplit* list : {userList.get(), issuerList.get()})
        if (list) {
            // SelectCertListener keeps a plain pointer to this object, and LButtonDClickListener
            // keeps one to its eventKind as well. The lists are reference-counted, so one held
            // elsewhere could still call a listener after this object is gone.
            list->selectionHandler = nullptr;
            list->doubleClickHandler = nullptr;
        }
}

// Sizes are worked out from the outside in: the frame and margins give innerWidth, the fixed rows
// are laid out, and the lists get the height that remains. The lists are created last, because
// their height depends on everything above and below them.
DlgItem* CertSelectBaseZAN::buildPage(double width, double height, double marginLeft, double marginTop,
                                      double marginRight, double marginBottom, const UniString& groupTitle,
                                      const ObjList<UniString>& columnTitles, const UniString& infoText,
                                      const UniString& detailText, const UniString& attrCertText, bool showIssuers,
                                      bool appendUsageText, bool createAttrCertButton, bool attrCertButtonEnabled)
{
    CTX_SCOPE("CertSelectBaseZAN::buildPage");
    // The first call decides the layout; arguments of later calls are ignored.
    if (window)
        return window.get();
    showIssuerList = showIssuers;
    appendUsage = appendUsageText;
    // The information and attribute certificate buttons share this handler, which leads back to
    // handle(); there they are told apart by the sender.
    RP<DlgHandler> forward(new DlgCallHandlerIfc(this));
    const DlgSize buttonSize = MUIFixedValues::getInstance()->getButtonSize();
    // The icon is 16 pixels wide, while the layout counts in its own units, hence the division by
    // the scale.
    const double iconSize = 16 / dlgScale();

    window = new MfcGuiWindow;
    window->setNoEraseBackground(false);
    window->setScrollable(false);
    window->setScrollFlag(true);
    window->setMinSize(width, height);
    window->setMaxSize(width, height);
    window->setForwardToParent(true);
    window->setOffsetFlag(68);

    groupBox = new GroupBoxAS(groupTitle.wstr(), nullptr, DlgSize{width, height});
    groupBox->margins = DlgMargins{0.5, 0.5, 0.5, 0.5};
    // Usable width inside the frame. With width 40 and side margins of 1 each, this is 40 - (0.5 +
    // 0.5 + 1 + 1) = 37, less the frame of the group box.
    const double innerWidth = width - (0.5 + 0.5 + GroupBoxAS::horizontalFrame() + marginLeft + marginRight);

    contentColumn = new ItemColAS;
    outerColumn = new ItemColAS;
    outerColumn->margins = DlgMargins{marginLeft, marginTop, marginRight, marginBottom};
    // Placeholders for the lists: they fix the place in the column now and receive their list once
    // its height is known.
    RP<HoldItem> userHold(new HoldItem), issuerHold(new HoldItem);

    contentColumn->add(new SpaceItemXYHoldSize(innerWidth, 0));
    // Runs up to and including qualificationLine, so there are three rows without the online line
    // and four with it.
    for (int i = 0; i <= qualificationLine; ++i) {
        const bool qualification = i == qualificationLine;
        RP<ItemRowAS> row(new ItemRowAS(true));
        iconItems[i] = new Icon(0, 16);
        if (lineIcons[i])
            iconItems[i]->setIcon(lineIcons[i], false);
        iconItems[i]->setDescription(MfcUIManageIcons::getSingleton()->stateText(lineIcons[i]));
        row->add(iconItems[i].get());
        row->add(new SpaceItemXYHoldSize(0.5, 0));
        // The icon, the gap of 0.5 and, in the qualification row, the information button take
        // their share first; the label gets the rest, so the row fills innerWidth exactly.
        const double labelWidth = innerWidth - (qualification ? buttonSize.width : 0) - iconSize - 0.5;
        labelItems[i] = new FormattedLabel(lineTexts[i], labelWidth, false, false);
        // An empty label is only its margins high: give it one text line. The qualification
        // line keeps room for the usage (and restriction) text that may come later.
        const double margins = lineTexts[i].isEmpty() ? labelItems[i]->getSize().height : 0;
        double labelHeight = lineTexts[i].isEmpty() ? margins + LINE_HEIGHT : labelItems[i]->getSize().height;
        if (qualification) {
            if (appendUsage) {
                // At least the title and up to three usage parts (and the restriction), each
                // on a line of its own, in the font in use.
                const double textLines =
                    calcTextSize(UniString(showRestrictions ? L"W\nW\nW\nW\nW" : L"W\nW\nW\nW"), true, nullptr).height;
                // Replaces the height found above. The lower bound is 1.1 + 2.0 = 3.1 with
                // restrictions and 1.1 + 1.6 = 2.7 without; a larger font wins through textLines.
                labelHeight = margins + std::max(LINE_HEIGHT + (showRestrictions ? 2.0 : 1.6), textLines);
            }
            else if (showRestrictions)
                labelHeight = margins + LINE_HEIGHT + 0.4;
        }
        // The line keeps its whole width: a text set later (the status of another certificate)
        // must not be cut to the width of the text it was built with.
        labelItems[i]->setSize(DlgSize{labelWidth, labelHeight});
        row->add(labelItems[i].get());
        if (qualification) {
            infoButton = new Button(infoText.wstr(), buttonSize);
            infoButton->clickHandler = forward;
            row->add(infoButton.get());
        }
        contentColumn->add(row.get());
        contentColumn->add(new SpaceItemXYHoldSize(0, qualification ? 0.1 : 0.5));
    }
    contentColumn->add(new SpaceItemXYHoldSize(0, 0.2));
    if (showIssuerList)
        contentColumn->add(
            new Label(getDlgMsg(DLG_SHOWCARDCERT_LABEL_USER_CERT), DlgSize{innerWidth - 1.0, LINE_HEIGHT}));
    contentColumn->add(userHold.get());
    if (showIssuerList) {
        contentColumn->add(new SpaceItemXYHoldSize(innerWidth, 0.4));
        contentColumn->add(
            new Label(getDlgMsg(DLG_SHOWCARDCERT_LABEL_ISSUER_CERT), DlgSize{innerWidth - 1.0, LINE_HEIGHT}));
        contentColumn->add(issuerHold.get());
    }
    contentColumn->add(new SpaceItemXYHoldSize(innerWidth, 0.5));
    RP<ItemRowAS> buttons(new ItemRowAS(true));
    if (createAttrCertButton) {
        attrCertButton = new Button(attrCertText.wstr(), buttonSize);
        attrCertButton->clickHandler = forward;
        attrCertButton->setEnabled(attrCertButtonEnabled);
        buttons->add(attrCertButton.get());
    }
    // Pushes the details button to the right edge. With innerWidth 40 and buttons 8 wide, the gap
    // is 40 - 8 - 8 = 24 beside an attribute certificate button. The row must be measured after
    // that button was added and before the details button is.
    buttons->add(new SpaceItemXYHoldSize(innerWidth - buttonSize.width - buttons->getSize().width, 0));
    detailButton = new Button(detailText.wstr(), buttonSize);
    // This button does not pass through handle(): its listener writes EVENT_DETAIL to eventKind
    // and notifies the observers itself.
    detailButton->clickHandler = new CertDetailListener(this, &eventKind);
    buttons->add(detailButton.get());
    contentColumn->add(buttons.get());

    groupBox->setItem(contentColumn.get());
    outerColumn->add(groupBox.get());
    window->setItem(outerColumn.get());

    // Measured while both placeholders are still empty; the lists are put into them further down.
    // The remaining height goes to the user list alone or is halved between the two lists.
    double listHeight = height - outerColumn->getSize().height;
    if (showRestrictions)
        listHeight += 0.4;
    if (showIssuerList)
        listHeight /= 2;
    const double listWidth = innerWidth;

    selectedIndex = initialSelection >= 0 && initialSelection < userRows.count() ? initialSelection : 0;
    const std::wstring wideName = UniString(name.c_str()).wstr();
    userList = makeList(wideName + L"CertList", columnTitles, innerWidth, userRowIcons);
    // The issuer list is created even when it is not shown, but it is then not put into the page.
    // A non-null issuerList therefore does not mean that the user can see it; showIssuerList tells
    // that.
    issuerList = makeList(wideName + L"IssuerCertList", columnTitles, innerWidth, issuerRowIcons);

    userList->setSize(DlgSize{listWidth, listHeight});
    userHold->setItem(userList.get());
    if (showIssuerList) {
        issuerList->setSize(DlgSize{listWidth, listHeight});
        issuerHold->setItem(issuerList.get());
        // Passes a copy, because the setter assigns its argument to the very member the rows come
        // from.
        setIssuerRows(ObjList<ListBoxRowInfo>(issuerRows));
    }
    // setUserRows goes back to row 0, so the index is saved around the call and selected again
    // afterwards.
    const int initial = selectedIndex;
    setUserRows(ObjList<ListBoxRowInfo>(userRows));
    selectedIndex = initial;
    userList->setSelected(selectedIndex, true);
    outerColumn->setPos(DlgPos{0, 0});
    return window.get();
}

// Creates a list with its listeners and columns but without rows. The first text column takes 40
// percent of the width and the others share 60 percent: with 30 units and four titles that is 12
// for the first and 30 * 0.6 / 3 = 6 for each other. A single title takes the whole width, and
// without titles no text column is added.
RP<ListControlMSplit> CertSelectBaseZAN::makeList(const std::wstring& listName, const ObjList<UniString>& columnTitles,
                                                  double innerWidth, bool rowIcons)
{
    RP<ListControlMSplit> list(new ListControlMSplit(listName, 10, 10));
    list->selectionHandler = new SelectCertListener(this);
    list->doubleClickHandler = new LButtonDClickListener(this, &eventKind);
    list->addExStyle(0x200);
    double available = innerWidth - MUIFixedValues::getInstance()->getSpacing();
    // The icon column comes first and moves the text columns one to the right; fillList must be
    // called with the same rowIcons value to match. The icon added here is the one fillList refers
    // to as image 0.
    if (rowIcons) {
        const double iconColumn = ROW_ICON_PIXELS / dlgScale();
        available -= iconColumn;
        list->addIcon(MfcUIManageIcons::getSingleton()->getIcon6(), false, 16, 16);
        list->addColumn(L"", iconColumn, true);
    }
    const int n = columnTitles.count();
    if (n > 1) {
        available -= 0.3;
        list->addColumn(columnTitles[0].wstr(), available * 0.4, true);
        for (int i = 1; i < n; ++i)
            list->addColumn(columnTitles[i].wstr(), available * 0.6 / (n - 1), true);
    } else if (n == 1) {
        list->addColumn(columnTitles[0].wstr(), available - 0.3, true);
    }
    return list;
}

// Replaces the whole content of a list. A row with fewer texts than columns leaves its last cells
// unset, and an empty rows argument leaves the list empty.
void CertSelectBaseZAN::fillList(ListControlMSplit& list, const ObjList<ListBoxRowInfo>& rows, bool rowIcons)
{
    list.clearRows();
    // With row icons, text 0 goes to column 1, text 1 to column 2 and so on, as column 0 holds the
    // icon.
    const int shift = rowIcons ? 1 : 0;
    for (int r = 0; r < rows.count(); ++r) {
        const ListBoxRowInfo& info = rows[r];
        // Image 0 marks a qualified certificate; -1 stands for no image.
        if (rowIcons)
            list.setCell(r, 0, ListControlValueEntry(L"", info.qualified ? 0 : -1), false, true);
        for (int c = 0; c < info.texts.count(); ++c)
            list.setCell(r, c + shift, ListControlValueEntry(info.texts[c].wstr(), -1), false, true);
    }
    list.refillRows();
}

// Tells whether the selection can be read from the lists. Between buildPage and the creation of
// the windows the lists exist as items, but selectedIndex is still what counts.
bool CertSelectBaseZAN::listsLive() const
{
    return userList && userList->isCreated();
}

// Refreshes selectedIndex from the lists and returns it. The user list is asked first; an issuer
// row is moved up by the number of user rows, so issuer row 1 behind three user rows gives 4.
int CertSelectBaseZAN::getSelection()
{
    if (!listsLive())
        return selectedIndex;
    int index = userList->getSelectedIndex();
    if (index < 0 && showIssuerList) {
        const int issuer = issuerList->getSelectedIndex();
        if (issuer >= 0)
            index = issuer + userList->getRowCount();
    }
    selectedIndex = index < 0 ? -1 : index;
    return selectedIndex;
}

// Selects by combined index, the reverse of getSelection: with three user rows, index 4 becomes
// issuer row 1. Before the build the index is just remembered.
void CertSelectBaseZAN::selectRow(int index, bool selectFirst)
{
    CTX_SCOPE("CertSelectBaseZAN::selectRow");
    // Before the build the counts come from the stored rows, afterwards from the lists.
    const int userCount = userList ? userList->getRowCount() : userRows.count();
    const int issuerCount = showIssuerList ? (issuerList ? issuerList->getRowCount() : issuerRows.count()) : 0;
    const int total = userCount + issuerCount;
    // An index out of range changes nothing unless selectFirst asks for row 0 instead; with no
    // rows at all there is nothing to select in either case.
    if (index < 0 || index >= total) {
        if (!selectFirst || total == 0)
            return;
        index = 0;
    }
    selectedIndex = index;
    if (!userList)
        return;
    const bool inUser = index < userCount;
    // issuerList cannot be null here: an index beyond the user rows passes the range check only
    // when showIssuerList is set, and buildPage creates both lists.
    ListControlMSplit* holder = inUser ? userList.get() : issuerList.get();
    ListControlMSplit* other = inUser ? (showIssuerList ? issuerList.get() : nullptr) : userList.get();
    const int row = inUser ? index : index - userCount;
    // A row that is already selected is not selected again.
    if (holder->getSelectedIndex() != row)
        holder->setSelected(row, true);
    // At most one list may show a selection. getSelection asks the user list first, so a row left
    // selected there would hide the issuer row chosen here.
    if (other && other->isCreated() && other->getSelectedIndex() >= 0)
        other->clearSelection();
}

// New user rows put the selection on the first user row, whatever was selected before. Before the
// build the rows are merely stored.
void CertSelectBaseZAN::setUserRows(const ObjList<ListBoxRowInfo>& rows)
{
    userRows = rows;
    if (!userList)
        return;
    fillList(*userList, userRows, userRowIcons);
    selectedIndex = 0;
    userList->setSelected(0, true);
}

void CertSelectBaseZAN::setIssuerRows(const ObjList<ListBoxRowInfo>& rows)
{
    // Before the build the rows are kept for it; a page built without the issuer list has no
    // use for them.
    if (window && !showIssuerList)
        return;
    issuerRows = rows;
    if (!issuerList)
        return;
    // Read the selection before the refill, which drops it.
    const int userCount = userList->getRowCount();
    // An issuer selection belongs to the old rows, so it moves to the first new one, whose
    // combined index equals the user row count. A selected user row stays as it is.
    const bool inIssuerPart = getSelection() >= userCount;
    fillList(*issuerList, issuerRows, issuerRowIcons);
    if (inIssuerPart) {
        selectedIndex = userCount;
        issuerList->setSelected(0, true);
    }
}

// Stores the text for buildPage and updates the label once there is one. An unchanged text does
// not touch the label.
void CertSelectBaseZAN::setLineText(int line, const UniString& text)
{
    if (lineTexts[line] == text)
        return;
    lineTexts[line] = text;
    if (labelItems[line])
        labelItems[line]->setText(text.wstr());
}

void CertSelectBaseZAN::setSignatureText(const UniString& text)
{
    setLineText(0, text);
}

void CertSelectBaseZAN::setValidityText(const UniString& text)
{
    setLineText(1, text);
}

// Replaces the whole line, including a restriction added earlier, so appendRestrictionText has to
// follow this call. appendUsage gets its value in buildPage; a text set before that consists of
// the title alone.
void CertSelectBaseZAN::setQualificationText(const UniString& title, const UniString& usage)
{
    UniString text(title);
    if (appendUsage && !usage.isEmpty())
        text = UniString((text.wstr() + getCertMsg(CE_GRPTITLE_APPEND_USSAGE) + L"\r\n" + usage.wstr()).c_str());
    setLineText(qualificationLine, text);
}

// Adds the restriction below the current qualification text and keeps the result in lineTexts.
// Call it once after setQualificationText, since a further call with the same restriction adds
// another line.
void CertSelectBaseZAN::appendRestrictionText(const UniString& text)
{
    if (!showRestrictions || text == lineTexts[qualificationLine])
        return;
    if (!text.isEmpty()) {
        restrictionAppended = true;
        lineTexts[qualificationLine] =
            UniString((lineTexts[qualificationLine].wstr() + L"\r\n" + text.wstr()).c_str());
    }
    if (labelItems[qualificationLine])
        labelItems[qualificationLine]->setText(lineTexts[qualificationLine].wstr());
}

// Without the online line, index 2 is the qualification line, so the check keeps an online text
// from overwriting it; setOnlineIcon does the same for the icon.
void CertSelectBaseZAN::setOnlineText(const UniString& text)
{
    if (hasOnlineLine)
        setLineText(2, text);
}

// Remembers the icon and keeps three things of the item in step: picture, description and
// visibility. A null icon hides the item. Nothing here destroys the handle.
void CertSelectBaseZAN::setLineIcon(int line, HICON icon)
{
    if (lineIcons[line] == icon)
        return;
    lineIcons[line] = icon;
    if (iconItems[line]) {
        iconItems[line]->setIcon(icon, false);
        iconItems[line]->setDescription(MfcUIManageIcons::getSingleton()->stateText(icon));
        iconItems[line]->setVisible(icon != nullptr);
    }
}

void CertSelectBaseZAN::setSignatureIcon(HICON icon)
{
    setLineIcon(0, icon);
}

void CertSelectBaseZAN::setValidityIcon(HICON icon)
{
    setLineIcon(1, icon);
}

void CertSelectBaseZAN::setQualificationIcon(HICON icon)
{
    setLineIcon(qualificationLine, icon);
}

void CertSelectBaseZAN::setOnlineIcon(HICON icon)
{
    if (hasOnlineLine)
        setLineIcon(2, icon);
}

UniString CertSelectBaseZAN::qualificationExplanation()
{
    std::wstring last = getDlgMsg(DLG_SHOWCARDCERT_QUALIFIED_INFOTEXT4);
    // The program name goes in as text: the catalog text is never used as a format.
    const size_t at = last.find(L"%ls");
    // The 3 is the length of the placeholder. Only its first occurrence is replaced, and a text
    // without it stays as it is.
    if (at != std::wstring::npos)
        last.replace(at, 3, UniString(getProgramName()).wstr());
    const std::wstring text = getDlgMsg(DLG_SHOWCARDCERT_QUALIFIED_INFOTEXT1) + L"\r\n\r\n" +
                              getDlgMsg(DLG_SHOWCARDCERT_QUALIFIED_INFOTEXT2) + L"\r\n\r\n" +
                              getDlgMsg(DLG_SHOWCARDCERT_QUALIFIED_INFOTEXT3) + L"\r\n\r\n" + last;
    return UniString(text.c_str());
}

// The sender is checked for null first, because attrCertButton is null when the page was built
// without that button and would match a null sender.
void CertSelectBaseZAN::handle(DlgItem* sender)
{
    CTX_SCOPE("CertSelectBaseZAN::handle");
    if (sender && sender == infoButton.get()) {
        // The explanation is shown right here; observers are not notified and eventKind keeps its
        // value.
        DlgInfoBox box;
        box.showInfo(qualificationExplanation());
    } else if (sender && sender == attrCertButton.get()) {
        eventKind = EVENT_ATTR_CERT;
        notifyObservers();
    }
}

// Clears the other list before notifying, so an observer that calls getSelection gets the row just
// chosen and not an older one from the user list.
void CertSelectBaseZAN::onListSelect(DlgItem* sender)
{
    CTX_SCOPE("CertSelectBaseZAN::onListSelect");
    eventKind = EVENT_SELECT;
    if (showIssuerList) {
        ListControlMSplit* other = sender == userList.get() ? issuerList.get() : userList.get();
        if (other)
            other->clearSelection();
    }
    notifyObservers();
}
