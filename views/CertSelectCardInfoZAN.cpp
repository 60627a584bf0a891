/*
 * Shows two read-only lines, card and card reader, in a titled box. Both setSelection and
 * clearSelection go through showTexts, which stores the texts and updates the labels if buildPage
 * has already created them. The page may therefore be filled before or after it is built.
 */
#include "views/CertSelectCardInfoZAN.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "gui/DlgFont.h"

#include <algorithm>

namespace {

// Height of each of the two rows, in layout units; the height of the page is derived from it.
constexpr double ROW_HEIGHT = 2.0;

} // namespace

// The height is not a parameter: it follows from the two rows, the frame and the margins. Later
// calls return the first window and ignore their arguments.
DlgItem* CertSelectCardInfoZAN::buildPage(double width, double marginLeft, double marginTop, double marginRight,
                                          double marginBottom, const UniString& title)
{
    if (window)
        return window.get();
    const DlgMargins inner{0.5, 0.8, 0.5, 0.2};
    // With outer margins of 0 this is the frame plus 0.8 + 0.2 + 2 * 2.0 = 5.0.
    const double height = GroupBoxAS::verticalFrame() + inner.top + inner.bottom + marginTop + marginBottom + 2 * ROW_HEIGHT;

    window = new MfcGuiWindow;
    window->setNoEraseBackground(false);
    window->setScrollable(false);
    window->setScrollFlag(true);
    window->setMinSize(width, height);
    window->setMaxSize(width, height);
    window->setForwardToParent(true);
    window->setOffsetFlag(68);
    window->margins = DlgMargins{};

    outerColumn = new ItemColAS;
    outerColumn->margins = DlgMargins{marginLeft, marginTop, marginRight, marginBottom};
    const DlgSize boxSize{width - marginLeft - marginRight, height - marginTop - marginBottom};
    groupBox = new GroupBoxAS(title.wstr(), nullptr, boxSize);
    groupBox->margins = inner;
    const double available = boxSize.width - (inner.left + inner.right + GroupBoxAS::horizontalFrame());

    const std::wstring cardCaption = getDlgMsg(DLG_SHOWCARDCERT_CARD);
    const std::wstring readerCaption = getDlgMsg(DLG_SHOWCARDCERT_CARDREADER);
    // Both captions share the wider width plus a gap of 1.0, so the values line up. Captions 3 and
    // 6 wide give 7, which leaves 23 of 30 units for the value.
    captionWidth = std::max(calcTextSize(UniString(cardCaption), false, nullptr).width,
                            calcTextSize(UniString(readerCaption), false, nullptr).width) +
                   1.0;
    const DlgSize valueSize{available - captionWidth, ROW_HEIGHT};
    // Starts with the stored texts, so a selection made before the build is visible at once.
    cardLabel = new Label(cardText.wstr(), valueSize);
    readerLabel = new Label(readerText.wstr(), valueSize);

    contentColumn = new ItemColAS;
    RP<ItemRowAS> cardRow(new ItemRowAS(true));
    cardRow->add(new Label(cardCaption, DlgSize{captionWidth, ROW_HEIGHT}));
    cardRow->add(cardLabel.get());
    RP<ItemRowAS> readerRow(new ItemRowAS(true));
    readerRow->add(new Label(readerCaption, DlgSize{captionWidth, ROW_HEIGHT}));
    readerRow->add(readerLabel.get());
    contentColumn->add(cardRow.get());
    contentColumn->add(readerRow.get());

    groupBox->setItem(contentColumn.get());
    outerColumn->add(groupBox.get());
    window->setItem(outerColumn.get());
    return window.get();
}

void CertSelectCardInfoZAN::showTexts(const UniString& card, const UniString& reader)
{
    cardText = card;
    readerText = reader;
    if (cardLabel)
        cardLabel->setText(cardText.wstr());
    if (readerLabel)
        readerLabel->setText(readerText.wstr());
}

// Whether it is a user or an issuer certificate makes no difference here, so the flag stays
// unnamed.
void CertSelectCardInfoZAN::setSelection(const CardSignerKeyInfo& key, bool)
{
    showTexts(UniString(key.envCardName), UniString(key.envReaderName));
}

void CertSelectCardInfoZAN::clearSelection()
{
    showTexts(UniString(), UniString());
}
