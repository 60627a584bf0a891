// The card-information page below the certificate lists: a titled box with the card and the
// card reader of the selected certificate. It observes the certificate page's selection
// (CertSelectZAN::addSelectionObserver), so it follows every selection change and refill.
//
//     CertSelectCardInfoZAN info;
//     DlgItem* item = info.buildPage(width, 0, 0, 0, 0, UniString(getDlgMsg(DLG_SHOWCARDCERT_CARDGRP_TITLE)));
//     selection.addSelectionObserver(&info);
//
// GUI thread only.
#pragma once

#include "foundation/core/RP.h"
#include "foundation/core/UniString.h"
#include "gui/GroupBoxAS.h"
#include "gui/ItemLine.h"
#include "gui/Label.h"
#include "gui/MfcGuiWindow.h"
#include "views/CSObserveSelectedCert.h"

class CertSelectCardInfoZAN : public CSObserveSelectedCert {
public:
    CertSelectCardInfoZAN() = default;
    ~CertSelectCardInfoZAN() override = default;
    CertSelectCardInfoZAN(const CertSelectCardInfoZAN&) = delete;
    CertSelectCardInfoZAN& operator=(const CertSelectCardInfoZAN&) = delete;

    // Builds the items once and returns the window (the same one on later calls).
    DlgItem* buildPage(double width, double marginLeft, double marginTop, double marginRight, double marginBottom,
                       const UniString& title);
    // The record's card and reader names, for user and issuer certificates alike.
    void setSelection(const CardSignerKeyInfo& key, bool isUserCertificate) override;
    void clearSelection() override;

    const UniString& getCardText() const { return cardText; }
    const UniString& getReaderText() const { return readerText; }
    Label* getCardLabel() const { return cardLabel.get(); }
    Label* getReaderLabel() const { return readerLabel.get(); }
    // The width of the caption column (layout units), once built.
    double getCaptionWidth() const { return captionWidth; }

protected:
    // Stores both texts and shows them when the labels exist.
    void showTexts(const UniString& card, const UniString& reader);

    UniString cardText;
    UniString readerText;
    RP<GroupBoxAS> groupBox;
    RP<MfcGuiWindow> window;
    RP<Label> cardLabel;
    RP<Label> readerLabel;
    RP<ItemColAS> outerColumn;
    RP<ItemColAS> contentColumn;
    double captionWidth = 0;
};
